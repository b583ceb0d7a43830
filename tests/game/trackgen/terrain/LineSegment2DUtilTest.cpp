/*
 * Checks geometry helpers that work on segments in the x/z plane: crossing two lines, finding a
 * normal, finding the closest point, and relating a segment to an axis-aligned cell. Small tables
 * of hand-worked numbers cover each helper. A cell has two tests that must agree in one direction:
 * the quick one may fail to notice a miss, but when it reports one, the full count of crossed
 * sides has to be 0. That rule is checked on chosen cases first and then on random segments.
 */
#include "game/trackgen/terrain/LineSegment2DUtil.h"

#include "engine/core/KeCoreRandom.h"
#include "game/trackgen/TrackGenAABB.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(LineSegment2DUtilTest, IntersectionTypesFollowTheTwoLines)
{
    struct Case
    {
        const char* name;
        KeVector4 a0, a1, b0, b1;
        float tolerance;
        int type;
        float t;
    };
    // In the tolerance row the lines meet at x = 1.0005, which is 0.0005 past the end of a
    // one-metre segment and within the 0.001 allowed. The parameter is expected back as 1.0005,
    // not clamped to 1.
    const Case cases[] = {
        {"cross", {0, 0, 0, 0}, {2, 0, 0, 0}, {1, 0, -1, 0}, {1, 0, 1, 0}, 0.0f, LineSegmentIntersection::Intersecting, 0.5f},
        {"shared end", {0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, 0.0f, LineSegmentIntersection::Intersecting, 1.0f},
        {"miss", {0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, -1, 0}, {2, 0, 1, 0}, 0.0f, LineSegmentIntersection::None, 0.0f},
        {"within tolerance", {0, 0, 0, 0}, {1, 0, 0, 0}, {1.0005f, 0, -1, 0}, {1.0005f, 0, 1, 0}, 0.001f,
         LineSegmentIntersection::Intersecting, 1.0005f},
        {"parallel", {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {1, 0, 1, 0}, 0.0f, LineSegmentIntersection::Parallel, 0.0f},
        {"touching collinear", {0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, 0.0f,
         LineSegmentIntersection::Coincident, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LineSegmentIntersection result;
        LineSegment2DUtil::LineSegmentsIntersect(c.a0, c.a1, c.b0, c.b1, result, c.tolerance);
        EXPECT_EQ(result.m_eType, c.type);
        if (c.type == LineSegmentIntersection::Intersecting)
        {
            EXPECT_NEAR(result.m_fT, c.t, 1e-6f);
        }
    }
}

TEST(LineSegment2DUtilTest, NormalPointsToTheRightOfTravel)
{
    KeVector4 n;
    // Height counts in the length though the normal stays level: the travel (5, 3, 0) is sqrt(25 +
    // 9) long, so z is about 0.857 and not 1.
    LineSegment2DUtil::FindNormal(KeVector4(0, 0, 0, 0), KeVector4(5, 3, 0, 0), n);
    EXPECT_FLOAT_EQ(n.x, 0.0f);
    EXPECT_FLOAT_EQ(n.z, 5.0f / std::sqrt(34.0f));
    LineSegment2DUtil::FindNormal(KeVector4(0, 0, 0, 0), KeVector4(0, 0, 2, 0), n);
    EXPECT_EQ(n, KeVector4(-1, 0, 0, 0));
    // Equal ends give no direction; the result must be a zero vector, not NaN.
    LineSegment2DUtil::FindNormal(KeVector4(1, 1, 1, 0), KeVector4(1, 1, 1, 0), n);
    EXPECT_EQ(n.Length3(), 0.0f);
}

TEST(LineSegment2DUtilTest, ClosestPointClampsThePointButNotTheParameter)
{
    const LineSegment2D s{KeVector4(0, 0, 0, 0), KeVector4(10, 0, 0, 0)};
    KeVector4 c;
    float t = 0.0f;
    // The point projects to 15 / 10 = 1.5, so the position stops at the end while t still tells
    // how far past it the point lies.
    LineSegment2DUtil::GetClosestPoint(s, KeVector4(15, 0, 3, 0), c, t);
    EXPECT_EQ(c, s.m_vEnd);
    EXPECT_FLOAT_EQ(t, 1.5f);
    EXPECT_FLOAT_EQ(LineSegment2DUtil::GetDistanceToLineSegment(s, KeVector4(4, 0, 3, 0), t), 3.0f);
    const LineSegment2D point{KeVector4(2, 0, 2, 0), KeVector4(2, 0, 2, 0)};
    LineSegment2DUtil::GetClosestPoint(point, KeVector4(5, 0, 5, 0), c, t);
    EXPECT_EQ(c, point.m_vStart);
    EXPECT_EQ(t, 0.0f);
}

namespace
{
// A 20 m cell of a stage some kilometres from the origin, where a float's
// step is half a millimetre.
TrackGenAABB FarCell()
{
    return TrackGenAABB(KeVector4(4990.0f, 0.0f, -3010.0f, 0.0f), KeVector4(5010.0f, 0.0f, -2990.0f, 0.0f));
}

unsigned int SidesCrossed(const KeVector4& a, const KeVector4& b, const TrackGenAABB& box)
{
    KeCoreArrayFixedSize<LineSegmentIntersection, 4> results;
    return LineSegment2DUtil::LineSegmentIntersectsAABB(a, b, box, results);
}
}

TEST(LineSegment2DUtilTest, ASegmentIsSaidToMissACellOnlyWellBeyondASide)
{
    struct Case
    {
        const char* name;
        KeVector4 a, b;
        bool misses;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The row past a corner does miss the cell, since at x = 4990 it is already at z = -2988,
    // beyond -2990. The bounds of segment and cell overlap, though, so the quick test must not
    // claim it. Infinite and NaN ends must not be claimed either.
    const Case cases[] = {
        {"far to the left", {4000, 0, -3000, 0}, {4900, 0, -2950, 0}, true},
        {"far beyond max z, long", {-2000, 0, -2900, 0}, {9000, 0, -2980, 0}, true},
        {"across the cell", {4980, 0, -3000, 0}, {5020, 0, -3000, 0}, false},
        {"ends on the left side", {4900, 0, -3000, 0}, {4990, 0, -3000, 0}, false},
        {"ends a float step short of it", {4900, 0, -3000, 0}, {4989.9995f, 0, -3000, 0}, false},
        {"wholly beyond max z, beside a corner", {4985, 0, -2985, 0}, {4995, 0, -2975, 0}, true},
        {"past a corner, boxes overlapping", {4985, 0, -2993, 0}, {4993, 0, -2985, 0}, false},
        {"infinite end", {4000, 0, -3000, 0}, {-inf, 0, -3000, 0}, false},
        {"NaN end", {4000, 0, -3000, 0}, {nan, 0, -3000, 0}, false},
    };
    const TrackGenAABB box = FarCell();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LineSegment2DUtil::SegmentMissesAABB(c.a, c.b, box), c.misses);
        if (c.misses)
        {
            EXPECT_EQ(SidesCrossed(c.a, c.b, box), 0u);
        }
    }
}

TEST(LineSegment2DUtilTest, NoSegmentSaidToMissACellIsFoundToCrossIt)
{
    // Segments from anywhere in the stage to just beyond one of the cell's
    // sides, by a few float steps to a few metres: the full test must never
    // find a crossing the quick one ruled out, rounding included.
    const TrackGenAABB box = FarCell();
    KeCoreRandom random;
    random.init_genrand(50);
    auto uniform = [&random](float lo, float hi) {
        return lo + (hi - lo) * float(random.genrand_u32() % 1000000u) / 1000000.0f;
    };
    unsigned int claimed = 0;
    for (unsigned int i = 0; i < 20000; ++i)
    {
        const unsigned int side = i & 3u;
        // The exponent runs from 0 to -23, so gaps of every size get a like share. The smallest
        // vanish when added to 4990, which puts the end on the side itself.
        const float gap = std::ldexp(uniform(1.0f, 2.0f), -int(random.genrand_u32() % 24u));
        const float along = uniform(-3020.0f, -2980.0f);
        const float across = uniform(4980.0f, 5020.0f);
        KeVector4 end;
        KeVector4 start;
        switch (side)
        {
        // The start is drawn from beyond the same side as the end, so the whole segment lies
        // outside the cell and no crossing can be real.
        case 0: end = KeVector4(box.m_vMin.x - gap, 0, along, 0); start = KeVector4(uniform(-9000, end.x), 0, uniform(-9000, 9000), 0); break;
        case 1: end = KeVector4(box.m_vMax.x + gap, 0, along, 0); start = KeVector4(uniform(end.x, 9000), 0, uniform(-9000, 9000), 0); break;
        case 2: end = KeVector4(across, 0, box.m_vMin.z - gap, 0); start = KeVector4(uniform(-9000, 9000), 0, uniform(-9000, end.z), 0); break;
        default: end = KeVector4(across, 0, box.m_vMax.z + gap, 0); start = KeVector4(uniform(-9000, 9000), 0, uniform(end.z, 9000), 0); break;
        }
        // No claim means nothing to contradict, so these segments are skipped.
        if (!LineSegment2DUtil::SegmentMissesAABB(start, end, box))
            continue;
        ++claimed;
        ASSERT_EQ(SidesCrossed(start, end, box), 0u) << "segment " << i;
    }
    // The quick test must also be worth having: a gap of a few centimetres
    // is enough for it.
    EXPECT_GT(claimed, 2000u);
}
