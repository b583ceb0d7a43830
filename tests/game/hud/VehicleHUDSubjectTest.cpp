/*
 * Puts a HUD subject on the first of three cars on a test stage and checks what it shows of that
 * car, its rivals, the ghost and the save data. Most tests change a source, call Update, then read
 * the subject's public fields, since the fields follow their sources at an update. The split,
 * countdown and damage hooks are called directly and need no Update. The zero time steps show that
 * these values come from current state and not from elapsed time. The save data is a global,
 * opened by the tests that need it and closed after each test.
 */
#include "game/hud/VehicleHUDSubject.h"

#include "engine/vehicle/KeCar.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataChunkReader.h"
#include "game/savedata/GameSaveDataGhost.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/vehicle/ServiceCoDriver.h"
#include "game/vehicle/ServiceDamage.h"
#include "game/vehicle/ServiceRecordGhost.h"
#include "game/vehicle/VehicleGhost.h"
#include "game/vehicle/VehicleServiceSet.h"
#include "tests/game/vehicle/VehicleOnStage.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The subject, the ghost and the race order are tied together by raw pointers, so their lifetimes
// matter. The cars belong to the base fixture and outlive the members declared here.
class VehicleHUDSubjectTest : public VehicleOnStage<3>
{
protected:
    void SetUp() override
    {
        VehicleOnStage<3>::SetUp();
        // A fatal failure here makes gtest skip the test body, so no test goes on to dereference
        // services that were not created.
        ASSERT_EQ(1u, m_cars[0].CreateServices(1));
        // The starting order is 0, 1, 2, which puts the player first and makes cars 1 and 2 the
        // other-car slots 0 and 1.
        for (Vehicle& car : m_cars)
            m_order.Add(&car);
        for (Vehicle& car : m_cars)
            car.SetRaceOrder(&m_order);
        m_subject.m_pVehicle = &m_cars[0];
    }
    void TearDown() override
    {
        // m_order is destroyed before the base's cars, so each car must drop its pointer to it
        // first.
        for (Vehicle& car : m_cars)
            car.SetRaceOrder(nullptr);
        GameSaveDataManager::Close();
    }
    ServiceCoDriver& CoDriver() { return *m_cars[0].GetServices()->GetCoDriver(); }
    // The returned reference points into the current save tree. Once that tree is reset or
    // reloaded, the progress must be fetched again.
    static GameSaveDataProgress& OpenSave(unsigned int playMode)
    {
        GameSaveDataManager::Open();
        g_pGameSaveDataManager->ResetSaveData();
        GameSaveDataProgress& progress = *g_pGameSaveDataManager->GetSaveData()->GetProgress();
        progress.m_uLastGameType = playMode;
        return progress;
    }
    // A ghost of a few frames along the stage with a total and three splits.
    void PlayGhost(float total)
    {
        std::vector<GhostFrame> frames;
        // All five frames share this transform. Between them the first argument runs from 0 to 2.0
        // in steps of 0.5, and the last is 1 for frame 0 alone.
        const KeMatrix4 start = m_stage.GetTransformAtDistance(100.0f, 0.5f, 0.0f);
        for (unsigned int i = 0; i < 5; ++i)
            frames.push_back(ServiceRecordGhost::EncodeFrame(0.5f * float(i), start, uint16_t(i == 0)));
        // The total comes first, then the splits, so times[2], 22.0, is what the subject shows as
        // target split 1.
        const float times[4] = {total, 11.0f, 22.0f, 33.0f};
        GameSaveDataGhost data;
        data.StoreData(frames, 0, times, VehicleSetup());
        // A failed ASSERT leaves this helper but not the calling test, which would then run on
        // without a ghost attached.
        ASSERT_EQ(1u, m_ghost.OnRestart(&data));
        m_ghost.m_bPlaying = 1;
        m_subject.m_pGhost = &m_ghost;
    }

    KeCoreArray<Vehicle*> m_order;
    VehicleGhost m_ghost;
    // Declared after m_ghost, and so destroyed before the ghost it points to.
    VehicleHUDSubject m_subject;
};
}  // namespace

TEST_F(VehicleHUDSubjectTest, ShowsTheResetValuesUntilItsFirstUpdate)
{
    VehicleHUDSubject subject;
    EXPECT_EQ(67.0f, subject.m_fSpeedMPH);
    EXPECT_EQ(0, subject.m_iGear);
    EXPECT_EQ(60.0f, subject.m_fTargetTime);
    EXPECT_EQ(HUDSubject::ICON_TARGET, subject.m_uTargetIcon);
    EXPECT_EQ(HUDSubject::k_NO_LAP, subject.m_fBestLapTime);
    // 3 differs from the initial 67, so the last check catches both an Update that writes the
    // speed without a car and a Reset that puts the initial value back.
    subject.m_fSpeedMPH = 3.0f;
    subject.Update(0.1f);
    subject.Reset();
    EXPECT_EQ(3.0f, subject.m_fSpeedMPH) << "no car: nothing changes, and a reset keeps the record";
}

TEST_F(VehicleHUDSubjectTest, ReadsTheCarsGearLapsAndOtherCars)
{
    KeCarGearbox& gearbox = m_cars[0].GetCar()->m_driveline.m_gearbox;
    // The two lowest values swap: gearbox 0 shows as -1 and gearbox -1 as 0. Forward gears show
    // unchanged.
    const struct
    {
        int m_iGearbox;
        int m_iShown;
    } k_GEARS[] = {{0, -1}, {-1, 0}, {1, 1}, {3, 3}};
    for (const auto& g : k_GEARS)
    {
        gearbox.SetGear(g.m_iGearbox);
        m_subject.Update(0.0f);
        EXPECT_EQ(g.m_iShown, m_subject.m_iGear) << "gearbox " << g.m_iGearbox;
    }

    ServiceStats& stats = m_cars[0].GetStats();
    stats.m_uNumLaps = 3;
    // With three laps the shown lap is the stats lap held within 1 to 3: 0 shows as 1, 2 stays 2,
    // and 4 shows as 3.
    const unsigned int k_LAPS[][2] = {{0, 1}, {2, 2}, {4, 3}};
    for (const auto& lap : k_LAPS)
    {
        stats.m_uLap = lap[0];
        m_subject.Update(0.0f);
        EXPECT_EQ(lap[1], m_subject.m_uLap) << "stats lap " << lap[0];
    }

    EXPECT_EQ(3u, m_subject.m_uNumCars);
    // Fatal because the next check indexes slot 0.
    ASSERT_EQ(2u, m_subject.m_otherCarTransforms.GetCount()) << "the player is left out";
    EXPECT_EQ(m_cars[1].GetWorldTransform().r[3].z, m_subject.m_otherCarTransforms[0].r[3].z);
    EXPECT_EQ(2u, m_subject.m_otherCarColours.GetCount());
    EXPECT_EQ(&m_cars[0].GetTracker(), m_subject.m_pSplineTracker);

    // Frame by frame the lists follow the race order: the player and the
    // others changing places, and a car leaving the order, leave no slot
    // stale or missing.
    const std::vector<std::vector<unsigned int>> orders = {{1, 2, 0}, {2, 0, 1}, {0, 2}, {2, 1, 0}};
    for (const std::vector<unsigned int>& order : orders)
    {
        // Refills the array the cars already point to, so SetRaceOrder need not be called again.
        // For the order 2, 0, 1 the expected slots are car 2, then car 1; the order 0, 2 shrinks
        // the lists to one entry before the last order grows them back to two.
        m_order.SetCount(0);
        for (unsigned int car : order)
            m_order.Add(&m_cars[car]);
        m_subject.Update(0.0f);
        std::vector<unsigned int> others;
        for (unsigned int car : order)
            if (car != 0)
                others.push_back(car);
        ASSERT_EQ(others.size(), m_subject.m_otherCarTransforms.GetCount());
        ASSERT_EQ(others.size(), m_subject.m_otherCarColours.GetCount());
        for (unsigned int slot = 0; slot < others.size(); ++slot)
        {
            const Vehicle& car = m_cars[others[slot]];
            EXPECT_EQ(car.GetWorldTransform().r[3].z, m_subject.m_otherCarTransforms[slot].r[3].z) << slot;
            EXPECT_EQ(car.GetWorldTransform().r[3].x, m_subject.m_otherCarTransforms[slot].r[3].x) << slot;
            EXPECT_EQ(car.GetSetup().m_uColour, m_subject.m_otherCarColours[slot]) << slot;
        }
    }
}

TEST_F(VehicleHUDSubjectTest, ACoDriverCallIsSeenByExactlyOneUpdate)
{
    // Written straight to the last-call field, past the queue. Nothing but the two updates runs
    // afterwards, so the first one must consume the call for the second to see NONE.
    CoDriver().m_eLastCornerCall = ServiceCoDriver::HARD_LEFT_3;
    m_subject.Update(0.0f);
    EXPECT_EQ(3u, m_subject.m_uCoDriverCall);
    m_subject.Update(0.0f);
    EXPECT_EQ(unsigned(ServiceCoDriver::NONE), m_subject.m_uCoDriverCall);
}

TEST_F(VehicleHUDSubjectTest, SplitPraiseAndCountdownBecomeCoDriverCalls)
{
    // Only a negative difference, a split beaten, earns a call. A tie at 0.0 pushes nothing, nor
    // does index 3, which lies past the three splits, even at -0.5.
    const struct
    {
        float m_fDifference;
        unsigned int m_uSplit;
        int m_iPushed;   // -1 none
    } k_SPLITS[] = {{-0.5f, 0, ServiceCoDriver::SPLIT1}, {-0.5f, 2, ServiceCoDriver::SPLIT3},
                    {0.5f, 0, -1},  {0.0f, 1, -1}, {-0.5f, 3, -1}};
    for (const auto& s : k_SPLITS)
    {
        SCOPED_TRACE(s.m_uSplit);
        // The queue is not emptied between cases, so the count is compared with its value just
        // before. A new call is expected at the front, ahead of those already waiting.
        const unsigned int before = CoDriver().GetQueueCount();
        m_subject.OnSplitTimeShown(s.m_fDifference, s.m_uSplit);
        if (s.m_iPushed < 0)
            EXPECT_EQ(before, CoDriver().GetQueueCount());
        else
        {
            ASSERT_EQ(before + 1, CoDriver().GetQueueCount());
            EXPECT_EQ(s.m_iPushed, int(CoDriver().GetQueue().front()));
        }
    }
    // Indexed by the countdown value: 3 gives 11 and 0 gives 14, that is 14 minus the value, and 4
    // gives no call.
    const int k_COUNTDOWN[] = {14, 13, 12, 11, -1};
    for (unsigned int value = 0; value < 5; ++value)
    {
        const unsigned int before = CoDriver().GetQueueCount();
        m_subject.OnCountdownTime(value);
        if (k_COUNTDOWN[value] < 0)
            EXPECT_EQ(before, CoDriver().GetQueueCount()) << "nothing above 3";
        else
            EXPECT_EQ(k_COUNTDOWN[value], int(CoDriver().GetQueue().front())) << value;
    }
}

TEST_F(VehicleHUDSubjectTest, WheelDamageTurnsTheOutlineByTheNegatedToe)
{
    ServiceDamage& damage = *m_cars[0].GetServices()->GetDamage();
    // With every type at full damage, the 0 expected for index 15 cannot come from an undamaged
    // part.
    for (unsigned int type = 0; type < ServiceDamage::k_TYPE_COUNT; ++type)
        damage.m_Damage[type].fDamage = 1.0f;
    EXPECT_EQ(1.0f, m_subject.OnGetDamage(4));
    EXPECT_EQ(0.0f, m_subject.OnGetDamage(15));
    // Types 10 to 13 are wheels 0 to 3. Types 9 and 14 sit just outside, where toe stays 0 and no
    // rotation is expected.
    for (unsigned int type = 9; type <= 14; ++type)
    {
        SCOPED_TRACE(type);
        float camber = 0.0f, toe = 0.0f;
        if (type >= 10 && type <= 13)
            damage.AdjustVisualWheelAngles(camber, toe, type - 10);
        // The factor is -180 / pi, from radians to degrees with the sign turned: a toe of 0.1
        // gives about -5.73.
        EXPECT_FLOAT_EQ(toe * -57.29578f, m_subject.OnGetDamageRotationDegs(type));
        if (type >= 10 && type <= 13)
        {
            // Without this check the comparison above would also pass if toe and rotation were
            // both 0.
            EXPECT_NE(0.0f, m_subject.OnGetDamageRotationDegs(type)) << "a broken wheel turns";
        }
    }
    VehicleHUDSubject carless;
    EXPECT_EQ(0.0f, carless.OnGetDamage(0));
}

TEST_F(VehicleHUDSubjectTest, WithoutGoalOrGhostTheStageModeHasNoTargetAndTheGhostGivesOne)
{
    OpenSave(0);
    // A goal is set on purpose: in stage mode the subject must ignore it and show a target of 0.
    m_cars[0].GetStats().m_fGoalTime = 90.0f;
    m_subject.Update(0.0f);
    EXPECT_EQ(0.0f, m_subject.m_fTargetTime);
    EXPECT_EQ(HUDSubject::ICON_NO_TARGET, m_subject.m_uTargetIcon);
    EXPECT_EQ(0u, m_subject.m_bTargetFromGhost);

    PlayGhost(47.5f);
    m_subject.Update(0.0f);
    EXPECT_EQ(47.5f, m_subject.m_fTargetTime);
    EXPECT_EQ(1u, m_subject.m_bTargetFromGhost);
    EXPECT_EQ(HUDSubject::ICON_NO_TARGET, m_subject.m_uTargetIcon) << "the ghost's owner has no picture";
    EXPECT_EQ(1u, m_subject.m_bGhostVisible);
    EXPECT_EQ(22.0f, m_subject.m_fTargetSplitTimes[1]);

    // The ghost stays attached and only its playing flag drops, so the target must fall back to 0
    // and not keep 47.5.
    m_ghost.m_bPlaying = 0;
    m_subject.Update(0.0f);
    EXPECT_EQ(0u, m_subject.m_bGhostVisible);
    EXPECT_EQ(0.0f, m_subject.m_fTargetTime);
}

TEST_F(VehicleHUDSubjectTest, TheChampionshipComparesNoSplitsAndTheStatsGoalStandsOutsideStageMode)
{
    OpenSave(3);
    PlayGhost(47.5f);
    m_cars[0].GetStats().m_fGoalTime = 90.0f;
    m_subject.Update(0.0f);
    // -1 marks a split with nothing to compare against, though the playing ghost carries three
    // split times.
    for (float split : m_subject.m_fTargetSplitTimes)
        EXPECT_EQ(-1.0f, split);
    EXPECT_EQ(HUDSubject::ICON_DEFAULT_PICTURE, m_subject.m_uGhostOwnerIcon);
    // The ghost's 47.5 must not displace the goal here.
    EXPECT_EQ(90.0f, m_subject.m_fTargetTime);
    EXPECT_EQ(HUDSubject::ICON_TARGET, m_subject.m_uTargetIcon);
}

// The subject reads the coins of the stage record the progress names, every
// update: the same record as its coins change, another one when the progress
// names another stage, and the new tree's when the save data is reloaded or
// reset under the race.
TEST_F(VehicleHUDSubjectTest, TheStageCoinsFollowTheRecordTheSaveDataNames)
{
    GameSaveDataProgress* progress = &OpenSave(0);
    // Looks the record up afresh on each call, so it follows both the named stage and a replaced
    // save tree.
    auto record = [] { return g_pGameSaveDataManager->GetSaveData()->GetCurrentStageData(); };
    progress->m_uLastRally = 1;
    progress->m_uLastStage = 0;
    ASSERT_NE(nullptr, record());
    record()->m_uCoins = 2;
    m_subject.Restart();
    EXPECT_EQ(2u, m_subject.m_uStageCoinsAtStart);
    m_subject.Update(0.0f);
    EXPECT_EQ(2u, m_subject.m_uStageCoins);

    record()->m_uCoins = 3;
    m_subject.Update(0.0f);
    EXPECT_EQ(3u, m_subject.m_uStageCoins) << "the record's coins as they change";

    progress->m_uLastStage = 1;
    ASSERT_NE(nullptr, record());
    record()->m_uCoins = 1;
    m_subject.Update(0.0f);
    EXPECT_EQ(1u, m_subject.m_uStageCoins) << "another stage's record";

    struct Replacement
    {
        const char* m_name;
        void (*m_replace)();
        unsigned int m_uCoins;
    };
    // The coin counts 4 and 5 differ from each other and from the 1 set before, so a value left
    // over from the old tree fails the check.
    const Replacement k_replacements[] = {
        {"reset", [] { g_pGameSaveDataManager->ResetSaveData(); }, 4},
        {"reloaded",
         [] {
             std::vector<uint8_t> bytes;
             g_pGameSaveDataManager->BuildLocalBytes(bytes);
             GameSaveDataLoadReport report;
             EXPECT_EQ(uint32_t(GameSaveDataManager::READ_FULL), g_pGameSaveDataManager->RestoreFromBytes(bytes, report));
         },
         5},
    };
    for (const Replacement& r : k_replacements)
    {
        SCOPED_TRACE(r.m_name);
        r.m_replace();
        ASSERT_NE(nullptr, g_pGameSaveDataManager->GetSaveData());
        // The old pointer belonged to the replaced tree. The stage is then named again, so the
        // lookup does not depend on what the new tree holds.
        progress = g_pGameSaveDataManager->GetSaveData()->GetProgress();
        progress->m_uLastRally = 1;
        progress->m_uLastStage = 1;
        ASSERT_NE(nullptr, record());
        record()->m_uCoins = r.m_uCoins;
        m_subject.Update(0.0f);
        EXPECT_EQ(r.m_uCoins, m_subject.m_uStageCoins) << "the new tree's record";
    }

    // The 5 expected below is the count from the last replacement, kept because there is no record
    // left to read.
    GameSaveDataManager::Close();
    m_subject.Update(0.0f);
    EXPECT_EQ(5u, m_subject.m_uStageCoins) << "without save data the coins stand";
}
