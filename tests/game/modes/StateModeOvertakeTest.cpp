#include "game/modes/StateModeOvertake.h"

#include "engine/resource/KeResourceManager.h"
#include "game/track/Track.h"

#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleControllerTypeAI.h"
#include "game/vehicle/VehicleTestStage.h"
#include "tests/game/vehicle/VehicleAudioTestPack.h"
#include "tests/game/vehicle/VehicleTestCar.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Spacing tunables changed for one test and put back after it.
class SpacingScope
{
public:
    SpacingScope()
        : m_min(StateModeOvertake::GetTuning().m_minSpacing.m_value),
          m_max(StateModeOvertake::GetTuning().m_maxSpacing.m_value)
    {
    }
    ~SpacingScope()
    {
        StateModeOvertake::GetTuning().m_minSpacing.m_value = m_min;
        StateModeOvertake::GetTuning().m_maxSpacing.m_value = m_max;
    }

private:
    float m_min;
    float m_max;
};

// The slots of a stage from start to finish with the default tuning: the
// first lies beyond start + 50 m by one step of 50 to 300 m, the steps add up
// to the free length (the stage less 200 m before the finish and 50 m after
// the start) or just beyond it, and the counter's total is the slot count.
TEST(StateModeOvertakeTest, SlotsFillTheFreeLengthInRandomSteps)
{
    struct Case
    {
        float start;
        float finish;
        float spacingMin;
        float spacingMax;
        unsigned int expectSlots;  // 0xFFFFFFFF: several
    } const cases[] = {
        {0.0f, 2000.0f, 50.0f, 300.0f, 0xFFFFFFFFu},
        {150.0f, 2150.0f, 50.0f, 300.0f, 0xFFFFFFFFu},
        {0.0f, 250.0f, 50.0f, 300.0f, 0u},   // no free length
        {0.0f, 2000.0f, 0.0f, 0.0f, 1u},     // a walk that does not advance stops
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.finish - c.start);
        SCOPED_TRACE(c.spacingMax);
        SpacingScope scope;
        StateModeOvertake::GetTuning().m_minSpacing.m_value = c.spacingMin;
        StateModeOvertake::GetTuning().m_maxSpacing.m_value = c.spacingMax;
        StateModeOvertake mode;
        mode.GetStageRandom(0).init_genrand(12345);
        mode.SetInitialOvertakeVehiclePositions(c.start, c.finish);
        const auto& slots = mode.GetSlots();
        EXPECT_EQ(slots.GetCount(), mode.GetPlacesToOvertake());
        if (c.expectSlots != 0xFFFFFFFFu)
        {
            EXPECT_EQ(c.expectSlots, slots.GetCount());
            continue;
        }
        ASSERT_GT(slots.GetCount(), 4u);
        EXPECT_GE(slots[0].m_fDistance, c.start + 100.0f);
        EXPECT_LE(slots[0].m_fDistance, c.start + 350.0f);
        EXPECT_NEAR(c.start + 50.0f + 50.0f + 250.0f * 0.92961609f, slots[0].m_fDistance, 1e-3f);
        for (unsigned int i = 1; i < slots.GetCount(); ++i)
        {
            const float step = slots[i].m_fDistance - slots[i - 1].m_fDistance;
            EXPECT_GE(step, 50.0f - 1e-3f);
            EXPECT_LE(step, 300.0f + 1e-3f);
        }
        const float walked = slots[slots.GetCount() - 1].m_fDistance - (c.start + 50.0f);
        const float lastButOne = slots[slots.GetCount() - 2].m_fDistance - (c.start + 50.0f);
        EXPECT_GE(walked, 1750.0f);
        EXPECT_LT(lastButOne, 1750.0f);
    }
}

// Per car the draws are the choice (modulo the choices) then the colour
// (r & 3); with no choice there is no car and no draw.
TEST(StateModeOvertakeTest, EachCarDrawsItsChoiceThenItsColour)
{
    const VehicleDatabase::Car cars[3];
    KeCoreArray<const VehicleDatabase::Car*> choices;
    for (const VehicleDatabase::Car& car : cars)
        choices.Add(&car);
    StateModeOvertake mode;
    mode.GetStageRandom(0).init_genrand(12345);
    mode.SetCarChoices(choices);
    EXPECT_EQ(&cars[3992670690u % 3], mode.DrawCarChoice());
    EXPECT_EQ(StateModeOvertake::k_COLS[3823185381u & 3], mode.GetRandomColour());
    EXPECT_EQ(0xFF8F5D00u, StateModeOvertake::k_COLS[3823185381u & 3]);

    StateModeOvertake lone;
    lone.GetStageRandom(0).init_genrand(12345);
    EXPECT_EQ(nullptr, lone.DrawCarChoice());
    EXPECT_EQ(3992670690u, lone.GetStageRandom(0).genrand_u32());
}

class OvertakeFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(1u, m_stage.Create(VehicleTestStage::FixedStage(3, 1500.0f, 60.0f)));
        for (unsigned int i = 0; i < 3; ++i)
        {
            m_cars[i] = std::make_unique<Vehicle>();
            ASSERT_EQ(1u, m_cars[i]->Create(m_record, m_stage.GetWorld(),
                                            m_stage.GetTransformAtDistance(70.0f + 10.0f * float(i), 1.0f, 0.0f)));
            m_cars[i]->SetTrack(&m_stage.GetSpline());
            if (i > 0)
            {
                m_cars[i]->GetController().SetType(VehicleController::TYPE_AI);
                m_mode.AddAiCar(m_cars[i].get());
            }
        }
        m_mode.SetSpline(&m_stage.GetSpline());
        m_mode.GetStageRandom(0).init_genrand(12345);
        m_mode.SetInitialOvertakeVehiclePositions(60.0f, 1560.0f);
        m_mode.ResetAiCars();
    }
    Vehicle& Player() { return *m_cars[0]; }
    Vehicle& Ai(unsigned int i) { return *m_cars[1 + i]; }
    // The player's distance along the stage set to d, then one frame's rules.
    void Frame(float d)
    {
        Player().GetStats().m_fDistanceAlongTrack = d;
        m_mode.UpdateCars(Player());
    }

    VehicleTestStage m_stage;
    VehicleDatabase::Car m_record = VehicleTest::MakeCar();
    std::unique_ptr<Vehicle> m_cars[3];
    StateModeOvertake m_mode;
};

// The first frame puts the waiting cars down at the first free slots beyond
// the player + 50 m, standing there; a car within 200 m drives with the factor
// gap / 200, one further ahead gets none.
TEST_F(OvertakeFixture, CarsArePutDownAheadAndDriveOnlyWithinTheThrottleGap)
{
    const auto& slots = m_mode.GetSlots();
    ASSERT_GE(slots.GetCount(), 3u);
    Frame(60.0f);
    ASSERT_EQ(2u, m_mode.GetCarsAhead().GetCount());
    EXPECT_EQ(0u, m_mode.GetWaitingCars().GetCount());
    for (unsigned int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(1u, slots[i].m_bUsed);
        EXPECT_NEAR(slots[i].m_fDistance, Ai(i).GetStats().m_fDistanceAlongTrack, 0.5f);
        EXPECT_NEAR(0.0f, Ai(i).GetSpeedMPH(), 1e-3f);
    }
    const float ahead = Ai(0).GetStats().m_fDistanceAlongTrack;
    struct Case
    {
        float gap;
        float factor;
    } const cases[] = {{250.0f, 0.0f}, {200.0f, 0.0f}, {199.0f, 0.995f}, {100.0f, 0.5f}, {20.0f, 0.1f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.gap);
        Frame(ahead - c.gap);
        EXPECT_NEAR(c.factor, Ai(0).GetController().GetAI().m_fPaceMul, 1e-4f);
    }
    EXPECT_EQ(0u, m_mode.GetOvertakenCount());
}

// Getting ahead of a car overtakes it: two in one frame count twice; a car
// that passes the player back is not counted again; once more than 50 m
// behind, it moves to the next free slot beyond 50 m ahead, and a slot the
// player passed while free stays free. A restart puts every car back to
// waiting with every slot free and the count at 0.
TEST_F(OvertakeFixture, OvertakesCountOnceAndCarsFallingBehindMoveAhead)
{
    const auto& slots = m_mode.GetSlots();
    ASSERT_GE(slots.GetCount(), 4u);
    Frame(60.0f);
    Ai(0).GetStats().m_fDistanceAlongTrack = 500.0f;
    Ai(1).GetStats().m_fDistanceAlongTrack = 501.0f;
    Frame(502.0f);
    EXPECT_EQ(2u, m_mode.GetOvertakenCount());
    EXPECT_EQ(2u, m_mode.GetOvertakenCars().GetCount());
    EXPECT_EQ(0u, m_mode.GetCarsAhead().GetCount());

    Ai(0).GetStats().m_fDistanceAlongTrack = 510.0f;  // passes back
    Frame(505.0f);
    Frame(512.0f);
    EXPECT_EQ(2u, m_mode.GetOvertakenCount());

    // At 50 m behind a car stays; beyond, it goes to the first free slot
    // beyond the player + 50 m, the next car to the next free one.
    const auto firstFreeBeyond = [&](float d) {
        unsigned int k = 0;
        while (k < slots.GetCount() && (slots[k].m_bUsed || !(slots[k].m_fDistance > d)))
            ++k;
        return k;
    };
    const unsigned int first = firstFreeBeyond(560.0f + 50.0f);
    ASSERT_LT(first + 1, slots.GetCount());
    Frame(560.0f);  // car 1 is 59 m behind, car 0 50 m
    ASSERT_EQ(1u, m_mode.GetCarsAhead().GetCount());
    EXPECT_EQ(&Ai(1), m_mode.GetCarsAhead()[0]);
    EXPECT_EQ(1u, m_mode.GetOvertakenCars().GetCount());
    EXPECT_NEAR(slots[first].m_fDistance, Ai(1).GetStats().m_fDistanceAlongTrack, 0.5f);
    const unsigned int second = firstFreeBeyond(561.0f + 50.0f);
    Frame(561.0f);
    ASSERT_EQ(2u, m_mode.GetCarsAhead().GetCount());
    EXPECT_GT(second, first);
    EXPECT_NEAR(slots[second].m_fDistance, Ai(0).GetStats().m_fDistanceAlongTrack, 0.5f);
    for (unsigned int i = 2; i < first; ++i)
        EXPECT_EQ(0u, slots[i].m_bUsed) << "slot " << i << " was passed while free";
    EXPECT_EQ(2u, m_mode.GetOvertakenCount());

    m_mode.ResetAiCars();
    EXPECT_EQ(0u, m_mode.GetOvertakenCount());
    EXPECT_EQ(2u, m_mode.GetWaitingCars().GetCount());
    for (unsigned int i = 0; i < slots.GetCount(); ++i)
        EXPECT_EQ(0u, slots[i].m_bUsed);
}
}  // namespace

// The mode throttles its cars by their gaps to the player itself: once its
// sounds are set up on the load thread, the race's AI pacing is off.
TEST(StateModeOvertakeTest, WithItsSoundsTheModeTurnsThePacingOff)
{
    KeResourceManager::Open(KeResourceManagerParams());
    {
        AudioPack pack;
        pack.AddWav(StateModeOvertake::k_PASS_SOUND);
        pack.AddWav(StateModeOvertake::k_FAIL_SOUND);
        ASSERT_TRUE(pack.Register());
        Track track;
        StateModeOvertake overtake;
        ASSERT_EQ(1u, overtake.GetRaceManager().m_uEnabled);
        overtake.OnCreateThread(track.m_gen, track, track.m_collision);
        EXPECT_EQ(2u, overtake.GetSounds().GetCount());
        EXPECT_EQ(0u, overtake.GetRaceManager().m_uEnabled);
    }
    KeResourceManager::Close();
}
