#include "engine/physics/KePhysicsSolver.h"

#include <cmath>

#include <gtest/gtest.h>

#include "engine/collision/KeCollisionPoint.h"
#include "engine/collision/KeCollisionResult.h"
#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/physics/KePhysicsRigidBody.h"
#include "engine/physics/KePhysicsTimeStep.h"

namespace
{
// One unit box (mass 1) sitting on a static box, joined by a single contact
// point under the unit box's centre: the smallest scene in which a row does
// something measurable.
class KePhysicsSolverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_body.SetShape(KeCollisionShapeBox::Create({0.5f, 0.5f, 0.5f}));
        m_body.SetMass(1.0f);
        m_body.SetWorldTransform(KeMatrix4::Translation({0.0f, 0.5f, 0.0f, 1.0f}));
        m_ground.SetShape(KeCollisionShapeBox::Create({5.0f, 0.5f, 5.0f}));
        m_ground.SetMass(0.0f);
        m_ground.SetFlags(m_ground.GetFlags() | KePhysicsBody::k_staticFlags);
        m_ground.SetWorldTransform(KeMatrix4::Translation({0.0f, -0.5f, 0.0f, 1.0f}));

        m_point.m_pObjectA = &m_body;
        m_point.m_pObjectB = &m_ground;
        m_point.m_normal = KeVector4(0.0f, 1.0f, 0.0f);
        m_point.m_offsetA = KeVector4(0.0f, -0.5f, 0.0f);
        m_point.m_offsetB = KeVector4(0.0f, 0.5f, 0.0f);
        m_point.m_enabled = 1;
        m_point.m_friction = 0.0f;
        m_point.m_restitution = 0.0f;
    }

    // Sets up the point alone, solves it and writes the velocities back.
    void SolvePoint(unsigned int iterations = 5)
    {
        KePhysicsSolverContactConstraint contact;
        contact.Setup(&m_point, m_step);
        m_lastContact = contact;
        m_solver.Reserve(16);
        SolveWith(contact, iterations);
    }
    void SolveWith(KePhysicsSolverContactConstraint& contact, unsigned int iterations)
    {
        for (unsigned int i = 0; i < iterations; ++i)
        {
            m_solver.SolveConstraint(contact.m_normal);
            if (contact.m_frictionActive && contact.m_normal.m_accumulatedImpulse > 0.0f)
            {
                contact.SetupForFrictionSolve();
                m_solver.SolveConstraint(contact.m_friction);
            }
            m_solver.SolvePenetration(contact.m_normal);
        }
        m_lastContact = contact;
        m_body.SolverWriteVelocities();
    }

    KePhysicsRigidBody m_body;
    KePhysicsRigidBody m_ground;
    KeCollisionPoint m_point;
    KePhysicsSolver m_solver;
    KePhysicsSolverContactConstraint m_lastContact;
    KePhysicsTimeStep m_step{1.0f / 60.0f, 60.0f};
};
}

TEST_F(KePhysicsSolverTest, RestitutionSendsTheContactBackAtItsFractionOfTheApproachSpeed)
{
    struct Case
    {
        float restitution;
        float approach;   // m/s along the normal, negative approaching
        float expected;
    };
    const Case cases[] = {
        {0.25f, -2.0f, 0.5f},
        {0.0f, -2.0f, 0.0f},
        {1.0f, -1.0f, 1.0f},
        {0.25f, 1.0f, 1.0f},   // separating: no impulse at all
        // Approaches that one or two steps of gravity build (0.16 m/s a step
        // at 1/60 s) are a body settling, not an impact: no bounce.
        {1.0f, -0.16f, 0.0f},
        {1.0f, -0.32f, 0.0f},
        {1.0f, -0.34f, 0.34f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "e=" << c.restitution << " v=" << c.approach);
        m_body.m_velocity.SetZero();
        m_body.m_velocity.m_linear.y = c.approach;
        m_point.m_restitution = c.restitution;
        m_point.m_prevNormalImpulse = 0.0f;
        SolvePoint();
        EXPECT_NEAR(c.expected, m_body.m_velocity.m_linear.y, 1e-5f);
        EXPECT_GE(m_lastContact.m_normal.m_accumulatedImpulse, 0.0f);
    }
}

TEST_F(KePhysicsSolverTest, SmallPenetrationIsSolvedWithTheVelocitiesAndDeepOneThroughPseudoVelocity)
{
    // 0.01 m at 1/60 s asks 0.2·0.01·60 = 0.12 m/s: under the 1 m/s limit,
    // folded into the velocity target. 0.1 m asks 1.2 m/s: split off.
    m_point.m_depth = 0.01f;
    SolvePoint();
    EXPECT_NEAR(0.12f, m_body.m_velocity.m_linear.y, 1e-4f);
    EXPECT_EQ(0.0f, m_body.m_pseudoVelocity.m_linear.y);

    m_body.m_velocity.SetZero();
    m_point.m_depth = 0.1f;
    SolvePoint();
    EXPECT_NEAR(0.0f, m_body.m_velocity.m_linear.y, 1e-5f) << "correction must not become kinetic energy";
    EXPECT_NEAR(1.2f, m_body.m_pseudoVelocity.m_linear.y, 1e-3f);
}

TEST_F(KePhysicsSolverTest, WarmStartAppliesItsShareOfThePreviousImpulseAtSetUp)
{
    // 0.85 of it: a stack's contacts keep most of last step's load, so its
    // weight need not be rebuilt within the few passes of every step.
    m_point.m_prevNormalImpulse = 0.25f;
    KePhysicsSolverContactConstraint contact;
    contact.Setup(&m_point, m_step);
    EXPECT_FLOAT_EQ(0.85f * 0.25f, contact.m_normal.m_accumulatedImpulse);
    EXPECT_FLOAT_EQ(0.85f * 0.25f, m_body.m_solverVelocityChange.m_linear.y);
}

TEST_F(KePhysicsSolverTest, FrictionIsBoundedByMuTimesTheNormalImpulse)
{
    m_point.m_friction = 0.85f;
    m_body.m_velocity.m_linear = KeVector4(3.0f, -1.0f, 0.0f);
    SolvePoint();
    ASSERT_TRUE(m_lastContact.m_frictionActive);
    const float normal = m_lastContact.m_normal.m_accumulatedImpulse;
    const float friction = m_lastContact.m_friction.m_accumulatedImpulse;
    EXPECT_NEAR(1.0f, normal, 1e-4f);
    EXPECT_LE(std::fabs(friction), 0.85f * normal + 1e-5f);
    EXPECT_NEAR(0.85f, std::fabs(friction), 1e-3f) << "a fast slide saturates the friction cone";
    EXPECT_EQ(1u, m_point.m_tangentValid);
    EXPECT_NEAR(1.0f, m_point.m_tangent.x, 1e-6f) << "the tangent follows the slide of A over B";
    EXPECT_LT(friction, 0.0f);
    EXPECT_NEAR(3.0f - 0.85f, m_body.m_velocity.m_linear.x, 1e-3f);

    // A contact that has just stopped keeps last step's tangent.
    m_body.m_velocity.SetZero();
    const KeVector4 tangent = m_point.m_tangent;
    SolvePoint();
    EXPECT_TRUE(m_lastContact.m_frictionActive);
    EXPECT_EQ(tangent, m_point.m_tangent);
}

TEST_F(KePhysicsSolverTest, RowsBetweenStaticOrMissingBodiesApplyNothing)
{
    KePhysicsSolverConstraint row;
    row.SetupRelative(&m_ground, nullptr, {0.0f, 1.0f, 0.0f}, {}, {}, nullptr);
    EXPECT_EQ(0.0f, row.m_effectiveMass);
    row.m_velocityTarget = 5.0f;
    m_solver.SolveConstraint(row);
    EXPECT_EQ(KeVector4(), m_ground.m_solverVelocityChange.m_linear);

    KePhysicsSolverConstraint zero;
    zero.SetupRelative(&m_body, nullptr, {}, {}, {}, nullptr);
    EXPECT_EQ(1.0f, zero.m_denominator) << "a zero direction keeps only the linear term";
    KePhysicsSolverConstraint angular;
    angular.SetupAngular(&m_body, nullptr, {}, nullptr);
    EXPECT_EQ(0.0f, angular.m_effectiveMass);
}

TEST_F(KePhysicsSolverTest, ASleepingBodyHoldsLikeAStaticOneAndGainsNoVelocity)
{
    // The box lands on a sleeping box of its own mass. The sleeper is not
    // moved this step, so it must hold like the static ground: any velocity
    // it took would only build up, unused, until it woke and struck the
    // bodies under it.
    struct Case
    {
        const char* name;
        bool asleep;
        float landedSpeed;    // m/s of the landing box after the step
        float supportSpeed;   // m/s of the box under it
    };
    const Case cases[] = {
        {"awake support shares the blow", false, -0.5f, -0.5f},
        {"sleeping support holds", true, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KePhysicsRigidBody support;
        support.SetShape(KeCollisionShapeBox::Create({0.5f, 0.5f, 0.5f}));
        support.SetMass(1.0f);
        support.SetWorldTransform(KeMatrix4::Translation({0.0f, -0.5f, 0.0f, 1.0f}));
        if (c.asleep) support.ChangeSleepState(KE_PHYSICS_BODY_ASLEEP);
        m_point.m_pObjectB = &support;
        m_body.m_velocity.m_linear = KeVector4(0.0f, -1.0f, 0.0f);
        SolvePoint(20);
        support.SolverWriteVelocities();
        EXPECT_NEAR(c.landedSpeed, m_body.m_velocity.m_linear.y, 1e-3f);
        EXPECT_NEAR(c.supportSpeed, support.m_velocity.m_linear.y, 1e-3f);
        EXPECT_EQ(KeVector4(), support.m_velocity.m_angular * (c.asleep ? 1.0f : 0.0f));
    }
}

TEST_F(KePhysicsSolverTest, PassesOverGatheredRecordsLeaveTheSameSumsAsRowsSolvedWhereTheyLie)
{
    // A box sliding on two corners, pressed 0.5 m into the ground (deep
    // enough for the split penetration pass), with friction: every field a
    // pass record carries or makes again (normal limits, friction limits
    // from the normal's impulse, penetration terms) takes part. The solver
    // gathers its contacts into pass records; the reference solves the same
    // rows where they lie, in the passes' order (the higher corner first,
    // normals, then friction held to ±μ times this pass's normal impulse,
    // then penetration). Sums, limits and the body's rates must agree bit
    // for bit.
    KeCollisionResult result;
    result.SetObjects(&m_body, &m_ground);
    const float cornerX[2] = {-0.5f, 0.5f};
    const float cornerHeight[2] = {-0.002f, 0.0f};
    for (unsigned int i = 0; i < 2; ++i)
    {
        uint32_t isNew = 0;
        KeCollisionPoint* slot = result.GetInsertPoint({cornerX[i], -0.5f, 0.0f}, 0.5f, isNew);
        ASSERT_NE(nullptr, slot);
        *slot = m_point;
        slot->m_offsetA = KeVector4(cornerX[i], -0.5f, 0.0f);
        slot->m_offsetB = KeVector4(cornerX[i], 0.5f, 0.0f);
        slot->m_localPointA = KeVector4(cornerX[i], -0.5f, 0.0f);
        slot->m_worldPointA = KeVector4(cornerX[i], cornerHeight[i], 0.0f);
        slot->m_depth = 0.5f;
        slot->m_friction = 0.85f;
        slot->m_prevNormalImpulse = 0.3f;
        slot->m_prevFrictionImpulse = -0.1f;
    }
    ASSERT_EQ(2u, result.GetNumPoints());
    const KePhysTransformRate sliding{KeVector4(3.0f, -1.0f, 0.5f), KeVector4(0.0f, 0.7f, 0.2f)};

    const unsigned int passes = 5;
    const unsigned int order[2] = {1, 0};   // highest first
    m_body.m_velocity = sliding;
    KePhysicsSolverContactConstraint reference[2];
    for (unsigned int i = 0; i < 2; ++i) reference[i].Setup(&result.GetPoint(i), m_step);
    for (unsigned int pass = 0; pass < passes; ++pass)
    {
        for (unsigned int k : order) m_solver.SolveConstraint(reference[k].m_normal);
        for (unsigned int k : order)
        {
            if (!reference[k].m_frictionActive) continue;
            reference[k].SetupForFrictionSolve();
            m_solver.SolveConstraint(reference[k].m_friction);
        }
        for (unsigned int k : order) m_solver.SolvePenetration(reference[k].m_normal);
    }
    const KePhysTransformRate referenceChange = m_body.m_solverVelocityChange;
    const KePhysTransformRate referencePseudo = m_body.m_pseudoVelocity;
    ASSERT_NE(0.0f, referencePseudo.m_linear.y) << "the scene must reach the penetration pass";

    m_body.m_solverVelocityChange.SetZero();
    m_body.m_pseudoVelocity.SetZero();
    m_body.m_velocity = sliding;
    m_solver.Reserve(16);
    m_solver.SolveSetupContacts(&result, m_step);
    ASSERT_EQ(2u, m_solver.GetContactCount());
    m_solver.SolveAllConstraints(m_step, passes);
    for (unsigned int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(::testing::Message() << "corner " << i);
        const KePhysicsSolverContactConstraint& solved = m_solver.GetContact(i);
        ASSERT_TRUE(reference[i].m_frictionActive);
        ASSERT_TRUE(solved.m_frictionActive);
        EXPECT_EQ(reference[i].m_normal.m_accumulatedImpulse, solved.m_normal.m_accumulatedImpulse);
        EXPECT_EQ(reference[i].m_normal.m_accumulatedPseudoImpulse, solved.m_normal.m_accumulatedPseudoImpulse);
        EXPECT_EQ(reference[i].m_normal.m_lowerLimit, solved.m_normal.m_lowerLimit);
        EXPECT_EQ(reference[i].m_normal.m_upperLimit, solved.m_normal.m_upperLimit);
        EXPECT_EQ(reference[i].m_friction.m_accumulatedImpulse, solved.m_friction.m_accumulatedImpulse);
        EXPECT_EQ(reference[i].m_friction.m_lowerLimit, solved.m_friction.m_lowerLimit);
        EXPECT_EQ(reference[i].m_friction.m_upperLimit, solved.m_friction.m_upperLimit);
    }
    EXPECT_EQ(referenceChange.m_linear, m_body.m_solverVelocityChange.m_linear);
    EXPECT_EQ(referenceChange.m_angular, m_body.m_solverVelocityChange.m_angular);
    EXPECT_EQ(referencePseudo.m_linear, m_body.m_pseudoVelocity.m_linear);
    EXPECT_EQ(referencePseudo.m_angular, m_body.m_pseudoVelocity.m_angular);
    m_solver.WriteSolverResults();
}
