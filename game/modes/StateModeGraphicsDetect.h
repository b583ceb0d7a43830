#pragma once

#include "engine/core/KeCoreArray.h"
#include "game/modes/StateModeRace.h"

struct GameGlobalDataGFX;

// The graphics-detection run (state 13, "graphicsdetect"): a short race in
// which the AI drives the player's car against one AI opponent while the run
// measures the frame rate and steps the device's quality settings up or down
// until the frames settle round 50 a second, then returns to the menus. Every
// step takes effect at once through the world's settings; the settings
// reached are saved with the device's settings file when the run ends, early
// or not. Which rally and stage the menus start it on is a product setting
// written once at start.
//
// The first measuring window decides the direction: a device fast enough at
// the start only raises (bloom, motion blur, shadows, reflections, shadows),
// one that is not only lowers (reflections, shadows, car detail three times,
// detail twice, reflections, then half resolution). A raise that makes it
// too slow is taken back and ends the run.
//
// It also knows the devices whose performance is known: the main menu asks
// for their defaults before it offers the run. Game thread.
class StateModeGraphicsDetect : public StateModeRace
{
public:
    // Inline, so that the product setup, in the game flow below the modes,
    // writes them without linking this library.
    static inline unsigned int ms_RallyIndex = 0;
    static inline unsigned int ms_StageIndex = 0;

    // The run's states.
    enum eRunState : unsigned int
    {
        RUN_FIRST_WINDOW = 0,
        RUN_LOWERING = 1,
        RUN_FINISHED = 2,
        RUN_RAISING = 3,
    };
    // The HUD's text while the run measures (empty until it does).
    static constexpr unsigned int k_STATUS_STRING = 0x9E6FB2B0u;
    static constexpr float k_WARM_UP_SECONDS = 6.0f;       // s of race before the first window
    static constexpr float k_SETTLE_SECONDS = 1.5f;        // s of each window the new settings settle
    static constexpr float k_WINDOW_SECONDS = 3.0f;        // s of a whole window
    static constexpr float k_TARGET_FPS = 50.0f;           // frames per second that count as fast enough
    static constexpr float k_DROPPED_SLOWEST_SHARE = 0.2f;  // of a window's samples, the slowest left out
    // The lower list's entry that halves the resolution instead of a level.
    static constexpr unsigned int k_HALF_RESOLUTION_STEP = 6;

    StateModeGraphicsDetect();
    ~StateModeGraphicsDetect() override;

    void OnEnter() override;
    void OnExit() override;
    void OnUpdate() override;
    void OnRestart() override;
    void OnGameGo() override;
    void OnAddLoadFiles(KeCoreArray<KeStringT<char> >& ioFiles) override;
    void OnLoadingFinishedFadeOutStart() override;

    // One step of the run's settings: up (direction 1 or more), down
    // (negative) or none (0). 1 when the chosen list is used up, else 0.
    unsigned int AdjustQuality(int direction);
    // Takes back the raise list's last step.
    void AdjustQualityDropLastIncrease();
    // The running frame's measuring after the race has started: dt is the
    // frame's time step. Queues the quit to the main menu once finished.
    void UpdateMeasuring(float dt);
    // The run back at its start: settings, lists and timers.
    void RestartMeasuring();

    // The frame rate of sorted frame times: the slowest fifth (truncated)
    // left out, the rest averaged, 1 / average + 0.5; 0 for fewer than two
    // samples or an average that is not positive.
    static float EstimateFrameRate(const KeCoreArray<float>& sortedSamples);
    // Puts sample into the ascending list (an equal value goes before its equals).
    static void InsertSorted(KeCoreArray<float>& ioSamples, float sample);

    unsigned int GetRunState() const { return m_uRunState; }
    unsigned int GetStepIndex() const { return m_uStepIndex; }
    float GetWarmUpTime() const { return m_fWarmUpTime; }
    float GetWindowTimer() const { return m_fWindowTimer; }
    const KeCoreArray<float>& GetSamples() const { return m_samples; }

    // Writes the starting settings into the device settings (scale from the
    // back buffer's width, detail 3, car detail 3, bloom 0, motion blur 0,
    // shadows 1, reflections 2), then, when the device's model is in the
    // table of known devices, that row's detail, car detail, bloom and motion
    // blur. newestOnly non-zero looks only among the newest three tiers.
    // Returns 1 when the device was found, 0 when not (the starting settings
    // stand) or without the save data. Sets no flag and requests no save.
    // Game thread.
    static unsigned int SetDefaultGraphicsForPlatform(unsigned int newestOnly);
    // The same for a given model identifier (compared whole, ignoring ASCII
    // case) and back-buffer width in pixels.
    static unsigned int SetDefaultGraphics(GameGlobalDataGFX& ioGfx, const char* model, unsigned int backBufferWidth,
                                           unsigned int newestOnly);
    // The scale a race starts at on a back buffer this wide: 1280 pixels'
    // worth, but never below half (a width of 0 counts as 1280).
    static float GetStartResolutionScale(unsigned int backBufferWidth);
    // The starting levels and scale, as a detection run begins with.
    static void SetStartSettings(GameGlobalDataGFX& ioGfx, unsigned int backBufferWidth);
    // The number of distinct identifiers the table holds (newestOnly as above).
    static unsigned int GetKnownDeviceCount(unsigned int newestOnly);

private:
    // The settings the run changes: the device's (null without save data).
    static GameGlobalDataGFX* Settings();
    // The race takes the changed settings at once.
    static void ApplySettings();
    // Achievements and statistics are not earned by the run.
    static void SetRecording(unsigned int on);
    void LoadStartSettings();

    KeCoreArray<float> m_samples;      // this window's frame times, ascending (s)
    float m_fWindowTimer;              // s since the window began
    unsigned int m_uRunState;          // eRunState
    float m_fWarmUpTime;               // s of race since the run (re)started
    unsigned int m_uStepIndex;         // into the raise or the lower list: a run moves one way only
    KeCoreArray<unsigned int> m_raise;  // level indices, each one step up
    KeCoreArray<unsigned int> m_lower;  // level indices one step down; k_HALF_RESOLUTION_STEP halves the scale
    unsigned int m_uRestartPending;
};
