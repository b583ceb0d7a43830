/*
 * Checks where turbo bottles are laid on a stage, how they are turned and leaned, and who gets the
 * charge when one is touched. Place runs the mode's placement on a test stage, and Touch then
 * hands the mode a hand-made collision result, so no physics step is needed. Cars live on a
 * separate stage from the bottles, because collecting is decided by the words on the two collision
 * objects and not by positions. The tuning values are static and shared by all tests, so the
 * fixture saves them and puts them back.
 */
#include "game/modes/StateModeTurbo.h"

#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionResultInfo.h"
#include "engine/core/KeQuaternion.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleComponentPack.h"
#include "game/vehicle/VehicleTestStage.h"
#include "tests/game/modes/ChallengeTestStage.h"
#include "tests/game/vehicle/VehicleTestCar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace
{
class TurboFixture : public ::testing::Test
{
protected:
    // Saved before the test body can change them. The destructor also runs after a failed ASSERT,
    // so a test that stops halfway doesn't leave its gaps or speed to the next one.
    TurboFixture()
        : m_saved{StateModeTurbo::ms_tuning.m_minTurboDist.m_value, StateModeTurbo::ms_tuning.m_maxTurboDist.m_value,
                  StateModeTurbo::ms_tuning.m_turboSpeed.m_value}
    {
    }
    ~TurboFixture() override
    {
        StateModeTurbo::ms_tuning.m_minTurboDist.m_value = m_saved[0];
        StateModeTurbo::ms_tuning.m_maxTurboDist.m_value = m_saved[1];
        StateModeTurbo::ms_tuning.m_turboSpeed.m_value = m_saved[2];
    }
    void Place(ChallengeTest::Stage& stage)
    {
        StateModeTurbo::Assets assets;
        assets.m_pBottle = stage.Resources().AddEntity("bottle", KeVector4(-0.2f, -0.4f, -0.2f, 0.0f),
                                                       KeVector4(0.2f, 0.4f, 0.2f, 0.0f));
        m_mode.PlaceBottles(stage.Get(), assets);
    }
    // A failed ASSERT in here only leaves this helper; the calling test carries on with a car that
    // was not created.
    void MakeCar(Vehicle& car)
    {
        // The first car creates the stage and later cars share it. They all start at the same
        // spot, which does no harm as these tests never step the world.
        if (m_carStage.GetSpline().m_uNumEntries == 0)
        {
            ASSERT_EQ(1u, m_carStage.Create(VehicleTestStage::FixedStage(3, 500.0f, 60.0f)));
        }
        ASSERT_EQ(1u, car.Create(m_record, m_carStage.GetWorld(), m_carStage.GetTransformAtDistance(100.0f, 1.0f, 0.0f)));
        // The tests count the charges a car holds, so automatic triggering is switched off.
        car.GetComponents()->m_turbo.m_setup.m_bAutoTrigger = 0;
    }
    // The car travels as a pointer in its object's 64-bit word, the bottle as its index.
    // bottleFirst swaps the pair, since the mode must accept either order.
    void Touch(Vehicle& car, unsigned int bottle, unsigned int bottleFirst = 0)
    {
        KeCollisionObject carObject;
        carObject.m_userWord32 = ChallengeObjects::USER_CAR_BOX;
        carObject.m_userWord64 = reinterpret_cast<uintptr_t>(&car);
        KeCollisionObject object;
        object.m_userWord32 = ChallengeObjects::USER_TURBO;
        object.m_userWord64 = bottle;
        KeCollisionResultInfo info;
        info.m_pObjectA = bottleFirst ? &object : &carObject;
        info.m_pObjectB = bottleFirst ? &carObject : &object;
        m_mode.OnAddResult(info);
    }

    // Min distance, max distance, speed: the constructor and destructor both rely on this order.
    float m_saved[3];
    StateModeTurbo m_mode;
    VehicleTestStage m_carStage;
    VehicleDatabase::Car m_record = VehicleTest::MakeCar();
};

// The mode's own generator (12345, whatever the stage) puts the first bottle
// 285.92 m in, at the start of that segment's racing line, turned 5.593 rad,
// and the next step 449.20 m in.
TEST_F(TurboFixture, PlacementFollowsItsOwnGenerator)
{
    KeCoreRandom draws;
    draws.init_genrand(StateModeTurbo::k_SEED);
    // The order of draws matters: gap, turn, next gap. With gaps of 100 to 300 m, 100 + 200 x
    // 0.92962 = 285.92; 0.89015 x 2 pi = 5.593 rad; 285.92 + 100 + 200 x 0.31638 = 449.20.
    const float r[3] = {ChallengeObjects::Draw(draws), ChallengeObjects::Draw(draws), ChallengeObjects::Draw(draws)};
    EXPECT_NEAR(0.9296161f, r[0], 1e-6f);
    EXPECT_NEAR(0.8901547f, r[1], 1e-6f);
    EXPECT_NEAR(0.3163756f, r[2], 1e-6f);

    ChallengeTest::Stage stage;
    Place(stage);
    ASSERT_GE(m_mode.GetBottles().GetCount(), 2u);
    const KeAITrackSplineResource& spline = *stage.Get().m_pSpline;
    const unsigned int first = spline.GetSegmentAtDistance(285.92f);
    EXPECT_NEAR(spline.m_pEntries[first].m_mRacingLine.r[3].z, m_mode.GetBottles()[0].m_placed.r[3].z, 1e-3f);
    EXPECT_NEAR(285.0f, m_mode.GetBottles()[0].m_placed.r[3].z, 1e-3f);  // the 5 m segment from 285
    // The placed frame is already turned and leaned, so this matches only if Orientate ignores the
    // rotation it is given and keeps just the position. The tolerance covers the rounded angle.
    const KeMatrix4 expected = StateModeTurbo::Orientate(m_mode.GetBottles()[0].m_placed, 5.593f);
    for (unsigned int row = 0; row < 3; ++row)
        for (unsigned int c = 0; c < 3; ++c)
            EXPECT_NEAR((&expected.r[row].x)[c], (&m_mode.GetBottles()[0].m_placed.r[row].x)[c], 2e-3f);
    const unsigned int second = spline.GetSegmentAtDistance(449.20f);
    EXPECT_NEAR(spline.m_pEntries[second].m_mRacingLine.r[3].z, m_mode.GetBottles()[1].m_placed.r[3].z, 1e-3f);
    // Every bottle keeps Min Turbo Dist free before the finish.
    for (unsigned int i = 0; i < m_mode.GetBottles().GetCount(); ++i)
        EXPECT_LT(m_mode.GetBottles()[i].m_placed.r[3].z, 1900.0f);
    // Another mode object lays the same bottles: the layout is the generator's.
    StateModeTurbo other;
    StateModeTurbo::Assets assets;
    // A different box on purpose: the bottle's size must not move the layout.
    assets.m_pBottle = stage.Resources().AddEntity("bottle", KeVector4(), KeVector4(1, 1, 1, 0));
    ChallengeTest::Stage again;
    other.PlaceBottles(again.Get(), assets);
    ASSERT_EQ(m_mode.GetBottles().GetCount(), other.GetBottles().GetCount());
    for (unsigned int i = 0; i < other.GetBottles().GetCount(); ++i)
        EXPECT_EQ(m_mode.GetBottles()[i].m_placed.r[3].z, other.GetBottles()[i].m_placed.r[3].z);
}

// The lean is applied after the yaw: whatever the turn, every bottle's up axis
// leans the same way about world X by 31.5 degrees.
TEST(StateModeTurboTest, TiltAppliesAfterTheYaw)
{
    const KeMatrix4 frame = KeMatrix4::Translation(KeVector4(3.0f, 1.0f, 7.0f, 1.0f));
    const KeMatrix4 first = StateModeTurbo::Orientate(frame, 0.0f);
    for (float angle : {0.0f, 1.0f, 2.5f, 5.593f})
    {
        SCOPED_TRACE(angle);
        const KeMatrix4 m = StateModeTurbo::Orientate(frame, angle);
        // cos 31.5 degrees is about 0.8526. If the yaw came last, it would swing the lean round
        // and x would not stay 0.
        EXPECT_NEAR(std::cos(31.5f * 3.14159265f / 180.0f), m.r[1].y, 1e-5f);
        EXPECT_NEAR(first.r[1].z, m.r[1].z, 1e-5f);
        EXPECT_NEAR(0.0f, m.r[1].x, 1e-5f);
        EXPECT_EQ(frame.r[3].x, m.r[3].x);
        EXPECT_EQ(frame.r[3].z, m.r[3].z);
    }
}

// Two steps in one segment stand at one spot, and gaps at the bottom of their
// ranges stop the walk instead of standing bottles there for ever.
TEST_F(TurboFixture, StepsInOneSegmentShareASpotAndAWalkThatDoesNotAdvanceStops)
{
    // Gaps of at most 1 m are far shorter than a 5 m segment, so neighbouring steps must land in
    // the same one.
    StateModeTurbo::ms_tuning.m_minTurboDist.m_value = 0.5f;
    StateModeTurbo::ms_tuning.m_maxTurboDist.m_value = 1.0f;
    {
        ChallengeTest::Stage stage(60.0f);
        Place(stage);
        ASSERT_GE(m_mode.GetBottles().GetCount(), 2u);
        unsigned int shared = 0;
        // Exact equality is meant: both bottles take their position from the same segment entry.
        for (unsigned int i = 1; i < m_mode.GetBottles().GetCount(); ++i)
            shared += m_mode.GetBottles()[i].m_placed.r[3].z == m_mode.GetBottles()[i - 1].m_placed.r[3].z;
        EXPECT_GT(shared, 0u);
    }
    // With both gaps 0 a step adds nothing to the distance, so the walk would never reach the
    // finish by itself.
    StateModeTurbo::ms_tuning.m_minTurboDist.m_value = 0.0f;
    StateModeTurbo::ms_tuning.m_maxTurboDist.m_value = 0.0f;
    ChallengeTest::Stage stage(400.0f);
    Place(stage);
    EXPECT_LE(m_mode.GetBottles().GetCount(), 1u);
    ChallengeTest::Stage closed(400.0f, 1);
    // Usable gaps again, so that the count of 0 below comes from the closed stage and not from a
    // walk that cannot advance.
    StateModeTurbo::ms_tuning.m_minTurboDist.m_value = 100.0f;
    StateModeTurbo::ms_tuning.m_maxTurboDist.m_value = 300.0f;
    Place(closed);
    EXPECT_EQ(0u, m_mode.GetBottles().GetCount());
}

// Any car collects, the charge goes to that car, a second touch does
// nothing, and a restart brings every bottle back and gives the player the
// override only when one is set (the registered -1 overrides nothing).
TEST_F(TurboFixture, AnyCarCollectsOnceAndRestartPutsBottlesBack)
{
    Vehicle player;
    Vehicle other;
    MakeCar(player);
    MakeCar(other);
    ChallengeTest::Stage stage;
    Place(stage);
    ASSERT_GE(m_mode.GetBottles().GetCount(), 2u);
    m_mode.RestartBottles(&player);
    const unsigned int before = other.GetTurboNumAvailable();
    // Bottle 1 goes to the other car; the next two touches find it already taken, whichever car
    // makes them. The last index is past the end of the list and must be ignored.
    Touch(other, 1, 1);
    Touch(other, 1);
    Touch(player, 1);
    Touch(player, 0xFFFFFFFFu);
    EXPECT_EQ(before + 1, other.GetTurboNumAvailable());
    EXPECT_EQ(0u, player.GetTurboNumAvailable());
    EXPECT_EQ(1u, m_mode.GetCollectedCount());
    Touch(player, 0);
    EXPECT_EQ(1u, player.GetTurboNumAvailable());
    EXPECT_EQ(2u, m_mode.GetCollectedCount());

    struct Case
    {
        float speed;
        unsigned int overridden;
    };
    const Case cases[] = {{-1.0f, 0}, {140.0f, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.speed);
        // A new car for each case, so an override from one cannot carry into the next. Its top
        // speed is read before the restart, which may change it.
        Vehicle fresh;
        MakeCar(fresh);
        const float top = fresh.GetTopSpeedMPH();
        StateModeTurbo::ms_tuning.m_turboSpeed.m_value = c.speed;
        m_mode.RestartBottles(&fresh);
        EXPECT_EQ(0u, m_mode.GetCollectedCount());
        for (unsigned int i = 0; i < m_mode.GetBottles().GetCount(); ++i)
            EXPECT_EQ(0.0f, m_mode.GetBottles()[i].m_fState);
        if (c.overridden)
            EXPECT_NEAR(140.0f, fresh.GetTopSpeedMPH(), 1.0f);
        else
            EXPECT_EQ(top, fresh.GetTopSpeedMPH());
    }
}
}  // namespace
