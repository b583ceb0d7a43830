#include "engine/ui/KeUIScrollBar.h"

#include <gtest/gtest.h>

namespace
{
TEST(KeUIScrollBarTest, FlingFromTheLastTenthOfASecondDecaysInThreeSeconds)
{
    KeUIScrollBar bar;
    bar.SetFromRect(KeUIRect(0.0f, 0.0f, 300.0f, 400.0f));
    bar.SetMaxScroll(100000.0f);
    bar.SetScrollOffset(1000.0f);
    bar.StartTouchScroll(500.0f);
    // 300 units upwards over the last 0.1 s before the release.
    bar.UpdateTouchScroll(500.0f);
    bar.Update(0.1f);
    bar.UpdateTouchScroll(200.0f);
    bar.StopTouchScroll();
    EXPECT_NEAR(4500.0f, bar.GetFlingSpeed(), 1.0f);
    float seconds = 0.0f;
    while (bar.GetFlingSpeed() != 0.0f && seconds < 10.0f)
    {
        bar.Update(0.01f);
        seconds += 0.01f;
    }
    EXPECT_NEAR(3.0f, seconds, 0.02f);
}

TEST(KeUIScrollBarTest, EdgeCases)
{
    KeUIScrollBar bar;
    bar.SetFromRect(KeUIRect(0.0f, 0.0f, 300.0f, 400.0f));
    // Moves within one frame: the oldest entry has no age, so no fling.
    bar.SetMaxScroll(1000.0f);
    bar.StartTouchScroll(100.0f);
    bar.UpdateTouchScroll(90.0f);
    bar.UpdateTouchScroll(50.0f);
    bar.StopTouchScroll();
    EXPECT_EQ(0.0f, bar.GetFlingSpeed());
    EXPECT_FLOAT_EQ(50.0f, bar.GetTouchScrollDelta() * -1.0f);
    // A negative maximum clamps everything to 0.
    bar.SetMaxScroll(-5.0f);
    bar.SetScrollOffset(30.0f);
    EXPECT_EQ(0.0f, bar.GetScrollOffset());
    // A very long list keeps a thumb of at least 20 units.
    bar.SetMaxScroll(1e7f);
    EXPECT_FLOAT_EQ(20.0f, bar.GetThumbHeight());
    EXPECT_EQ(KeUIRect(0.0f, 0.0f, 280.0f, 400.0f), bar.GetContentRect());
}
} // namespace
