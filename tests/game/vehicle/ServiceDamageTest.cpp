/*
 * Checks how impacts become part damage, how damage changes the car, and how the collision
 * listener rates and rewrites contacts. The damage rules run first on a service without a car.
 * Later tests put a car on flat ground, hand it impacts or ready-made damage, and call the physics
 * hooks directly to see values change and come back. The last test lets a whole crash run play out
 * against a fence and reads the result.
 */
#include "game/vehicle/ServiceDamage.h"

#include "engine/collision/KeCollisionPoint.h"
#include "engine/collision/KeCollisionPointContact.h"
#include "engine/collision/KeCollisionResult.h"
#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/collision/KeCollisionShapeGroup.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/physics/KePhysicsRigidBody.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeCarTestScene.h"
#include "game/vehicle/ServiceCollisionListener.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleCrashRun.h"
#include "game/vehicle/VehicleServiceSet.h"
#include "VehicleTestCar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Handed straight to the service hooks, so a test can run one step's hook without moving the
// world.
const KePhysicsTimeStep k_STEP(1.0f / 60.0f, 60.0f);

// The test car on a flat ground with its damage and collision services, and
// a fence across the road ahead when asked for.
class ServiceDamageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The scene has to exist first, because the vehicle is created in its world. The car
        // starts at height 1 and is stepped afterwards so that it settles before a test reads its
        // wheels and frame.
        ASSERT_EQ(1u, m_scene.Create(2000.0f, 20.0f));
        ASSERT_EQ(1u, m_vehicle.Create(m_record, m_scene.GetWorld(), KeMatrix4::Translation(KeVector4(0, 1, 0, 1))));
        m_scene.Step(30);
    }
    KeCar& Car() { return *m_vehicle.GetCar(); }

    // Declared before the vehicle on purpose: members are destroyed in reverse order, so the car
    // goes while the world it was created in still exists.
    KeCarTestScene m_scene;
    VehicleDatabase::Car m_record = VehicleTest::MakeCar();
    Vehicle m_vehicle;
};
}  // namespace

TEST(ServiceDamageRulesTest, IncrementsAndImpacts)
{
    // Both pointers are null, so the calls in this test must work from the service's own damage
    // records.
    ServiceDamage damage(nullptr, nullptr);
    damage.Restart();
    // A restart leaves every part exactly at the quiet time: one step later
    // the first impact counts.
    for (ServiceDamage::Damage& d : damage.m_Damage)
        d.fTimeSinceDamage += 1.0f / 60.0f;
    // A full impulse on an intact part: 1.2, clamped, breaks it.
    EXPECT_FLOAT_EQ(1.0f, ServiceDamage::ImpulseRatio(25001.0f));
    // The ratio is linear up to 25000 and capped at 1: 12500 / 25000 = 0.5, while 25001 is already
    // full.
    EXPECT_FLOAT_EQ(0.5f, ServiceDamage::ImpulseRatio(12500.0f));
    EXPECT_EQ(0.0f, ServiceDamage::ImpulseRatio(0.0f));
    // The last argument selects the kind of damage: 0 is an impact, held back by the quiet time,
    // and 1 is gradual damage, which adds up even when no time passes between calls.
    damage.IncreaseDamage(ServiceDamage::TYPE_BODY_FRONT, ServiceDamage::ImpulseRatio(30000.0f), 1.2f, 0);
    EXPECT_EQ(1.0f, damage.GetDamage(ServiceDamage::TYPE_BODY_FRONT));

    // Small impacts within the quiet time: only the first counts, and each
    // one restarts the quiet time.
    damage.IncreaseDamage(ServiceDamage::TYPE_BODY_REAR, 0.1f, 1.0f, 0);
    EXPECT_FLOAT_EQ(0.1f, damage.GetDamage(ServiceDamage::TYPE_BODY_REAR));
    // The steps sum to 1.2 s, yet nothing is added, because a refused impact also sets the time
    // back. Without that, the second round would stand at 0.8 s, past the 0.6 s that is enough
    // below, and the damage would grow.
    for (unsigned int i = 0; i < 3; ++i)
    {
        damage.m_Damage[ServiceDamage::TYPE_BODY_REAR].fTimeSinceDamage += 0.4f;
        damage.IncreaseDamage(ServiceDamage::TYPE_BODY_REAR, 0.1f, 1.0f, 0);
    }
    EXPECT_FLOAT_EQ(0.1f, damage.GetDamage(ServiceDamage::TYPE_BODY_REAR));
    damage.m_Damage[ServiceDamage::TYPE_BODY_REAR].fTimeSinceDamage = 0.6f;
    damage.IncreaseDamage(ServiceDamage::TYPE_BODY_REAR, 0.1f, 1.0f, 0);
    EXPECT_FLOAT_EQ(0.2f, damage.GetDamage(ServiceDamage::TYPE_BODY_REAR));

    // Gradual damage stops short of broken; not-a-number is dropped.
    for (unsigned int i = 0; i < 20; ++i)
        damage.IncreaseDamage(ServiceDamage::TYPE_ENGINE, 0.3f, 1.0f, 1);
    // The fourth call would reach 1.2, so the cap holds from there on. Exactly 1 is left to
    // impacts such as the one on the front above.
    EXPECT_FLOAT_EQ(0.999f, damage.GetDamage(ServiceDamage::TYPE_ENGINE));
    damage.IncreaseDamage(ServiceDamage::TYPE_GEARS, std::numeric_limits<float>::quiet_NaN(), 1.0f, 1);
    // Zero times infinity is not-a-number too, although neither factor is.
    damage.IncreaseDamage(ServiceDamage::TYPE_GEARS, 0.0f, std::numeric_limits<float>::infinity(), 1);
    EXPECT_EQ(0.0f, damage.GetDamage(ServiceDamage::TYPE_GEARS));
    damage.IncreaseDamage(99, 1.0f, 1.0f, 1);

    // A scale that is not finite (no laps, a stage of no length) is not taken.
    damage.SetDamageScale(4000.0f / (0.0f * 4000.0f));
    EXPECT_EQ(1.0f, damage.GetDamageScale());
    damage.SetDamageScale(4000.0f / (2.0f * 1000.0f));
    // 4000 / (2 × 1000) = 2: the shorter the whole distance, the larger the scale.
    EXPECT_EQ(2.0f, damage.GetDamageScale());

    EXPECT_EQ(15u, ServiceDamage::GetDamageTypeFromHash(0x12345678u));
    EXPECT_EQ(3u, ServiceDamage::GetDamageTypeFromHash(0xC9335C07u));
    // A restart brings back the stage's start damage.
    damage.m_fStartDamage[ServiceDamage::TYPE_DIRT] = 0.3f;
    damage.Restart();
    EXPECT_FLOAT_EQ(0.3f, damage.GetDamage(ServiceDamage::TYPE_DIRT));
    // The front was broken at 1.0 earlier. It has no start damage, so the restart takes it back to
    // 0 instead of keeping the worse value.
    EXPECT_EQ(0.0f, damage.GetDamage(ServiceDamage::TYPE_BODY_FRONT));
}

TEST_F(ServiceDamageTest, ImpactsAreClassifiedByNormalAndNearestWheel)
{
    ServiceDamage damage(&m_vehicle, &Car());
    const KeMatrix4& frame = Car().GetWorldTransform();
    // The car's axes in world space: row 2 points forward and row 0 to the left, hence the minus
    // sign for right. Row 3 is the position.
    const KeVector4 forward = frame.r[2], right = -frame.r[0], up = frame.r[1];
    const KeVector4 frontLeft = Car().m_wheels[0].GetTransform().r[3];
    const KeVector4 rearRight = Car().m_wheels[3].GetTransform().r[3];
    // The normal points from the obstacle into the car, so a hit from the front has -forward and
    // one from the left has +right. Direction comes before position: the first case lies at a
    // wheel and still counts as the front. A sideways hit near a wheel goes to that wheel, an
    // upward one to its suspension (offset 3 for wheel 3), and one 0.9 from the centre line,
    // between the wheels, to the body side.
    const struct
    {
        const char* what;
        KeVector4 normal, position;
        uint32_t type;
    } k_CASES[] = {
        {"head on at a front wheel", -forward, frontLeft, ServiceDamage::TYPE_BODY_FRONT},
        {"from behind", forward, frame.r[3], ServiceDamage::TYPE_BODY_REAR},
        {"side of the front-left wheel", right, frontLeft, ServiceDamage::TYPE_WHEEL_FL},
        {"under the rear-right wheel", up, rearRight, ServiceDamage::TYPE_SUSPENSION_FL + 3},
        {"right side between the wheels", -right, frame.r[3] + right * 0.9f, ServiceDamage::TYPE_BODY_RIGHT},
        {"left side between the wheels", right, frame.r[3] - right * 0.9f, ServiceDamage::TYPE_BODY_LEFT},
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.what);
        uint32_t wheel = 0;
        EXPECT_EQ(c.type, damage.ClassifyImpact(c.normal.Xyz0(), c.position, wheel));
    }
}

TEST_F(ServiceDamageTest, BrokenPartsChangeTheCarOnlyInsideTheStep)
{
    ServiceDamage damage(&m_vehicle, &Car());
    KeCarSetup& s = Car().m_setup;
    // Negative lift is downforce. The value must not be zero, or the cut would not show: -0.4 ×
    // 0.25 = -0.1.
    s.m_aerodynamics.m_frontWing.m_liftCoeff = -0.4f;
    damage.Reset();
    damage.Restart();
    // 1 means broken. Writing it directly keeps impulses and quiet time out of this test.
    damage.m_Damage[ServiceDamage::TYPE_BODY_FRONT].fDamage = 1.0f;
    damage.m_Damage[ServiceDamage::TYPE_WHEEL_FL].fDamage = 1.0f;
    damage.m_Damage[ServiceDamage::TYPE_SUSPENSION_FL + 1].fDamage = 1.0f;
    // This hook puts the changes on the car and OnPostWheelApplyForces takes them off again, so
    // the setup holds its own values between steps.
    damage.PreApplyAllExternalForces(k_STEP);
    EXPECT_FLOAT_EQ(-0.1f, s.m_aerodynamics.m_frontWing.m_liftCoeff) << "front downforce × 0.25";
    // 5 degrees are 0.0873 radians. The absolute value is taken because the sign of the toe is not
    // what this case checks.
    EXPECT_NEAR(5.0f * 0.017453292f, std::fabs(Car().m_wheels[0].m_signedToe), 1e-5f) << "drives with 5 degrees toe";
    EXPECT_FLOAT_EQ(0.85f, Car().m_wheels[0].m_longitudinalGripFactor);
    EXPECT_FLOAT_EQ(0.35f, Car().m_suspensions[1].m_damperScale);
    damage.OnPostWheelApplyForces(k_STEP);
    EXPECT_FLOAT_EQ(-0.4f, s.m_aerodynamics.m_frontWing.m_liftCoeff);
    EXPECT_EQ(1.0f, Car().m_suspensions[1].m_damperScale);

    // Drawn bent: +15 degrees camber and −20 degrees toe, mirrored by side.
    for (uint32_t w = 0; w < 2; ++w)
    {
        // The camber starts at 0.1 to show that the bend is added to the angle passed in: on a
        // left wheel 0.1 + 0.2618 = 0.3618. Wheel 1 has a broken suspension but a whole wheel, so
        // its angles stay as they were.
        float camber = 0.1f, toe = 0.0f;
        damage.AdjustVisualWheelAngles(camber, toe, w);
        const float side = Car().m_wheels[w].m_leftSide ? 1.0f : -1.0f;
        EXPECT_FLOAT_EQ(w == 0 ? 0.1f + side * 15.0f * 0.017453292f : 0.1f, camber);
        EXPECT_FLOAT_EQ(w == 0 ? side * -20.0f * 0.017453292f : 0.0f, toe);
    }
}

TEST(ServiceCollisionListenerTest, ImpactRatioBySpeedAndMass)
{
    const float mph = 0.447076f;
    // Speed counts linearly from 5 to 70 mph and is clamped at both ends: (37.5 - 5) / 65 = 0.5.
    // Mass then scales the result from 0.4 at 10 to 1 at 400, so 205, halfway, gives 0.7. A mass
    // of 0 leaves the speed ratio unreduced.
    const struct
    {
        float speedMph, mass, ratio;
    } k_CASES[] = {{5.0f, 0.0f, 0.0f},   {4.0f, 0.0f, 0.0f},   {70.5f, 0.0f, 1.0f}, {37.5f, 0.0f, 0.5f},
                   {70.5f, 10.0f, 0.4f}, {70.5f, 400.5f, 1.0f}, {70.5f, 205.0f, 0.7f}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.speedMph);
        EXPECT_NEAR(c.ratio, ServiceCollisionListener::ImpactRatio(c.speedMph * mph, c.mass), 1e-3f);
    }
}

namespace
{
using ServiceCollisionListenerEdgeTest = ServiceDamageTest;
}  // namespace

// A low edge beside a car standing on its wheels, its top below the car's
// body, reaching 5 cm under the body's side. A contact with it reported as a
// push straight up: bit 14 on a whole-shape contact makes it a push sideways
// out of the edge (the car's box tested again 25 times taller); bits 14 and 16
// both keep the edge from spinning the car; a mesh triangle's contact and any
// other surface keep their normal.
TEST_F(ServiceCollisionListenerEdgeTest, LowEdgesPushACarOnItsWheelsSideways)
{
    ASSERT_EQ(1u, m_vehicle.CreateServices(1));
    ServiceCollisionListener& listener = *m_vehicle.GetServices()->GetCollisionListener();
    m_scene.Step(60);
    // The sideways push is meant for a car standing on its wheels, so the cases would prove
    // nothing if it were still in the air.
    ASSERT_EQ(0.0f, m_vehicle.GetTimeInAir());
    const KeCollisionShapeGroup* group = static_cast<const KeCollisionShapeGroup*>(Car().GetShape());
    ASSERT_EQ(KeCollisionShape::TYPE_GROUP, group->GetType());
    const KeCollisionShapeBox* carBox = static_cast<const KeCollisionShapeBox*>(group->GetChild(0).m_pChild);
    const KeMatrix4 boxFrame = carBox->GetWorldTransform();
    const KeVector4 half = carBox->GetHalfExtents();
    // Measured along world y, which is right only while the car stands level.
    const float bottom = boxFrame.r[3].y - half.y;
    // The edge is 0.1 high (centre 0.05 plus half height 0.05), so 0.12 leaves a gap of at least 2
    // cm.
    ASSERT_GT(bottom, 0.12f) << "the edge must stand below the car's body";

    KeCollisionShapeBox* edgeBox = KeCollisionShapeBox::Create(KeVector4(0.5f, 0.05f, 1.0f, 0.0f));
    edgeBox->SetAllShapesCollisionType(KeCarTestScene::k_GROUND_TYPE);
    KePhysicsRigidBody* edge = KeCoreAllocator::New<KePhysicsRigidBody>();
    edge->SetShape(edgeBox);
    edge->SetMass(0.0f);
    const KeVector4 side = boxFrame.r[0];
    // Half the car's width plus half the edge's, less 0.05, gives the 5 cm overlap that the
    // sideways case expects as its depth. The edge is not rotated, so this relies on the car
    // facing along the world axes.
    const KeVector4 at = boxFrame.r[3] + side * (half.x + 0.5f - 0.05f);
    edge->SetWorldTransform(KeMatrix4::Translation(KeVector4(at.x, 0.05f, at.z, 1.0f)));
    m_scene.GetWorld().AddStaticBody(edge);

    const struct
    {
        const char* m_what;
        uint32_t m_flags;
        uint32_t m_triangle;
        bool m_sideways;
        bool m_noSpin;
    } k_CASES[] = {
        {"bit 14, whole shapes", 0x4000, 0, true, true},
        {"bit 14 on a mesh triangle", 0x4000, 1, false, true},
        {"bit 16", 0x10000, 0, false, true},
        {"plain ground", 0x1, 0, false, false},
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.m_what);
        KeCollisionResult result;
        result.SetObjects(&Car(), edge);
        KeCollisionPointContact contact;
        // Half an edge width back from the edge's centre is its near face, 5 cm inside the car's
        // side.
        contact.m_pointOnA = KeVector4(at.x - side.x * 0.5f, bottom, at.z, 0.0f);
        contact.m_pointOnB = contact.m_pointOnA + KeVector4(0.0f, 0.02f, 0.0f, 0.0f);
        contact.m_normal = KeVector4(0.0f, 1.0f, 0.0f, 0.0f);
        contact.m_distance = 0.02f;
        contact.m_materialB.m_flags = c.m_flags;
        contact.m_triangleFlag = c.m_triangle;
        KeCollisionPoint* point = result.AddNewPoint(edge, contact);
        ASSERT_NE(nullptr, point);
        // Set on the stored point as well, so the case does not depend on AddNewPoint carrying it
        // over.
        point->m_triangleFlag = c.m_triangle;
        // A copy, because the listener changes the point in place.
        const KeVector4 before = point->m_normal;
        listener.OnPreSolveSetup(result, k_STEP);
        if (c.m_sideways)
        {
            EXPECT_NEAR(0.0f, point->m_normal.y, 0.02f);
            EXPECT_NEAR(1.0f, std::fabs(point->m_normal.Dot3(side)), 0.02f);
            EXPECT_NEAR(0.05f, std::fabs(point->m_depth), 0.01f) << "the way out is the 5 cm overlap";
        }
        else
        {
            EXPECT_EQ(0.0f, (point->m_normal - before).Length3());
        }
        // A is the car, by the order given to SetObjects. A factor of 0 stops this contact from
        // turning it, while the edge keeps its 1.
        EXPECT_EQ(c.m_noSpin ? 0.0f : 1.0f, point->m_reaction.m_angularA);
        EXPECT_EQ(1.0f, point->m_reaction.m_angularB);
    }
    // The size was copied before the loop, so a box left taller by any of the cases shows up here.
    EXPECT_EQ(half.y, carBox->GetHalfExtents().y) << "the car's box is put back";
    // Taken out of the world before it is deleted, or the world would be left holding a freed
    // body.
    m_scene.GetWorld().RemoveBody(edge);
    KeCoreAllocator::Delete(edge);
}

TEST(VehicleCrashRunTest, FenceAtEightyMphBreaksTheFront)
{
    const VehicleDatabase::Car record = VehicleTest::MakeCar();
    VehicleCrashRun::Result result;
    ASSERT_EQ(1u, VehicleCrashRun::Run(record, 80.0f, 20.0f, result, nullptr));
    // From 70 mph the impact ratio is full, so the exact 1 expected next depends on the car still
    // being this fast at the fence.
    EXPECT_GE(result.m_fImpactSpeedMph, 70.0f);
    EXPECT_EQ(1.0f, result.m_fCollisionRatio);
    EXPECT_EQ(VehicleCrashRun::k_FENCE_SURFACE_ID, result.m_uMaterialType);
    EXPECT_EQ(1.0f, result.m_fDamage[ServiceDamage::TYPE_BODY_FRONT]);
    EXPECT_EQ(0.0f, result.m_fDamage[ServiceDamage::TYPE_BODY_REAR]);
    EXPECT_FLOAT_EQ(0.25f * result.m_fFrontDownforce, result.m_fDamagedFrontDownforce);
    EXPECT_EQ(1u, result.m_bSlowUsDownInImpactFrame);
}
