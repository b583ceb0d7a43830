// Light flares: the XML reading, the occlusion cube, the fade, the angle ramp and
// the sprite placement. The fade runs through a headless render manager (the
// node only updates where occlusion queries exist); the rest is arithmetic.
#include "engine/scene/KeSceneNodeLightFlares.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreXMLFileLoader.h"
#include "engine/render/KeRenderManager.h"
#include "engine/scene/KeSceneNodeBase.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
using Flare = KeSceneNodeLightFlares::Flare;
using FlareDef = KeSceneNodeLightFlares::FlareDef;

// Reads the first top-level element of the text into the flare.
void ReadFlare(const std::string& text, Flare& flare)
{
    // ExtractFromXML dereferences the first child, so the text must be well formed and hold at
    // least one element. The assertions stop this helper before the dereference, but they do not
    // stop the test that called it.
    KeCoreXMLFileLoader loader;
    loader.LoadFile(text.data(), unsigned(text.size()));
    ASSERT_TRUE(loader.IsWellFormed());
    ASSERT_GT(loader.m_children.GetCount(), 0u);
    flare.ExtractFromXML(*loader.m_children[0]);
}
} // namespace

TEST(KeSceneNodeLightFlaresXMLTest, AttributesChildrenAndDefaults)
{
    // One row gives the XML and the full expected result, including values the XML does not
    // mention. With a single definition, the last position is simply the first one again.
    struct Case
    {
        const char* m_name;
        const char* m_xml;
        unsigned int m_definitions;
        float m_fadeIn, m_fadeOut, m_occlusion;
        unsigned int m_useLightDirection;
        float m_firstPosition, m_firstSizeMax, m_lastPosition;
        float m_firstColour[4];
    };
    // A flare starts with one definition, so an empty element and one FlareDef both give a count
    // of 1. In the last row three FlareDefs give 3: the first overwrites the default entry and two
    // are appended, while Ghost would have made it 4. The colour "0.5 0.25" sets two channels and
    // leaves the other two at 1. occ_split has no expected value here; it only must not disturb
    // the others.
    const Case cases[] = {
        {"no attributes keep every default", "<Flare/>", 1, 10.0f, 15.0f, 0.18f, 1, 1.0f, 1.1f, 1.0f, {1, 1, 1, 1}},
        {"flare attributes",
         "<Flare fade_in_speed=\"4\" fade_out_speed=\"2.5\" occ_factor=\"0.5\" uselightdirectiondot=\"0\" occ_split=\"3\"/>",
         1, 4.0f, 2.5f, 0.5f, 0, 1.0f, 1.1f, 1.0f, {1, 1, 1, 1}},
        {"the first FlareDef fills the default entry, any case",
         "<Flare><flaredef position=\"0.6\" sizemax=\"2\" colour=\"0.5 0.25\"/></Flare>", 1, 10.0f, 15.0f, 0.18f, 1,
         0.6f, 2.0f, 0.6f, {0.5f, 0.25f, 1, 1}},
        {"later FlareDefs append; other children are ignored",
         "<Flare><FlareDef position=\"1\"/><Ghost position=\"7\"/><FLAREDEF position=\"-0.2\"/>"
         "<FlareDef position=\"-1\"/></Flare>",
         3, 10.0f, 15.0f, 0.18f, 1, 1.0f, 1.1f, -1.0f, {1, 1, 1, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        Flare flare;
        ReadFlare(c.m_xml, flare);
        ASSERT_EQ(flare.m_definitions.GetCount(), c.m_definitions);
        EXPECT_FLOAT_EQ(flare.m_fadeInSpeed, c.m_fadeIn);
        EXPECT_FLOAT_EQ(flare.m_fadeOutSpeed, c.m_fadeOut);
        EXPECT_FLOAT_EQ(flare.m_occlusionSize, c.m_occlusion);
        EXPECT_EQ(flare.m_useLightDirection, c.m_useLightDirection);
        const FlareDef& first = flare.m_definitions[0];
        EXPECT_FLOAT_EQ(first.m_position, c.m_firstPosition);
        EXPECT_FLOAT_EQ(first.m_sizeMax, c.m_firstSizeMax);
        // Position is checked at both ends of the list, which shows that later definitions are
        // appended in document order.
        EXPECT_FLOAT_EQ(flare.m_definitions[c.m_definitions - 1].m_position, c.m_lastPosition);
        for (unsigned int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(first.m_colour[k], c.m_firstColour[k]) << "channel " << k;
        // Attributes never named keep their defaults.
        EXPECT_FLOAT_EQ(first.m_sizeMin, 0.5f);
        // No row sets these attributes, so the same defaults hold for the first definition in
        // every case.
        EXPECT_FLOAT_EQ(first.m_angleMin, 0.65f);
        EXPECT_FLOAT_EQ(first.m_angleMax, 0.925f);
        EXPECT_EQ(first.m_screenOriented, 1u);
        EXPECT_EQ(first.m_sizeInScreenSpace, 0u);
    }
}

TEST(KeSceneNodeLightFlaresXMLTest, DefinitionReadsEveryAttribute)
{
    // The numeric switches, sizes, angles and colour channels all differ from their defaults, so
    // an attribute that was skipped would show up as a wrong value.
    Flare flare;
    ReadFlare("<Flare><FlareDef screenorient=\"0\" sizeinscreenspace=\"1\" sizemin=\"0.1\" sizemax=\"0.3\" "
              "anglemin=\"0.2\" anglemax=\"0.4\" uvrect=\"0.25 0 0.25 1\" colour=\"0.1 0.2 0.3 0.4\"/></Flare>",
              flare);
    const FlareDef& d = flare.m_definitions[0];
    EXPECT_EQ(d.m_screenOriented, 0u);
    EXPECT_EQ(d.m_sizeInScreenSpace, 1u);
    EXPECT_FLOAT_EQ(d.m_sizeMin, 0.1f);
    EXPECT_FLOAT_EQ(d.m_sizeMax, 0.3f);
    EXPECT_FLOAT_EQ(d.m_angleMin, 0.2f);
    EXPECT_FLOAT_EQ(d.m_angleMax, 0.4f);
    const float uv[4] = {0.25f, 0.0f, 0.25f, 1.0f};
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    for (unsigned int k = 0; k < 4; ++k)
    {
        EXPECT_FLOAT_EQ(d.m_uvRect.v[k], uv[k]);
        EXPECT_FLOAT_EQ(d.m_colour[k], colour[k]);
    }
}

TEST(KeSceneNodeLightFlaresTest, OcclusionCubeVerticesInTriangleOrder)
{
    // Corners 0 to 3 form the face at z = 1, and 4 to 7 repeat them at z = -1.
    const float corners[8][3] = {{-1, -1, 1}, {1, -1, 1},  {1, 1, 1},  {-1, 1, 1},
                                 {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}};
    // Six faces of two triangles each make 36 vertices. The first six, 0 1 2 and 2 3 0, cover the
    // z = 1 face; the next six cover y = 1. The vertices are stored expanded, without an index
    // buffer, so shared corners are repeated in the table.
    const unsigned int order[36] = {0, 1, 2, 2, 3, 0, 3, 2, 6, 6, 7, 3, 7, 6, 5, 5, 4, 7,
                                    4, 0, 3, 3, 7, 4, 0, 1, 5, 5, 4, 0, 1, 5, 6, 6, 2, 1};
    for (unsigned int i = 0; i < 36; ++i)
    {
        SCOPED_TRACE(i);
        const KeSceneNodeLightFlares::OcclusionVertex& v = KeSceneNodeLightFlares::k_cubeVertices[i];
        for (unsigned int k = 0; k < 3; ++k)
            EXPECT_EQ(v.m_position[k], corners[order[i]][k]);
        // The fourth component is 1, which makes each entry a point in homogeneous coordinates.
        EXPECT_EQ(v.m_position[3], 1.0f);
    }
}

// The ramp is (cosine - angleMin) / (angleMax - angleMin), held between 0 and 1, with the default
// angles 0.65 and 0.925. It drives both alpha and the step from sizeMin 0.5 to sizeMax 1.1. A
// cosine of 0.9 gives 0.25 / 0.275, about 0.909, hence a size of about 1.045.
TEST(KeSceneNodeLightFlaresTest, AngleRampSetsSizeAndAlpha)
{
    Flare flare;
    flare.m_intensity = 1.0f;
    flare.m_visibility = 1.0f;
    flare.m_clipPosition = KeVector4(0.5f, 0.25f, 0.0f, 1.0f);
    FlareDef def;
    def.m_sizeInScreenSpace = 1; // sizes as they are
    struct Case
    {
        float m_cosine;
        float m_size;
        float m_alpha;
    };
    // The rows cover a value above the ramp, its upper end, a point inside, its lower end and a
    // value below it.
    const Case cases[] = {
        {1.0f, 1.1f, 1.0f}, {0.925f, 0.5f + (1.1f - 0.5f) * 1.0f, 1.0f}, {0.9f, 0.5f + 0.6f * (0.25f / 0.275f), 0.25f / 0.275f},
        {0.65f, 0.5f, 0.0f}, {0.1f, 0.5f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_cosine);
        flare.m_directionCosine = c.m_cosine;
        KeSceneNodeLightFlares::Sprite sprite;
        // The result is 1 even in the rows where the ramp brings alpha down to 0. A zero colour
        // alpha, tested below, is what makes it return 0.
        ASSERT_EQ(KeSceneNodeLightFlares::BuildSprite(flare, def, 0.5f, 2.0f, sprite), 1u);
        EXPECT_NEAR(sprite.m_width, c.m_size, 1e-5f);
        // The fourth argument, 2.0 here, scales the height against the width.
        EXPECT_NEAR(sprite.m_height, c.m_size * 2.0f, 1e-5f);
        EXPECT_NEAR(sprite.m_alpha, c.m_alpha, 1e-5f);
    }
    // No strength, no sprite: a colour alpha of 0 draws nothing.
    def.m_colour[3] = 0.0f;
    KeSceneNodeLightFlares::Sprite untouched;
    EXPECT_EQ(KeSceneNodeLightFlares::BuildSprite(flare, def, 0.5f, 2.0f, untouched), 0u);
}

TEST(KeSceneNodeLightFlaresTest, PositionPlacesTheSpriteAlongTheCentreLine)
{
    Flare flare;
    flare.m_intensity = 1.0f;
    flare.m_visibility = 1.0f;
    flare.m_directionCosine = 1.0f;
    // Clip y grows downwards; the sprite shader's y grows upwards.
    flare.m_clipPosition = KeVector4(0.4f, -0.3f, 0.0f, 1.0f);
    // 1 puts the sprite on the light, 0 at the centre of the screen and -1 on the opposite side.
    // For 0.6 the centre is (0.24, 0.18): x is only scaled, while y also changes sign.
    const float positions[] = {1.0f, 0.6f, 0.0f, -1.0f};
    for (float position : positions)
    {
        SCOPED_TRACE(position);
        FlareDef def;
        def.m_position = position;
        KeSceneNodeLightFlares::Sprite sprite;
        ASSERT_EQ(KeSceneNodeLightFlares::BuildSprite(flare, def, 0.5f, 1.0f, sprite), 1u);
        EXPECT_FLOAT_EQ(sprite.m_centre[0], 0.4f * position);
        EXPECT_FLOAT_EQ(sprite.m_centre[1], 0.3f * position);
    }
}

TEST(KeSceneNodeLightFlaresTest, WorldSizedSpritesShrinkWithDistanceAndAdditiveOnesPremultiply)
{
    // The default definition has white colour with alpha 1, and a cosine of 1 puts the ramp at
    // full, so the intensity of 0.5 alone sets the alpha.
    Flare flare;
    flare.m_intensity = 0.5f;
    flare.m_visibility = 1.0f;
    flare.m_directionCosine = 1.0f;
    flare.m_distance = 100.0f;
    flare.m_premultiply = 1;
    flare.m_colour[0] = 0.8f;
    FlareDef def; // world sized: 1.1 / max(0.55, 100 x 0.5)
    KeSceneNodeLightFlares::Sprite sprite;
    ASSERT_EQ(KeSceneNodeLightFlares::BuildSprite(flare, def, 0.5f, 1.0f, sprite), 1u);
    // The divisor is the larger of 0.55 and 50, so the width is 1.1 / 50 = 0.022.
    EXPECT_NEAR(sprite.m_width, 1.1f / 50.0f, 1e-6f);
    EXPECT_FLOAT_EQ(sprite.m_alpha, 0.5f);
    // Premultiplying scales the colour by the alpha: 0.8 x 0.5 = 0.4 for the first channel, and 1
    // x 0.5 = 0.5 for the second, which was left at its default.
    EXPECT_FLOAT_EQ(sprite.m_colour[0], 0.4f);
    EXPECT_FLOAT_EQ(sprite.m_colour[1], 0.5f);
}

TEST(KeSceneNodeLightFlaresTest, TurnedSpritePointsAwayFromTheCentre)
{
    Flare flare;
    flare.m_intensity = 1.0f;
    flare.m_visibility = 1.0f;
    flare.m_directionCosine = 1.0f;
    // The light lies straight along y from the centre, so the turned axes coincide with the screen
    // axes and plain numbers can be expected. The width is the full 1.1 and the height twice that.
    flare.m_clipPosition = KeVector4(0.0f, 0.5f, 0.0f, 1.0f);
    FlareDef def;
    def.m_screenOriented = 0;
    def.m_sizeInScreenSpace = 1;
    KeSceneNodeLightFlares::Sprite sprite;
    ASSERT_EQ(KeSceneNodeLightFlares::BuildSprite(flare, def, 0.5f, 2.0f, sprite), 1u);
    EXPECT_FLOAT_EQ(sprite.m_axisY.y, 1.0f);
    EXPECT_FLOAT_EQ(sprite.m_axisX.x, 1.0f);
    EXPECT_FLOAT_EQ(sprite.m_width, 1.1f);
    EXPECT_FLOAT_EQ(sprite.m_height, 2.2f);
    // At the centre itself the axes stay put.
    flare.m_clipPosition = KeVector4(0.0f, 0.0f, 0.0f, 1.0f);
    ASSERT_EQ(KeSceneNodeLightFlares::BuildSprite(flare, def, 0.5f, 2.0f, sprite), 1u);
    EXPECT_FLOAT_EQ(sprite.m_axisX.x, 1.0f);
    EXPECT_FLOAT_EQ(sprite.m_axisY.y, 1.0f);
}

TEST(KeSceneNodeLightFlaresTest, FadesInAtTenAndOutAtFifteenPerSecond)
{
    // Declared first and so destroyed last: the camera and the flare node need the render manager
    // for as long as they live.
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    // Checked up front, since without occlusion queries the node would not update and the fade
    // checks would fail for a reason that is hard to see.
    ASSERT_TRUE(g_pRenderManager->m_occlusionQueryExt);
    KeCoreRefPtr<KeSceneNodeCamera> camera(KeCoreAllocator::New<KeSceneNodeCamera>());
    // The camera is never attached to a scene here, so nothing else brings its world data up to
    // date before the node uses it.
    camera->OnUpdateWorldTransform();
    KeCoreRefPtr<KeSceneNodeLightFlares> node(KeCoreAllocator::New<KeSceneNodeLightFlares>());
    ASSERT_EQ(node->Create(64), 1u);
    // A null texture is enough, because the test reads the fade values and draws nothing. The
    // returned pointer is used only while node is alive.
    Flare* flare = node->AddFlare(KeCoreRefPtr<KeRenderTexture>());
    ASSERT_NE(flare, nullptr);
    flare->m_intensity = 1.0f;
    // Ten metres ahead of a camera at the origin, which looks down +z.
    flare->m_transform.r[3] = KeVector4(0.0f, 0.0f, 10.0f, 1.0f);

    // The time step is static and shared by all nodes, so it is put back at the end. Only EXPECT
    // checks stand in between; an ASSERT would leave the test early and skip the restore.
    const float saved = KeSceneNodeBase::ms_TimeStep;
    KeSceneNodeBase::ms_TimeStep = 0.05f;
    // Each update adds 10 x 0.05 = 0.5, so full visibility is reached after two steps, and the
    // third shows that it stops at 1.
    const float expectIn[] = {0.5f, 1.0f, 1.0f};
    for (float expected : expectIn)
    {
        node->OnUpdateFromWindow(camera.Get());
        EXPECT_FLOAT_EQ(flare->m_visibility, expected);
    }
    // Switched off: treated as off screen, no query for that frame.
    flare->m_intensity = 0.0f;
    // Each update takes off 15 x 0.05 = 0.75: from 1 to 0.25, then to 0, where it is held instead
    // of turning negative.
    const float expectOut[] = {0.25f, 0.0f, 0.0f};
    for (float expected : expectOut)
    {
        node->OnUpdateFromWindow(camera.Get());
        EXPECT_FLOAT_EQ(flare->m_visibility, expected);
        // The scale has one slot for each parity. The check reads the slot opposite to the
        // manager's current one: parity 0 looks at slot 1, parity 1 at slot 0.
        EXPECT_EQ(flare->m_occlusionScale[1u - (g_pRenderManager->GetParity() & 1u)], 0.0f);
    }
    KeSceneNodeBase::ms_TimeStep = saved;
    // Drops the test's reference before Flush, while the render manager still exists.
    node = nullptr;
    g_pRenderManager->Flush();
}
