/*
 * Tests the trailer from its construction out of nodes to being towed by a driven car. The early
 * tests work on a trailer alone: the setup and box derived from its nodes, the fallbacks when
 * nodes or the body are absent, and the skid ratio at set speeds. The last one creates the trailer
 * through a car's services and lets the AI pull it along a stage, checking the body after each
 * step.
 */
#include "game/vehicle/VehicleTrailer.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/scene/KeSceneNodeSkidMarks.h"
#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeCarTestScene.h"
#include "engine/vehicle/KeTrailer.h"
#include "engine/vehicle/KeTyreModelBase.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleRace.h"
#include "game/vehicle/VehicleServiceSet.h"
#include "game/vehicle/VehicleTestStage.h"
#include "tests/game/vehicle/VehicleTestCar.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(VehicleTrailerTest, GeneratedTrailerTakesItsSetupAndBoxFromTheNodes)
{
    VehicleTrailer trailer;
    ASSERT_EQ(1u, trailer.Create(VehicleTrailer::GeneratedNodes(), nullptr));
    // Refers to the body's own setup, so it may be read only until Destroy at the end of the test.
    const KeTrailerSetup& s = trailer.GetBody()->m_setup;
    EXPECT_EQ(150.0f, s.m_mass);
    EXPECT_EQ(1.25f, s.m_boxFriction);
    EXPECT_EQ(0.0f, s.m_centreOfMass.x);
    EXPECT_EQ(0.4f, s.m_centreOfMass.y);
    EXPECT_EQ(0.25f, s.m_centreOfMass.z);
    EXPECT_EQ(11u, trailer.GetBody()->m_userWord32);
    // Box from (-0.7, 0.35, -1) to (0.7, 0.95, 1) with walls 0.05 thick:
    // the floor is 0.05 above the box bottom.
    EXPECT_NEAR(0.05f, s.m_wallThickness, 1e-6f);
    EXPECT_NEAR(0.40f, trailer.GetFloorCentre().y, 1e-6f);
    // Inner extents are half sizes less one wall: 1.4 / 2 - 0.05 = 0.65 in x, 0.6 / 2 - 0.05 =
    // 0.25 in y and 2 / 2 - 0.05 = 0.95 in z.
    EXPECT_NEAR(0.65f, trailer.GetInnerExtents().x, 1e-6f);
    EXPECT_NEAR(0.25f, trailer.GetInnerExtents().y, 1e-6f);
    EXPECT_NEAR(0.95f, trailer.GetInnerExtents().z, 1e-6f);
    EXPECT_NEAR(0.85f, s.m_suspensions[0].m_attachX, 1e-6f);
    EXPECT_NEAR(0.3f, s.m_wheels[1].m_radius, 1e-6f);
    // The floor centre is measured in the body's model frame, not from its
    // centre of mass: turned a quarter about y and moved, the floor follows.
    KeMatrix4 placed(KeVector4(0, 0, -1, 0), KeVector4(0, 1, 0, 0), KeVector4(1, 0, 0, 0), KeVector4(10, 2, 5, 1));
    trailer.GetBody()->SetWorldTransform(placed);
    KeMatrix4 floor;
    trailer.GetWorldCenterTranform(floor);
    // The floor centre (0, 0.4, 0) keeps its height under a turn about y, giving (10, 2 + 0.4, 5).
    // An offset by the centre of mass would show in x, because its z of 0.25 now points along x.
    EXPECT_NEAR(10.0f, floor.r[3].x, 1e-5f);
    EXPECT_NEAR(2.4f, floor.r[3].y, 1e-5f);
    EXPECT_NEAR(5.0f, floor.r[3].z, 1e-5f);
    EXPECT_NEAR(1.0f, floor.r[2].x, 1e-5f);

    KeCoreRefPtr<KeSceneNodeSkidMarks> marks(KeCoreAllocator::New<KeSceneNodeSkidMarks>());
    trailer.CreateSkidMarks(marks.Get());
    EXPECT_NE(nullptr, trailer.GetSkidMarks());
    EXPECT_EQ(2u, trailer.GetSkidWheelCount());
    EXPECT_EQ(50u, trailer.GetSkidSegmentCount());
    // Runs while the local reference still holds the skid marks; at the end of the scope that
    // reference goes before the trailer does.
    trailer.Destroy();
}

TEST(VehicleTrailerTest, MissingNodesLeaveDefaultsAndRefuseTheHitch)
{
    VehicleTrailer::Nodes nodes = VehicleTrailer::GeneratedNodes();
    // Only the flags are cleared and the generated values stay in place, so this shows that the
    // flags decide what is used.
    nodes.m_bHasBox = 0;
    nodes.m_bHasHinge = 0;
    VehicleTrailer trailer;
    ASSERT_EQ(1u, trailer.Create(nodes, nullptr));
    const KeTrailerSetup defaults;
    EXPECT_EQ(0.0f, trailer.GetFloorCentre().x);
    EXPECT_EQ(0.0f, trailer.GetFloorCentre().y);
    EXPECT_EQ(0.0f, trailer.GetFloorCentre().z);
    EXPECT_EQ(0.0f, trailer.GetInnerExtents().y);
    EXPECT_EQ(defaults.m_boxMin.y, trailer.GetBody()->m_setup.m_boxMin.y);
    EXPECT_EQ(defaults.m_boxMax.z, trailer.GetBody()->m_setup.m_boxMax.z);
    KeCarTestScene scene;
    ASSERT_EQ(1u, scene.Create(200.0f, 20.0f));
    const VehicleDatabase::Car record = VehicleTest::MakeCar();
    Vehicle car;
    ASSERT_EQ(1u, car.Create(record, scene.GetWorld(), KeMatrix4::Translation(KeVector4(0, 1, 0, 1))));
    // The car is complete, which leaves the missing hinge as the reason for the refusal.
    EXPECT_EQ(0u, trailer.Attach(car.GetCar(), KeVector4(0.0f, 0.0f, -2.0f, 0.0f)));
    // Without a definition nothing is built.
    VehicleTrailer none;
    // The cast selects the overload that takes a definition.
    EXPECT_EQ(0u, none.Create(static_cast<const KeSceneNodeDefEntity*>(nullptr), nullptr));
    EXPECT_EQ(nullptr, none.GetBody());
}

TEST(VehicleTrailerTest, QueriesWithoutABodyChangeNothing)
{
    VehicleTrailer trailer;
    // Arbitrary markers: finding them unchanged shows that the call wrote nothing.
    unsigned int first = 0x1234, second = 0x5678;
    trailer.GetWheelSurfaceFlags(first, second);
    EXPECT_EQ(0x1234u, first);
    EXPECT_EQ(0x5678u, second);
    EXPECT_EQ(0.0f, trailer.GetLinVelocity().Length3());
    EXPECT_EQ(0.0f, trailer.GetSkidRatio(-1));
    KeMatrix4 m;
    // Starts away from the origin, so reading 0 afterwards proves that the matrix, unlike the
    // flags above, is overwritten.
    m.r[3] = KeVector4(5.0f, 5.0f, 5.0f, 1.0f);
    trailer.GetWorldCenterTranform(m);
    EXPECT_EQ(0.0f, m.r[3].x);
    trailer.SetSpeedMPH(30.0f);
    trailer.Update(1.0f / 60.0f);
    trailer.Reset();
}

TEST(VehicleTrailerTest, NoSkidBelowOneMph)
{
    VehicleTrailer trailer;
    ASSERT_EQ(1u, trailer.Create(VehicleTrailer::GeneratedNodes(), nullptr));
    KeTrailer& body = *trailer.GetBody();
    // Three times each tyre's own peak slip angle puts the wheels well into a slide whatever the
    // tyre model's numbers are. Wheel 0 is then set straight, leaving wheel 1 as the only one
    // skidding.
    for (KeCarWheel& w : body.m_wheels)
        w.m_slipAngle = 3.0f * w.m_pTyreModel->m_peakSlipAngle;
    body.m_wheels[0].m_slipAngle = 0.0f;
    const struct
    {
        float mph, ratio;
    } cases[] = {{0.5f, 0.0f}, {0.99f, 0.0f}, {1.5f, 0.5f}, {10.0f, 1.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mph);
        // The speed is converted from mph to metres per second, 10 mph being about 4.47. The body
        // is not stepped, so the slip angles set above hold for each case.
        body.m_velocity.m_linear = KeVector4(0.0f, 0.0f, c.mph / 2.2367573f, 0.0f);
        // Index -1 gives the larger ratio of the two wheels: at 10 mph an average of 0 and 1 would
        // be 0.5, not 1.
        EXPECT_NEAR(c.ratio, trailer.GetSkidRatio(-1), 1e-4f);
        EXPECT_NEAR(c.ratio, trailer.GetSkidRatio(1), 1e-4f);
        EXPECT_EQ(0.0f, trailer.GetSkidRatio(0)) << "the left wheel rolls true";
    }
}

TEST(VehicleTrailerTest, TowedAlongAStageUnderTheAI)
{
    const VehicleDatabase::Car record = VehicleTest::MakeCar();
    VehicleTestStage stage;
    const float start = VehicleRace::k_START_DISTANCE;
    ASSERT_EQ(1u, stage.Create(VehicleTestStage::FixedStage(1, 400.0f, start)));
    Vehicle car;
    ASSERT_EQ(1u, car.Create(record, stage.GetWorld(), stage.GetTransformAtDistance(start - 10.0f, 1.0f, 0.0f)));
    // The services must exist before the trailer, which is created through them.
    ASSERT_EQ(1u, car.CreateServices(1));
    ASSERT_EQ(1u, car.GetServices()->CreateTrailer(nullptr));
    VehicleTrailer& trailer = *car.GetServices()->GetTrailer();
    car.SetTrack(&stage.GetSpline());
    car.GetController().SetType(VehicleController::TYPE_AI);
    Vehicle* cars[1] = {&car};
    float largestHitch = 0.0f;
    for (unsigned int step = 0; step < 15 * 60; ++step)
    {
        // The stage moves the car first, then the services are updated with the same time step.
        stage.Step(cars, 1);
        car.UpdateServices(VehicleTestStage::k_STEP);
        // Checked before the maximum is taken, since fmax drops a NaN argument and would hide a
        // broken state. The assert also stops at the first bad step and prints it.
        ASSERT_TRUE(trailer.GetBody()->HasFiniteState()) << step;
        largestHitch = std::fmax(largestHitch, std::fabs(trailer.GetHitchAngle(car.GetCar()->GetWorldTransform())));
    }
    // It follows: moving at the car's speed, within the hitch's limits, its
    // load floor just behind the car.
    EXPECT_GT(car.GetSpeed(), 10.0f);
    EXPECT_NEAR(car.GetSpeed(), trailer.GetLinVelocity().Length3(), 1.0f);
    // The limit is a quarter turn, pi / 2, to either side, as the angle's sign was removed above.
    EXPECT_LT(largestHitch, 1.5707964f);
    KeMatrix4 floor;
    trailer.GetWorldCenterTranform(floor);
    EXPECT_LT((floor.r[3] - car.GetCar()->GetWorldTransform().r[3]).Length3(), 6.0f);
}
