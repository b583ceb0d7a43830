/*
 * Exercises StyleWeatherConeNode's mesh builder and its per-frame update without a renderer. The
 * mesh test feeds settings straight to the static BuildMesh, while the motion tests move one
 * camera matrix through Drive and then read the node's pitch, scroll and drift. Create must come
 * before the first Drive, and the settings are static, so the fixture restores their defaults
 * around each test.
 */
#include "game/track/StyleWeatherConeNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
class StyleWeatherConeNodeTest : public ::testing::Test
{
protected:
    // The settings outlive a node, so values left by one test would otherwise leak into the next;
    // resetting on both sides also covers tests outside this fixture.
    void SetUp() override { StyleWeatherConeNode::ms_settings = StyleWeatherConeNode::Settings(); }
    void TearDown() override { StyleWeatherConeNode::ms_settings = StyleWeatherConeNode::Settings(); }

    // Drives the viewer along +z at speed (m/s, negative reverses) for frames of 1/60 s.
    void Drive(StyleWeatherConeNode& node, float speed, unsigned int frames, unsigned int paused = 0)
    {
        for (unsigned int f = 0; f < frames; ++f)
        {
            // The camera persists between calls, so a second Drive continues from where the first
            // ended. At 30 m/s each frame moves 0.5 m, and 120 frames cover 60 m in two seconds.
            m_camera.r[3].z += speed / 60.0f;
            StyleWeatherConeNode::View view;
            view.m_pCamera = &m_camera;
            view.m_fTimeStep = 1.0f / 60.0f;
            view.m_worldPresent = 1;
            view.m_worldPaused = paused;
            node.m_update = paused ? 0u : 1u;
            node.m_sample = 1;
            node.Update(view);
        }
    }

    KeMatrix4 m_camera;
};
}  // namespace

TEST_F(StyleWeatherConeNodeTest, TheDefaultMeshIsTwoConesOfSixteenColumns)
{
    KeCoreArray<StyleWeatherConeNode::Vertex> vertices;
    KeCoreArray<unsigned short> indices;
    StyleWeatherConeNode::BuildMesh(StyleWeatherConeNode::ms_settings, vertices, indices);
    // 17 columns of 12 vertices make 204, the extra column closing the seam; 416 indices are 26
    // for each of the 16 column gaps.
    EXPECT_EQ(204u, vertices.GetCount());
    EXPECT_EQ(416u, indices.GetCount());
    EXPECT_EQ(28u, sizeof(StyleWeatherConeNode::Vertex));
    for (unsigned short index : indices)
        ASSERT_LT(index, vertices.GetCount());
    // The last column repeats the first with u = 1.
    EXPECT_FLOAT_EQ(vertices[1].m_afPosition[0], vertices[16 * 12 + 1].m_afPosition[0]);
    EXPECT_FLOAT_EQ(1.0f, vertices[16 * 12 + 1].m_fU);

    const struct
    {
        float tipScale;
        float tipRadius;
    } tips[] = {{0.0f, 0.0f}, {1.0f, 1.0f}};
    for (const auto& tip : tips)
    {
        StyleWeatherConeNode::Settings s;
        s.m_fTipScale = tip.tipScale;
        StyleWeatherConeNode::BuildMesh(s, vertices, indices);
        for (unsigned int i = 0; i < vertices.GetCount(); ++i)
        {
            const StyleWeatherConeNode::Vertex& v = vertices[i];
            const float radius = std::sqrt(v.m_afPosition[0] * v.m_afPosition[0] + v.m_afPosition[2] * v.m_afPosition[2]);
            // Vertices run down a column before moving to the next, so i % 12 is the row. Rows 0
            // and 11 are the tips, which alone follow the tip scale.
            const unsigned int j = i % 12;
            EXPECT_NEAR(j == 0 || j == 11 ? tip.tipRadius : 1.0f, radius, 1e-5f) << i;
        }
    }
}

TEST_F(StyleWeatherConeNodeTest, PitchLeansIntoTravelAndNeverBackwards)
{
    const struct
    {
        unsigned int topDown;
        float speed;
        // 12.5 m/s gives 30 degrees, yet 30 m/s gives 60 and not the proportional 72, so the lean
        // levels off. Reversing expects exactly zero in either view mode.
        float targetDeg;
    } cases[] = {{0, 30.0f, 60.0f}, {1, 30.0f, 20.0f}, {0, 12.5f, 30.0f}, {0, -30.0f, 0.0f}, {1, -5.0f, 0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.speed);
        StyleWeatherConeNode node;
        node.Create(StyleDatabase::WEATHER_RAIN);
        node.m_topDown = c.topDown;
        // Starts each case at the default position, so the new node doesn't inherit the distance
        // travelled in the previous case.
        m_camera = KeMatrix4();
        Drive(node, c.speed, 120);
        EXPECT_NEAR(c.targetDeg * 0.017453292f, node.m_fPitchTarget, 1e-4f);
        EXPECT_GE(node.m_fPitchTarget, 0.0f);
    }
}

TEST_F(StyleWeatherConeNodeTest, AResetSnapsTheConesUpright)
{
    StyleWeatherConeNode node;
    node.Create(StyleDatabase::WEATHER_SNOW);
    node.m_topDown = 0;
    Drive(node, 30.0f, 120);
    EXPECT_GT(node.m_pitchSpring.m_fPosition, 0.1f);
    node.m_reset = 1;
    Drive(node, 30.0f, 1);
    // Only the spring's resting creep is left of the old motion.
    EXPECT_NEAR(0.0f, node.m_pitchSpring.m_fPosition, 1e-3f);
    // A leftover tilt of 0.001 radians has a cosine of about 1 - 5e-7, which still fits this
    // tolerance.
    EXPECT_NEAR(1.0f, node.m_params.m_tilt.r[1].y, 1e-6f);
}

TEST_F(StyleWeatherConeNodeTest, PausingStopsTheScrolling)
{
    StyleWeatherConeNode node;
    node.Create(StyleDatabase::WEATHER_RAIN);
    Drive(node, 10.0f, 10);
    const StyleWeatherConeNode::Params before = node.m_params;
    // Without some scrolling beforehand, the equality checks after the pause would pass on a node
    // that never moves.
    EXPECT_GT(before.m_fScroll, 0.0f);
    Drive(node, 0.0f, 30, 1);
    EXPECT_FLOAT_EQ(before.m_fScroll, node.m_params.m_fScroll);
    for (unsigned int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(before.m_fDrift[k], node.m_params.m_fDrift[k]);
}

TEST_F(StyleWeatherConeNodeTest, SnowFallsSlowerAndDriftsWithItsOwnTextures)
{
    StyleWeatherConeNode node;
    node.Create(StyleDatabase::WEATHER_SNOW);
    // The expected values are read from the static settings and not from the node, so creating a
    // snow node must show up there.
    EXPECT_FLOAT_EQ(1.5f, StyleWeatherConeNode::ms_settings.m_fFallSpeed);
    EXPECT_FLOAT_EQ(-0.6f, StyleWeatherConeNode::ms_settings.m_fDrift[0]);
    EXPECT_FLOAT_EQ(30.0f, StyleWeatherConeNode::ms_settings.m_fRollMaxAngleDeg);
    char name[64];
    StyleWeatherConeNode::GetLayerTextureName(StyleDatabase::WEATHER_SNOW, 3, name);
    EXPECT_STREQ("genericfx.texture.snow3", name);
    StyleWeatherConeNode::GetLayerTextureName(StyleDatabase::WEATHER_RAIN, 1, name);
    EXPECT_STREQ("genericfx.texture.rain1", name);
}
