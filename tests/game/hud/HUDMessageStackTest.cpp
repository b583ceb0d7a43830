/*
 * Exercises the HUD's message rows from layout properties through timing, queueing and movement to
 * the quads they draw. A message pushed with StackMessage updates the row or queue entry that has
 * its id, or else becomes a new row, or waits in the queue when the rows are full. OnUpdate then
 * advances fades, slides and zooms, drops finished rows and takes in waiting messages. The fixture
 * builds one canvas with differently configured stacks, and each test looks up the ones it needs
 * by name. Drawing is observed through a recorder set on the canvas's renderer.
 */
#include "game/hud/HUDMessageStack.h"

#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIRenderer.h"
#include "tests/game/hud/HUDTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
typedef HUDMessageStack::MessageDef Message;

// An id of 0 makes the message anonymous, so it never matches an earlier one. A negative duration
// makes a row without end, and a text of 0 means no text.
Message Make(unsigned int text, float duration, unsigned int id = 0, unsigned int effect = 0)
{
    Message m;
    m.m_uText = text;
    m.m_fDuration = duration;
    m.m_uID = id;
    m.m_uEffect = effect;
    return m;
}

// Logs the textured quads a stack asks for.
class QuadLog : public KeUIRenderer::Recorder
{
public:
    struct Quad
    {
        KeUIRect m_rect;
        unsigned int m_uTexture;
        float m_fAlpha;
    };
    void OnQuad(const KeMatrix4&, const KeUIRect& rect, const KeUIRenderer::Colour* colours, unsigned int texture,
                const KeUIRect*, const KeUIRect*) override
    {
        // Only the first of the quad's corner colours is kept, so m_fAlpha is the alpha of that
        // corner. Untextured quads are logged too, with texture 0.
        m_quads.push_back({rect, texture, colours[0].c[3]});
        m_colours.push_back(colours[0]);
    }
    void OnTriangle(const KeMatrix4&, const KeVector4*, const float*, const KeUIRenderer::Colour*, unsigned int) override
    {
    }
    void OnFont(const KeUIFontString&, const KeUIRenderer::Colour&) override {}
    std::vector<Quad> m_quads;
    std::vector<KeUIRenderer::Colour> m_colours;
};

class HUDMessageStackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HUDTestContent content;
        HUDTestContent::Node root = HUDTestContent::Canvas("root");
        root.m_children.push_back(HUDTestContent::Stack("plain"));
        root.m_children.push_back(HUDTestContent::Stack("two", {{"max_num", "2"}}));
        root.m_children.push_back(HUDTestContent::Stack("none", {{"max_num", "0"}}));
        root.m_children.push_back(HUDTestContent::Stack("many", {{"max_num", "12"}}));
        root.m_children.push_back(HUDTestContent::Stack("up", {{"stackup", "1"}}));
        // The order of these properties matters: "c" sets all four corners, so it replaces what
        // came before it and is itself replaced by what follows.
        root.m_children.push_back(HUDTestContent::Stack(
            "corners", {{"tl", "10,20,30,40"}, {"c", "255,0,0,255"}, {"br", "0,0,255,128"}, {"rowheight", "40"},
                        {"row_gap", "4"}, {"iconsize", "30"}, {"iconsize2", "20"}}));
        root.m_children.push_back(HUDTestContent::Stack("centred", {}, 1));
        content.AddLayout("stacks", root);
        m_pack = content.Register();
        m_root = g_pKeUIManager->CreateFromLayout(KeStringT<char>("hud.hud.ui.layout.stacks"), nullptr);
        ASSERT_NE(nullptr, m_root.Get());
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after a fatal failure in SetUp, so the root may be null
        // here.
        if (m_root)
            m_root->RemoveFromParent(1);
    }
    HUDMessageStack& Stack(const char* name)
    {
        // The cast also checks that the layout created a message stack under this name, not some
        // other control.
        HUDMessageStack* stack = dynamic_cast<HUDMessageStack*>(m_root->FindFirstDecendantByName(name));
        EXPECT_NE(nullptr, stack) << name;
        return *stack;
    }
    static void Run(HUDMessageStack& stack, float seconds, float dt = 0.05f)
    {
        // Advances in whole steps, so a time that isn't a multiple of dt is rounded up: 0.12 s
        // runs three steps of 0.05. The small margin stops accumulated float error from adding a
        // step.
        for (float t = 0.0f; t < seconds - 1e-4f; t += dt)
            stack.OnUpdate(dt);
    }

    // Members are destroyed in reverse order: first the reference to the root, then the pack, and
    // the managers last.
    KeUITestManagers m_managers;
    std::unique_ptr<KeUITestPack> m_pack;
    KeCoreRefPtr<KeUIControlBase> m_root;
};
}  // namespace

TEST_F(HUDMessageStackTest, LayoutPropertiesHaveTheirDefaultsAndTheLastCornerWins)
{
    HUDMessageStack& plain = Stack("plain");
    EXPECT_EQ(52.0f, plain.m_fRowHeight);
    EXPECT_EQ(10.0f, plain.m_fRowGap);
    EXPECT_EQ(52.0f, plain.m_fIconSize);
    EXPECT_EQ(52.0f, plain.m_fIconSize2) << "iconsize2 -1 means iconsize";
    EXPECT_EQ(8u, plain.m_uMaxNum);
    EXPECT_EQ(400.0f, plain.m_fBgWidth) << "the control's width";
    EXPECT_EQ(0.0f, plain.m_corners[0].c[3]) << "transparent corners";
    EXPECT_EQ(8u, Stack("many").m_uMaxNum) << "above 8 reads 8";

    HUDMessageStack& corners = Stack("corners");
    // "tl" came before "c" and is overridden; "br" came after it and wins.
    EXPECT_EQ(1.0f, corners.m_corners[0].c[0]);
    // Zero green shows that nothing of the 20 from "tl" is left; red from "c" fills this corner.
    EXPECT_EQ(0.0f, corners.m_corners[0].c[1]);
    EXPECT_EQ(1.0f, corners.m_corners[1].c[0]);
    EXPECT_EQ(0.0f, corners.m_corners[3].c[0]);
    EXPECT_EQ(1.0f, corners.m_corners[3].c[2]);
    EXPECT_NEAR(128.0f / 255.0f, corners.m_corners[3].c[3], 1e-6f);
}

TEST_F(HUDMessageStackTest, ARowFadesInStaysFadesOutAndTheRowBelowSlidesUp)
{
    HUDMessageStack& stack = Stack("plain");
    const float step = stack.GetStep();
    // Row height plus gap: 52 + 10.
    EXPECT_EQ(62.0f, step);
    stack.StackMessage(Make(1, 2.0f));
    stack.StackMessage(Make(2, 10.0f));
    // m_fSlide is the row's offset from the control, not from its own slot, so the second row also
    // rests at one step.
    EXPECT_EQ(step, stack.GetRow(1).m_fSlide) << "a new row starts one step below the last";

    const struct
    {
        float m_fTime;
        float m_fStrength;
    } k_CASES[] = {{0.15f, 0.5f}, {0.3f, 1.0f}, {1.0f, 1.0f}, {2.3f, 1.0f}, {2.45f, 0.5f}};
    // The first row fades in over 0.3 s, stays at full strength until 0.3 s after its end at 2.0,
    // and fades out over the next 0.3 s. At 2.45 it is halfway through that last part.
    float t = 0.0f;
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.m_fTime);
        Run(stack, c.m_fTime - t, 0.05f);
        t = c.m_fTime;
        EXPECT_NEAR(c.m_fStrength, stack.GetRowStrength(0), 1e-3f);
    }
    // The extra 0.05 s carries the time clearly past 2.6, where the row is due to go.
    Run(stack, 2.6f - t + 0.05f);
    ASSERT_EQ(1u, stack.GetRowCount()) << "gone after end + 0.6 s";
    EXPECT_EQ(2u, stack.GetRow(0).m_uText) << "the second row moved up, keeping its timers";
    const float before = stack.GetRow(0).m_fSlide;
    stack.OnUpdate(0.1f);
    // In 0.1 s that is 4 * 62 * 0.1 = 24.8 units.
    EXPECT_NEAR(before - 4.0f * step * 0.1f, stack.GetRow(0).m_fSlide, 1e-3f) << "slides at 4 steps a second";
    // A full step takes 0.25 s, so one second would overshoot if the offset weren't stopped at 0.
    Run(stack, 1.0f);
    EXPECT_EQ(0.0f, stack.GetRow(0).m_fSlide) << "without overshooting";
    EXPECT_EQ(52.0f, stack.GetRow(0).m_fIconSize);
}

TEST_F(HUDMessageStackTest, AFullStackQueuesAndShowsTheNewsOfTheQueuedEntryWhenARowGoes)
{
    HUDMessageStack& stack = Stack("two");
    // With a duration of 0.1 s this row is due to go at 0.7 s. It outlives the first update of 0.5
    // s below and is removed in the second.
    stack.StackMessage(Make(1, 0.1f));
    stack.StackMessage(Make(2, 5.0f));
    stack.StackMessage(Make(3, 5.0f, 77));
    EXPECT_EQ(2u, stack.GetRowCount());
    EXPECT_EQ(1u, stack.GetQueueCount());
    // Pushed every frame while the stack is full: the waiting entry takes the news.
    for (unsigned int frame = 0; frame < 100; ++frame)
        stack.StackMessage(Make(4, 5.0f, 77));
    EXPECT_EQ(1u, stack.GetQueueCount()) << "the queue never grows for an id it already holds";

    stack.OnUpdate(0.5f);
    stack.OnUpdate(0.5f);
    ASSERT_EQ(1u, stack.GetRowCount()) << "the first row went in this update";
    // Removing a row and filling its place happen in separate updates, so for one update the stack
    // shows a single row while a message waits.
    stack.OnUpdate(0.01f);
    ASSERT_EQ(2u, stack.GetRowCount()) << "the next update takes the queued message";
    EXPECT_EQ(4u, stack.GetRow(1).m_uText) << "with its latest text";
    EXPECT_EQ(0u, stack.GetQueueCount());
}

TEST_F(HUDMessageStackTest, AStackThatCanNeverDrainKeepsOneEntryPerId)
{
    // With max_num 0 no message can become a row, so all of them go to the queue. Pushing two ids
    // 50 times each has to leave just two entries, or the queue would grow every frame.
    HUDMessageStack& stack = Stack("none");
    for (unsigned int frame = 0; frame < 50; ++frame)
    {
        stack.StackMessage(Make(1, -1.0f, 10));
        stack.StackMessage(Make(2, -1.0f, 11));
        stack.OnUpdate(1.0f / 60.0f);
    }
    EXPECT_EQ(0u, stack.GetRowCount());
    EXPECT_EQ(2u, stack.GetQueueCount());
    stack.StackMessage(Make(3, 1.0f));
    stack.StackMessage(Make(3, 1.0f));
    EXPECT_EQ(4u, stack.GetQueueCount()) << "anonymous messages still queue each time";
    // Reset empties the queue as well, anonymous entries included.
    stack.Reset();
    EXPECT_EQ(0u, stack.GetQueueCount());
}

TEST_F(HUDMessageStackTest, AnIdUpdateRestartsTheCountdownAndAddsNoRowEvenWhenFull)
{
    HUDMessageStack& stack = Stack("two");
    Message first = Make(1, 2.0f, 5);
    first.m_uIcon = 100;
    stack.StackMessage(first);
    stack.StackMessage(Make(2, 9.0f));
    // Both rows are in use by now, so an update treated as a new message would have to queue.
    Run(stack, 1.5f);
    Message update = Make(3, 2.0f, 5);
    update.m_uIcon = 200;
    update.m_colour = HUDMessageStack::Colour(0.0f, 1.0f, 0.0f, 1.0f);
    stack.StackMessage(update);
    EXPECT_EQ(2u, stack.GetRowCount());
    EXPECT_EQ(0u, stack.GetQueueCount()) << "no row and no queue entry";
    const HUDMessageStack::Row& row = stack.GetRow(0);
    EXPECT_EQ(3u, row.m_uText);
    EXPECT_EQ(200u, row.m_uIcon);
    EXPECT_EQ(0.0f, row.m_colour.c[0]);
    // 1.5 s elapsed plus the new duration of 2 s.
    EXPECT_NEAR(3.5f, row.m_fEnd, 1e-4f) << "duration counted from the current elapsed time";
    // This brings the row to 4.0 s. With its end at 3.5 it stays until 4.1; without the update it
    // would have gone at 2.6.
    Run(stack, 2.5f);
    EXPECT_EQ(2u, stack.GetRowCount()) << "still shown 4 s after it first appeared";
    stack.RemoveMessageID(5);
    EXPECT_EQ(1u, stack.GetRowCount());
    EXPECT_EQ(2u, stack.GetRow(0).m_uText);
    stack.RemoveMessageID(5);
    EXPECT_EQ(1u, stack.GetRowCount()) << "an absent id removes nothing";
}

TEST_F(HUDMessageStackTest, AZoomingRowStartsLargeAndAPersistentUpdateRestartsItsZoom)
{
    HUDMessageStack& stack = Stack("plain");
    stack.StackMessage(Make(1, -1.0f, 9, 1));
    // An update of zero length works out the scale without moving the time, so the start value can
    // be read exactly.
    stack.OnUpdate(0.0f);
    EXPECT_NEAR(3.0f, stack.GetRow(0).m_fEffectScale, 1e-5f);
    stack.OnUpdate(0.1f);
    stack.OnUpdate(0.0f);
    // The scale falls evenly from 3 to 1 over 0.2 s: 3 - 2 * 0.1 / 0.2 = 2.
    EXPECT_NEAR(2.0f, stack.GetRow(0).m_fEffectScale, 1e-5f) << "halfway through 0.2 s";
    Run(stack, 0.2f);
    EXPECT_EQ(1.0f, stack.GetRow(0).m_fEffectScale);
    // 0.3 s have passed in all, so the fade in is complete as well.
    EXPECT_EQ(1.0f, stack.GetRowStrength(0)) << "a row without end stays";

    // The content is the same as before; pushing the id again is enough to restart the zoom.
    stack.StackMessage(Make(1, -1.0f, 9, 1));
    stack.OnUpdate(0.0f);
    EXPECT_NEAR(3.0f, stack.GetRow(0).m_fEffectScale, 1e-5f);
}

TEST_F(HUDMessageStackTest, RowsGrowDownwardOrUpwardFromTheControl)
{
    for (const char* name : {"plain", "up"})
    {
        SCOPED_TRACE(name);
        HUDMessageStack& stack = Stack(name);
        stack.StackMessage(Make(1, -1.0f));
        stack.StackMessage(Make(2, -1.0f));
        stack.OnUpdate(0.0f);
        // With "stackup" the second row lies one step above the control, not below it; the first
        // row sits at the control's own y either way.
        const float sign = std::string(name) == "up" ? -1.0f : 1.0f;
        // Rows lie in the control's own frame, which the layout placed.
        const float y = stack.m_rect.y;
        EXPECT_EQ(y, stack.GetRow(0).m_rect.y);
        EXPECT_EQ(y + sign * 62.0f, stack.GetRow(1).m_rect.y);
    }
}

TEST_F(HUDMessageStackTest, ASecondRowAddedWhileTheFirstSlidesStartsOneStepBelowItButNeverPastTheLastSlot)
{
    HUDMessageStack& stack = Stack("two");
    const float step = stack.GetStep();
    // Due to go at 0.65 s, so at 0.7 s the second row has begun to move up but hasn't arrived.
    stack.StackMessage(Make(1, 0.05f));
    stack.StackMessage(Make(2, 9.0f));
    Run(stack, 0.7f);
    ASSERT_EQ(1u, stack.GetRowCount());
    const float sliding = stack.GetRow(0).m_fSlide;
    ASSERT_GT(sliding, 0.0f);
    stack.StackMessage(Make(3, 9.0f));
    // With two rows the last slot is at (2 - 1) * 62 = 62. One step below the sliding row would be
    // further down than that, so the cap decides.
    EXPECT_EQ(step, stack.GetRow(1).m_fSlide) << "one step below a sliding row is capped at the last slot";
    EXPECT_LT(sliding + step, 2.0f * step);
}

TEST_F(HUDMessageStackTest, IconsDrawOnBothSidesOfCentredTextAndAloneWhenThereIsNoText)
{
    KeUIControlCanvas* canvas = m_root->GetCanvas();
    ASSERT_NE(nullptr, canvas);
    QuadLog log;
    canvas->GetRenderer().SetRecorder(&log);
    const unsigned int icon = KeNameHash("PIECE_WHITE");
    KeCoreRefPtr<KeRenderTexture> none;
    // Registers the icon's name with empty texture references. The test compares name hashes only,
    // so it needs no image.
    g_pKeUIManager->AddTexture(icon, none, none);

    HUDMessageStack& centred = Stack("centred");
    Message m = Make(1, -1.0f);
    m.m_uIcon = icon;
    m.m_uIcon2 = icon;
    centred.StackMessage(m);
    // 0.3 s completes the fade in, so the row is drawn at full strength.
    Run(centred, 0.3f);
    log.m_quads.clear();
    centred.OnRender();
    std::vector<float> xs;
    for (const QuadLog::Quad& q : log.m_quads)
        if (q.m_uTexture == icon)
            xs.push_back(q.m_rect.x);
    ASSERT_EQ(4u, xs.size()) << "the pair on the left and again on the right";
    const float x = centred.m_rect.x;
    EXPECT_EQ(x + 15.0f, xs[0]);
    // Icons keep 15 units from the edges of the 400-wide row. The right pair's first icon starts
    // at 400 - 52 - 15 = 333, mirroring the 15 on the left.
    EXPECT_EQ(x + 400.0f - 52.0f - 15.0f, xs[2]);

    HUDMessageStack& plain = Stack("plain");
    Message alone = Make(0, -1.0f);
    alone.m_uIcon = icon;
    alone.m_uIcon2 = icon;
    plain.StackMessage(alone);
    Run(plain, 0.3f);
    log.m_quads.clear();
    plain.OnRender();
    // The count takes in every quad of the row, so it also shows that transparent corners add no
    // background quad.
    ASSERT_EQ(1u, log.m_quads.size()) << "only the first icon, centred";
    EXPECT_EQ(plain.m_rect.x + (400.0f - 52.0f) * 0.5f, log.m_quads[0].m_rect.x);
    // The log is a local while the canvas lives on until TearDown, so the renderer must not keep a
    // pointer to it.
    canvas->GetRenderer().SetRecorder(nullptr);
}

TEST_F(HUDMessageStackTest, BackgroundUsesTheCornerColoursFadedByTheRowStrength)
{
    KeUIControlCanvas* canvas = m_root->GetCanvas();
    QuadLog log;
    canvas->GetRenderer().SetRecorder(&log);
    HUDMessageStack& stack = Stack("corners");
    stack.StackMessage(Make(0, -1.0f));
    // Half of the 0.3 s fade in gives a strength of 0.5.
    stack.OnUpdate(0.15f);
    stack.OnRender();
    ASSERT_FALSE(log.m_quads.empty());
    // The background has to come first, so that the row's icons are drawn over it.
    EXPECT_EQ(0u, log.m_quads[0].m_uTexture) << "the background is untextured";
    EXPECT_EQ(40.0f, log.m_quads[0].m_rect.height);
    // The recorded corner has alpha 1 from "c", so the row's strength alone makes it 0.5.
    EXPECT_NEAR(0.5f, log.m_quads[0].m_fAlpha, 1e-3f) << "red corner at half strength";
    canvas->GetRenderer().SetRecorder(nullptr);
}
