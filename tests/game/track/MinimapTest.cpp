/*
 * Builds a small track by hand, straight or circular, and checks what Minimap makes of it: the
 * icons and camera that Update leaves behind, and the ribbon that BuildRibbon fills in. The last
 * test hands the same track to a renderer that records its calls, to check the track's own debug
 * drawing. Minimap::ms_settings and the track's debug switches are static, so the tests put them
 * back when they are done.
 */
#include "game/track/Minimap.h"

#include "engine/ai/KeAIRenderer.h"
#include "game/track/Track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace
{
// A track whose main spline is a straight road along +z (or a ring), with
// its distances set as a load would set them.
class MinimapTest : public ::testing::Test
{
protected:
    // The settings are static and one test changes them, so they are reset on both sides of each
    // test.
    void SetUp() override { Minimap::ms_settings = Minimap::Settings(); }
    void TearDown() override { Minimap::ms_settings = Minimap::Settings(); }

    void MakeTrack(bool ring)
    {
        // The straight road has its points at z = 0, 10, ... 990, so z doubles as the distance
        // along it. The ring has a radius of 200. Both lie at height 3, which lets the tests see
        // whether the map flattens them to 0.
        KeCoreArray<KeAITrackSplineResource::CreateEntry> centre;
        const unsigned int count = 100;
        for (unsigned int i = 0; i < count; ++i)
        {
            KeAITrackSplineResource::CreateEntry p;
            if (ring)
            {
                const float a = 6.2831853f * float(i) / float(count);
                p.m_vPosition = KeVector4(200.0f * std::cos(a), 3.0f, 200.0f * std::sin(a), 0.0f);
            }
            else
                p.m_vPosition = KeVector4(0.0f, 3.0f, 10.0f * float(i), 0.0f);
            p.m_fWidthLeft = p.m_fWidthRight = 4.0f;
            centre.Add(p);
        }
        // Repeating the first point is what closes the ring.
        if (ring)
            centre.Add(centre[0]);
        m_stage.m_looped = ring ? 1u : 0u;
        m_stage.m_fStartAngle = 0.0f;
        m_track.m_pStage = &m_stage;
        m_track.m_ai.Create(m_stage, centre, centre, KeCoreArray<float>());
        const float total = m_track.m_ai.m_spline->GetTotalLength();
        // On a 990 m road the start is at 100 and the finish at 890, with splits at the quarters
        // between them: 297.5, 495 and 692.5. On a ring, start and finish are the same place.
        m_track.m_fStartDistance = 100.0f;
        m_track.m_fFinishDistance = ring ? 100.0f : total - 100.0f;
        for (unsigned int i = 0; i < 3; ++i)
            m_track.m_fSplitDistances[i] = 100.0f + float(i + 1) * 0.25f * (total - 200.0f);
    }

    HUDSubject Subject() const
    {
        HUDSubject subject;
        // Row 3 of the transform is the position: 120 m along the straight road, 20 m past the
        // start line.
        subject.m_transform.r[3] = KeVector4(0.0f, 3.0f, 120.0f, 1.0f);
        return subject;
    }

    // The track keeps a pointer to this stage, so the stage is declared first to outlive it, and a
    // change made after MakeTrack is still seen by the track.
    TrackDatabase::Stage m_stage;
    Track m_track;
    Minimap m_map;
};
}  // namespace

TEST_F(MinimapTest, ALoopShowsTheFinishButNoCheckpoints)
{
    // The same map is created again for the second track, so nothing of the ring may linger in it.
    for (bool ring : {true, false})
    {
        SCOPED_TRACE(ring);
        MakeTrack(ring);
        m_map.Create(m_track, 256, 256);
        m_map.Update(0.0f, Subject(), 0);
        unsigned int checkpoints = 0, finishes = 0;
        for (const Minimap::Icon& icon : m_map.GetIcons())
        {
            checkpoints += icon.m_material == Minimap::MATERIAL_CHECKPOINT ? 1u : 0u;
            finishes += icon.m_material == Minimap::MATERIAL_FINISH ? 1u : 0u;
            EXPECT_FLOAT_EQ(0.0f, icon.m_frame.r[3].y);
        }
        EXPECT_EQ(ring ? 0u : 3u, checkpoints);
        EXPECT_EQ(1u, finishes);
        // A loop's ribbon is whole and closes on itself.
        KeCoreArray<Minimap::RibbonVertex> ribbon;
        m_map.BuildRibbon(ribbon);
        ASSERT_GE(ribbon.GetCount(), 4u);
        if (ring)
        {
            for (const Minimap::RibbonVertex& v : ribbon)
                EXPECT_EQ(200u, v.m_colour[3]);
            // Vertices come in left and right pairs, so the first of the last pair is at count - 2
            // and must meet vertex 0 on the same side.
            EXPECT_NEAR(ribbon[0].m_afPosition[0], ribbon[ribbon.GetCount() - 2].m_afPosition[0], 1e-3f);
            EXPECT_NEAR(ribbon[0].m_afPosition[2], ribbon[ribbon.GetCount() - 2].m_afPosition[2], 1e-3f);
        }
    }
}

TEST_F(MinimapTest, AnOpenRibbonFadesInToTheStartAndEndsAtTheFinish)
{
    MakeTrack(false);
    m_map.Create(m_track, 128, 128);
    KeCoreArray<Minimap::RibbonVertex> ribbon;
    m_map.BuildRibbon(ribbon);
    ASSERT_EQ(2u * 51u, ribbon.GetCount());
    for (unsigned int i = 0; i < ribbon.GetCount(); ++i)
    {
        const float d = ribbon[i].m_afPosition[2];
        SCOPED_TRACE(d);
        EXPECT_FLOAT_EQ(0.0f, ribbon[i].m_afPosition[1]);
        // Expected alpha: 50 m along gives 50 / 100 * 200 = 100, from the start to the finish it
        // is 200, and past the finish 0. The small margin keeps a point exactly on the finish line
        // visible.
        unsigned int alpha = 200;
        if (d < 100.0f)
            alpha = (unsigned int)(d / 100.0f * 200.0f);
        else if (d > m_track.m_fFinishDistance + 1e-3f)
            alpha = 0;
        // One step of slack covers rounding against truncation.
        EXPECT_NEAR(float(alpha), float(ribbon[i].m_colour[3]), 1.0f);
        EXPECT_FLOAT_EQ(i % 2 ? 1.0f : 0.0f, ribbon[i].m_fU);
    }
    // A new width or colour asks for a new ribbon.
    EXPECT_EQ(0u, m_map.NeedsRibbon());
    Minimap::ms_settings.m_fWidth = 20.0f;
    // The answer stays 1 until BuildRibbon runs with the new settings.
    EXPECT_EQ(1u, m_map.NeedsRibbon());
    m_map.BuildRibbon(ribbon);
    // The width setting reaches to each side of the centre, so 20 gives 40 across.
    EXPECT_NEAR(40.0f, std::fabs(ribbon[0].m_afPosition[0] - ribbon[1].m_afPosition[0]), 1e-3f);
    EXPECT_EQ(0u, m_map.NeedsRibbon());
    Minimap::ms_settings.m_trackColour = 0xFF00FF00u;
    EXPECT_EQ(1u, m_map.NeedsRibbon());
}

TEST_F(MinimapTest, CarsDrawBaseThenTopWithThePlayerLast)
{
    MakeTrack(false);
    m_map.Create(m_track, 128, 128);
    HUDSubject subject = Subject();
    for (unsigned int i = 0; i < 3; ++i)
    {
        KeMatrix4 other;
        other.r[3] = KeVector4(5.0f * float(i), 9.0f, 50.0f, 1.0f);
        subject.m_otherCarTransforms.Add(other);
    }
    // One colour for three cars: the others must fall back to the default colour.
    subject.m_otherCarColours.Add(0xFF123456u);
    m_map.Update(0.0f, subject, 1);
    const KeCoreArray<Minimap::Icon>& icons = m_map.GetIcons();
    // The finish and three checkpoints come first, then a base and a top for each of four cars.
    // Car n of the others has its base at 4 + 2n and its top at 5 + 2n, so 5 and 7 below are the
    // tops of the first two.
    ASSERT_EQ(4u + 2u * 4u, icons.GetCount());
    const Minimap::Icon& top = icons[icons.GetCount() - 1];
    EXPECT_EQ(Minimap::MATERIAL_CAR_TOP, top.m_material);
    EXPECT_EQ(Minimap::ms_settings.m_carTopColour, top.m_colour);
    EXPECT_FLOAT_EQ(22.5f, top.m_fSize);
    EXPECT_EQ(Minimap::MATERIAL_CAR_BASE, icons[icons.GetCount() - 2].m_material);
    EXPECT_EQ(0xFF123456u, icons[5].m_colour);
    EXPECT_EQ(Minimap::ms_settings.m_carOtherColour, icons[7].m_colour);

    // Straight down, the camera's up row is the map's heading: the car's.
    const KeMatrix4& camera = m_map.GetCameraTransform();
    EXPECT_NEAR(-1.0f, camera.r[2].y, 1e-5f);
    EXPECT_NEAR(1.0f, camera.r[1].z, 1e-5f);
    EXPECT_NEAR(875.0f, camera.r[3].y, 1e-3f);
    EXPECT_EQ(0x221u, Minimap::k_TARGET_FORMAT);
}

namespace
{
// Records the debug drawing it is handed.
class RecordingAIRenderer : public KeAIRenderer
{
public:
    // Keeps the end points in call order, which the test relies on to pick out the start line.
    void AILine3D(const KeVector4& a, const KeVector4& b, const KeCoreColourU8&, const KeCoreColourU8&) override
    {
        m_lines.push_back({a, b});
    }
    void AIMarker3D(const KeMatrix4& m, const KeCoreColourU8& colour, float size) override
    {
        m_markers.push_back(m);
        m_lastColour = colour.GetAll();
        m_lastSize = size;
    }
    std::vector<std::pair<KeVector4, KeVector4> > m_lines;
    std::vector<KeMatrix4> m_markers;
    unsigned int m_lastColour = 0;
    float m_lastSize = 0.0f;
};
}  // namespace

TEST_F(MinimapTest, TrackDebugDrawsTheLinesAndTheGridWhenAsked)
{
    MakeTrack(false);
    m_stage.m_fWidth = 8.0f;
    RecordingAIRenderer renderer;
    Track::SetDebugSwitches(false, false);
    m_track.RenderDebug(renderer);
    EXPECT_TRUE(renderer.m_lines.empty());
    EXPECT_TRUE(renderer.m_markers.empty());

    Track::SetDebugSwitches(true, true);
    m_track.RenderDebug(renderer);
    // Switched off again before the first ASSERT, since a failing one leaves the test at once and
    // the switches are static.
    Track::SetDebugSwitches(false, false);
    // Three splits, a start and a finish make five.
    ASSERT_EQ(5u, renderer.m_lines.size());
    // The start line: across the road at 100 m, 2 cm up, a road width each way.
    const auto& start = renderer.m_lines[3];
    EXPECT_NEAR(100.0f, start.first.z, 1e-3f);
    EXPECT_NEAR(3.02f, start.first.y, 1e-4f);
    EXPECT_NEAR(16.0f, std::fabs(start.second.x - start.first.x), 1e-3f);
    // One marker on the start line and twenty grid places: the first is 15 m behind the line and
    // each next one 5 m further back. The last lands at 100 - 15 - 95 = -10, before the first
    // point of the road, so the grid must carry on past the end of the spline.
    ASSERT_EQ(21u, renderer.m_markers.size());
    EXPECT_EQ(0xFFFF0000u, renderer.m_lastColour);
    EXPECT_FLOAT_EQ(1.0f, renderer.m_lastSize);
    EXPECT_NEAR(100.0f, renderer.m_markers[0].r[3].z, 1e-3f);
    EXPECT_NEAR(100.0f - 15.0f - 5.0f * 19.0f, renderer.m_markers[20].r[3].z, 1e-3f);
}
