/*
 * Builds small splines from hand-placed points and checks what the build derives from them:
 * segment lengths, edges, frames, loop closure, signed corner angles and apex flags. Each test
 * takes a reference on a local spline, passes its points to CreateFromPoints once, and then reads
 * the entries directly or through the distance queries. The second argument of that call decides
 * whether a racing line is worked out. With 0 the racing line stays on the centre line and no apex
 * is marked; with 1 apexes may appear. The shapes are simple enough for the expected values to be
 * worked out by hand.
 */
#include "engine/ai/KeAITrackSplineResource.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Gives both sides the same width, so the road is twice the width passed in. A width of 2 makes
// the 4 m road checked below.
KeCoreArray<KeAITrackSplineResource::CreateEntry> Points(std::initializer_list<KeVector4> positions, float width)
{
    KeCoreArray<KeAITrackSplineResource::CreateEntry> out;
    for (const KeVector4& p : positions)
    {
        KeAITrackSplineResource::CreateEntry e;
        e.m_vPosition = p;
        e.m_fWidthLeft = e.m_fWidthRight = width;
        out.Add(e);
    }
    return out;
}
}

TEST(KeAITrackSplineResourceTest, OpenSplineRepeatsItsLastLength)
{
    KeAITrackSplineResource spline;
    spline.IncRef();
    // The gaps between points are 10 and 20. The last entry has no successor to measure to, so it
    // takes the 20 before it, and the total becomes 10 + 20 + 20 = 50 although the points span
    // only 30.
    spline.CreateFromPoints(Points({{0, 0, 0, 1}, {0, 0, 10, 1}, {0, 0, 30, 1}}, 2.0f), 0, 0.1f, 20.0f);
    ASSERT_EQ(spline.m_uNumEntries, 3u);
    EXPECT_EQ(spline.m_bClosed, 0u);
    EXPECT_FLOAT_EQ(spline.m_pEntries[2].m_fLength, 20.0f);
    EXPECT_FLOAT_EQ(spline.GetTotalLength(), 50.0f);
    // Travel along +z: the derived side F x Y points to -x, so the right edge
    // is at -x and the frame's X axis (towards the left edge) is +x.
    EXPECT_FLOAT_EQ(spline.m_pEntries[0].m_vRightEdge.x, -2.0f);
    EXPECT_FLOAT_EQ(spline.m_pEntries[0].m_mCentreLine.XAxis().x, 1.0f);
    EXPECT_FLOAT_EQ(spline.m_pEntries[1].m_fWidth, 4.0f);
    EXPECT_EQ(spline.m_pEntries[1].m_mRacingLine, spline.m_pEntries[1].m_mCentreLine);
    // An open spline clamps: a distance before the start gives the first entry and one past the
    // end gives the last. Distance 15 is beyond the 10 covered by entry 0, so it falls in entry 1.
    EXPECT_EQ(spline.GetSegmentAtDistance(-5.0f), 0u);
    EXPECT_EQ(spline.GetSegmentAtDistance(15.0f), 1u);
    EXPECT_EQ(spline.GetSegmentAtDistance(500.0f), 2u);
    // The query is 2 m short of entry 2 (z = 30) but 18 m past entry 1 (z = 10), so the sideways
    // offset of 3 does not change the answer.
    EXPECT_EQ(spline.GetClosestEntry(KeVector4(3, 0, 28, 0)), 2u);
    KeMatrix4 frame;
    // Entry 1 starts at distance 10 and is 20 long, so distance 12 is a tenth of the way along it
    // and must be interpolated, not snapped to an entry.
    spline.GetTransformAtDistance(frame, 12.0f, 0);
    EXPECT_FLOAT_EQ(frame.Pos().z, 12.0f);
}

TEST(KeAITrackSplineResourceTest, NearCoincidentEndsCloseTheLoop)
{
    KeAITrackSplineResource twoPoints;
    twoPoints.IncRef();
    // The ends are 0.05 apart, less than the 0.1 passed in, so they count as one point. The
    // duplicate is dropped, leaving a closed loop with one entry of zero length.
    twoPoints.CreateFromPoints(Points({{0, 0, 0, 1}, {0, 0, 0.05f, 1}}, 1.0f), 0, 0.1f, 20.0f);
    EXPECT_EQ(twoPoints.m_bClosed, 1u);
    ASSERT_EQ(twoPoints.m_uNumEntries, 1u);
    EXPECT_EQ(twoPoints.m_pEntries[0].m_fLength, 0.0f);
    // A loop of no length is not wrapped (and does not hang).
    EXPECT_EQ(twoPoints.GetSegmentAtDistance(-3.0f), 0u);

    KeAITrackSplineResource square;
    square.IncRef();
    // The fifth point repeats the first and is dropped. The fourth entry then measures back to the
    // start, giving four sides of 10 and a total of 40.
    square.CreateFromPoints(Points({{0, 0, 0, 1}, {10, 0, 0, 1}, {10, 0, 10, 1}, {0, 0, 10, 1}, {0, 0, 0, 1}}, 1.0f),
                            0, 0.1f, 20.0f);
    ASSERT_EQ(square.m_uNumEntries, 4u);
    const float total = square.GetTotalLength();
    EXPECT_FLOAT_EQ(total, 40.0f);
    // Distances wrap on a closed loop: 41 is the same place as 1, in entry 0, and -1 is the same
    // place as 39, in entry 3.
    EXPECT_EQ(square.GetSegmentAtDistance(total + 1.0f), square.GetSegmentAtDistance(1.0f));
    EXPECT_EQ(square.GetSegmentAtDistance(-1.0f), square.GetSegmentAtDistance(total - 1.0f));
}

TEST(KeAITrackSplineResourceTest, CornerAnglesAreSignedByTurnDirection)
{
    // A right-angle bend to the left of travel, then one to the right.
    KeCoreArray<KeAITrackSplineResource::CreateEntry> points;
    auto add = [&](float x, float z) {
        KeAITrackSplineResource::CreateEntry e;
        e.m_vPosition = KeVector4(x, 0, z, 1);
        e.m_fWidthLeft = e.m_fWidthRight = 3.0f;
        points.Add(e);
    };
    // Eleven points put entry 10 exactly on the bend at (0, 50). The second loop starts at 1 so
    // that the corner point is not added twice.
    for (int i = 0; i <= 10; ++i)
        add(0.0f, 5.0f * float(i));  // north along +z
    for (int i = 1; i <= 10; ++i)
        add(5.0f * float(i), 50.0f);  // then east (+x): a turn towards -X of the frame
    KeAITrackSplineResource spline;
    spline.IncRef();
    spline.CreateFromPoints(points, 0, 0.1f, 20.0f);
    const float corner = spline.m_pEntries[10].m_fCornerAngle;
    // The sign gives the direction of the turn, negative here. The bounds bracket a right angle of
    // about 1.571 radians while leaving room for a smaller measured value.
    EXPECT_LT(corner, -0.5f);
    EXPECT_GT(corner, -1.7f);
    // Entry 3 is at z = 15, 35 m before the bend, so the corner must not reach it.
    EXPECT_NEAR(spline.m_pEntries[3].m_fCornerAngle, 0.0f, 1e-3f);
    // Even a right-angle corner gets no apex flag when no racing line is asked for.
    for (unsigned int i = 0; i < spline.m_uNumEntries; ++i)
        EXPECT_EQ(spline.m_pEntries[i].m_uFlags & KeAITrackSplineResource::k_APEX_FLAG, 0u);
}

TEST(KeAITrackSplineResourceTest, OptimisedLoopMarksApexesInsideTurnsAndStraightLoopNone)
{
    // A rounded square, 2 m spacing: four 90-degree bends, 8 m road.
    KeCoreArray<KeAITrackSplineResource::CreateEntry> pts;
    auto add = [&pts](float x, float z) {
        KeAITrackSplineResource::CreateEntry e;
        e.m_vPosition = KeVector4(x, 0, z, 1);
        e.m_fWidthLeft = e.m_fWidthRight = 4.0f;
        pts.Add(e);
    };
    const float side = 100.0f, r = 15.0f;
    // Centres of the corner arcs in driving order: (85, 15), (85, 85), (15, 85) and (15, 15).
    const float cx[4] = {side - r, side - r, r, r}, cz[4] = {r, side - r, side - r, r};
    for (int c = 0; c < 4; ++c)
    {
        // Each arc begins a quarter turn after the one before. Corner 0 starts at -90 degrees, at
        // the point (85, 0), and sweeps round to (100, 15).
        const float a0 = 3.14159265f * 0.5f * (c - 1);
        // Stops one step short of the quarter turn because the straight below supplies the end
        // point. A repeated point would make a segment of no length.
        for (int i = 0; i < 12; ++i)
        {
            const float a = a0 + 3.14159265f * 0.5f * i / 12.0f;
            add(cx[c] + r * std::cos(a), cz[c] + r * std::sin(a));
        }
        // The straight joins the end of this arc to the start of the next, for corner 0 from (100,
        // 15) to (100, 85). Its 70 m in 35 steps gives the 2 m spacing, close to the 1.96 m
        // between arc points.
        const float ex = cx[c] + r * std::cos(a0 + 3.14159265f * 0.5f), ez = cz[c] + r * std::sin(a0 + 3.14159265f * 0.5f);
        const float nx = cx[(c + 1) % 4] + r * std::cos(a0 + 3.14159265f * 0.5f);
        const float nz = cz[(c + 1) % 4] + r * std::sin(a0 + 3.14159265f * 0.5f);
        for (int i = 0; i < 35; ++i) add(ex + (nx - ex) * i / 35.0f, ez + (nz - ez) * i / 35.0f);
    }
    // Copies the stored first point instead of computing it again, so the ends coincide exactly.
    add(pts[0].m_vPosition.x, pts[0].m_vPosition.z);
    KeAITrackSplineResource spline;
    spline.IncRef();
    spline.CreateFromPoints(pts, 1, 0.1f, 20.0f);
    ASSERT_EQ(spline.m_bClosed, 1u);
    unsigned int apexes = 0;
    for (unsigned int i = 0; i < spline.m_uNumEntries; ++i)
    {
        const KeAITrackSplineResourceEntry& e = spline.m_pEntries[i];
        ASSERT_TRUE(KeIsFinite4(e.m_mRacingLine.Pos())) << i;
        ASSERT_TRUE(std::isfinite(e.m_fRacingLineRatio)) << i;
        if (e.m_uFlags & KeAITrackSplineResource::k_APEX_FLAG)
        {
            ++apexes;
            // The limit is 10 degrees in radians: an apex may only sit where the road really
            // turns, in either direction.
            EXPECT_GT(std::fabs(e.m_fCornerAngle), 0.17453292f) << i;
        }
    }
    // Four bends should give at least four apexes, and the upper bound allows an average of two
    // per bend. The exact entries are left open.
    EXPECT_GE(apexes, 4u);
    EXPECT_LE(apexes, 8u);

    // A big circle (no turn of 10 degrees within the window): the scan ends, nothing is marked.
    KeCoreArray<KeAITrackSplineResource::CreateEntry> circle;
    for (int i = 0; i <= 400; ++i)
    {
        // The remainder makes point 400 identical to point 0, which rounding in the sine and
        // cosine of a full turn would not ensure. Neighbouring points are about 31 m apart and
        // turn by only 0.9 degrees.
        const float a = 2.0f * 3.14159265f * (i % 400) / 400.0f;
        KeAITrackSplineResource::CreateEntry e;
        e.m_vPosition = KeVector4(2000.0f * std::sin(a), 0, 2000.0f * std::cos(a), 1);
        e.m_fWidthLeft = e.m_fWidthRight = 4.0f;
        circle.Add(e);
    }
    KeAITrackSplineResource big;
    big.IncRef();
    big.CreateFromPoints(circle, 1, 0.1f, 20.0f);
    for (unsigned int i = 0; i < big.m_uNumEntries; ++i)
        ASSERT_EQ(big.m_pEntries[i].m_uFlags & KeAITrackSplineResource::k_APEX_FLAG, 0u) << i;
}
