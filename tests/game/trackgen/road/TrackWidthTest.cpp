/*
 * Checks that capping one side's total width over a half-open lane range shrinks the highest lane
 * first, down to a minimum, before touching the one below.
 */
#include "game/trackgen/road/TrackWidth.h"

#include <gtest/gtest.h>

TEST(TrackWidthTest, SetMaxWidthTakesTheClearingFirstThenTheHillBorder)
{
    struct Case
    {
        unsigned int side;
        float lane3, lane4, limit;
        float expect3, expect4;
    };
    // Second row: the lanes total 4 against a limit of 0.5, so lane 4 drops to the 0.01 minimum
    // and lane 3 keeps the remaining 0.49.
    const Case cases[] = {
        {1, 2.0f, 2.0f, 3.0f, 2.0f, 1.0f},
        {1, 2.0f, 2.0f, 0.5f, 0.49f, 0.01f},
        {1, 2.0f, 2.0f, 5.0f, 2.0f, 2.0f},
        {0, 1.0f, 3.0f, 1.0f, 0.99f, 0.01f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.limit);
        TrackWidth w;
        float* lanes = c.side ? w.m_afRight : w.m_afLeft;
        float* other = c.side ? w.m_afLeft : w.m_afRight;
        lanes[3] = c.lane3;
        lanes[4] = c.lane4;
        // Sentinels on the opposite side, which must come through unchanged.
        other[3] = 7.0f;
        other[4] = 7.0f;
        w.SetMaxWidth(c.side, c.limit, 3, 5, 0.01f);
        EXPECT_FLOAT_EQ(lanes[3], c.expect3);
        EXPECT_FLOAT_EQ(lanes[4], c.expect4);
        EXPECT_EQ(other[3], 7.0f);
        EXPECT_EQ(other[4], 7.0f);
    }
}

TEST(TrackWidthTest, SetMaxWidthIgnoresAnEmptyLaneRange)
{
    TrackWidth w;
    w.m_afRight[3] = 2.0f;
    w.SetMaxWidth(1, 0.0f, 4, 4, 0.01f);
    // A start past the end counts as empty too, even with a zero limit.
    w.SetMaxWidth(1, 0.0f, 5, 3, 0.01f);
    EXPECT_EQ(w.m_afRight[3], 2.0f);
}
