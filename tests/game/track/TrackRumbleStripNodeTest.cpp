/*
 * Checks the shape and extent of kerb strips built along a spline. MakeSpline supplies a straight
 * or circular line with a fixed corner angle, and StripFixture runs CreateStrip from one entry of
 * it and keeps the start, end and length written back. The returned number counts points, four to
 * each cross section. Further tests look at the tapered ends, the index order of the bands and the
 * style flag that stops a strip.
 */
#include "game/track/TrackRumbleStripNode.h"

#include "engine/core/KeCoreAllocator.h"
#include "game/track/Track.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A spline of count points 10 m apart: round a circle (closed) or along a
// straight line (open), every entry's corner angle set to angle radians.
KeCoreRefPtr<KeAITrackSplineResource> MakeSpline(unsigned int count, bool closed, float angle)
{
    KeCoreArray<KeAITrackSplineResource::CreateEntry> points;
    // The circumference is 10 m times the count, so 40 points give a radius of about 63.7 m.
    const float radius = 10.0f * float(count) / 6.2831853f;
    // A closed line repeats its first point at the end, through i % count. The 41 points then give
    // 40 entries, as the extent test asserts.
    for (unsigned int i = 0; i < count + (closed ? 1u : 0u); ++i)
    {
        KeAITrackSplineResource::CreateEntry e;
        const float a = 6.2831853f * float(i % count) / float(count);
        e.m_vPosition = closed ? KeVector4(radius * std::cos(a), 0.0f, radius * std::sin(a), 1.0f)
                               : KeVector4(0.0f, 0.0f, 10.0f * float(i), 1.0f);
        e.m_fWidthLeft = 4.0f;
        e.m_fWidthRight = 4.0f;
        points.Add(e);
    }
    KeCoreRefPtr<KeAITrackSplineResource> spline(KeCoreAllocator::New<KeAITrackSplineResource>());
    spline->CreateFromPoints(points, 0, 0.1f, 20.0f);
    // Set after creation, so the angle of each entry is the test's value and does not depend on
    // the shape of the line.
    for (unsigned int i = 0; i < spline->m_uNumEntries; ++i)
        spline->m_pEntries[i].m_fCornerAngle = angle;
    return spline;
}

struct StripFixture
{
    StripFixture() : m_node(KeCoreAllocator::New<TrackRumbleStripNode>())
    {
        m_track.m_roadStyle1.m_rumbleOffsetGiven = 1;
        m_track.m_roadStyle2.m_rumbleOffsetGiven = 1;
    }
    unsigned int Strip(const KeAITrackSplineResource* spline, int index, unsigned int flags, float minDistance = 25.0f)
    {
        // Cleared before each call, so an extent read afterwards was written by that call.
        m_start = m_end = -1;
        return m_node->CreateStrip(m_track, spline, index, 1.0f, &m_start, &m_end, &m_length, minDistance, flags);
    }
    Track m_track;
    KeCoreRefPtr<TrackRumbleStripNode> m_node;
    int m_start = -1;
    int m_end = -1;
    float m_length = 0.0f;
};
} // namespace

TEST(TrackRumbleStripNodeTest, ProfileAndBandIndicesAreTheKerbShape)
{
    const float shape[4] = {0.0f, 0.2f, 0.6f, 1.0f};
    const float heights[4] = {0.0f, 0.03f, 0.02f, 0.0f};
    for (unsigned int p = 0; p < 4; ++p)
    {
        EXPECT_EQ(shape[p], TrackRumbleStripNode::k_SHAPE[p]);
        EXPECT_EQ(heights[p], TrackRumbleStripNode::k_HEIGHTS[p]);
    }
    KeCoreArray<unsigned short> indices;
    TrackRumbleStripNode::BuildIndices(12, indices);
    // Each band zigzags between two cross sections of four points, 0 4 1 5 2 6 3 7, and then adds
    // two joining indices, 7 and 4, that lead to the next band without drawing area. Two bands of
    // ten make 20.
    const unsigned short expected[] = {0, 4, 1, 5, 2, 6, 3, 7, 7, 4, 4, 8, 5, 9, 6, 10, 7, 11, 11, 8};
    ASSERT_EQ(20u, indices.GetCount());
    for (unsigned int i = 0; i < 20; ++i)
        EXPECT_EQ(expected[i], indices[i]) << i;
    TrackRumbleStripNode::BuildIndices(4, indices);
    EXPECT_EQ(0u, indices.GetCount()) << "one cross section has no band";
}

TEST(TrackRumbleStripNodeTest, StripExtentFollowsTheSplineEnds)
{
    // The end is one past the last section and wraps to 0 after entry 39. Mid-line, sections 17 to
    // 22 give 6 x 4 = 24 points with end 23; at the last entry, 36 to 39 give 16 points with end
    // 0.
    struct Case
    {
        const char* what;
        bool closed;
        float angle;
        int index;
        unsigned int flags;
        int start, end;  // -1: not checked
        unsigned int points;
    } cases[] = {
        // 25 m each way at 10 m spacing: 3 entries back, 3 forward.
        {"open, mid-line", false, 0.0f, 20, 0x1F, 17, 23, 24},
        {"open, at the last entry: stops there", false, 0.0f, 39, 0x1F, 36, 0, 16},
        {"open, at the first entry", false, 0.0f, 0, 0x1F, 0, 3, 12},
        {"closed, across the seam", true, 0.0f, 1, 0x1F, 38, 4, 24},
        {"closed, sharp everywhere: one lap at most", true, 1.0f, 5, 0x1F, -1, -1, 4 * 39},
        {"sharp corner keeps the strip running to both ends (open)", false, 1.0f, 20, 0x1F, 0, 0, 4 * 40},
        {"forwards only", false, 0.0f, 20, 0x04, 20, 23, 12},
        {"no direction: fewer than two sections", false, 0.0f, 20, 0x00, 20, 20, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        KeCoreRefPtr<KeAITrackSplineResource> spline = MakeSpline(40, c.closed, c.angle);
        ASSERT_EQ(40u, spline->m_uNumEntries);
        ASSERT_EQ(c.closed ? 1u : 0u, spline->m_bClosed);
        StripFixture f;
        EXPECT_EQ(c.points, f.Strip(spline.Get(), c.index, c.flags));
        if (c.start >= 0)
        {
            EXPECT_EQ(c.start, f.m_start);
            EXPECT_EQ(c.end, f.m_end);
        }
    }
}

TEST(TrackRumbleStripNodeTest, TaperNarrowsAndFlattensTheEndsUnlessItIsHalfTheStrip)
{
    KeCoreRefPtr<KeAITrackSplineResource> spline = MakeSpline(40, false, 0.0f);
    StripFixture f;
    ASSERT_EQ(24u, f.Strip(spline.Get(), 20, 0x1F));
    // Taper 3 m over 10 m segments: one tapered cross section at each end.
    const TrackRumbleStripNode::CreationStrip& strip = f.m_node->GetStrip(0);
    // Point 1 is the second profile point of the first section, and points 5 and 21 are the same
    // one in the second and the sixth. The full 0.04 is the profile height 0.03 on top of 0.01,
    // which is what remains where the taper flattens it.
    EXPECT_NEAR(0.01f, strip.m_points[1].y, 1e-5f) << "flat at the tapered start";
    EXPECT_NEAR(0.04f, strip.m_points[5].y, 1e-5f) << "full height one section in";
    EXPECT_NEAR(0.01f, strip.m_points[21].y, 1e-5f) << "flat at the tapered end";
    // Narrowed to tapermin (0.2) of the 1.2 m width at the end.
    const float width0 = std::fabs(strip.m_points[3].x - strip.m_points[0].x);
    const float width1 = std::fabs(strip.m_points[7].x - strip.m_points[4].x);
    EXPECT_NEAR(0.24f, width0, 1e-4f);
    EXPECT_NEAR(1.2f, width1, 1e-4f);

    // Two sections: a taper of one would be half of them, so none.
    StripFixture g;
    // A minimum distance of 5 m gives two sections, hence 8 points, and the first one keeps its
    // full height.
    ASSERT_EQ(8u, g.Strip(spline.Get(), 20, 0x1F, 5.0f));
    EXPECT_NEAR(0.04f, g.m_node->GetStrip(0).m_points[1].y, 1e-5f);
}

TEST(TrackRumbleStripNodeTest, ARoadStyleWithoutOffsetGatesTheStrip)
{
    KeCoreRefPtr<KeAITrackSplineResource> spline = MakeSpline(40, false, 0.0f);
    StripFixture f;
    // The other style keeps its flag, so one style without an offset is enough to return 0 here.
    f.m_track.m_roadStyle1.m_rumbleOffsetGiven = 0;
    EXPECT_EQ(0u, f.Strip(spline.Get(), 20, 0x1F));
    EXPECT_EQ(17, f.m_start) << "the extent is written before the gate";
    EXPECT_EQ(23, f.m_end);
}
