#include "game/trackgen/terrain/LineSegment2DUtil.h"

#include <gtest/gtest.h>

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
    LineSegment2DUtil::FindNormal(KeVector4(0, 0, 0, 0), KeVector4(5, 3, 0, 0), n);
    EXPECT_FLOAT_EQ(n.x, 0.0f);
    EXPECT_FLOAT_EQ(n.z, 5.0f / std::sqrt(34.0f));
    LineSegment2DUtil::FindNormal(KeVector4(0, 0, 0, 0), KeVector4(0, 0, 2, 0), n);
    EXPECT_EQ(n, KeVector4(-1, 0, 0, 0));
    LineSegment2DUtil::FindNormal(KeVector4(1, 1, 1, 0), KeVector4(1, 1, 1, 0), n);
    EXPECT_EQ(n.Length3(), 0.0f);
}

TEST(LineSegment2DUtilTest, ClosestPointClampsThePointButNotTheParameter)
{
    const LineSegment2D s{KeVector4(0, 0, 0, 0), KeVector4(10, 0, 0, 0)};
    KeVector4 c;
    float t = 0.0f;
    LineSegment2DUtil::GetClosestPoint(s, KeVector4(15, 0, 3, 0), c, t);
    EXPECT_EQ(c, s.m_vEnd);
    EXPECT_FLOAT_EQ(t, 1.5f);
    EXPECT_FLOAT_EQ(LineSegment2DUtil::GetDistanceToLineSegment(s, KeVector4(4, 0, 3, 0), t), 3.0f);
    const LineSegment2D point{KeVector4(2, 0, 2, 0), KeVector4(2, 0, 2, 0)};
    LineSegment2DUtil::GetClosestPoint(point, KeVector4(5, 0, 5, 0), c, t);
    EXPECT_EQ(c, point.m_vStart);
    EXPECT_EQ(t, 0.0f);
}
