/*
 * Checks how two line segments are classified in the xz plane. The result is 0 for segments on the
 * same line, 1 for parallel ones, 2 for a real crossing or touch, and 3 when the lines meet but
 * outside at least one segment. Only result 2 fills the optional outputs, which are the fraction
 * along each segment and the point there.
 */
#include "engine/core/KeLineSegment.h"

#include <gtest/gtest.h>

namespace {

KeLineSegment Seg(float x0, float z0, float x1, float z1)
{
    // y is set to show that only x and z take part.
    return KeLineSegment(KeVector4(x0, 5.0f, z0, 1.0f), KeVector4(x1, -7.0f, z1, 1.0f));
}

}  // namespace

TEST(KeLineSegmentTest, Intersects2DClassifiesSegmentPairs)
{
    struct Case
    {
        const char* name;
        KeLineSegment a, b;
        int expected;
        float tA, tB;  // checked for crossings only
    };
    // The fractions run from start to end of each segment. In the T junction the first segment
    // goes from x = 0 to 4 and is met at x = 1, so tA = 0.25, while the second begins there, so tB
    // = 0. Touching at an end point counts as a crossing.
    const Case cases[] = {
        {"cross at midpoints", Seg(0, 0, 2, 2), Seg(0, 2, 2, 0), 2, 0.5f, 0.5f},
        {"touch end to end", Seg(0, 0, 1, 0), Seg(1, 0, 1, 1), 2, 1.0f, 0.0f},
        {"touch at start", Seg(0, 0, 4, 0), Seg(0, -1, 0, 1), 2, 0.0f, 0.5f},
        {"T junction inside", Seg(0, 0, 4, 0), Seg(1, 0, 1, 3), 2, 0.25f, 0.0f},
        {"parallel disjoint", Seg(0, 0, 1, 0), Seg(0, 1, 1, 1), 1, 0, 0},
        {"overlapping collinear", Seg(0, 0, 2, 0), Seg(1, 0, 3, 0), 0, 0, 0},
        {"disjoint collinear", Seg(0, 0, 1, 1), Seg(2, 2, 3, 3), 0, 0, 0},
        {"lines cross beyond other", Seg(0, 0, 2, 0), Seg(1, 1, 1, 3), 3, 0, 0},
        {"lines cross beyond this", Seg(0, 0, 2, 0), Seg(3, -1, 3, 1), 3, 0, 0},
        {"just past the tolerance", Seg(0, 0, 1, 0), Seg(1.001f, -1, 1.001f, 1), 3, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // -99 lies outside the 0 to 1 range of a crossing, so an output that was not written can
        // be told from a real result.
        float tA = -99.0f, tB = -99.0f;
        KeVector4 pA(-99, -99, -99, -99), pB(-99, -99, -99, -99);
        ASSERT_EQ(c.a.Intersects2D(c.b, &tA, &tB, &pA, &pB), c.expected);
        if (c.expected == 2)
        {
            EXPECT_NEAR(tA, c.tA, 1e-6f);
            EXPECT_NEAR(tB, c.tB, 1e-6f);
            // Points interpolate all four components along each segment.
            const KeVector4 expectA = c.a.start + (c.a.end - c.a.start) * tA;
            const KeVector4 expectB = c.b.start + (c.b.end - c.b.start) * tB;
            EXPECT_EQ(pA, expectA);
            EXPECT_EQ(pB, expectB);
            // Only x and z must agree between the two points. In the end-to-end case y is -7 on
            // the first segment and 5 on the second.
            EXPECT_NEAR(pA.x, pB.x, 1e-5f);
            EXPECT_NEAR(pA.z, pB.z, 1e-5f);
        }
        else
        {
            // Outputs are written only for a crossing.
            EXPECT_EQ(tA, -99.0f);
            EXPECT_EQ(tB, -99.0f);
            EXPECT_EQ(pA.x, -99.0f);
            EXPECT_EQ(pB.x, -99.0f);
        }
        // Null outputs are allowed.
        EXPECT_EQ(c.a.Intersects2D(c.b, nullptr, nullptr, nullptr, nullptr), c.expected);
    }
}
