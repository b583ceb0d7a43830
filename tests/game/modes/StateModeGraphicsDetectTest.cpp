#include "game/modes/StateModeGraphicsDetect.h"

#include "game/savedata/GameGlobalData.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataStats.h"

#include "tests/engine/ui/KeUITestSupport.h"

#include "engine/ui/KeUIManager.h"

#include <gtest/gtest.h>

#include <bit>

#include <cmath>
#include <string>
#include <vector>

namespace
{
GameGlobalDataGFX Scrambled()
{
    GameGlobalDataGFX gfx;
    gfx.m_fResolutionScale = 0.123f;
    for (unsigned int i = 0; i < GameGlobalDataGFX::k_LEVEL_COUNT; ++i)
        gfx.m_uLevels[i] = 7;
    return gfx;
}

// The save data manager open on a new tree for one test.
struct NewSaveData
{
    NewSaveData()
    {
        GameSaveDataManager::Open();
        g_pGameSaveDataManager->ResetSaveData();
    }
    ~NewSaveData() { GameSaveDataManager::Close(); }
};

GameGlobalDataGFX& Device()
{
    return g_pGameSaveDataManager->GetGlobalData().m_gfx;
}

const float k_FAST = 1.0f / 60.0f;  // s per frame: 60 frames a second
const float k_SLOW = 1.0f / 30.0f;

// Frames of dt until the run's next window has been judged (its samples
// emptied) or the run has finished; the frames fed.
unsigned int RunWindow(StateModeGraphicsDetect& run, float dt)
{
    unsigned int frames = 0;
    unsigned int sampled = 0;
    while (frames < 100000 && run.GetRunState() != StateModeGraphicsDetect::RUN_FINISHED)
    {
        run.UpdateMeasuring(dt);
        ++frames;
        if (run.GetSamples().GetCount() > 0)
            sampled = 1;
        else if (sampled)
            break;
    }
    return frames;
}

std::vector<unsigned int> Levels()
{
    return std::vector<unsigned int>(Device().m_uLevels, Device().m_uLevels + GameGlobalDataGFX::k_LEVEL_COUNT);
}
}  // namespace

TEST(StateModeGraphicsDetectTest, KnownDevicesGetTheirTierAndOthersTheStart)
{
    const struct
    {
        const char* model;
        unsigned int newestOnly;
        unsigned int found;
        unsigned int levels[6];
    } cases[] = {
        {"iPhone8,2", 1, 1, {3, 3, 3, 3, 1, 2}},   // tier 1: shadows and reflections stay at the start
        {"iphone8,2", 1, 1, {3, 3, 3, 3, 1, 2}},   // ASCII case does not matter
        {"iPhone8,2 ", 1, 0, {3, 3, 0, 0, 1, 2}},  // a trailing blank does
        {"iPad4,4", 1, 0, {3, 3, 0, 0, 1, 2}},     // tier 4: only among every tier
        {"iPad4,4", 0, 1, {3, 3, 0, 0, 1, 2}},
        {"iPhone5,2", 0, 1, {3, 0, 0, 0, 1, 2}},   // tier 5
        {"AppleTV3,1", 0, 1, {1, 0, 0, 0, 1, 2}},  // tier 6, entered twice
        {"iPad3,3", 1, 0, {3, 3, 0, 0, 1, 2}},
        {"x86_64", 0, 0, {3, 3, 0, 0, 1, 2}},      // a desktop's machine name
        {"", 0, 0, {3, 3, 0, 0, 1, 2}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << '"' << c.model << "\" newest only " << c.newestOnly);
        GameGlobalDataGFX gfx = Scrambled();
        EXPECT_EQ(c.found, StateModeGraphicsDetect::SetDefaultGraphics(gfx, c.model, 2048, c.newestOnly));
        for (unsigned int i = 0; i < GameGlobalDataGFX::k_LEVEL_COUNT; ++i)
            EXPECT_EQ(c.levels[i], gfx.m_uLevels[i]) << "level " << i;
        EXPECT_FLOAT_EQ(0.625f, gfx.m_fResolutionScale) << "no row replaces the computed scale";
    }
    EXPECT_EQ(44u, StateModeGraphicsDetect::GetKnownDeviceCount(0));
    EXPECT_EQ(12u, StateModeGraphicsDetect::GetKnownDeviceCount(1));
}

TEST(StateModeGraphicsDetectTest, StartScaleIsAHalfAtLeast)
{
    const struct
    {
        unsigned int width;
        float scale;
    } cases[] = {
        {2048, 0.625f}, {1136, 1280.0f / 1136.0f}, {2208, 1280.0f / 2208.0f}, {2732, 0.5f}, {3000, 0.5f}, {1280, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        EXPECT_FLOAT_EQ(c.scale, StateModeGraphicsDetect::GetStartResolutionScale(c.width));
    }
    EXPECT_NEAR(0.58f, StateModeGraphicsDetect::GetStartResolutionScale(2208), 0.005f);
    EXPECT_TRUE(std::isfinite(StateModeGraphicsDetect::GetStartResolutionScale(0)));
}

// The estimate leaves out the slowest fifth of a window's frames, truncated:
// 10 samples drop 2, 4 drop none; fewer than two give no estimate.
TEST(StateModeGraphicsDetectTest, TheEstimateLeavesOutTheSlowestFifth)
{
    const struct
    {
        std::vector<float> samples;
        float fps;
    } cases[] = {
        {{0.02f, 0.02f, 0.02f, 0.02f, 0.02f, 0.02f, 0.02f, 0.02f, 1.0f, 1.0f}, 50.5f},
        {{0.01f, 0.01f, 0.03f, 0.03f}, 50.5f},
        {{0.025f, 0.025f, 0.025f, 0.025f, 0.025f, 0.2f}, 40.5f},
        {{0.02f}, 0.0f},
        {{}, 0.0f},
        {{0.0f, 0.0f}, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.samples.size());
        KeCoreArray<float> sorted;
        for (float sample : c.samples)
            StateModeGraphicsDetect::InsertSorted(sorted, sample);
        EXPECT_NEAR(c.fps, StateModeGraphicsDetect::EstimateFrameRate(sorted), 0.01f);
    }
    // Inserted out of order, the list still runs from fastest to slowest.
    KeCoreArray<float> sorted;
    for (float sample : {0.5f, 0.1f, 0.3f, 0.1f, 0.9f, 0.0f})
        StateModeGraphicsDetect::InsertSorted(sorted, sample);
    for (unsigned int i = 1; i < sorted.GetCount(); ++i)
        EXPECT_LE(sorted[i - 1], sorted[i]);
}

// The judging edge: a window whose estimate is exactly 50.0 is fast enough
// (the run raises), one a float's step below it is not (the run lowers).
TEST(StateModeGraphicsDetectTest, AWindowAtExactlyFiftyIsFastEnough)
{
    const NewSaveData save;
    const struct
    {
        unsigned int frameBits;  // the sampled frames' time, as float bits
        float fps;
        unsigned int state;
        unsigned int bloom;
        unsigned int reflections;
    } cases[] = {
        {0x3CA57EB5u, 50.0f, StateModeGraphicsDetect::RUN_RAISING, 1, 2},
        {0x3CA57EB6u, 49.999996f, StateModeGraphicsDetect::RUN_LOWERING, 0, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fps);
        const float frame = std::bit_cast<float>(c.frameBits);
        // Four such frames and one slow one: the slow fifth is left out.
        KeCoreArray<float> window;
        for (float sample : {frame, frame, frame, frame, 1.45f})
            StateModeGraphicsDetect::InsertSorted(window, sample);
        ASSERT_EQ(c.fps, StateModeGraphicsDetect::EstimateFrameRate(window));

        StateModeGraphicsDetect run;
        StateModeGraphicsDetect::SetStartSettings(Device(), 1280);
        run.RestartMeasuring();
        // 6 s of warm-up and 1.5 s of settling in half seconds, then the window's frames.
        for (unsigned int i = 0; i < 14; ++i)
            run.UpdateMeasuring(0.5f);
        ASSERT_EQ(0u, run.GetSamples().GetCount());
        for (float dt : {frame, frame, frame, frame, 1.45f})
            run.UpdateMeasuring(dt);
        EXPECT_EQ(0u, run.GetSamples().GetCount()) << "judged";
        EXPECT_EQ(c.state, run.GetRunState());
        EXPECT_EQ(c.bloom, Device().m_uLevels[2]);
        EXPECT_EQ(c.reflections, Device().m_uLevels[5]);
    }
}

// The run's line on the HUD reads empty from the run's creation until the
// run is under way, and the id falls back to the string tables once the run
// is gone.
TEST(StateModeGraphicsDetectTest, TheStatusTextIsTheRunsOwnWhileItLives)
{
    const KeUITestManagers managers;
    const unsigned int before = g_pKeUIManager->GetDynamicStringCount();
    {
        StateModeGraphicsDetect run;
        EXPECT_EQ(before + 1, g_pKeUIManager->GetDynamicStringCount());
        EXPECT_TRUE(g_pKeUIManager->GetString(StateModeGraphicsDetect::k_STATUS_STRING).IsEmpty());
        g_pKeUIManager->SetDynamicString(StateModeGraphicsDetect::k_STATUS_STRING, "Testing 50 fps");
        EXPECT_FALSE(g_pKeUIManager->GetString(StateModeGraphicsDetect::k_STATUS_STRING).IsEmpty());
    }
    EXPECT_EQ(before, g_pKeUIManager->GetDynamicStringCount());
    EXPECT_TRUE(g_pKeUIManager->GetString(StateModeGraphicsDetect::k_STATUS_STRING).IsEmpty());
}

// Windows judged one after another from the starting point (detail 3, car
// detail 3, bloom 0, motion blur 0, shadows 1, reflections 2): a fast device
// raises one step a window until the list is used up, a slow one lowers until
// it is fast enough or the list is used up (half resolution last), and a
// raise that turns out too slow is taken back. The first window comes only
// after six seconds of race, and each takes three.
TEST(StateModeGraphicsDetectTest, WindowsStepTheSettingsAlongBothLists)
{
    const NewSaveData save;
    const struct
    {
        const char* what;
        std::string windows;  // f fast, s slow
        std::vector<unsigned int> levels;
        float scale;
        unsigned int finishedAfter;  // windows judged when the run ended
    } cases[] = {
        {"fast throughout", "ffffff", {3, 3, 1, 1, 3, 3}, 0.625f, 6},
        {"fast, then slow", "fs", {3, 3, 0, 0, 1, 2}, 0.625f, 2},
        {"fast three times, then slow", "fffs", {3, 3, 1, 1, 1, 2}, 0.625f, 4},
        {"slow throughout", "ssssssssss", {1, 0, 0, 0, 0, 0}, 0.5f, 10},
        {"slow twice, then fast", "ssf", {3, 3, 0, 0, 0, 1}, 0.625f, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        StateModeGraphicsDetect run;
        StateModeGraphicsDetect::SetStartSettings(Device(), 2048);
        run.RestartMeasuring();
        // Warm-up: six seconds without a sample.
        const float first = c.windows[0] == 'f' ? k_FAST : k_SLOW;
        unsigned int warm = 0;
        while (run.GetWarmUpTime() < StateModeGraphicsDetect::k_WARM_UP_SECONDS)
        {
            run.UpdateMeasuring(first);
            ++warm;
            ASSERT_EQ(0u, run.GetSamples().GetCount());
        }
        EXPECT_NEAR(6.0f / first, float(warm), 2.0f) << "summed frame times may land a frame late";
        unsigned int judged = 0;
        for (char window : c.windows)
        {
            const float dt = window == 'f' ? k_FAST : k_SLOW;
            const unsigned int frames = RunWindow(run, dt);
            ++judged;
            EXPECT_NEAR(3.0f / dt, float(frames), 2.0f) << "window " << judged;
            if (run.GetRunState() == StateModeGraphicsDetect::RUN_FINISHED)
                break;
        }
        EXPECT_EQ(StateModeGraphicsDetect::RUN_FINISHED, run.GetRunState());
        EXPECT_EQ(c.finishedAfter, judged);
        EXPECT_EQ(c.levels, Levels());
        EXPECT_FLOAT_EQ(c.scale, Device().m_fResolutionScale);
        EXPECT_EQ(StateModeBase::ACTION_QUIT_TO_MAIN_MENU, run.GetQueuedAction());
        // Finished, nothing moves any more.
        RunWindow(run, k_SLOW);
        EXPECT_EQ(c.levels, Levels());
    }
}

// The steps themselves: a level at the top still spends its raise, one at 0
// its lowering, and taking back with no step taken changes nothing.
TEST(StateModeGraphicsDetectTest, StepsAtTheEndsOfTheLevelsAreSpentForNothing)
{
    const NewSaveData save;
    StateModeGraphicsDetect run;
    StateModeGraphicsDetect::SetStartSettings(Device(), 1280);
    run.AdjustQualityDropLastIncrease();
    EXPECT_EQ((std::vector<unsigned int>{3, 3, 0, 0, 1, 2}), Levels());
    EXPECT_EQ(0u, run.AdjustQuality(0));
    EXPECT_EQ(0u, run.GetStepIndex());

    Device().m_uLevels[2] = 3;
    EXPECT_EQ(0u, run.AdjustQuality(1));
    EXPECT_EQ(1u, run.GetStepIndex());
    EXPECT_EQ(3u, Device().m_uLevels[2]) << "bloom stays at 3";
    run.AdjustQualityDropLastIncrease();
    EXPECT_EQ(0u, run.GetStepIndex());
    EXPECT_EQ(2u, Device().m_uLevels[2]) << "taking back lowers what the step would have raised";

    StateModeGraphicsDetect lowering;
    Device().m_uLevels[5] = 0;
    EXPECT_EQ(0u, lowering.AdjustQuality(-1));
    EXPECT_EQ(1u, lowering.GetStepIndex());
    EXPECT_EQ(0u, Device().m_uLevels[5]);
    for (unsigned int step = 1; step < 9; ++step)
        EXPECT_EQ(0u, lowering.AdjustQuality(-1));
    EXPECT_EQ(1u, lowering.AdjustQuality(-1)) << "the lower list holds nine steps";
    EXPECT_FLOAT_EQ(0.5f, Device().m_fResolutionScale);
}

// A restart (from the pause menu) takes the run back to its starting point:
// the starting settings, and a first window that decides the direction anew,
// so a run that was raising can lower after it.
TEST(StateModeGraphicsDetectTest, ARestartGoesBackToTheStartingPoint)
{
    const NewSaveData save;
    StateModeGraphicsDetect run;
    run.OnRestart();
    run.RestartMeasuring();
    const std::vector<unsigned int> start = {3, 3, 0, 0, 1, 2};
    ASSERT_EQ(start, Levels());
    while (run.GetWarmUpTime() < StateModeGraphicsDetect::k_WARM_UP_SECONDS)
        run.UpdateMeasuring(k_FAST);
    RunWindow(run, k_FAST);
    RunWindow(run, k_FAST);
    ASSERT_EQ(StateModeGraphicsDetect::RUN_RAISING, run.GetRunState());
    ASSERT_EQ((std::vector<unsigned int>{3, 3, 1, 1, 1, 2}), Levels());
    Device().m_fResolutionScale = 0.5f;

    run.OnRestart();
    EXPECT_EQ(start, Levels());
    EXPECT_FLOAT_EQ(1.0f, Device().m_fResolutionScale) << "without a back buffer, 1280 pixels' worth";
    // The first running frame after the restart starts the measuring over.
    run.RestartMeasuring();
    EXPECT_EQ(StateModeGraphicsDetect::RUN_FIRST_WINDOW, run.GetRunState());
    EXPECT_EQ(0u, run.GetStepIndex());
    EXPECT_EQ(0.0f, run.GetWarmUpTime());
    while (run.GetWarmUpTime() < StateModeGraphicsDetect::k_WARM_UP_SECONDS)
        run.UpdateMeasuring(k_SLOW);
    RunWindow(run, k_SLOW);
    EXPECT_EQ(StateModeGraphicsDetect::RUN_LOWERING, run.GetRunState());
    EXPECT_EQ((std::vector<unsigned int>{3, 3, 0, 0, 1, 1}), Levels()) << "the first lowering: reflections";
}

// Leaving the run, finished or not, keeps what it reached: the settings are
// confirmed and a save is asked for, and achievements and statistics count
// again.
TEST(StateModeGraphicsDetectTest, LeavingConfirmsAndSavesWhatWasReached)
{
    const NewSaveData save;
    GameSaveDataProgress* progress = g_pGameSaveDataManager->GetSaveData()->GetProgress();
    ASSERT_NE(nullptr, progress);
    StateModeGraphicsDetect run;
    // As the run's entry leaves them.
    progress->GetAchievements().m_uActive = 0;
    progress->GetStats().m_uCounting = 0;
    StateModeGraphicsDetect::SetStartSettings(Device(), 2048);
    run.RestartMeasuring();
    while (run.GetWarmUpTime() < StateModeGraphicsDetect::k_WARM_UP_SECONDS)
        run.UpdateMeasuring(k_FAST);
    RunWindow(run, k_FAST);
    ASSERT_EQ(StateModeGraphicsDetect::RUN_RAISING, run.GetRunState());
    Device().m_uConfirmed = 0;
    const unsigned int requestsBefore = g_pGameSaveDataManager->GetSaveRequested();
    run.OnExit();
    EXPECT_EQ(1u, Device().m_uConfirmed);
    EXPECT_EQ(1u, Device().m_uLevels[2]) << "the bloom step reached stays";
    EXPECT_NE(0u, g_pGameSaveDataManager->GetSaveRequested());
    EXPECT_EQ(0u, requestsBefore);
    EXPECT_EQ(1u, progress->GetAchievements().m_uActive);
    EXPECT_EQ(1u, progress->GetStats().m_uCounting);
}
