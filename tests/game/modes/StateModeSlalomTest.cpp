#include "game/modes/StateModeSlalom.h"

#include "engine/ai/KeAITrackSplineTracker.h"
#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionResultInfo.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleTestStage.h"
#include "tests/game/modes/ChallengeTestStage.h"
#include "tests/game/vehicle/VehicleTestCar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace
{
class SlalomFixture : public ::testing::Test
{
protected:
    void Place(ChallengeTest::Stage& stage, unsigned int seed = 12345)
    {
        m_mode.SetPoleDefinition(stage.Resources().AddEntity("pole", KeVector4(-0.06f, 0.0f, -0.06f, 0.0f),
                                                             KeVector4(0.06f, 1.8f, 0.06f, 0.0f)));
        KeCoreRandom random;
        random.init_genrand(seed);
        m_mode.PlacePoles(stage.Get(), random);
    }
    void MakeCar()
    {
        ASSERT_EQ(1u, m_carStage.Create(VehicleTestStage::FixedStage(3, 500.0f, 60.0f)));
        ASSERT_EQ(1u, m_car.Create(m_record, m_carStage.GetWorld(), m_carStage.GetTransformAtDistance(100.0f, 1.0f, 0.0f)));
    }
    // The car exactly at across metres along pole's +X from it, as far along
    // the stage as the pole.
    void PutCar(const StateModeSlalom::SlalomPoleInstance& pole, float across)
    {
        KeMatrix4 at = pole.m_placed;
        at.r[3] = pole.m_placed.r[3] + pole.m_placed.r[0].Xyz0() * across;
        at.r[3].y = 1.0f;
        m_car.ResetAtTransform(at, 0.0f, 0.0f, 0);
        m_car.GetStats().m_fDistanceAlongTrack = pole.m_fDistance;
    }
    void TouchNext()
    {
        KeCollisionObject body;
        body.m_userWord32 = ChallengeObjects::USER_CAR_BODY;
        body.m_userWord64 = reinterpret_cast<uintptr_t>(&m_car);
        KeCollisionObject pole;
        pole.m_userWord32 = ChallengeObjects::USER_SLALOM_POLE;
        pole.m_userWord64 = m_mode.GetNextPole();
        KeCollisionResultInfo info;
        info.m_pObjectA = &pole;
        info.m_pObjectB = &body;
        m_mode.OnAddResult(info);
    }

    StateModeSlalom m_mode;
    VehicleTestStage m_carStage;
    VehicleDatabase::Car m_record = VehicleTest::MakeCar();
    Vehicle m_car;
};

// Poles stand 40 to 45 m apart, within 0.3 of the half width either side, up
// to the finish; types alternate with the attempts, so a pole skipped over a
// hole in the ground keeps the alternation of those after it.
TEST_F(SlalomFixture, PolesAlternateWithTheAttemptsWithinTheirGaps)
{
    ChallengeTest::Stage stage;
    Place(stage);
    const auto& poles = m_mode.GetPoles();
    ASSERT_GT(poles.GetCount(), 30u);
    for (unsigned int i = 0; i < poles.GetCount(); ++i)
    {
        SCOPED_TRACE(i);
        const float gap = poles[i].m_fDistance - (i ? poles[i - 1].m_fDistance : 0.0f);
        EXPECT_GE(gap, 40.0f - 1e-3f);
        EXPECT_LE(gap, 45.0f + 1e-3f);
        EXPECT_LE(std::fabs(poles[i].m_placed.r[3].x), 0.3f * 4.0f + 1e-4f);
        EXPECT_NEAR(poles[i].m_fDistance, poles[i].m_placed.r[3].z, 1e-2f);
        EXPECT_EQ(i & 1u, poles[i].m_pDescription->m_uPoleType);
        EXPECT_NEAR(1.0f, poles[i].m_placed.r[1].y, 1e-5f);  // standing on flat ground
    }

    ChallengeTest::Stage holed(2000.0f, 0, 8.0f, 200.0f, 240.0f);
    StateModeSlalom other;
    other.SetPoleDefinition(holed.Resources().AddEntity("pole", KeVector4(), KeVector4(0.1f, 1.8f, 0.1f, 0)));
    KeCoreRandom random;
    random.init_genrand(12345);
    other.PlacePoles(holed.Get(), random);
    ASSERT_LT(other.GetPoles().GetCount(), poles.GetCount());
    // Every pole that stands keeps the type of its attempt on the whole stage.
    unsigned int matched = 0;
    for (unsigned int i = 0; i < other.GetPoles().GetCount(); ++i)
        for (unsigned int j = 0; j < poles.GetCount(); ++j)
            if (poles[j].m_fDistance == other.GetPoles()[i].m_fDistance)
            {
                EXPECT_EQ(poles[j].m_pDescription->m_uPoleType, other.GetPoles()[i].m_pDescription->m_uPoleType);
                ++matched;
            }
    EXPECT_EQ(other.GetPoles().GetCount(), matched);

    ChallengeTest::Stage closed(2000.0f, 1);
    Place(closed);
    EXPECT_EQ(0u, m_mode.GetPoles().GetCount());
}

// The frames' +X is the driver's left (the tracker's ratio across the road
// towards 0): the +X side of a pole passes type 1, the other side type 0, its
// line fails both, and touching the pole fails it whatever the side. Nothing
// is judged before the car reaches the pole.
TEST_F(SlalomFixture, SideAndTouchDecideThePass)
{
    MakeCar();
    ChallengeTest::Stage stage;
    Place(stage);
    const auto& poles = m_mode.GetPoles();
    ASSERT_GT(poles.GetCount(), 2u);
    KeAITrackSplineTracker tracker;
    tracker.SetResource(stage.Get().m_pSpline);
    tracker.SetPosition(poles[0].m_placed.r[3] + poles[0].m_placed.r[0].Xyz0() * 1.5f);
    EXPECT_LT(tracker.m_fRatioAcrossTrack, 0.5f);

    struct Case
    {
        unsigned int pole;  // 0 is type 0, 1 is type 1
        float across;       // metres along +X from the pole
        unsigned int touch;
        unsigned int pass;
    };
    const Case cases[] = {
        {1, 1.5f, 0, 1}, {1, -1.5f, 0, 0}, {0, -1.5f, 0, 1}, {0, 1.5f, 0, 0},
        {0, 0.0f, 0, 0}, {1, 0.0f, 0, 0},  {1, 1.5f, 1, 0},  {0, -1.5f, 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pole * 1000 + unsigned(c.across * 10.0f + 100.0f) + c.touch * 10000);
        m_mode.ResetJudging();
        if (c.pole == 1)
        {
            PutCar(poles[0], -1.5f);
            m_mode.JudgeNextPole(&m_car);
            ASSERT_EQ(1u, m_mode.GetNextPole());
        }
        const unsigned int passes = m_mode.GetPassCount();
        KeMatrix4 before = poles[c.pole].m_placed;
        PutCar(poles[c.pole], c.across);
        m_car.GetStats().m_fDistanceAlongTrack = poles[c.pole].m_fDistance - 0.5f;
        if (c.touch)
            TouchNext();
        m_mode.JudgeNextPole(&m_car);
        EXPECT_EQ(c.pole, m_mode.GetNextPole());  // not there yet
        m_car.GetStats().m_fDistanceAlongTrack = poles[c.pole].m_fDistance;
        m_mode.JudgeNextPole(&m_car);
        EXPECT_EQ(c.pole + 1, m_mode.GetNextPole());
        EXPECT_EQ(passes + c.pass, m_mode.GetPassCount());
        EXPECT_EQ(0u, m_mode.GetTouched());
        EXPECT_EQ(before.r[3].x, poles[c.pole].m_placed.r[3].x);
    }
    // A touch of any pole but the next one changes nothing.
    m_mode.ResetJudging();
    KeCollisionObject body;
    body.m_userWord32 = ChallengeObjects::USER_CAR_BODY;
    body.m_userWord64 = reinterpret_cast<uintptr_t>(&m_car);
    KeCollisionObject pole;
    pole.m_userWord32 = ChallengeObjects::USER_SLALOM_POLE;
    pole.m_userWord64 = 2;
    KeCollisionResultInfo info;
    info.m_pObjectA = &body;
    info.m_pObjectB = &pole;
    m_mode.OnAddResult(info);
    EXPECT_EQ(0u, m_mode.GetTouched());
}

// A pole follows the ground's normal and keeps its heading.
TEST(StateModeSlalomTest, OrientateToSurfaceKeepsTheHeading)
{
    StateModeSlalom mode;
    KeMatrix4 m = KeMatrix4::RotationY(0.7f);
    m.r[3] = KeVector4(1.0f, 2.0f, 3.0f, 1.0f);
    const KeVector4 heading = m.r[2];
    const KeVector4 normal = KeVector4(0.2f, 1.0f, -0.1f, 0.0f).Normalised3();
    mode.OrientateToSurface(normal, m);
    EXPECT_NEAR(1.0f, m.r[1].Dot3(normal), 1e-5f);
    EXPECT_NEAR(0.0f, m.r[0].Dot3(m.r[1]), 1e-5f);
    EXPECT_NEAR(0.0f, m.r[0].Dot3(heading), 1e-5f);  // X stays across the old heading
    EXPECT_GT(m.r[2].Dot3(heading), 0.9f);
    EXPECT_EQ(KeVector4(1.0f, 2.0f, 3.0f, 1.0f), m.r[3]);
}
}  // namespace
