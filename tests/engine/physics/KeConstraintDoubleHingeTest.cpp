/*
 * Tests a two-axis hinge between a static body and a dynamic one, above all the angle limit about
 * axis A. The fixture joins the two at a shared hitch point, and TurnTrailer poses the trailer
 * round that point without opening the joint. Most tests then read the angle or call SetupSolve on
 * the posed bodies, so that the rows can be examined without a step. The spinning test instead
 * runs the world and checks that limit, pivots and axes hold together under load.
 */
#include "engine/physics/KeConstraintDoubleHinge.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "engine/physics/KePhysicsRigidBody.h"
#include "engine/physics/KePhysicsSolverConstraint.h"
#include "engine/physics/KePhysicsTestScene.h"
#include "engine/physics/KePhysicsTimeStep.h"
#include "engine/physics/KePhysicsWorld.h"

namespace
{
constexpr float k_pi = std::numbers::pi_v<float>;

// A static "car" with a dynamic "trailer" hanging on a hitch 2 m behind it,
// hinge axes as the trailer uses them (yaw axis in the car, pitch axis in
// the trailer), no gravity so that only the limit pushes back.
class KeConstraintDoubleHingeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(1u, m_scene.Create());
        m_car = m_scene.CreateStaticBox({1.0f, 0.5f, 1.0f}, {0.0f, 5.0f, 0.0f, 1.0f});
        m_trailer = m_scene.CreateBox({0.5f, 0.5f, 1.0f}, {0.0f, 5.0f, -3.0f, 1.0f}, 1.0f);
        m_trailer->m_gravityEnabled = 0;
        m_trailer->m_sleepState = KE_PHYSICS_BODY_ALWAYS_AWAKE;
        m_hinge.SetBodies(m_car, m_trailer);
        // The pivots coincide from the start: z = 0 − 1.5 on the car and −3 + 1.5 on the trailer
        // are both −1.5.
        m_hinge.SetPivots({0.0f, 0.0f, -1.5f}, {0.0f, 0.0f, 1.5f});
        m_hinge.SetAxes({0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
        m_hinge.m_enabled = 1;
        m_scene.GetWorld().AddConstraint(&m_hinge);
    }
    void TearDown() override
    {
        m_scene.GetWorld().RemoveConstraint(&m_hinge);
        m_hinge.SetBodies(nullptr, nullptr);
    }
    // Turns the trailer about the hitch's vertical axis by an angle (rad),
    // with the teleport coupling off so that the car stays where it is.
    void TurnTrailer(float angle)
    {
        m_trailer->SetLockAllConstraints(0);
        KeMatrix4 pose = KeMatrix4::RotationY(angle);
        // The centre is worked back from the hitch, so the pivots stay together at any angle. At
        // angle 0 it is (0, 5, −1.5) − (0, 0, 1.5) = (0, 5, −3), the starting place.
        pose.r[3] = KeVector4(0.0f, 5.0f, -1.5f, 1.0f) - pose.TransformDirection({0.0f, 0.0f, 1.5f});
        // The translation row of a pose needs w = 1, whatever the subtraction left there.
        pose.r[3].w = 1.0f;
        m_trailer->SetWorldTransform(pose);
        m_trailer->SetLockAllConstraints(1);
    }

    KePhysicsTestScene m_scene;
    KePhysicsRigidBody* m_car = nullptr;
    KePhysicsRigidBody* m_trailer = nullptr;
    KeConstraintDoubleHinge m_hinge;
};
}

TEST_F(KeConstraintDoubleHingeTest, NewLimitsAreDisabledAndClampToTheirRange)
{
    KeConstraintDoubleHinge hinge;
    EXPECT_FALSE(hinge.m_limitA.IsEnabled());
    EXPECT_FALSE(hinge.m_limitB.IsEnabled());
    // ±4 rad lies beyond half a turn, about ±3.1416, so both ends are clamped; setting a range
    // also switches the limit on.
    hinge.SetAngleLimitsAxisA(-4.0f, 4.0f);
    EXPECT_FLOAT_EQ(-k_pi, hinge.m_limitA.m_lower);
    EXPECT_FLOAT_EQ(k_pi, hinge.m_limitA.m_upper);
    EXPECT_TRUE(hinge.m_limitA.IsEnabled());
}

TEST_F(KeConstraintDoubleHingeTest, AngleFollowsTheRelativeTurnAboutAxisA)
{
    // The −2.0 goes past a quarter turn, where an angle taken from the sine alone would fold back
    // to a size of 1.14.
    const float angles[] = {0.0f, 0.5f, -0.5f, 1.2f, -2.0f};
    for (float angle : angles)
    {
        SCOPED_TRACE(angle);
        TurnTrailer(angle);
        // b starts at 1 so that the 0 expected below must have been written by the call.
        float a = 0.0f, b = 1.0f;
        m_hinge.GetBothAngles(a, b);
        // Sizes are compared here, which leaves the sign convention open; the pair of turns after
        // the loop checks that the sign flips.
        EXPECT_NEAR(std::fabs(angle), std::fabs(a), 1e-4f);
        EXPECT_EQ(0.0f, b);
    }
    TurnTrailer(0.5f);
    float plus = 0.0f, unused = 0.0f;
    m_hinge.GetBothAngles(plus, unused);
    TurnTrailer(-0.5f);
    float minus = 0.0f;
    m_hinge.GetBothAngles(minus, unused);
    EXPECT_NEAR(-plus, minus, 1e-4f) << "opposite turns read opposite angles";
}

TEST_F(KeConstraintDoubleHingeTest, LimitRowsAppearOnlyOutsideTheRange)
{
    m_hinge.SetAngleLimitsAxisA(-k_pi / 2.0f, k_pi / 2.0f);
    const KePhysicsTimeStep step(1.0f / 60.0f, 60.0f);
    struct Case
    {
        float turn;
        unsigned int rows;
    };
    // The range ends at ±1.571 rad, so 0.3 lies inside and 2.0 outside. Four rows belong to the
    // hinge itself, and a limit in action adds a fifth at index 4.
    const Case cases[] = {{0.3f, 4}, {-0.3f, 4}, {2.0f, 5}, {-2.0f, 5}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.turn);
        TurnTrailer(c.turn);
        KeCoreArray<KePhysicsSolverConstraint> rows;
        m_hinge.SetupSolve(rows, step);
        ASSERT_EQ(c.rows, rows.GetCount());
        if (c.rows == 4)
        {
            EXPECT_EQ(0u, m_hinge.m_limitA.m_state);
            // With four rows there is no rows[4] to look at.
            continue;
        }
        const KePhysicsSolverConstraint& limit = rows[4];
        EXPECT_NE(0u, m_hinge.m_limitA.m_state);
        // A limit row may push one way: state 1 allows impulses from hugely negative up to 0, the
        // other state from 0 up. Which state a given turn produces is left open.
        if (m_hinge.m_limitA.m_state == 1)
        {
            EXPECT_EQ(0.0f, limit.m_upperLimit);
            EXPECT_LT(limit.m_lowerLimit, -1e30f);
        }
        else
        {
            EXPECT_EQ(0.0f, limit.m_lowerLimit);
            EXPECT_GT(limit.m_upperLimit, 1e30f);
        }
    }
}

TEST_F(KeConstraintDoubleHingeTest, SpinningTrailerStopsAtItsLimits)
{
    const float limit = k_pi / 4.0f;
    m_hinge.SetAngleLimitsAxisA(-limit, limit);
    const float spins[] = {3.0f, -3.0f};
    for (float spin : spins)
    {
        SCOPED_TRACE(spin);
        TurnTrailer(0.0f);
        m_trailer->Reset();
        // Set after Reset, so that nothing Reset does to the body's motion can undo the spin.
        m_trailer->SetAngularVelocity({0.0f, spin, 0.0f});
        float worst = 0.0f;
        for (int i = 0; i < 180; ++i)
        {
            // Keep driving the trailer round the hitch.
            m_trailer->AddWorldForce({spin, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f});
            m_scene.Step(1);
            float a = 0.0f, b = 0.0f;
            m_hinge.GetBothAngles(a, b);
            // The absolute value lets one number cover both ends of the range. With the limit at
            // 0.785 rad, the largest angle has to fall between 0.735 and 0.885.
            worst = std::max(worst, std::fabs(a));
        }
        EXPECT_GT(worst, limit - 0.05f) << "the trailer reached the limit";
        EXPECT_LT(worst, limit + 0.1f) << "and did not go through it";
        const KeVector4 gap = m_hinge.GetWorldPivotA() - m_hinge.GetWorldPivotB();
        EXPECT_LT(gap.Length3(), 0.02f) << "the pivots stay together";
        // Row 0 of the frame is the trailer's X axis, which is axis B; a Y part near 0 means it is
        // still at right angles to the vertical axis A.
        EXPECT_NEAR(0.0f, m_trailer->m_frame.r[0].y, 0.02f) << "axis B stays across axis A";
    }
}

TEST_F(KeConstraintDoubleHingeTest, LockedAxisHoldsInBothDirections)
{
    // Equal ends make a lock instead of a range: the row may then push either way, unlike the
    // one-sided rows of an ordinary limit.
    m_hinge.SetAngleLimitsAxisA(0.0f, 0.0f);
    const KePhysicsTimeStep step(1.0f / 60.0f, 60.0f);
    TurnTrailer(0.2f);
    KeCoreArray<KePhysicsSolverConstraint> rows;
    m_hinge.SetupSolve(rows, step);
    ASSERT_EQ(5u, rows.GetCount());
    EXPECT_LT(rows[4].m_lowerLimit, -1e30f);
    EXPECT_GT(rows[4].m_upperLimit, 1e30f);
}
