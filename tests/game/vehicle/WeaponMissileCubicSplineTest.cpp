/*
 * Checks a missile's flight along a cubic spline and the explosion that ends it, whose radius and
 * strength fall as its time runs out. Fire starts a flight from a launch point to a target, Update
 * advances it frame by frame, and when the flight time is used up the missile stops flying and the
 * explosion takes over. Init comes before Fire, and a null collision world is enough where no car
 * is to be hit. The debug renderer pointer and both debug switches are static, so the test that
 * sets them puts them back at its end.
 */
#include "game/vehicle/WeaponMissileCubicSpline.h"

#include "engine/collision/KeCollisionDebugRenderer.h"
#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeCarTestScene.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
const float k_DT = 1.0f / 60.0f;
}

TEST(WeaponEffectExplodeMoveVehicleTest, SphereShrinksAndStrengthFalls)
{
    // The radii fit 1.75 * (1 - (1 - share)^5): at 0.5 that is 1.75 * 0.96875 = 1.6953125. The
    // strengths fit 0.3 + 0.7 * (1 - (1 - share)^1.5), about 0.7525 at 0.5, so strength ends at
    // 0.3 while the radius ends at 0.
    const struct
    {
        float share, radius, strength;
    } k_CASES[] = {{1.0f, 1.75f, 1.0f}, {0.5f, 1.6953125f, 0.3f + 0.7f * (1.0f - 0.35355339f)}, {0.0f, 0.0f, 0.3f}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.share);
        EXPECT_NEAR(c.radius, WeaponEffectExplodeMoveVehicle::RadiusAt(c.share), 1e-5f);
        EXPECT_NEAR(c.strength, WeaponEffectExplodeMoveVehicle::StrengthAt(c.share), 1e-5f);
    }
    // Driven by time: 1.75 m at the trigger, 1.69 m after a quarter second, then gone.
    WeaponEffectExplodeMoveVehicle effect;
    effect.Trigger(0.5f);
    EXPECT_NEAR(1.75f, effect.GetRadius(), 1e-5f);
    effect.Update(0.25f);
    EXPECT_NEAR(1.6953125f, effect.GetRadius(), 1e-4f);
    effect.Update(0.25f);
    // 0.5 - 0.25 - 0.25 is exact in binary floating point, so this needs no tolerance.
    EXPECT_EQ(0.0f, effect.GetTimeRemaining());
}

TEST(WeaponMissileCubicSplineTest, IdleRetargetAndInstantFlight)
{
    WeaponMissileCubicSpline missile;
    missile.Init(nullptr);
    KeVector4 before;
    ASSERT_EQ(1u, missile.GetPathPoint(3, before));
    // No flight is under way, so a new target must leave the path's points as they were.
    missile.UpdateNewTarget(KeVector4(50.0f, 0.0f, 50.0f, 1.0f));
    KeVector4 after;
    missile.GetPathPoint(3, after);
    EXPECT_EQ(before.x, after.x);
    EXPECT_EQ(before.z, after.z);

    // A flight time of 0 explodes at once at the target.
    missile.Fire(KeVector4(0, 30, 0, 1), KeVector4(0, 0, 40, 1), KeVector4(0, 0, 1, 0), 20.0f, 0.0f, 0.5f, 1.0f, 40.0f);
    // No Update has run since Fire, so Fire itself must have started the explosion, with its whole
    // 0.5 s left.
    EXPECT_EQ(0u, missile.GetFlying());
    EXPECT_FLOAT_EQ(0.5f, missile.GetExplosion().GetTimeRemaining());

    // A real flight moves along the path and ends at the retargeted point.
    missile.Reset();
    missile.Fire(KeVector4(0, 30, 0, 1), KeVector4(0, 0, 40, 1), KeVector4(0, 0, 1, 0), 20.0f, 1.0f, 0.5f, 1.0f, 40.0f);
    EXPECT_EQ(1u, missile.GetFlying());
    KeVector4 ahead;
    missile.GetPathPoint(1, ahead);
    // Point 1 lies 20 from the launch point along the +z direction, as Fire's fourth argument
    // asks, and 3 below the launch height of 30.
    EXPECT_NEAR(20.0f, ahead.z, 1e-4f);
    EXPECT_NEAR(27.0f, ahead.y, 1e-4f);
    missile.UpdateNewTarget(KeVector4(5, 0, 45, 1));
    unsigned int frames = 0;
    // The limit of 600 ends the loop if the missile never arrives; a 1 s flight takes about 60
    // frames, give or take one for rounding in the summed steps.
    while (missile.GetFlying() && frames < 600)
    {
        missile.Update(k_DT);
        ++frames;
    }
    EXPECT_NEAR(60.0f, float(frames), 1.0f);
    EXPECT_NEAR(45.0f, missile.GetTransform().r[3].z, 0.5f);
}

TEST(WeaponMissileCubicSplineTest, ExplosionKicksEachCarOnce)
{
    KeCarTestScene scene;
    ASSERT_EQ(1u, scene.Create(2000.0f, 20.0f));
    KeCar* car = scene.AddCar(KeCarTestScene::PRESET_RALLY, 0.0f, 0.0f);
    ASSERT_NE(nullptr, car);
    // Lets the car settle on its springs first, so that its own bouncing is not measured as the
    // kick.
    scene.Step(60);
    WeaponMissileCubicSpline missile;
    missile.Init(&scene.GetCollisionWorld());
    // One metre to the side keeps the car's origin within the explosion's starting radius of 1.75
    // m.
    const KeVector4 target = car->GetWorldTransform().r[3] + KeVector4(1.0f, 0.0f, 0.0f, 0.0f);
    missile.Fire(target + KeVector4(0, 40, -30, 0), target, KeVector4(0, 0, 1, 0), 15.0f, 0.25f, 0, 0, 0);
    float highest = 0.0f;
    for (unsigned int i = 0; i < 60; ++i)
    {
        missile.Update(k_DT);
        // Read after the missile's update but before the physics step, so the kick is seen before
        // gravity and the springs change the velocity.
        highest = std::max(highest, car->m_velocity.m_linear.y);
        scene.Step(1);
    }
    EXPECT_EQ(1u, missile.GetExplosion().GetAffectedCount());
    // The kick: up by about 2 m/s at full strength (the springs add a little), once.
    EXPECT_GT(highest, 1.5f);
    EXPECT_LT(highest, 3.5f);
    missile.Destroy();
}

namespace
{
// Logs what a debug display would draw.
class RecordingDebugRenderer : public KeCollisionDebugRenderer
{
public:
    void KeCollisionDebugPushMaterial(unsigned int) override {}
    void KeCollisionDebugPopMaterial() override {}
    void KeCollisionDebugAxis(const KeMatrix4&, const Colour&, float) override {}
    void KeCollisionDebugBox(const KeMatrix4&, const KeVector4&, const Colour&) override {}
    void KeCollisionDebugQuad(const KeVector4*, const Colour& colour) override { m_quads.push_back(colour); }
    void KeCollisionDebugSphere(const KeMatrix4& matrix, float radius, const Colour& colour) override
    {
        // Row 3 of the matrix is its translation, which is the sphere's centre.
        m_spheres.push_back({matrix.r[3], radius, colour});
    }
    struct Sphere
    {
        KeVector4 m_centre;
        float m_radius;
        Colour m_colour;
    };
    std::vector<Colour> m_quads;
    std::vector<Sphere> m_spheres;
};
}  // namespace

TEST(WeaponMissileCubicSplineTest, DebugDrawsThePathWhenAskedAndTheShrinkingSphere)
{
    RecordingDebugRenderer recorder;
    KeCollisionDebugRenderer::ms_renderer = &recorder;
    WeaponMissileCubicSpline missile;
    missile.Init(nullptr);
    missile.Fire(KeVector4(0, 30, 0, 1), KeVector4(0, 0, 40, 1), KeVector4(0, 0, 1, 0), 20.0f, 1.0f, 0, 0, 0);
    missile.RenderDebug();
    EXPECT_TRUE(recorder.m_quads.empty() && recorder.m_spheres.empty()) << "the switches start off";

    WeaponMissileCubicSpline::SetDebugSpline(true);
    WeaponEffectExplodeMoveVehicle::SetDebug(true);
    missile.RenderDebug();
    // 99 segments through 100 points, the three control points and the missile.
    EXPECT_EQ(99u, recorder.m_quads.size());
    ASSERT_EQ(4u, recorder.m_spheres.size());
    const struct
    {
        float radius;
        unsigned char r, g, b;
    } k_SPHERES[] = {{1.0f, 255, 0, 0}, {1.0f, 255, 128, 0}, {1.0f, 255, 255, 0}, {4.0f, 0, 255, 0}};
    for (unsigned int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(k_SPHERES[i].radius, recorder.m_spheres[i].m_radius);
        EXPECT_EQ(KeCollisionDebugRenderer::Colour(k_SPHERES[i].r, k_SPHERES[i].g, k_SPHERES[i].b, 255),
                  recorder.m_spheres[i].m_colour);
    }
    EXPECT_NEAR(40.0f, recorder.m_spheres[2].m_centre.z, 1e-4f);

    // Exploding: no path, only the explosion's red sphere at its current radius.
    for (unsigned int i = 0; i < 75; ++i)
        missile.Update(k_DT);
    // 75 frames are 1.25 s: the 1 s flight and about a quarter second of explosion, so there is
    // still a sphere to draw.
    ASSERT_EQ(0u, missile.GetFlying());
    recorder.m_quads.clear();
    recorder.m_spheres.clear();
    missile.RenderDebug();
    EXPECT_TRUE(recorder.m_quads.empty());
    ASSERT_EQ(1u, recorder.m_spheres.size());
    EXPECT_NEAR(missile.GetExplosion().GetRadius(), recorder.m_spheres[0].m_radius, 1e-6f);
    EXPECT_GT(recorder.m_spheres[0].m_radius, 0.0f);
    EXPECT_NEAR(40.0f, recorder.m_spheres[0].m_centre.z, 1e-4f);

    WeaponMissileCubicSpline::SetDebugSpline(false);
    WeaponEffectExplodeMoveVehicle::SetDebug(false);
    // The recorder is a local object, so the static pointer must not outlive it.
    KeCollisionDebugRenderer::ms_renderer = nullptr;
}
