#include "game/vehicle/VehicleControllerTypeAI.h"

#include "engine/core/KeCoreArray.h"
#include "engine/vehicle/KeCar.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleTestStage.h"
#include "VehicleTestCar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
const float k_DEG = 0.017453292f;
const float k_MPH = 0.44707575f;
}  // namespace

TEST(VehicleControllerTypeAITest, CornerSpeedCurveByAngleAndHill)
{
    // mph of the "Corner Speeds Vs Angle" curve: no limit up to 15 degrees,
    // 45 at 70, and between the two samples the Catmull-Rom curve, not their
    // straight line (112.73 at 28.75 degrees where the line gives 108.75).
    const struct
    {
        float degrees, hillDegrees, mph;
    } k_CASES[] = {
        {15.0f, 0.0f, -1.0f}, {-10.0f, 0.0f, -1.0f}, {70.0f, 0.0f, 45.0f},    {-70.0f, 0.0f, 45.0f},
        {28.75f, 0.0f, 112.734375f}, {42.5f, 0.0f, 87.5f}, {90.0f, 0.0f, 45.0f},
        // A crest counts fully above 20 degrees of corner: 40 + 4 x 1.75 = 47.
        // t = (47 - 15) / 55 along the curve.
        {40.0f, 4.0f, 130.0f - 85.0f * (0.5f * (32.0f / 55.0f) + 1.5f * (32.0f / 55.0f) * (32.0f / 55.0f) -
                                        (32.0f / 55.0f) * (32.0f / 55.0f) * (32.0f / 55.0f))},
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(testing::Message() << c.degrees << " degrees, hill " << c.hillDegrees);
        const float speed = VehicleControllerTypeAI::GetCornerSpeedFromCurve(c.degrees * k_DEG, c.hillDegrees * k_DEG);
        if (c.mph < 0.0f)
            EXPECT_EQ(3.4028235e37f, speed);
        else
            EXPECT_NEAR(c.mph, speed / k_MPH, 0.01f);
    }
}

TEST(VehicleControllerTypeAITest, CarsAlongsideShareTheRoadInBands)
{
    // Two cars of half width 1 m side by side at 4 m and 6 m on a 10 m road:
    // intervals 2..6 and 6..10, the second pushed back to 5..9 and the first
    // with it to 1..5, each narrowed by the 1 m side distance.
    const float across[2] = {4.0f, 6.0f};
    const float half[2] = {1.0f, 1.0f};
    float low[2], high[2];
    VehicleControllerTypeAI::SpreadCarsAlongside(across, half, 2, 10.0f, low, high);
    EXPECT_FLOAT_EQ(2.0f, low[0]);
    EXPECT_FLOAT_EQ(4.0f, high[0]);
    EXPECT_FLOAT_EQ(6.0f, low[1]);
    EXPECT_FLOAT_EQ(8.0f, high[1]);
    // Three cars bunched on the left of a 12 m road get a third each.
    const float bunched[3] = {1.0f, 1.5f, 2.0f};
    const float halves[3] = {1.0f, 1.0f, 1.0f};
    float l3[3], h3[3];
    VehicleControllerTypeAI::SpreadCarsAlongside(bunched, halves, 3, 12.0f, l3, h3);
    for (unsigned int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_LE(1.0f, l3[i]);
        EXPECT_GE(11.0f, h3[i]);
        EXPECT_LE(l3[i], h3[i]);
        if (i > 0)
        {
            EXPECT_LE(h3[i - 1], l3[i]);
        }
    }
}

// Cars on the fixed test stage under the AI, in one race order.
class VehicleAIEyesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(1u, m_stage.Create(VehicleTestStage::FixedStage(1, 900.0f, 60.0f)));
    }
    Vehicle& AddCar(float distance, float across)
    {
        Vehicle* v = new Vehicle();
        m_cars.push_back(std::unique_ptr<Vehicle>(v));
        EXPECT_EQ(1u, v->Create(m_record, m_stage.GetWorld(), m_stage.GetTransformAtDistance(distance, 1.0f, across),
                                unsigned(m_cars.size() - 1)));
        v->SetTrack(&m_stage.GetSpline());
        v->SetRaceOrder(&m_order);
        v->GetController().SetType(VehicleController::TYPE_AI);
        v->GetController().Reset();
        m_order.Add(v);
        return *v;
    }
    // Keeps the race order by distance, leader first, as the world does.
    void Step()
    {
        for (unsigned int i = 0; i + 1 < m_order.GetCount(); ++i)
        {
            for (unsigned int j = 0; j + 1 < m_order.GetCount() - i; ++j)
            {
                if (m_order[j]->GetTracker().m_fDistanceAlong < m_order[j + 1]->GetTracker().m_fDistanceAlong)
                    std::swap(m_order[j], m_order[j + 1]);
            }
        }
        std::vector<Vehicle*> cars;
        for (auto& c : m_cars)
            cars.push_back(c.get());
        m_stage.Step(cars.data(), unsigned(cars.size()));
    }
    VehicleTestStage m_stage;
    VehicleDatabase::Car m_record = VehicleTest::MakeCar();
    std::vector<std::unique_ptr<Vehicle>> m_cars;
    KeCoreArray<Vehicle*> m_order;
};

TEST_F(VehicleAIEyesTest, AFasterCarOvertakesASlowerOneWithoutContact)
{
    Vehicle& slow = AddCar(95.0f, 0.0f);
    Vehicle& fast = AddCar(80.0f, 0.0f);
    slow.GetController().GetAI().m_fPaceMul = 0.35f;
    unsigned int contact = 0;
    unsigned int chose = 0;
    float minGap = 1e9f;
    for (unsigned int i = 0; i < 60 * 40; ++i)
    {
        Step();
        chose |= fast.GetController().GetAI().GetOvertakeTarget() == &slow ? 1u : 0u;
        const KeVector4 d = fast.GetCar()->GetWorldTransform().r[3] - slow.GetCar()->GetWorldTransform().r[3];
        const float gap = std::sqrt(d.x * d.x + d.z * d.z);
        minGap = std::min(minGap, gap);
        contact |= gap < 1.6f ? 1u : 0u;
        if (fast.GetTracker().m_fDistanceAlong > slow.GetTracker().m_fDistanceAlong + 30.0f)
            break;
    }
    EXPECT_EQ(1u, chose) << "the faster car picked the slower one to pass";
    EXPECT_GT(fast.GetTracker().m_fDistanceAlong, slow.GetTracker().m_fDistanceAlong + 30.0f);
    EXPECT_EQ(0u, contact) << "closest " << minGap << " m";
}

TEST_F(VehicleAIEyesTest, ACarAlongsideMovesTheLineAndACarAloneKeepsIt)
{
    Vehicle& alone = AddCar(80.0f, 0.0f);
    VehicleControllerTypeAI& ai = alone.GetController().GetAI();
    const float offset = ai.m_fCurrentOffset;
    Step();
    EXPECT_EQ(offset, ai.m_fCurrentOffset) << "no other car: the offset stands";
    // Another car level with it, on the same line: the two are spread apart.
    Vehicle& beside = AddCar(80.0f, 0.5f);
    (void)beside;
    Step();
    EXPECT_NE(offset, ai.m_fCurrentOffset);
    EXPECT_EQ(1.0f, ai.m_fHoldTimer);
    // Closing on a car straight ahead: off the throttle, then on the brake.
    Vehicle& ahead = AddCar(86.0f, 0.0f);
    ahead.GetController().GetAI().m_fPaceMul = 0.0f;
    alone.GetCar()->SetSpeedMph(30.0f);
    Step();
    EXPECT_TRUE(ai.m_fThrottleMulForCarAhead == 0.0f || ai.m_fBrakeForCarAhead == 1.0f);
}

namespace
{
struct GripDrive
{
    float m_fWorstPastEdge = 0.0f;  // m
    float m_fTopSpeed = 0.0f;       // m/s
    float m_fDistance = 0.0f;       // m covered
};

// One AI car alone on the fixed stage for seconds, planning with road
// friction everywhere (none: no table, the wheels' grip stands for it).
GripDrive DriveWithRoadFriction(float friction, float seconds)
{
    GripDrive out;
    VehicleTestStage stage;
    EXPECT_EQ(1u, stage.Create(VehicleTestStage::FixedStage(1, 900.0f, 60.0f)));
    const VehicleDatabase::Car record = VehicleTest::MakeCar();
    Vehicle car;
    EXPECT_EQ(1u, car.Create(record, stage.GetWorld(), stage.GetTransformAtDistance(80.0f, 1.0f, 0.0f), 0));
    car.SetTrack(&stage.GetSpline());
    car.GetController().SetType(VehicleController::TYPE_AI);
    car.GetController().Reset();
    if (friction > 0.0f)
    {
        std::vector<float> table(stage.GetSpline().m_uNumEntries, friction);
        car.GetController().GetAI().SetRoadFriction(table.data(), unsigned(table.size()));
    }
    const float start = car.GetTracker().m_fDistanceAlong;
    Vehicle* cars[1] = {&car};
    for (unsigned int i = 0; i < unsigned(seconds * 60.0f); ++i)
    {
        stage.Step(cars, 1);
        out.m_fWorstPastEdge = std::max(out.m_fWorstPastEdge, car.GetTracker().m_fOutsideDistance);
        out.m_fTopSpeed = std::max(out.m_fTopSpeed, car.GetSpeed());
    }
    out.m_fDistance = car.GetTracker().m_fDistanceAlong - start;
    return out;
}
}  // namespace

// The AI plans its speed on the road's grip ahead: told the whole road is as
// slippery as snow it drives the same bends slower, and on either road its
// centre stays on it.
TEST(VehicleControllerTypeAITest, TheAIDrivesForTheRoadsGripAheadAndStaysOnTheRoad)
{
    const GripDrive wheels = DriveWithRoadFriction(0.0f, 25.0f);
    const GripDrive grippy = DriveWithRoadFriction(1.0f, 25.0f);
    const GripDrive snow = DriveWithRoadFriction(0.4f, 25.0f);
    for (const GripDrive* drive : {&wheels, &grippy, &snow})
    {
        EXPECT_GT(1.0f, drive->m_fWorstPastEdge);
        EXPECT_LT(100.0f, drive->m_fDistance);
    }
    EXPECT_GT(grippy.m_fDistance, snow.m_fDistance + 20.0f);
    EXPECT_GT(grippy.m_fTopSpeed, snow.m_fTopSpeed);
}
