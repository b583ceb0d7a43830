/*
 * Runs a two-wheeled trailer in a ground scene: rolling free, swinging round a fixed post on its
 * hitch, and parked. The fixture places the trailer in the world and takes it out again, and a
 * test that needs the hitch builds the post itself. Tests then set velocities directly, step the
 * scene and read the trailer's frame, wheels or hitch angles.
 */
#include "engine/vehicle/KeTrailer.h"

#include <cmath>

#include <gtest/gtest.h>

#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/physics/KePhysicsRigidBody.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/vehicle/KeCarTestScene.h"

namespace
{
const float k_HALF_PI = 1.5707964f;

struct TrailerFixture : ::testing::Test
{
    KeCarTestScene scene;
    KeTrailer trailer;
    KePhysicsRigidBody* post = nullptr;
    void SetUp() override
    {
        ASSERT_EQ(1u, scene.Create(200.0f, 20.0f));
        KeTrailerSetup& s = trailer.m_setup;
        for (unsigned int i = 0; i < 2; ++i)
        {
            s.m_suspensions[i].m_attachX = i == 0 ? 1.1f : -1.1f;
            s.m_suspensions[i].m_attachY = 0.3f;
            s.m_suspensions[i].m_attachZ = 0.0f;
        }
        ASSERT_EQ(1u, trailer.OnCreate());
        scene.GetWorld().AddDynamicBody(&trailer);
        trailer.SetWorldTransform(KeMatrix4::Translation(KeVector4(0.0f, 0.3f, 0.0f, 1.0f)));
        trailer.Reset();
    }
    void TearDown() override
    {
        // Members are destroyed in reverse order, the trailer before the scene, so it has to leave
        // the world here. The hitch lets go of its bodies before the post is deleted.
        scene.GetWorld().RemoveBody(&trailer);
        trailer.m_hitch.SetBodies(nullptr, nullptr);
        if (post)
        {
            scene.GetWorld().RemoveBody(post);
            KeCoreAllocator::Delete(post);
        }
    }
    // A fixed post 2 m ahead of the trailer's centre, hitched at the trailer's nose.
    void HitchToPost()
    {
        post = KeCoreAllocator::New<KePhysicsRigidBody>();
        post->SetShape(KeCollisionShapeBox::Create(KeVector4(0.1f, 0.5f, 0.1f, 0.0f)));
        post->SetMass(0.0f);
        scene.GetWorld().AddStaticBody(post);
        post->SetWorldTransform(KeMatrix4::Translation(KeVector4(0.0f, 0.8f, 2.5f, 1.0f)));
        // Both anchors name the world point (0, 0.8, 2): (0, 0.5, 2) from the trailer's origin and
        // 0.5 m behind the post's centre. Plain subtraction gives a local offset only while the
        // trailer is unrotated, so hitch it before turning it.
        const KeVector4 nose = KeVector4(0.0f, 0.8f, 2.0f, 1.0f) - trailer.m_frame.r[3];
        trailer.Attach(nose.Xyz0(), post, KeVector4(0.0f, 0.0f, -0.5f, 0.0f));
    }
    float Yaw() const { return std::atan2(trailer.m_frame.r[2].x, trailer.m_frame.r[2].z); }
};
}

TEST_F(TrailerFixture, SettlesOnItsWheelsAndRollsFreelyWithoutATower)
{
    scene.Step(60);
    EXPECT_GT(trailer.m_wheels[0].m_load, 0.0f);
    EXPECT_GT(trailer.m_wheels[1].m_load, 0.0f);
    trailer.m_velocity.m_linear = KeVector4(0.0f, 0.0f, 5.0f, 0.0f);
    scene.Step(60);
    EXPECT_GT(trailer.m_frame.r[3].z, 3.0f);
    // Any wheel under 1 m in radius that rolls at 5 m/s turns faster than 5 rad/s, so this fails
    // if the wheels slide without spinning up.
    EXPECT_GT(trailer.m_wheels[0].m_rotationVelocity, 5.0f);
    EXPECT_TRUE(trailer.HasFiniteState());
}

TEST_F(TrailerFixture, HitchStopsTheYawAtNinetyDegrees)
{
    HitchToPost();
    scene.Step(30);
    float largest = 0.0f;
    for (int i = 0; i < 120; ++i)
    {
        trailer.m_velocity.m_angular = KeVector4(0.0f, 3.0f, 0.0f, 0.0f);   // keep swinging it round
        scene.Step(1);
        float a = 0.0f, b = 0.0f;
        trailer.m_hitch.GetBothAngles(a, b);
        largest = std::max(largest, std::fabs(a));
    }
    // The lower bound, about 69 degrees, proves the trailer really swung far enough to test the
    // stop; the upper one allows 0.15 rad of overshoot.
    EXPECT_GT(largest, 1.2f);
    EXPECT_LT(largest, k_HALF_PI + 0.15f);
    EXPECT_TRUE(trailer.HasFiniteState());
}

TEST_F(TrailerFixture, ParkedTrailerStaysPut)
{
    scene.Step(30);
    trailer.m_parked = 1;
    trailer.m_parkedFully = 1;
    // Left alone, 4 m/s would use up the 0.05 m tolerance in 12.5 ms, so parking has to cancel
    // this velocity almost at once.
    trailer.m_velocity.m_linear = KeVector4(4.0f, 0.0f, 4.0f, 0.0f);
    const KeVector4 before = trailer.m_frame.r[3];
    scene.Step(30);
    EXPECT_NEAR(before.x, trailer.m_frame.r[3].x, 0.05f);
    EXPECT_NEAR(before.z, trailer.m_frame.r[3].z, 0.05f);
    (void)&TrailerFixture::Yaw;
}
