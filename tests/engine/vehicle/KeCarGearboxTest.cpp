/*
 * Checks timed shifts, gear lookups and automatic shifting on a gearbox with nothing attached. A
 * test asks for a gear and then calls Run, because a shift only advances inside Integrate. Gear -1
 * is neutral, 0 is reverse and 1 to 7 are the forward gears of the default setup.
 */
#include "engine/vehicle/KeCarGearbox.h"

#include <gtest/gtest.h>

#include "engine/physics/KePhysicsTimeStep.h"

namespace
{
struct GearboxFixture : ::testing::Test
{
    KeCarGearboxSetup setup;
    KeCarGearbox gearbox;
    void SetUp() override
    {
        gearbox.OnCreate(&setup, nullptr, 8500.0f);
        gearbox.UpdateSetup();
        gearbox.Reset();
    }
    void Run(float seconds, float dt = 0.005f)
    {
        const KePhysicsTimeStep step(dt, 1.0f / dt);
        // The small margin stops rounding in t from adding a step: 0.025 s at 0.005 is five steps,
        // not six.
        for (float t = 0.0f; t < seconds - 1e-6f; t += dt) gearbox.Integrate(step);
    }
};
}

TEST_F(GearboxFixture, TimedShiftOpensSwapsAtHalfTimeAndCloses)
{
    ASSERT_EQ(1, gearbox.GetGear());
    // The shift takes 0.1 s: the clutch opens over the first 0.05 s, the gear swaps, and the
    // clutch closes again over the second half.
    gearbox.ChangeGearToAutoClutch(3, 0.0f);
    Run(0.025f);
    EXPECT_NEAR(0.5f, gearbox.m_shiftClutch, 1e-3f);
    EXPECT_EQ(1, gearbox.GetGear());
    gearbox.ChangeGearToAutoClutch(5, 0.0f);   // ignored while shifting
    Run(0.025f);
    EXPECT_NEAR(1.0f, gearbox.m_shiftClutch, 1e-3f);
    // One step past half time, so rounding at exactly 0.05 s cannot decide whether the swap has
    // happened.
    Run(0.005f);
    EXPECT_EQ(3, gearbox.GetGear());
    Run(0.02f);
    // One step moves the clutch by 0.1, so this tolerance accepts being a single step early or
    // late.
    EXPECT_NEAR(0.5f, gearbox.m_shiftClutch, 0.11f);
    Run(0.03f);
    EXPECT_EQ(0.0f, gearbox.m_shiftClutch);
    EXPECT_EQ(0.0f, gearbox.m_shiftTimer);
    EXPECT_EQ(3, gearbox.GetGear());
    EXPECT_FLOAT_EQ(1.0f / 1.87f, gearbox.m_inverseRatio);
}

TEST_F(GearboxFixture, StepwiseShiftsStopAtTheEnds)
{
    struct Case
    {
        int from, direction, to;
    };
    // Stepping follows reverse, neutral, first, which in numbers is 0, -1, 1. Going down from 1
    // therefore gives -1 and then 0, where it stops.
    const Case cases[] = {{7, 1, 7}, {6, 1, 7}, {1, -1, -1}, {-1, -1, 0}, {0, -1, 0}, {0, 1, -1}, {-1, 1, 1}, {3, -1, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.from);
        SCOPED_TRACE(c.direction);
        gearbox.Reset();
        gearbox.SetGear(c.from);
        gearbox.ChangeGearAutoClutch(c.direction);
        Run(0.2f);
        EXPECT_EQ(c.to, gearbox.GetGear());
    }
}

TEST_F(GearboxFixture, SpeedsAtGearStayInsideTheTable)
{
    // As an unsigned value -1 becomes a huge index, so it is caught as past the table, just like
    // 8.
    EXPECT_EQ(0.0f, gearbox.GetRotVelAtGear((unsigned int)-1, 5000.0f));
    EXPECT_EQ(0.0f, gearbox.GetRotVelAtGear(8, 5000.0f));
    EXPECT_FLOAT_EQ(5000.0f / (2.75f * 9.549296f), gearbox.GetRotVelAtGear(1, 5000.0f));
    EXPECT_EQ(0, gearbox.GetBestGear(-1.0f));
    EXPECT_EQ(1, gearbox.GetBestGear(0.0f));
    EXPECT_EQ(7, gearbox.GetBestGear(1.0e6f));
    // Setting a gear past the table leaves the gearbox in neutral.
    gearbox.SetGear(12);
    EXPECT_EQ(-1, gearbox.GetGear());
    EXPECT_EQ(0.0f, gearbox.m_coupling);
}

TEST_F(GearboxFixture, AutomaticUpShiftsStopAtTheTopGear)
{
    gearbox.m_targetGear = 100;
    for (int i = 0; i < 20; ++i)
    {
        // Permission and speed are written again on each pass. A pass outlasts a 0.1 s shift, and
        // 20 passes far exceed the six shifts from first to seventh.
        gearbox.m_autoShiftAllowed = 1;
        gearbox.m_rotationVelocity = 1.0e4f;   // far above every shift point
        Run(0.12f);
    }
    EXPECT_EQ(7, gearbox.GetGear());
}
