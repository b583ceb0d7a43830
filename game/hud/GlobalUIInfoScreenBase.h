#pragma once

#include "engine/app/KeAudioStream.h"
#include "engine/core/KeNameHash.h"
#include "game/hud/GlobalUIFadeHelper.h"
#include "game/hud/GlobalUIInfoPanels.h"
#include "game/hud/HUDObjBase.h"
#include "game/hud/HUDObjControlsButtons.h"

class KeUIControlBase;

// The full-screen panel of the standard screen family, one "info_screen"
// layout serving four purposes: the overlay's loading and pre-race screen,
// the race's pause and results screens (the subclasses), the counted result
// of a stage, and the side tabs (times, tuning, options) they share.
//
// Two fades of its own drive what shows: the panel fade, which becomes the
// object's alpha, and the background fade, which tints "bg". Every control is
// optional. The panels of the tabs (difficulty buttons, leaderboard, tuning,
// options) belong to the front end, which the overlay sits below: they are
// reached through GlobalUIInfoPanels when the front end installed one, and
// skipped otherwise. The race world is reached through GlobalUILink.
//
// Owned by the global overlay (the loading screen) or by the race HUD (pause,
// results); game thread only.
class GlobalUIInfoScreenBase : public HUDObjBase, public GlobalUIInfoPanels::Screen
{
public:
    enum eButtonType : unsigned int
    {
        BUTTONS_INTRO = 0,
        BUTTONS_PAUSED = 1,
        BUTTONS_PASS = 2,
        BUTTONS_PASS_NO_NEXT = 3,
        BUTTONS_FAIL = 4,
        BUTTONS_TUTORIAL = 5,
        BUTTONS_COUNT = 6,
    };
    enum eTab : unsigned int
    {
        TAB_NONE = 0,
        TAB_TUNING = 1,
        TAB_TIMES = 2,
        TAB_OPTIONS = 3,
    };
    enum eResultState : unsigned int
    {
        RESULT_PENALTY_VIEW = 0,
        RESULT_PENALTY_COUNT = 1,
        RESULT_AFTER_COUNT = 2,
        RESULT_MOVE_TIME = 3,
        RESULT_TARGETS_IN = 4,
        RESULT_FINISHED = 5,
    };

    // The events the layout's controls send (name hashes of their event names).
    static constexpr unsigned int k_EVENT_RACE = KeNameHashConst("race");
    static constexpr unsigned int k_EVENT_PRESS = KeNameHashConst("results_press");
    static constexpr unsigned int k_EVENT_EASY = KeNameHashConst("easy");
    static constexpr unsigned int k_EVENT_MEDIUM = KeNameHashConst("medium");
    static constexpr unsigned int k_EVENT_HARD = KeNameHashConst("hard");
    static constexpr unsigned int k_EVENT_EXPERT = KeNameHashConst("expert");
    static constexpr unsigned int k_EVENT_NEXT_DIFFICULTY = KeNameHashConst("difficulty_next");
    static constexpr unsigned int k_EVENT_PREV_DIFFICULTY = KeNameHashConst("difficulty_prev");
    static constexpr unsigned int k_EVENT_TAB_TUNING = KeNameHashConst("tab_tuning");
    static constexpr unsigned int k_EVENT_TAB_TIMES = KeNameHashConst("tab_times");
    static constexpr unsigned int k_EVENT_TAB_OPTIONS = KeNameHashConst("tab_options");
    static constexpr unsigned int k_EVENT_TUNING_DEFAULT = KeNameHashConst("tuning_default");
    static constexpr unsigned int k_EVENT_TUNING_GHOST = KeNameHashConst("tuning_ghost");
    static constexpr unsigned int k_EVENT_SHARE = KeNameHashConst("share_time");
    static constexpr unsigned int k_EVENT_NEXT_STAGE = KeNameHashConst("next_stage");
    static constexpr unsigned int k_EVENT_QUIT = KeNameHashConst("quit");
    static constexpr unsigned int k_EVENT_RETRY = KeNameHashConst("retry");
    static constexpr unsigned int k_EVENT_RESUME = KeNameHashConst("resume");

    // The four role nodes the screens leave out of their trees.
    static constexpr unsigned int k_NODE_PAUSE_ONLY = KeNameHashConst("pause_only");
    static constexpr unsigned int k_NODE_RESULTS_ONLY = KeNameHashConst("results_only");
    static constexpr unsigned int k_NODE_PRERACE_ONLY = KeNameHashConst("prerace_only");
    static constexpr unsigned int k_NODE_BEFORE_RESULTS = KeNameHashConst("before_results");

    // Texture-table pictures of the difficulties 0 to 3, completed and not.
    static const unsigned int k_COMPLETED_DIFF[4];
    static const unsigned int k_NOT_COMPLETED_DIFF[4];
    // Green for a value in the player's favour, red for one against (RGBA).
    static const float k_GREEN[4];
    static const float k_RED[4];

    static constexpr const char* k_TIMER_LOOP_NAME = "database.binary.timerloop.wav";
    // Off-screen x of the side panels (canvas units).
    static constexpr float k_LEFT_OFF_X = -512.0f;
    static constexpr float k_RIGHT_OFF_X = 1280.0f;
    // The object's alpha while the panel fade starts in from 0 (invisible).
    static constexpr float k_STARTING_ALPHA = 1e-6f;

    GlobalUIInfoScreenBase(const char* name, const char* prefix, const unsigned int* exclude);
    ~GlobalUIInfoScreenBase() override;

    void OnTouch(const KeUITouch& touch, KeUIControlBase* pControl, unsigned int eventHash) override;
    void OnSetInactive(unsigned int inactive) override;
    void OnLeaderboardsChanged() override;
    void OnUpdate(float dt) override;
    void OnEnabledChanged() override;
    // The background, the left and the right panel keep alphas of their own:
    // nothing shows once the panel is gone (the side panels parked off the
    // canvas) and the background has faded.
    unsigned int GetDrawsNothing() const override;
    // Both fades arrived, no count, preview or spinner under way and no panel
    // shown (panels update from the clock): each update writes what the last wrote.
    unsigned int GetTreeAtRest() const override;
    // Options 13 to 16 (the on-screen controls) show the buttons' preview for 2 s.
    void OnOptionChanged(unsigned int option) override;

    // ---- Layout ---------------------------------------------------------------------
    void SetupButtonType(eButtonType type);
    void InitTabs(unsigned int tabsEnabled, unsigned int tuningTabEnabled);
    void ShowTab(eTab tab);
    void InitTuningTab(unsigned int show);
    void InitLeaderboardTab(unsigned int show);
    void InitOptionsTab(unsigned int show);

    // ---- Showing and hiding -----------------------------------------------------------
    // The background comes up (fading at 4 per second when fade is set); then
    // the panel too, or, with backgroundOnly, the panel goes.
    void Show(unsigned int fade, unsigned int backgroundOnly);
    void ShowInfo(unsigned int fade);
    void Fadeout();
    void FadeoutBG();
    void UpdateFade(float dt);

    // ---- Loading --------------------------------------------------------------------------
    void Reset();
    // The stage is not read: the loading text is the same for every stage.
    void SetLoadStage(unsigned int stage);
    void SetLoaded();
    void SetHideDifficultyBar(unsigned int hide);

    // ---- Stage and difficulty -----------------------------------------------------------------
    void SelectDifficulty(unsigned int difficulty);
    void UpdateSelectedStage();
    // The difficulty after the next- and previous-difficulty events: next stops
    // at hard (2) without lowering expert (3), previous stops at easy (0).
    static unsigned int GetNextDifficulty(unsigned int difficulty);
    static unsigned int GetPreviousDifficulty(unsigned int difficulty);
    static unsigned int GetShowShareButton();
    // Posts the subject's run (its time with the penalty, the rally and the
    // stage) through the social network; 1 when a post was started.
    static unsigned int PostRaceTime(const HUDSubject* pSubject);
    static unsigned int GetShowKamcord() { return 0; }
    void ShowShareButton(unsigned int show);
    void ShowShareKamcord(unsigned int show);

    // ---- Results (the counted sequence) -------------------------------------------------------
    void StartShowResults();
    void UpdateResults(float dt);
    void ChangeResultState(eResultState state);

    // ---- Tuning panel's listener -------------------------------------------------------------
    void GetVehicleInfo(float& ioTopSpeed, float& ioFrontHeight, float& ioRearHeight) const override;

    float GetPanelAlpha() const { return m_frontFade.m_fCurrent; }
    float GetBackgroundAlpha() const { return m_bgFade.m_fCurrent; }
    // The panel fade has reached its target: the panel takes events.
    unsigned int GetIsSettled() const { return m_frontFade.GetIsAtTarget(); }

    GlobalUIFadeHelper m_frontFade;
    GlobalUIFadeHelper m_bgFade;
    unsigned int m_loaded;

    KeUIControlBase* m_pSpinLoad;
    KeUIControlBase* m_pLoadingGroup;
    KeUIControlBase* m_pButtonGroup;
    KeUIControlBase* m_pBackground;
    KeUIControlBase* m_pLoadingText;
    KeUIControlBase* m_pGameType;
    KeUIControlBase* m_pGlobalGameType;
    KeUIControlBase* m_pWithType;
    KeUIControlBase* m_pWithoutType;
    KeUIControlBase* m_pTarget;
    KeUIControlBase* m_pOptions;
    KeUIControlBase* m_pLeaderboardTable;
    KeUIControlBase* m_pLeft;
    KeUIControlBase* m_pRight;
    KeUIControlBase* m_pDifficulty[4];
    KeUIControlBase* m_pIntroBottom;
    KeUIControlBase* m_pDiffImage;
    KeUIControlBase* m_pResult;
    KeUIControlBase* m_pToggleTimes;
    KeUIControlBase* m_pToggleTuning;
    KeUIControlBase* m_pToggleOptions;
    KeUIControlBase* m_pTimes;
    KeUIControlBase* m_pLeaderboard;
    KeUIControlBase* m_pTuningPanel;
    KeUIControlBase* m_pOptionsPanel;
    KeUIControlBase* m_pTuning;
    KeUIControlBase* m_pTuningGhost;
    KeUIControlBase* m_pShareTime;
    KeUIControlBase* m_pShareTimeFuel;
    KeUIControlBase* m_pShareKamcord;
    KeUIControlBase* m_pPenalty;
    KeUIControlBase* m_pPenText;
    KeUIControlBase* m_pPenApply;
    KeUIControlBase* m_pBestTarget;
    KeUIControlBase* m_pMoveOurTime;
    KeUIControlBase* m_pOurPosition;
    KeUIControlBase* m_pTargetLine;
    KeUIControlBase* m_pDifficultyMedal;
    KeUIControlBase* m_pBestDelta;
    KeUIControlBase* m_pTargetDelta;
    KeUIControlBase* m_pBestTimeP;
    KeUIControlBase* m_pMiddleFuel;
    KeUIControlBase* m_pButtons[BUTTONS_COUNT];

    float m_introBottomY;
    float m_toggleTimesX, m_toggleTimesY;
    float m_toggleTuningX, m_toggleTuningY;
    float m_toggleOptionsX, m_toggleOptionsY;
    float m_timesY;

    KeAudioStream m_timerLoop;
    unsigned int m_hasTimerLoop;
    float m_resultTimer;
    float m_resultDuration;
    eResultState m_resultState;
    unsigned int m_pressHeld;
    eTab m_tab;
    unsigned int m_tabsEnabled;
    unsigned int m_tuningTabEnabled;
    eButtonType m_buttonType;
    unsigned int m_sharePosted;
    unsigned int m_leftFollowsBackground;
    float m_leftOnX;
    float m_leftDockedX;
    float m_rightOnX;
    float m_spinnerAngle;
    HUDObjControlsButtons m_buttonsPreview;
    float m_buttonsPreviewTimer;

protected:
    // Plays the screens' back sound.
    static void PlayBackSound();

private:
    void PlaceSidePanels();
    void PlaceDifficultyBar();
    void FinishResultState();
};
