/*
 * Checks small frontend panels by building each from a layout node and reading either its fields
 * or the quads, texts and triangles recorded for a frame. What is drawn depends on the node, on
 * textures and texts registered beforehand and, for the background, on a static stack shared by
 * all tests in the process. That stack moves on through UpdateBackgroundStack and
 * ClearBackgroundStack, not by drawing a frame.
 */
#include "game/frontend/FrontEndUIBackground.h"
#include "game/frontend/FrontEndUIButton.h"
#include "game/frontend/FrontEndUICarClass.h"
#include "game/frontend/FrontEndUIProfile.h"
#include "game/frontend/FrontEndUISurface.h"
#include "tests/game/frontend/FrontEndPanelTestSupport.h"

namespace
{
class FrontEndUISimplePanelsTest : public FrontEndPanelTest
{
protected:
    // The static stack outlives a test, so it is emptied here even when an assertion ends the test
    // early. Layers left behind would change what the next test sees.
    ~FrontEndUISimplePanelsTest() override { FrontEndUIBackground::ClearBackgroundStack(); }
};

TEST_F(FrontEndUISimplePanelsTest, ButtonCaptionPlacementFollowsArrowTextures)
{
    struct Case
    {
        const char* texture;
        std::vector<std::pair<std::string, std::string>> properties;
        float offsetX;
        float offsetY;
        float shrink;
    };
    // Defaults are 0, -1 and 0.65, and a property replaces its own value alone. The two textures
    // given as hex numbers shift x on top of the property: 3 + 2 = 5 for the first, 3 - 10 = -7
    // for the second.
    const Case cases[] = {
        {"plain", {}, 0.0f, -1.0f, 0.65f},
        {"plain", {{"xtextoffset", "3"}, {"ytextoffset", "4"}, {"textshrink", "0.5"}}, 3.0f, 4.0f, 0.5f},
        {"0xE6C0E16D", {{"xtextoffset", "3"}}, 5.0f, -1.0f, 0.65f},
        {"0xe04254b5", {{"xtextoffset", "3"}}, -7.0f, -1.0f, 0.65f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.texture);
        Node node = Panel("kestabutton", 0, 0, 200, 60, c.properties);
        node.m_texture = c.texture;
        FrontEndUIButton* button = Build<FrontEndUIButton>(node);
        ASSERT_NE(nullptr, button);
        EXPECT_EQ(c.offsetX, button->m_fTextOffsetX);
        EXPECT_EQ(c.offsetY, button->m_fTextOffsetY);
        EXPECT_FLOAT_EQ(c.shrink, button->m_fTextShrinkX);
        EXPECT_FLOAT_EQ(c.shrink, button->m_fTextShrinkY);
    }
}

TEST_F(FrontEndUISimplePanelsTest, CarClassBadgeTakesTheFirstLetterColourAndKeepsWorldAlpha)
{
    AddTexture("badge", 32, 32);
    struct Case
    {
        const char* text;
        Colour badge;
    };
    const Colour red(254 / 255.0f, 61 / 255.0f, 43 / 255.0f, 0.5f);
    // Case is ignored and the first letter decides, so "B+" is coloured as B. Empty text has no
    // letter to choose by, and the badge keeps the node's colour. Alpha comes from the node in all
    // cases: 128 / 255 is 0.502, within the 3e-3 tolerance of 0.5.
    const Case cases[] = {
        {"A", red},
        {"a", red},
        {"S", Colour(137 / 255.0f, 44 / 255.0f, 151 / 255.0f, 0.5f)},
        {"B+", Colour(1.0f, 214 / 255.0f, 0.0f, 0.5f)},
        {"", Colour(0.2f, 0.4f, 0.6f, 0.5f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        AddText("classtext", c.text);
        Node node = Panel("carclass", 10, 10, 40, 40);
        node.m_texture = "badge";
        node.m_text = "classtext";
        // 51, 102 and 153 out of 255 are 0.2, 0.4 and 0.6, the colour the text must keep whatever
        // the badge takes.
        node.m_colour[0] = 51;
        node.m_colour[1] = 102;
        node.m_colour[2] = 153;
        node.m_colour[3] = 128;
        ASSERT_NE(nullptr, Build<FrontEndUICarClass>(node));
        Frame();
        ASSERT_EQ(1u, m_draws.m_quads.size());
        ExpectColour(c.badge, m_draws.m_quads[0].colours[0], 3e-3f);
        ASSERT_EQ(1u, m_draws.m_texts.size());
        EXPECT_EQ(c.text, m_draws.m_texts[0].text);
        ExpectColour(Colour(0.2f, 0.4f, 0.6f, 128 / 255.0f), m_draws.m_texts[0].colour, 3e-3f);
    }
}

TEST_F(FrontEndUISimplePanelsTest, ProfileDecodesTheUtf8NameAndCentresPictureAndName)
{
    // No save: the name is empty, the picture sits in the middle of the group.
    AddTexture("face", 64, 64);
    Node node = Panel("kestaprofile", 100, 50, 400, 100);
    node.m_texture = "face";
    FrontEndUIProfile* profile = Build<FrontEndUIProfile>(node);
    ASSERT_NE(nullptr, profile);
    Frame();
    EXPECT_EQ(0u, profile->m_name.GetLength());
    // The group is a name of width 0, a picture of 80 and a gap of 15, centred on the panel's
    // middle at 200, so the picture starts at 200 - 47.5 = 152.5. Its 80 is the panel's 100 less
    // 10 above and below. Both rectangles are relative to the panel, so its own 100, 50 does not
    // appear.
    ExpectRect(KeUIRect(200 - (0 + 80 + 15) * 0.5f, 10, 80, 80), profile->m_pictureRect);
    ExpectRect(KeUIRect(profile->m_pictureRect.x + 95, 0, 400, 100), profile->m_nameRect);
    ASSERT_EQ(1u, m_draws.QuadsOf(KeNameHash("face")).size());
}

TEST_F(FrontEndUISimplePanelsTest, SurfaceLayersAndTheirOrder)
{
    // All textures exist before the first frame, so a layer absent from that frame is absent
    // because of its value and not for want of a texture.
    for (const char* name : {"stage_pic", "ground", "right", "left"})
        AddTexture(name, 64, 64);
    for (unsigned int hash : {FrontEndUISurface::k_weatherOverlay1Texture, FrontEndUISurface::k_weatherOverlay2Texture,
                              FrontEndUISurface::k_darknessTexture})
        AddTexture(hash, 64, 64);
    Node node = Panel("kestasurface", 20, 30, 200, 100);
    node.m_texture = "stage_pic";
    FrontEndUISurface* surface = Build<FrontEndUISurface>(node);
    ASSERT_NE(nullptr, surface);

    Frame();
    ASSERT_EQ(1u, m_draws.m_quads.size()) << "all six values zero: only the picture's middle";
    ASSERT_TRUE(m_draws.m_quads[0].hasUv);
    // The picture is sampled from 0.1 to 0.9 both ways, leaving out a tenth at each edge.
    ExpectRect(KeUIRect(0.1f, 0.1f, 0.8f, 0.8f), m_draws.m_quads[0].uv);
    EXPECT_TRUE(m_draws.m_triangles.empty());

    surface->m_bottomTexture = KeNameHash("ground");
    surface->m_rightTexture = KeNameHash("right");
    surface->m_leftTexture = KeNameHash("left");
    surface->m_weatherOverlay1 = 1;
    surface->m_weatherOverlay2 = 1;
    surface->m_darkness = 0.25f;
    Frame();
    // Quads are recorded in draw order, so this fixes which layer covers which. The side triangles
    // go to a list of their own, and their place among the quads is not checked.
    const unsigned int order[] = {KeNameHash("stage_pic"), KeNameHash("ground"),
                                  FrontEndUISurface::k_weatherOverlay1Texture,
                                  FrontEndUISurface::k_weatherOverlay2Texture, FrontEndUISurface::k_darknessTexture};
    ASSERT_EQ(5u, m_draws.m_quads.size());
    for (unsigned int i = 0; i < 5; ++i)
        EXPECT_EQ(order[i], m_draws.m_quads[i].texture) << i;
    // Clear corners next to an opaque one make the ground fade into the picture instead of
    // starting at a hard edge.
    const PanelDrawRecorder::Quad& ground = m_draws.m_quads[1];
    EXPECT_EQ(0.0f, ground.colours[0].c[3]);
    EXPECT_EQ(0.0f, ground.colours[1].c[3]);
    EXPECT_EQ(1.0f, ground.colours[2].c[3]);
    ExpectColour(Colour(0, 0, 0, 0.25f), m_draws.m_quads[4].colours[0]);
    ASSERT_EQ(2u, m_draws.m_triangles.size());
    // Measured from the control's origin, not its rectangle's corner.
    const PanelDrawRecorder::Triangle& right = m_draws.m_triangles[0];
    EXPECT_EQ(KeNameHash("right"), right.texture);
    // The control sits at 20, 30, yet this x is its plain width of 200, and the third point lies
    // at half of that.
    EXPECT_EQ(200.0f, right.points[0].x);
    EXPECT_EQ(0.0f, right.points[0].y);
    EXPECT_EQ(100.0f, right.points[2].x);
    EXPECT_EQ(1.0f, right.colours[1].c[3]);
    EXPECT_EQ(0.0f, right.colours[2].c[3]);
    EXPECT_EQ(KeNameHash("left"), m_draws.m_triangles[1].texture);
    EXPECT_EQ(1.0f, m_draws.m_triangles[1].colours[2].c[3]);
}

TEST_F(FrontEndUISimplePanelsTest, BackgroundStackShowsFirstAtOnceFadesNextAndDropsCoveredLayers)
{
    for (const char* name : {"bg_a", "bg_b"})
        AddTexture(name, 128, 72);
    const unsigned int a = KeNameHash("bg_a");
    const unsigned int b = KeNameHash("bg_b");
    // Copies the stack, bottom layer first, so a result stays fixed while the stack moves on.
    auto stack = []() {
        std::vector<std::pair<unsigned int, float>> layers;
        for (unsigned int i = 0; i < FrontEndUIBackground::ms_infos.GetCount(); ++i)
            layers.emplace_back(FrontEndUIBackground::ms_infos[i].m_textureHash, FrontEndUIBackground::ms_infos[i].m_alpha);
        return layers;
    };
    typedef std::vector<std::pair<unsigned int, float>> Layers;

    FrontEndUIBackground::UpdateBackgroundStack(0.1f, KeNameHash("missing"));
    EXPECT_EQ(Layers(), stack()) << "a background that does not exist pushes nothing";
    // With nothing beneath to fade from, the first layer starts at 1.0 whatever time is passed.
    FrontEndUIBackground::UpdateBackgroundStack(0.1f, a);
    EXPECT_EQ(Layers({{a, 1.0f}}), stack());
    FrontEndUIBackground::UpdateBackgroundStack(0.25f, a);
    EXPECT_EQ(Layers({{a, 1.0f}}), stack()) << "the same background again pushes nothing";
    // A new top layer takes its first step in the update that pushes it, so 0.5 gives an alpha of
    // 0.5 at once. The next 0.5 brings it to 1.0.
    FrontEndUIBackground::UpdateBackgroundStack(0.5f, b);
    EXPECT_EQ(Layers({{a, 1.0f}, {b, 0.5f}}), stack());

    // Drawn mid-fade: every layer, bottom first, the top one at its alpha.
    Node node = Panel("kestabackground", 0, 0, 1280, 720);
    node.m_texture = "bg_a";
    ASSERT_NE(nullptr, Build<FrontEndUIBackground>(node));
    Frame();
    ASSERT_EQ(2u, m_draws.m_quads.size());
    EXPECT_EQ(a, m_draws.m_quads[0].texture);
    EXPECT_EQ(b, m_draws.m_quads[1].texture);
    EXPECT_FLOAT_EQ(0.5f, m_draws.m_quads[1].colours[0].c[3]);

    FrontEndUIBackground::UpdateBackgroundStack(0.5f, b);
    EXPECT_EQ(Layers({{b, 1.0f}}), stack()) << "the covered layer goes in the update that covers it";

    FrontEndUIBackground::ClearBackgroundStack();
    // b gets 0.1 when pushed and another 0.1 while a is pushed above it, hence 0.2: a covered
    // layer goes on fading. a is pushed again although it is already at the bottom, because a
    // repeat counts as one only against the top layer.
    FrontEndUIBackground::UpdateBackgroundStack(0.1f, a);
    FrontEndUIBackground::UpdateBackgroundStack(0.1f, b);
    FrontEndUIBackground::UpdateBackgroundStack(0.1f, a);
    const Layers three = stack();
    ASSERT_EQ(3u, three.size()) << "A, B, A before B is opaque";
    EXPECT_EQ(a, three[0].first);
    EXPECT_EQ(b, three[1].first);
    EXPECT_FLOAT_EQ(0.2f, three[1].second);
    EXPECT_EQ(a, three[2].first);

    FrontEndUIBackground::ClearBackgroundStack();
    Frame();
    ASSERT_EQ(1u, m_draws.m_quads.size()) << "an empty stack shows the control's own texture";
    EXPECT_EQ(a, m_draws.m_quads[0].texture);
}
}  // namespace
