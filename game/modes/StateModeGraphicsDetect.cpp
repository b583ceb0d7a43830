/*
 * Finds graphics settings for a device in two ways: from a table of model names, or by measuring
 * the frame rate in a race that the AI drives. For a measured run, OnRestart loads fixed start
 * settings, the first running frame starts the race, and later frames go to UpdateMeasuring. Each
 * full window raises or lowers a setting or ends the run, which queues the way back to the main
 * menu. Settings change in place in the global save data, and OnExit confirms them and requests
 * the save. One step index serves both step lists, because a run never changes direction.
 */
#include "game/modes/StateModeGraphicsDetect.h"

#include "engine/app/KeApp.h"
#include "engine/app/KeExposedVarsBoolVariable.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/core/KeStringT.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/ui/KeUIManager.h"
#include "game/flow/RaceReport.h"
#include "game/flow/World.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUILoadingScreen.h"
#include "game/savedata/GameGlobalData.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataStats.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"

#include <cstring>

namespace
{
struct Preset
{
    float m_fResolutionScale;  // above 0 replaces the computed scale; no row does
    unsigned int m_uDetail;
    unsigned int m_uCarDetail;
    unsigned int m_uBloom;
    unsigned int m_uMotionBlur;
    // Each tier's shadows and reflections, kept with the row but not applied:
    // every device starts at shadows 1 and reflections 2.
    unsigned int m_uShadows;
    unsigned int m_uReflections;
};

// Indexed by tier minus 1, best tier first. Tier 4, for example, sets detail 3, car detail 3,
// bloom 0 and motion blur 0.
const Preset k_TIER[6] = {
    {-1.0f, 3, 3, 3, 3, 3, 3}, {-1.0f, 3, 3, 3, 3, 2, 3}, {-1.0f, 3, 3, 3, 3, 1, 1},
    {-1.0f, 3, 3, 0, 0, 0, 1}, {-1.0f, 3, 0, 0, 0, 0, 0}, {-1.0f, 1, 0, 0, 0, 0, 0},
};

struct Row
{
    const char* m_pModel;
    unsigned int m_uTier;  // 1 to 6
};

// In table order; the newest devices (tiers 1 to 3) come first. "AppleTV3,1"
// appears twice with the same preset.
const Row k_ROWS[] = {
    {"iPhone8,2", 1}, {"iPhone8,1", 1},
    {"iPad5,3", 2}, {"iPad5,4", 2}, {"iPad6,7", 2}, {"iPad6,8", 2},
    {"iPhone7,1", 3}, {"iPhone7,2", 3}, {"iPod7,1", 3}, {"iPad5,1", 3}, {"iPad5,2", 3}, {"AppleTV5,3", 3},
    {"iPad4,4", 4}, {"iPad4,5", 4}, {"iPad4,6", 4}, {"iPad4,7", 4}, {"iPad4,8", 4}, {"iPad4,9", 4},
    {"iPhone6,1", 4}, {"iPhone6,2", 4}, {"iPad4,1", 4}, {"iPad4,2", 4}, {"iPad4,3", 4},
    {"iPhone5,1", 5}, {"iPhone5,2", 5}, {"iPhone5,3", 5}, {"iPhone5,4", 5}, {"iPad3,4", 5}, {"iPad3,5", 5},
    {"iPad3,6", 5},
    {"iPad2,5", 6}, {"iPad2,6", 6}, {"iPad2,7", 6}, {"iPod5,1", 6}, {"iPhone4,1", 6}, {"AppleTV2,1", 6},
    {"AppleTV3,1", 6}, {"AppleTV3,1", 6}, {"iPad2,1", 6}, {"iPad2,2", 6}, {"iPad2,3", 6}, {"iPad2,4", 6},
    {"iPad3,1", 6}, {"iPad3,2", 6}, {"iPad3,3", 6},
};
const unsigned int k_NEWEST_TIER = 3;

// Level indices of the device settings, one step each, in the order they are tried.
const unsigned int k_RAISE_STEPS[] = {2, 3, 4, 5, 4};
// From the start levels the list takes reflections 2 to 1, shadows 1 to 0, car detail 3 to 0,
// detail 3 to 1 and reflections 1 to 0, one step per window; halving the resolution is the last
// resort.
const unsigned int k_LOWER_STEPS[] = {5, 4, 1, 1, 1, 0, 0, 5, StateModeGraphicsDetect::k_HALF_RESOLUTION_STEP};
const unsigned int k_MAX_LEVEL = 3;
const float k_HALF_RESOLUTION = 0.5f;

// Exposed for the developer's menus; the run draws nothing of its own.
KeExposedVarsBoolVariable k_DEBUG_RENDER("Game/Gamemode/GraphicsDetect/Debug Render", false);

const char* const k_STATE_NAMES[4] = {"first window", "lowering", "finished", "raising"};

unsigned int RowCount(unsigned int newestOnly)
{
    unsigned int count = 0;
    for (const Row& row : k_ROWS)
    {
        // Stops at the first older tier, which works only while the rows stay sorted by tier.
        // Newest only gives 12 of the 45 rows.
        if (newestOnly && row.m_uTier > k_NEWEST_TIER)
            break;
        ++count;
    }
    return count;
}
}  // namespace

// A width of 0 counts as 1280 and gives 1.0. A width of 2048 gives 0.625, anything from 2560 up
// gives 0.5, and 1024 gives 1.25, since there is no upper limit.
float StateModeGraphicsDetect::GetStartResolutionScale(unsigned int backBufferWidth)
{
    const float scale = 1280.0f / float(backBufferWidth ? backBufferWidth : 1280u);
    return scale > 0.5f ? scale : 0.5f;
}

void StateModeGraphicsDetect::SetStartSettings(GameGlobalDataGFX& ioGfx, unsigned int backBufferWidth)
{
    // In the order detail, car detail, bloom, motion blur, shadows, reflections; the step lists
    // use the same indices.
    static const unsigned int k_START_LEVELS[GameGlobalDataGFX::k_LEVEL_COUNT] = {3, 3, 0, 0, 1, 2};
    ioGfx.m_fResolutionScale = GetStartResolutionScale(backBufferWidth);
    for (unsigned int i = 0; i < GameGlobalDataGFX::k_LEVEL_COUNT; ++i)
        ioGfx.m_uLevels[i] = k_START_LEVELS[i];
}

unsigned int StateModeGraphicsDetect::SetDefaultGraphics(GameGlobalDataGFX& ioGfx, const char* model,
                                                         unsigned int backBufferWidth, unsigned int newestOnly)
{
    // Written first so that an unknown model, which returns 0, still ends with complete settings;
    // a match then replaces the first four levels.
    SetStartSettings(ioGfx, backBufferWidth);
    const KeStringT<char> device(model ? model : "");
    const unsigned int rows = RowCount(newestOnly);
    for (unsigned int i = 0; i < rows; ++i)
    {
        if (!device.CompareCaseInsensitive(k_ROWS[i].m_pModel))
            continue;
        const Preset& preset = k_TIER[k_ROWS[i].m_uTier - 1];
        ioGfx.m_uLevels[0] = preset.m_uDetail;
        ioGfx.m_uLevels[1] = preset.m_uCarDetail;
        ioGfx.m_uLevels[2] = preset.m_uBloom;
        ioGfx.m_uLevels[3] = preset.m_uMotionBlur;
        if (preset.m_fResolutionScale > 0.0f)
            ioGfx.m_fResolutionScale = preset.m_fResolutionScale;
        return 1;
    }
    return 0;
}

unsigned int StateModeGraphicsDetect::SetDefaultGraphicsForPlatform(unsigned int newestOnly)
{
    if (!g_pGameSaveDataManager)
        return 0;
    const KeRenderTexture* back =
        g_pRenderManager ? g_pRenderManager->GetTargetManager().GetDisplayColourTexture() : nullptr;
    return SetDefaultGraphics(g_pGameSaveDataManager->GetGlobalData().m_gfx,
                              g_pApp ? g_pApp->m_deviceModel.GetText() : "", back ? back->GetWidth() : 0u,
                              newestOnly);
}

unsigned int StateModeGraphicsDetect::GetKnownDeviceCount(unsigned int newestOnly)
{
    const unsigned int rows = RowCount(newestOnly);
    unsigned int distinct = 0;
    for (unsigned int i = 0; i < rows; ++i)
    {
        unsigned int seen = 0;
        // A row counts only if no earlier row has the same name, so the repeated model makes 44 of
        // all 45 rows.
        for (unsigned int j = 0; j < i && !seen; ++j)
            seen = std::strcmp(k_ROWS[i].m_pModel, k_ROWS[j].m_pModel) == 0 ? 1u : 0u;
        distinct += seen ? 0u : 1u;
    }
    return distinct;
}

// The restart flag starts set, so the first running frame starts the race even if OnRestart has
// not been called.
StateModeGraphicsDetect::StateModeGraphicsDetect()
    : m_fWindowTimer(0.0f), m_uRunState(RUN_FIRST_WINDOW), m_fWarmUpTime(0.0f), m_uStepIndex(0), m_uRestartPending(1)
{
    for (unsigned int step : k_RAISE_STEPS)
        m_raise.Add(step);
    for (unsigned int step : k_LOWER_STEPS)
        m_lower.Add(step);
    // Empty until the run is under way; the string tables' text shows then.
    if (g_pKeUIManager)
    {
        // The dynamic string is touched under the resource mutex here, in the destructor and in
        // OnUpdate; a new access needs the lock too.
        KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
        const unsigned short empty[1] = {0};
        g_pKeUIManager->AddDynamicString(k_STATUS_STRING, empty);
    }
}

StateModeGraphicsDetect::~StateModeGraphicsDetect()
{
    if (g_pKeUIManager)
    {
        KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
        g_pKeUIManager->RemoveDynamicString(k_STATUS_STRING);
    }
}

GameGlobalDataGFX* StateModeGraphicsDetect::Settings()
{
    return g_pGameSaveDataManager ? &g_pGameSaveDataManager->GetGlobalData().m_gfx : nullptr;
}

void StateModeGraphicsDetect::ApplySettings()
{
    if (g_pWorld)
        g_pWorld->UpdateSettings();
}

// Switches achievements and statistics together, off on entry and on again at exit, so that the
// AI's driving is not credited to the player's progress.
void StateModeGraphicsDetect::SetRecording(unsigned int on)
{
    GameSaveData* save = CurrentSaveData();
    GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr;
    if (!progress)
        return;
    progress->GetAchievements().m_uActive = on;
    progress->GetStats().m_uCounting = on;
}

void StateModeGraphicsDetect::OnEnter()
{
    StateModeTimeTrial::OnEnter();
    SetRecording(0);
}

void StateModeGraphicsDetect::OnExit()
{
    StateModeRace::OnExit();
    // Leaving early counts too: whatever was reached is the device's now.
    if (GameGlobalDataGFX* gfx = Settings())
    {
        gfx->m_uConfirmed = 1;
        RaceReport::Print("graphics detection: saved detail %u, car detail %u, bloom %u, motion blur %u, shadows %u, "
                          "reflections %u, scale %.3f",
                          gfx->m_uLevels[0], gfx->m_uLevels[1], gfx->m_uLevels[2], gfx->m_uLevels[3], gfx->m_uLevels[4],
                          gfx->m_uLevels[5], double(gfx->m_fResolutionScale));
    }
    SetRecording(1);
    if (g_pGameSaveDataManager)
        g_pGameSaveDataManager->RequestSave();
}

void StateModeGraphicsDetect::OnAddLoadFiles(KeCoreArray<KeStringT<char> >& ioFiles)
{
    // Set before the base call, so that the count is in place when the load list is built.
    m_uOpponentCount = 1;
    StateModeRace::OnAddLoadFiles(ioFiles);
}

void StateModeGraphicsDetect::OnLoadingFinishedFadeOutStart()
{
    if (GlobalUILoadingScreen* info = g_pGlobalUI ? g_pGlobalUI->GetInfoScreen() : nullptr)
    {
        info->Fadeout();
        info->SetHideDifficultyBar(1);
    }
}

void StateModeGraphicsDetect::LoadStartSettings()
{
    GameGlobalDataGFX* gfx = Settings();
    if (!gfx)
        return;
    const KeRenderTexture* back =
        g_pRenderManager ? g_pRenderManager->GetTargetManager().GetDisplayColourTexture() : nullptr;
    SetStartSettings(*gfx, back ? back->GetWidth() : 0u);
}

void StateModeGraphicsDetect::OnRestart()
{
    StateModeRace::OnRestart();
    // No intro and no countdown: the first running frame starts the race.
    m_uRestartPending = 1;
    m_inner.Flush();
    if (g_pWorld)
    {
        if (Vehicle* player = g_pWorld->GetPlayer())
            player->GetController().SetType(VehicleController::TYPE_AI);
        g_pWorld->m_uPauseAllowed = 0;
    }
    // Every run begins from the same levels, whatever was saved, and the step lists are laid out
    // from there. ApplySettings must follow, as loading only writes the save data.
    LoadStartSettings();
    ApplySettings();
}

void StateModeGraphicsDetect::OnGameGo()
{
    StateModeBase::OnGameGo();
    if (!g_pWorld)
        return;
    // SetMode(MODE_PREVIOUS) goes back to the stored mode, so the wanted mode has to be stored
    // first.
    g_pWorld->m_hud.m_ePreviousMode = HUD::MODE_GRAPHICS_DETECT;
    g_pWorld->m_hud.SetMode(HUD::MODE_PREVIOUS);
}

void StateModeGraphicsDetect::OnUpdate()
{
    StateModeRace::OnUpdate();
    if (m_uLoadPhase != PHASE_RUNNING)
        return;
    if (g_pKeUIManager)
    {
        KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
        const KeStringT<unsigned short> text = g_pKeUIManager->GetTableString(k_STATUS_STRING);
        if (!text.IsEmpty())
            g_pKeUIManager->SetDynamicString(k_STATUS_STRING, text.GetText());
    }
    if (m_uRestartPending)
    {
        m_uRestartPending = 0;
        // Countdown and go are called back to back, so the race starts in this frame. Measuring is
        // reset after them, and the return keeps this frame's time out of the samples.
        OnStartCountdown();
        OnGameGo();
        RestartMeasuring();
        if (Vehicle* player = g_pWorld ? g_pWorld->GetPlayer() : nullptr)
            player->GetController().SetType(VehicleController::TYPE_AI);
        return;
    }
    UpdateMeasuring(m_fFrameTime);
}

void StateModeGraphicsDetect::RestartMeasuring()
{
    m_uStepIndex = 0;
    m_uRunState = RUN_FIRST_WINDOW;
    m_fWarmUpTime = 0.0f;
    m_fWindowTimer = 0.0f;
    m_samples.RemoveAll();
}

void StateModeGraphicsDetect::UpdateMeasuring(float dt)
{
    m_fWarmUpTime += dt;
    // Also returns once the run is finished, so the quit at the end is queued a single time.
    if (m_fWarmUpTime < k_WARM_UP_SECONDS || m_uRunState == RUN_FINISHED)
        return;
    // The first half of each window lets the new settings settle.
    m_fWindowTimer += dt;
    if (m_fWindowTimer <= k_SETTLE_SECONDS)
        return;
    InsertSorted(m_samples, dt);
    const float fps = EstimateFrameRate(m_samples);
    if (m_fWindowTimer >= k_WINDOW_SECONDS)
    {
        m_fWindowTimer = 0.0f;
        const unsigned int before = m_uRunState;
        // Meeting the target while lowering ends the run with the current settings; missing it
        // while raising takes the last increase back. Windows that pass, pass and miss raise bloom
        // to 1 and motion blur to 1, then put motion blur back to 0 and finish.
        if (fps >= k_TARGET_FPS)
        {
            if (m_uRunState == RUN_LOWERING)
                m_uRunState = RUN_FINISHED;
            else
            {
                m_uRunState = RUN_RAISING;
                if (AdjustQuality(1))
                    m_uRunState = RUN_FINISHED;
            }
        }
        else if (m_uRunState == RUN_RAISING)
        {
            AdjustQualityDropLastIncrease();
            m_uRunState = RUN_FINISHED;
        }
        else
        {
            m_uRunState = RUN_LOWERING;
            if (AdjustQuality(-1))
                m_uRunState = RUN_FINISHED;
        }
        RaceReport::Print("graphics detection: window at %.1f fps, %s to %s, step %u", double(fps),
                          k_STATE_NAMES[before], k_STATE_NAMES[m_uRunState], m_uStepIndex);
        m_samples.RemoveAll();
    }
    if (m_uRunState == RUN_FINISHED)
        QueueQuitToMainMenu();
}

// Returns 1 only when the list is used up, which ends the run; a step that changed nothing still
// returns 0.
unsigned int StateModeGraphicsDetect::AdjustQuality(int direction)
{
    GameGlobalDataGFX* gfx = Settings();
    if (direction > 0)
    {
        if (m_uStepIndex >= m_raise.GetCount())
            return 1;
        // The index moves past the step just taken; AdjustQualityDropLastIncrease counts on that
        // to find it again.
        const unsigned int level = m_raise[m_uStepIndex++];
        // A level already at the top spends its step all the same.
        if (gfx && gfx->m_uLevels[level] < k_MAX_LEVEL)
        {
            ++gfx->m_uLevels[level];
            ApplySettings();
        }
        return 0;
    }
    if (direction < 0)
    {
        if (m_uStepIndex >= m_lower.GetCount())
            return 1;
        const unsigned int step = m_lower[m_uStepIndex++];
        // This marker stands for a change of scale, not a level, so it is handled before anything
        // indexes m_uLevels.
        if (gfx && step == k_HALF_RESOLUTION_STEP)
        {
            gfx->m_fResolutionScale = k_HALF_RESOLUTION;
            ApplySettings();
        }
        // A level already at 0 spends a step, and a whole window, for nothing.
        else if (gfx && step < GameGlobalDataGFX::k_LEVEL_COUNT && gfx->m_uLevels[step] > 0)
        {
            --gfx->m_uLevels[step];
            ApplySettings();
        }
    }
    return 0;
}

void StateModeGraphicsDetect::AdjustQualityDropLastIncrease()
{
    if (m_uStepIndex == 0)
        return;
    // After two raises the index is 2; stepping back to 1 finds m_raise[1], which is 3, motion
    // blur.
    --m_uStepIndex;
    GameGlobalDataGFX* gfx = Settings();
    const unsigned int level = m_raise[m_uStepIndex < m_raise.GetCount() ? m_uStepIndex : m_raise.GetCount() - 1];
    if (gfx && gfx->m_uLevels[level] > 0)
    {
        --gfx->m_uLevels[level];
        ApplySettings();
    }
}

void StateModeGraphicsDetect::InsertSorted(KeCoreArray<float>& ioSamples, float sample)
{
    // Binary search for the first place not below the sample.
    unsigned int lo = 0;
    unsigned int hi = ioSamples.GetCount();
    while (lo < hi)
    {
        const unsigned int mid = (lo + hi) / 2;
        if (ioSamples[mid] < sample)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Add grows the array by one at the end; if that fails, the sample is dropped and the order
    // stays intact.
    if (ioSamples.Add(sample) == 0xFFFFFFFFu)
        return;
    // Shifts from the end downwards so that no value is overwritten before it is copied. Adding 15
    // to 10, 20, 30 finds lo = 1 and gives 10, 15, 20, 30.
    for (unsigned int i = ioSamples.GetCount() - 1; i > lo; --i)
        ioSamples[i] = ioSamples[i - 1];
    ioSamples[lo] = sample;
}

float StateModeGraphicsDetect::EstimateFrameRate(const KeCoreArray<float>& sortedSamples)
{
    const unsigned int n = sortedSamples.GetCount();
    // Too few samples read as 0 fps, so such a window counts as missing the target.
    if (n < 2)
        return 0.0f;
    // The slowest frames (a load, a hiccup) are not the device's rate.
    const unsigned int dropped = static_cast<unsigned int>(float(n) * k_DROPPED_SLOWEST_SHARE);
    // Frame times are sorted upwards, so the slowest are at the end and leaving out the tail drops
    // them. The cast rounds down, so a short list may drop none.
    const unsigned int kept = n - dropped;
    float sum = 0.0f;
    for (unsigned int i = 0; i < kept; ++i)
        sum += sortedSamples[i];
    const float average = sum / float(kept);
    // The added 0.5 lifts a rate just under a whole number over it: an average of 1/59.6 s gives
    // 60.1. An average of 0 returns 0 instead of dividing.
    return average > 0.0f ? 1.0f / average + 0.5f : 0.0f;
}
