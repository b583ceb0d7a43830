/*
 * Checks a ball-socket joint at three levels: the motion it allows over many world steps, the
 * solver rows it writes, and how it carries a coupled body along when the other is teleported. The
 * fixture owns one scene and one joint. Join sets bodies, pivots and the enabled flag before it
 * registers the joint with the world, and TearDown takes it out again. The pendulum test lets the
 * world drive the joint, while the other two call SetupSolve or SetWorldTransform directly and
 * take no step.
 */
#include "engine/physics/KeConstraintBallSocket.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "engine/physics/KePhysicsRigidBody.h"
#include "engine/physics/KePhysicsSolverConstraint.h"
#include "engine/physics/KePhysicsTestScene.h"
#include "engine/physics/KePhysicsTimeStep.h"
#include "engine/physics/KePhysicsWorld.h"

namespace
{
class KeConstraintBallSocketTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(1u, m_scene.Create()); }

    // Joins a to b at a's pivot and b's pivot, enabled and in the world.
    void Join(KePhysicsBody* a, KePhysicsBody* b, const KeVector4& pivotA, const KeVector4& pivotB)
    {
        m_joint.SetBodies(a, b);
        m_joint.SetPivots(pivotA, pivotB);
        m_joint.m_enabled = 1;
        m_scene.GetWorld().AddConstraint(&m_joint);
    }
    void TearDown() override
    {
        // The world was given the joint's address, and m_joint is destroyed before m_scene because
        // members go in reverse order, so it has to leave the world here.
        m_scene.GetWorld().RemoveConstraint(&m_joint);
        m_joint.SetBodies(nullptr, nullptr);
    }

    KePhysicsTestScene m_scene;
    KeConstraintBallSocket m_joint;
};
}

TEST_F(KeConstraintBallSocketTest, PendulumKeepsItsLengthWithinOnePercent)
{
    // A heavy bob converges in the default five passes; a small bob on a
    // long arm needs more (see the solver's known limitation).
    struct Case
    {
        const char* name;
        KeVector4 halfExtents;
        float arm;   // m from the pivot to the centre of mass
        unsigned int iterations;
    };
    const Case cases[] = {
        {"cube bob on a 2 m arm", {0.5f, 0.5f, 0.5f}, 2.0f, 5},
        {"bob on a 2 m arm", {0.2f, 0.2f, 0.2f}, 2.0f, 20},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The same joint serves both cases, so it comes out of the world before the scene is reset
        // and Join adds it again. On the first pass it has not been added yet.
        m_scene.GetWorld().RemoveConstraint(&m_joint);
        m_scene.Reset();
        m_scene.GetWorld().m_uSolverIterations = c.iterations;
        const KeVector4 anchorPos(0.0f, 5.0f, 0.0f, 1.0f);
        KePhysicsRigidBody* bob = m_scene.CreateBox(c.halfExtents, {c.arm, 5.0f, 0.0f, 1.0f}, 1.0f);
        // A bob is slow at the ends of its swing; sleep would stop it there and the length check
        // would measure a body at rest.
        bob->m_sleepState = KE_PHYSICS_BODY_ALWAYS_AWAKE;
        // No body A: its pivot is a fixed world point.
        Join(nullptr, bob, anchorPos, {-c.arm, 0.0f, 0.0f});

        float shortest = c.arm, longest = c.arm, lowest = 5.0f;
        // At 1/60 s a step this is 10 s, long enough for several swings of a 2 m pendulum released
        // from the horizontal.
        for (int i = 0; i < 600; ++i)
        {
            m_scene.Step(1);
            const float length = (bob->m_frame.r[3] - anchorPos).Length3();
            shortest = std::min(shortest, length);
            longest = std::max(longest, length);
            lowest = std::min(lowest, bob->m_frame.r[3].y);
        }
        EXPECT_GT(shortest, 0.99f * c.arm);
        EXPECT_LT(longest, 1.01f * c.arm);
        // For the 2 m arm the bob has to get below 3.1 m, with the true bottom at 3.0 m. Without
        // this check a bob that hung motionless at its start would pass both length checks.
        EXPECT_LT(lowest, 5.0f - 0.95f * c.arm) << "the bob swings through the bottom of its arc";
        m_joint.SetBodies(nullptr, nullptr);
    }
}

TEST_F(KeConstraintBallSocketTest, RowsPullThePivotsTogetherAtAFifthOfTheGapPerStep)
{
    KePhysicsRigidBody* a = m_scene.CreateBox({0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.0f, 1.0f}, 1.0f);
    KePhysicsRigidBody* b = m_scene.CreateBox({0.5f, 0.5f, 0.5f}, {3.0f, 0.0f, 0.0f, 1.0f}, 1.0f);
    Join(a, b, {1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f});
    KeCoreArray<KePhysicsSolverConstraint> rows;
    const KePhysicsTimeStep step(1.0f / 60.0f, 60.0f);
    // Called by hand so that the rows can be read before a solver uses them; the bodies stay put,
    // which is why the world pivots below are still at x = 1 and x = 2.
    m_joint.SetupSolve(rows, step);
    ASSERT_EQ(3u, rows.GetCount());
    // The pivots are 1 m apart along X: bias 0.2 × 1 / (1/60) = 12 m/s.
    EXPECT_NEAR(12.0f, rows[0].m_penetrationTarget, 1e-4f);
    EXPECT_EQ(0.0f, rows[1].m_penetrationTarget);
    EXPECT_EQ(0.0f, rows[2].m_penetrationTarget);
    EXPECT_EQ(KeVector4(1.0f, 0.0f, 0.0f, 1.0f), m_joint.GetWorldPivotA());
    EXPECT_EQ(KeVector4(2.0f, 0.0f, 0.0f, 1.0f), m_joint.GetWorldPivotB());
}

TEST_F(KeConstraintBallSocketTest, TeleportMovesTheCoupledBodyOnlyWhileLocked)
{
    KePhysicsRigidBody* car = m_scene.CreateBox({1.0f, 0.5f, 2.0f}, {0.0f, 10.0f, 0.0f, 1.0f}, 1000.0f);
    KePhysicsRigidBody* trailer = m_scene.CreateBox({1.0f, 0.5f, 1.5f}, {0.0f, 10.0f, -4.0f, 1.0f}, 300.0f);
    // Both pivots start at the same world point: 0 − 2.25 for the car and −4 + 1.75 for the
    // trailer give z = −2.25.
    Join(car, trailer, {0.0f, 0.0f, -2.25f}, {0.0f, 0.0f, 1.75f});
    trailer->m_velocity.m_linear = KeVector4(3.0f, 0.0f, 0.0f);

    car->SetLockAllConstraints(1);
    KeMatrix4 pose = KeMatrix4::RotationY(1.5707963f);
    pose.r[3] = KeVector4(50.0f, 2.0f, 7.0f, 1.0f);
    car->SetWorldTransform(pose);
    // The hitch of the car is now at (50, 2, 7) + (−2.25 along the car's Z).
    const KeVector4 hitch = car->GetCentreTransform().TransformPoint({0.0f, 0.0f, -2.25f});
    EXPECT_LT((m_joint.GetWorldPivotB() - hitch).Length3(), 1e-4f);
    EXPECT_EQ(KeVector4(), trailer->m_velocity.m_linear);
    for (int row = 0; row < 3; ++row)
    {
        SCOPED_TRACE(row);
        EXPECT_LT((trailer->m_frame.r[row] - car->m_frame.r[row]).Length3(), 1e-5f) << "attached in line";
    }
    EXPECT_EQ(0u, m_joint.m_suppressReset);

    car->SetLockAllConstraints(0);
    // The car goes 70 m away along X here. No step is taken, so the joint's solver rows cannot
    // pull the trailer after it and the position must match exactly.
    const KeVector4 trailerPos = trailer->m_frame.r[3];
    pose.r[3] = KeVector4(-20.0f, 2.0f, 0.0f, 1.0f);
    car->SetWorldTransform(pose);
    EXPECT_EQ(trailerPos, trailer->m_frame.r[3]);
}
