#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRandom.h"
#include "engine/core/KeStringT.h"
#include "engine/physics/KePhysicsListener.h"
#include "game/flow/GameParams.h"
#include "game/flow/RaceManager.h"
#include "game/flow/RaceCameraButton.h"
#include "game/flow/RaceReport.h"
#include "game/flow/StateBase.h"
#include "game/flow/StateMachine.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIModalScreen.h"
#include "game/track/Track.h"

#include <atomic>

class KeSceneNodeDefEntity;
class ServiceRecordGhost;
class Vehicle;

// The base of every race mode (states 3 to 17): one stage from its loading
// screen to the return to the front end. The front end gosubs the mode and
// hands it its parameters (SetParams) before it is entered; the mode opens the
// World, loads its packs, lets the track generate on its load thread, builds
// the race and runs it: the World, the AI pacing and its inner machine of
// race-flow states (18 to 25) every frame, and the one action the player's
// buttons queued. Game thread, except OnCreateThread and OnFinishCreateThread
// (the track's load thread, while the game thread waits in load phase 1).
//
// The stage's generation reads no pack, so the track's load thread starts as
// the mode is entered and generates beside the packs' loading; the thread is
// held before the stage's meshes, which may read the packs, until load phase 0
// ends. The phases keep their order and what each waits for.
//
// A stage that cannot be generated never holds load phase 1: the mode says so
// on standard error and quits (start reason 1).
class StateModeBase : public StateBase,
                      public Track::TrackLoadThreadCallback,
                      public GlobalUIModalScreen::ExperienceCallback,
                      public KePhysicsListener
{
public:
    enum eAction : unsigned int
    {
        ACTION_NONE = 0,
        ACTION_QUIT = 1,
        ACTION_QUIT_TO_NEXT_STAGE = 2,
        ACTION_QUIT_TO_MAIN_MENU = 3,
        ACTION_RESTART = 4,
        ACTION_START = 5,
        ACTION_FAIL_RETRY = 7,
        ACTION_FAIL_QUIT = 8,
        ACTION_FINISH = 9,
    };
    enum eLoadPhase : unsigned int
    {
        PHASE_FILES = 0,
        PHASE_TRACK = 1,
        PHASE_WAIT = 2,
        PHASE_SHADERS = 3,
        PHASE_FADE = 4,
        PHASE_RUNNING = 5,
    };

    // Seconds phases 2 and 3 wait, so a heavy frame is presented before the next.
    static constexpr float k_PHASE_DELAY = 0.025f;
    // Hand-shakes a headless load may run to empty the shader queue; a queue
    // that never empties must not hang the run.
    static constexpr unsigned int k_MAX_HEADLESS_SHADER_FLUSHES = 100000;
    // Material passes whose shaders are compiled before the race shows.
    static const unsigned int k_INTERESTED_PASSES[8];

    StateModeBase();
    ~StateModeBase() override;

    void OnEnter() override;
    void OnUpdate() override;
    void OnRender() override;
    void RenderDebug() override;
    void OnExit() override;
    void OnSetInactive(unsigned int inactive) override;

    virtual void OnGameGo();
    virtual void OnStartCountdown();
    // A mode appends its own packs to the load list.
    virtual void OnAddLoadFiles(KeCoreArray<KeStringT<char> >&) {}
    virtual void OnRespotStateEnd() {}
    virtual void OnLoadingFinished();
    virtual void OnLoadingFinishedFadeOutStart() {}
    unsigned int OnExperienceChanged(int direction, int current) override;
    void OnCreateThread(TrackGen&, Track&, TrackCollision&) override {}
    void OnFinishCreateThread() override {}
    virtual unsigned int OnGetIsDemoAttractMode() const { return 0; }
    virtual unsigned int OnGetAllowCoDriver() const { return 1; }
    virtual unsigned int OnGetAllowNavIcons() const { return 1; }
    virtual void OnRestart();
    // A mode adds its cars and objects here (inside OnLoadingFinished).
    virtual void OnPostWorldCreate() {}
    virtual void OnFinishGame() {}
    virtual void OnSetParams() {}
    // The cars OnRestart puts on the grid: the world's cars.
    virtual KeCoreArray<Vehicle*>& GetStartingLineVehicles();

    // Copies the parameters and seeds the two stage generators from the
    // stage's seed (and seed + 1).
    void SetParams(const GameParams& params);
    // Appends a car's pack, its audio pack (the full set for the player, the
    // lighter one otherwise) and its body entity to the lists.
    void LoadCarFiles(const VehicleDatabase::Car& car, unsigned int player);
    // Queues the shaders of the definitions' materials' interesting passes.
    void PreCompileShaderDefList(const KeCoreArray<const KeSceneNodeDefEntity*>& definitions);

    // The queue operations: the first queued action wins until it is applied.
    void QueueQuit();
    void QueueQuitToNextStage();
    void QueueQuitToMainMenu();
    void QueueRestart();
    void QueueStart();
    void QueueFailRetry();
    void QueueFailQuit();
    void QueueFinish();
    void Quit();
    void Restart();
    // Each car on its grid slot, the last of the list in front, its nose on the slot.
    void ResetCars(KeCoreArray<Vehicle*>& cars);
    // The overhead camera faces down the stage from the player's grid slot.
    void SetTopDownRotation();
    // 1: the mode handles the respot (or one runs already); 0: the world resets the car.
    unsigned int RequestRespot(Vehicle* car, float distance, float speed);
    void GhostFinishedRecording(ServiceRecordGhost& recorder);
    // Every car's goal position and goal time.
    void UpdateStats();

    // The pacing's AI level at the countdown: the stage's for the difficulty
    // (0 to 3; beyond, the hardest), 1.0 in the detection run and the demo.
    float GetStageAILevel(unsigned int difficulty) const;
    // The start reason for the front end when this mode quits with action.
    unsigned int GetStartReason(unsigned int action) const;
    const GameParams& GetParams() const { return m_params; }
    unsigned int GetLoadPhase() const { return m_uLoadPhase; }
    unsigned int GetQueuedAction() const { return m_uQueuedAction; }
    StateMachine& GetInnerMachine() { return m_inner; }
    const KeCoreArray<KeStringT<char> >& GetLoadList() const { return m_loadList; }
    const KeCoreArray<KeStringT<char> >& GetShaderPrecompileList() const { return m_shaderPrecompile; }
    KeCoreRandom& GetModeRandom() { return m_modeRandom; }
    KeCoreRandom& GetStageRandom(unsigned int second) { return second ? m_stageRandom2 : m_stageRandom1; }
    RaceReport& GetReport() { return m_report; }
    // The race's AI pacing: restarted with the race, released at "go",
    // updated every running frame in which the race moved.
    RaceManager& GetRaceManager() { return m_raceManager; }

    // Seed of every mode's own generator; the engine's millisecond clock
    // seeds it when this is 0xFFFFFFFF (the default). Headless runs fix it,
    // so that two runs race the same opponents.
    static unsigned int ms_uModeSeed;
    // 1: the start button is pressed at once and the results quit after
    // k_AUTO_RESULTS_SECONDS (headless runs, which have no player).
    static unsigned int ms_uAutoButtons;
    static constexpr float k_AUTO_RESULTS_SECONDS = 3.0f;
    // 1: the load phases wait within their frame until their condition holds
    // (headless runs, so that frame N is the same moment every run).
    static unsigned int ms_uWaitForLoads;

protected:
    // The finish state's flags for the finish path.
    void ApplyFinish(unsigned int failRetry, unsigned int failQuit);

    GameParams m_params;
    KeCoreArray<KeStringT<char> > m_loadList;
    KeCoreArray<KeStringT<char> > m_shaderPrecompile;
    float m_fPhaseTimer;
    unsigned int m_uLoadPhase;
    unsigned int m_uQueuedAction;
    unsigned int m_uActionWait;
    float m_fPhaseDelay;
    StateMachine m_inner;
    KeCoreRandom m_modeRandom;
    KeCoreRandom m_stageRandom1;
    KeCoreRandom m_stageRandom2;
    RaceManager m_raceManager;

private:
    void UpdateLoading();
    // Restart's part on the world: lap counts, wear and dirt scales, the
    // championship's carried damage.
    void RestartWorld();
    // One phase step; 1 when the phase moved on.
    unsigned int StepLoadPhase();
    // Names why the race cannot be built (once), marks the run as failed for
    // a race named on the command line, and leaves for the front end.
    void LeaveUnbuiltRace(const char* why);
    unsigned int FilesLoading() const;
    void PreCompileShaders();
    void UpdateRunning();
    void ApplyQueuedAction();
    // Return, Escape, R and N as the HUD's and results screen's buttons
    // would send them (and the automatic presses of headless runs).
    void UpdateButtons();
    // 1 when the race moved this frame: the world is not paused and the
    // physics world runs (or made a single debug step while paused).
    unsigned int GetRaceMoved() const;
    // The camera button moves the view on to the next camera the player may choose.
    void UpdateCameraButton();
    RaceReport m_report;
    RaceCameraButton m_cameraButton;
    unsigned int m_uEntered;
    unsigned int m_uLoadFailedReported;
    float m_fResultsTimer;

    // What the track's load thread waits for before the stage's meshes: load
    // phase 0's end (set on the game thread) or the track's stop request.
    struct TrackHold
    {
        std::atomic<unsigned int> m_released{0};
        const Track* m_pTrack = nullptr;
    };
    // The track's load-stage hook (load thread): holds the thread at the
    // meshes stage until the hold is released or the load is stopped.
    static void HoldTrackForFiles(void* user, unsigned int stage);
    TrackHold m_trackHold;
};
