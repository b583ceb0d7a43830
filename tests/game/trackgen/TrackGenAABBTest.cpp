/*
 * Checks that a box built from points is flat at height 0 and that its containment test looks at x
 * and z alone.
 */
#include "game/trackgen/TrackGenAABB.h"

#include <gtest/gtest.h>

TEST(TrackGenAABBTest, BoxIgnoresHeightsAndCountsItsBorderAsInside)
{
    const KeVector4 points[3] = {KeVector4(1, 9, -2, 1), KeVector4(-3, -9, 4, 1), KeVector4(0, 0, 0, 1)};
    TrackGenAABB box;
    box.SetFromPointArray(points, 0);
    // With no points the maximum is a zero vector.
    EXPECT_EQ(box.m_vMax, KeVector4());
    box.SetFromPointArray(points, 3);
    EXPECT_EQ(box.m_vMin, KeVector4(-3, 0, -2, 1));
    EXPECT_EQ(box.m_vMax, KeVector4(1, 0, 4, 1));
    EXPECT_EQ(box.Contains(KeVector4(1, 100, 4, 0)), 1u);
    EXPECT_EQ(box.Contains(KeVector4(1.01f, 0, 4, 0)), 0u);
    // Corner 1 pairs the smallest x with the largest z, corner 3 the reverse.
    EXPECT_EQ(box.GetCornerPoint(1), KeVector4(-3, 0, 4, 0));
    EXPECT_EQ(box.GetCornerPoint(3), KeVector4(1, 0, -2, 0));
}
