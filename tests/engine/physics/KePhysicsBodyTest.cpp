/*
 * Exercises the rigid body by itself and inside a stepped world. The tests without a scene call
 * the mass, inertia, impulse, damping and finite-check methods directly and compare them with
 * hand-worked numbers. The scene tests let the world drive integration and sleep, watched through
 * two helpers: a callback that stores sleep changes and a body that stores its sub-step lengths.
 * Bodies made outside the scene get their shape and mass from MakeBox.
 */
#include "engine/physics/KePhysicsBody.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/physics/KePhysicsRigidBody.h"
#include "engine/physics/KePhysicsTestScene.h"
#include "engine/physics/KePhysicsWorld.h"

namespace
{
class RecordingSleepCallback : public KePhysicsBodySleepCallback
{
public:
    void OnSleepStateChanged(eKePhysicsBodySleepState state, void* userData) override
    {
        // States are appended, so the size of the list tells how many times the body reported a
        // change as well as which ones.
        m_states.push_back(state);
        m_lastData = userData;
    }
    std::vector<eKePhysicsBodySleepState> m_states;
    void* m_lastData = nullptr;
};

// Records the sub-step lengths the world hands to Integrate.
class SubStepBody : public KePhysicsRigidBody
{
public:
    void Integrate(const KePhysicsTimeStep& step) override
    {
        m_steps.push_back(step.m_step);
        // The base method still has to run: it is where gravity enters the velocity, which the
        // sub-step test also measures.
        KePhysicsRigidBody::Integrate(step);
    }
    std::vector<float> m_steps;
};

KePhysicsRigidBody* MakeBox(KePhysicsRigidBody* body, const KeVector4& halfExtents, float mass)
{
    body->SetShape(KeCollisionShapeBox::Create(halfExtents));
    // Mass comes after the shape because SetMass works out the inertia, and for that it needs the
    // box's extents.
    body->SetMass(mass);
    return body;
}
}

TEST(KePhysicsBodyTest, NewBodyIsAnEnabledDynamicPhysicsBody)
{
    KePhysicsRigidBody body;
    EXPECT_TRUE(body.IsKind(KeCollisionObjectBase::KIND_PHYSICS_BODY));
    EXPECT_TRUE(body.IsKind(KeCollisionObjectBase::KIND_RIGID_BODY));
    EXPECT_TRUE(body.IsEnabled());
    EXPECT_FALSE(body.IsStatic());
    EXPECT_EQ(KE_PHYSICS_BODY_AWAKE, body.m_sleepState);
    EXPECT_EQ(1.0f, body.m_mass);
    EXPECT_EQ(1.0f, body.m_inverseMass);
}

TEST(KePhysicsBodyTest, MassAndInertiaFollowShapeAndScale)
{
    KePhysicsRigidBody body;
    MakeBox(&body, {1.0f, 0.1f, 1.0f}, 12.0f);
    // Box inertia (4.25, 8, 4.25) for mass 12: the 0.1 counts as 0.25.
    EXPECT_FLOAT_EQ(1.0f / 4.25f, body.m_localInverseInertia.r[0].x);
    // A box's moment is mass / 3 times the squares of the two other half extents: 4 × (1 + 1) = 8
    // about Y, where the thin side plays no part, and 4 × (0.0625 + 1) = 4.25 about X.
    EXPECT_FLOAT_EQ(1.0f / 8.0f, body.m_localInverseInertia.r[1].y);

    body.SetWorldTransform(KeMatrix4::Scale(2.0f, 2.0f, 2.0f));
    EXPECT_EQ(KeVector4(2.0f, 2.0f, 2.0f, 1.0f), body.m_scale);
    // The thin side is raised to 0.25 before the scale applies, giving 0.5 and 4 × (0.25 + 4) =
    // 17. Raising the scaled 0.2 instead would give 16.25.
    EXPECT_FLOAT_EQ(1.0f / 17.0f, body.m_localInverseInertia.r[0].x);
    EXPECT_FLOAT_EQ(1.0f / 32.0f, body.m_localInverseInertia.r[1].y);

    body.SetMass(0.0f);
    // Zero mass stands for a body that cannot be moved, so both inverses become 0 instead of a
    // division by zero.
    EXPECT_EQ(0.0f, body.m_inverseMass);
    EXPECT_EQ(0.0f, body.m_localInverseInertia.r[0].x);

    body.m_explicitInertia = 1;
    body.m_unitInertia = KeVector4(2.0f, 0.0f, 4.0f);
    // Explicit moments are per unit of mass and ignore the scale of 2 still on the body: 2 × 0.5 =
    // 1 inverts to 1, and 4 × 0.5 = 2 inverts to 0.5. SetMass is what applies the new fields.
    body.SetMass(0.5f);
    EXPECT_FLOAT_EQ(1.0f, body.m_localInverseInertia.r[0].x);
    EXPECT_EQ(0.0f, body.m_localInverseInertia.r[1].y) << "a zero moment gives a zero inverse";
    EXPECT_FLOAT_EQ(0.5f, body.m_localInverseInertia.r[2].z);
}

TEST(KePhysicsBodyTest, WorldInverseInertiaTurnsWithTheBody)
{
    KePhysicsRigidBody body;
    MakeBox(&body, {2.0f, 0.5f, 0.5f}, 1.0f);
    body.SetWorldTransform(KeMatrix4::RotationZ(1.5707963f));
    // Setting the transform is followed by an explicit update, since no world step runs here to
    // refresh the world-space tensor.
    body.UpdateInertiaMatrix();
    // The long X axis now points along world Y: the easy spin is about Y.
    EXPECT_NEAR(body.m_localInverseInertia.r[0].x, body.GetWorldInverseInertia().r[1].y, 1e-4f);
    // The inverse moments are 6 about the long axis and about 0.71 across it, so a tensor that
    // failed to turn would miss by far more than the tolerance.
    EXPECT_NEAR(body.m_localInverseInertia.r[1].y, body.GetWorldInverseInertia().r[0].x, 1e-4f);
}

TEST(KePhysicsBodyTest, ImpulseWithZeroArmChangesOnlyTheLinearVelocity)
{
    KePhysicsRigidBody body;
    MakeBox(&body, {0.5f, 0.5f, 0.5f}, 5.0f);
    // The mass is 5, yet the velocity changes by exactly the vector passed in: the caller supplies
    // a change of velocity, already divided by mass.
    body.ApplyBodyWorldImpulse({1.0f, 2.0f, 3.0f}, {});
    EXPECT_EQ(KeVector4(1.0f, 2.0f, 3.0f), body.m_velocity.m_linear);
    EXPECT_EQ(KeVector4(), body.m_velocity.m_angular);
    body.ApplyBodyWorldImpulse({0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f});
    // The turn is arm × impulse, (1, 0, 0) × (0, 0, 1) = (0, −1, 0), again with no inertia
    // applied.
    EXPECT_EQ(KeVector4(0.0f, -1.0f, 0.0f), body.m_velocity.m_angular);

    body.SetFlags(body.GetFlags() | KePhysicsBody::k_flagNoForces);
    body.ApplyBodyWorldImpulse({1.0f, 0.0f, 0.0f}, {});
    body.AddWorldForce({1.0f, 0.0f, 0.0f});
    // Still the 1 from the first impulse; with the flag set, neither the impulse nor the force
    // leaves a trace.
    EXPECT_EQ(1.0f, body.m_velocity.m_linear.x);
    EXPECT_EQ(KeVector4(), body.m_force);
}

TEST(KePhysicsBodyTest, DampingStopsASlowBody)
{
    KePhysicsRigidBody body;
    MakeBox(&body, {0.5f, 0.5f, 0.5f}, 1.0f);
    body.m_linearDamping = 1.0f;
    body.m_velocity.m_linear = KeVector4(0.9f, 0.0f, 0.0f);
    body.UpdateVelocity({0.1f, 10.0f});
    // 0.9 × (1 − 0.1) = 0.81 < d, so a further 0.005 goes.
    EXPECT_NEAR(0.805f, body.m_velocity.m_linear.x, 1e-6f);
    body.m_velocity.m_linear = KeVector4(0.004f, 0.0f, 0.0f);
    body.UpdateVelocity({0.1f, 10.0f});
    // Damping leaves 0.0036, less than the further 0.005 to be taken off, so the speed stops at 0
    // and does not turn negative.
    EXPECT_EQ(0.0f, body.m_velocity.m_linear.x);
}

TEST(KePhysicsBodyTest, SubStepsSplitTheStep)
{
    KePhysicsTestScene scene;
    ASSERT_EQ(1u, scene.Create());
    struct Case
    {
        int subSteps;
        unsigned int calls;
        float length;
    };
    // With 0 sub-steps Integrate is not called at all, yet the body still has to move.
    const Case cases[] = {{1, 1, 1.0f / 60.0f}, {4, 4, 1.0f / 240.0f}, {0, 0, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.subSteps);
        SubStepBody body;
        MakeBox(&body, {0.5f, 0.5f, 0.5f}, 1.0f);
        body.SetWorldTransform(KeMatrix4::Translation({0.0f, 10.0f, 0.0f, 1.0f}));
        body.m_subSteps = c.subSteps;
        body.m_velocity.m_linear = KeVector4(6.0f, 0.0f, 0.0f);
        scene.GetWorld().AddDynamicBody(&body);
        scene.Step(1);
        // The body lives on this loop's stack, so it leaves the world before the ASSERT below,
        // which returns from the test when it fails.
        scene.GetWorld().RemoveBody(&body);
        ASSERT_EQ(c.calls, body.m_steps.size());
        for (float length : body.m_steps) EXPECT_FLOAT_EQ(c.length, length);
        // Every body moves by its velocity in the position update.
        EXPECT_NEAR(0.1f, body.m_frame.r[3].x, 1e-5f);
        if (c.subSteps == 0) EXPECT_EQ(0.0f, body.m_velocity.m_linear.y) << "no gravity without integration";
        else EXPECT_NEAR(-9.81f / 60.0f, body.m_velocity.m_linear.y, 1e-4f);
    }
}

TEST(KePhysicsBodyTest, StillBodyFallsAsleepOnceAndFrozenBodyStaysPut)
{
    KePhysicsTestScene scene;
    ASSERT_EQ(1u, scene.Create());
    KePhysicsRigidBody* body = scene.CreateBox({0.5f, 0.5f, 0.5f}, {0.0f, 10.0f, 0.0f}, 1.0f);
    RecordingSleepCallback callback;
    int data = 0;
    body->m_pSleepCallback = &callback;
    body->m_pSleepCallbackData = &data;
    // Without gravity the speeds stay under the sleep thresholds instead of growing with each
    // step.
    body->m_gravityEnabled = 0;
    // Just under both thresholds: |v|² = 0.24, |w|² = 0.02.
    body->m_velocity.m_linear = KeVector4(0.0f, 0.0f, std::sqrt(0.24f));
    body->m_velocity.m_angular = KeVector4(0.0f, std::sqrt(0.02f), 0.0f);

    unsigned int steps = 0;
    // The cap of 200 makes a body that stays awake fail the count below instead of looping for
    // ever.
    while (!body->IsAsleep() && steps < 200)
    {
        scene.Step(1);
        ++steps;
    }
    // Still time grows by the float step; the body sleeps on the first step
    // that takes it strictly past 1 s.
    unsigned int expected = 0;
    // Sixty exact sixtieths make 1 s, which is not past 1 s, so the step that crosses it depends
    // on float rounding. Repeating the same float sum gives the right count without assuming 60 or
    // 61.
    for (float still = 0.0f; !(still > 1.0f); ++expected) still += 1.0f / 60.0f;
    EXPECT_EQ(expected, steps);
    ASSERT_EQ(1u, callback.m_states.size());
    EXPECT_EQ(KE_PHYSICS_BODY_ASLEEP, callback.m_states[0]);
    EXPECT_EQ(&data, callback.m_lastData);
    // Asleep it is at rest: the creep it fell asleep with is gone, so bodies
    // resting on it see no slide and it does not resume the creep on waking.
    EXPECT_EQ(KeVector4(), body->m_velocity.m_linear);
    EXPECT_EQ(KeVector4(), body->m_velocity.m_angular);

    // Assigning a velocity that is no longer still wakes it, once.
    body->SetLinearVelocity({1.0f, 0.0f, 0.0f});
    EXPECT_FALSE(body->IsAsleep());
    ASSERT_EQ(2u, callback.m_states.size());
    EXPECT_EQ(KE_PHYSICS_BODY_AWAKE, callback.m_states[1]);

    // Frozen: neither sleep rule nor velocity assignment changes it.
    body->ChangeSleepState(KE_PHYSICS_BODY_FROZEN);
    // Cleared after the freeze, so that a report of the freeze itself is not counted against the
    // checks below.
    callback.m_states.clear();
    body->SetLinearVelocity({5.0f, 0.0f, 0.0f});
    // Two seconds is twice the still time that puts an ordinary body to sleep.
    scene.Simulate(2.0f);
    EXPECT_EQ(KE_PHYSICS_BODY_FROZEN, body->m_sleepState);
    EXPECT_TRUE(callback.m_states.empty());
}

TEST(KePhysicsBodyTest, AlwaysAwakeBodyNeverSleeps)
{
    KePhysicsTestScene scene;
    ASSERT_EQ(1u, scene.Create());
    scene.CreateGroundPlane();
    // The centre sits one half extent above y = 0, so the box starts at rest on the ground and
    // would otherwise qualify for sleep.
    KePhysicsRigidBody* body = scene.CreateBox({0.5f, 0.5f, 0.5f}, {0.0f, 0.5f, 0.0f}, 1.0f);
    body->m_sleepState = KE_PHYSICS_BODY_ALWAYS_AWAKE;
    scene.Simulate(3.0f);
    EXPECT_FALSE(body->IsAsleep());
    // The still time is not even collected, so it cannot build up towards the 1 s limit.
    EXPECT_EQ(0.0f, body->m_stillTime);
}

TEST(KePhysicsBodyTest, FiniteChecksFindEveryNonFiniteFloatAndOnlyThose)
{
    // Each float of each part of the state in turn; the extremes of the
    // finite floats (largest, smallest normal, subnormal, −0) pass, and
    // infinities and NaNs of either sign and any payload fail.
    struct Part
    {
        const char* name;
        std::function<float&(KePhysicsRigidBody&, unsigned int)> at;   // the part's float i
        unsigned int floats;
        bool massOnly;   // read by HasFiniteMass as well as HasFiniteState
    };
    // In the matrix parts i / 4 picks the row and i % 4 the column, so float 13 of the frame is
    // r[3].y. The inverse inertia stops at 12 because its first three rows are the ones tested.
    const Part parts[] = {
        {"frame", [](KePhysicsRigidBody& b, unsigned int i) -> float& { return b.m_frame.r[i / 4][i % 4]; }, 16,
         false},
        {"velocity linear", [](KePhysicsRigidBody& b, unsigned int i) -> float& { return b.m_velocity.m_linear[i]; },
         4, false},
        {"velocity angular",
         [](KePhysicsRigidBody& b, unsigned int i) -> float& { return b.m_velocity.m_angular[i]; }, 4, false},
        {"solver change linear",
         [](KePhysicsRigidBody& b, unsigned int i) -> float& { return b.m_solverVelocityChange.m_linear[i]; }, 4,
         false},
        {"solver change angular",
         [](KePhysicsRigidBody& b, unsigned int i) -> float& { return b.m_solverVelocityChange.m_angular[i]; }, 4,
         false},
        {"pseudo linear",
         [](KePhysicsRigidBody& b, unsigned int i) -> float& { return b.m_pseudoVelocity.m_linear[i]; }, 4, false},
        {"pseudo angular",
         [](KePhysicsRigidBody& b, unsigned int i) -> float& { return b.m_pseudoVelocity.m_angular[i]; }, 4, false},
        {"force", [](KePhysicsRigidBody& b, unsigned int i) -> float& { return b.m_force[i]; }, 4, false},
        {"torque", [](KePhysicsRigidBody& b, unsigned int i) -> float& { return b.m_torque[i]; }, 4, false},
        {"inverse inertia",
         [](KePhysicsRigidBody& b, unsigned int i) -> float& { return b.m_localInverseInertia.r[i / 4][i % 4]; }, 12,
         true},
        {"inverse mass", [](KePhysicsRigidBody& b, unsigned int) -> float& { return b.m_inverseMass; }, 1, true},
    };
    struct Value
    {
        float value;
        bool finite;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Value values[] = {
        {std::numeric_limits<float>::max(), true}, {-std::numeric_limits<float>::max(), true},
        {std::numeric_limits<float>::min(), true}, {std::numeric_limits<float>::denorm_min(), true},
        {-0.0f, true},                             {inf, false},
        {-inf, false},                             {nan, false},
        {-nan, false},                             {std::numeric_limits<float>::signaling_NaN(), false},
    };
    for (const Part& part : parts)
        for (unsigned int i = 0; i < part.floats; ++i)
            for (const Value& v : values)
            {
                SCOPED_TRACE(testing::Message() << part.name << " float " << i << " = " << v.value);
                // A new body for each value keeps the float under test the sole one that can fail
                // the check; the line after confirms the clean start.
                KePhysicsRigidBody body;
                ASSERT_TRUE(body.HasFiniteState());
                part.at(body, i) = v.value;
                EXPECT_EQ(body.HasFiniteState(), v.finite);
                // A bad float outside the mass parts must leave HasFiniteMass true: infinity in
                // the velocity gives false || !false = true, while in the inverse mass it gives
                // false || !true = false.
                EXPECT_EQ(body.HasFiniteMass(), v.finite || !part.massOnly);
                // Comparing the const char* directly would compare addresses, hence the
                // std::string.
                if (std::string(part.name) == "frame")
                {
                    EXPECT_EQ(KePhysicsBody::HasFiniteFrame(body.m_frame), v.finite);
                }
            }
}
