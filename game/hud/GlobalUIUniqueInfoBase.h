#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/ui/KeUIRect.h"
#include "game/hud/GlobalUIInfoPanels.h"
#include "game/hud/HUDObjBase.h"
#include "game/hud/HUDObjControlsButtons.h"

class KeUIControlBase;

// The frame every race screen of the alternative family shares (the intro, the
// pause and the results, each built from the overlay pack's "unique_screen"
// without the other two's nodes): the stage's titles, four side panels the
// player opens and closes (stage information, leaderboard, options, tuning),
// a short preview of the driving buttons after a control option changes, the
// passed or failed banner, posting the run, and the touch events the screens
// share (race, retry, quit, the panel toggles). The frame slides in from the
// left as the screen fades in and out to the right as it fades out.
//
// The times table, the tuning panel and the options rows are the front end's
// controls, which this library cannot name: they are filled and heard through
// GlobalUIInfoPanels when the front end installed one, and left as laid out
// otherwise. The HUD owns the screens (slots 0, 6 and 12); they reach the race
// world through HUDLink. Game thread.
class GlobalUIUniqueInfoBase : public HUDObjBase, public GlobalUIInfoPanels::Screen
{
public:
    // The side panels by number; SCREEN_NONE: none open.
    enum eScreen : unsigned int
    {
        SCREEN_STAGE_INFO = 0,
        SCREEN_LEADERBOARD = 1,
        SCREEN_OPTIONS = 2,
        SCREEN_TUNING = 3,
        SCREEN_NONE = 4,
    };
    static constexpr unsigned int k_SCREEN_COUNT = 4;
    static const char* const k_SCREEN_NODES[k_SCREEN_COUNT];
    // Touch events of the layout.
    static constexpr const char* k_RACE_EVENT = "race";
    static constexpr const char* k_RETRY_EVENT = "retry_button";
    static constexpr const char* k_QUIT_EVENT = "quit_button";
    static constexpr const char* k_POST_EVENT = "post_time";
    static constexpr const char* k_TUNING_GHOST_EVENT = "tuning_ghost";
    static constexpr const char* k_TUNING_DEFAULTS_EVENT = "tuning_defaults";
    // Seconds the intro camera takes to close in on the car for tuning, and back.
    static constexpr float k_CAMERA_SECONDS = 0.75f;
    // The times table's rows sit at the bottom of the space it has.
    static constexpr unsigned int k_TABLE_ALIGN = 256;
    static const char* const k_TOGGLE_EVENTS[k_SCREEN_COUNT];
    // Seconds the driving-button preview shows after a control option changes
    // (full for all but the last, which fades it out).
    static constexpr float k_CONTROLS_PREVIEW_SECONDS = 2.0f;

    // Builds prefix + name without the excluded nodes (zero-terminated hashes)
    // and joins the overlay's focus handler.
    GlobalUIUniqueInfoBase(const char* name, const char* prefix, const unsigned int* exclude);
    ~GlobalUIUniqueInfoBase() override;

    void OnTouch(const KeUITouch& touch, KeUIControlBase* control, unsigned int event) override;
    void OnSetInactive(unsigned int) override {}
    void OnLeaderboardsChanged() override;
    void OnUpdate(float dt) override;
    void OnEnabledChanged() override;
    // The options panel's news: options 13 to 16 (the driving buttons' size,
    // opacity, sides and arrangement) place the buttons again and preview them.
    void OnOptionChanged(unsigned int option) override;
    void GetVehicleInfo(float& ioTopSpeed, float& ioFrontHeight, float& ioRearHeight) const override;
    void OnSwitchBetweenWorldAndFriends() override { ResizeLeaderboard(); }

    // What the screen shows; the results screen overrides them.
    virtual unsigned int GetShowingTotalChampionshipResults() const { return 0; }
    virtual unsigned int GetIsResultsScreen() const { return 0; }
    virtual unsigned int GetResultsTitleHash() const;
    virtual unsigned int GetShowExtraResultsInfo() const { return 0; }
    virtual unsigned int GetDefaultScreen() const { return SCREEN_STAGE_INFO; }

    // Opens panel screen (closes the open one when it is asked again with toggle).
    void SelectScreen(unsigned int screen, unsigned int unused, unsigned int toggle);
    // 1 while a side panel is open.
    unsigned int HasSelectedScreen() const;
    // Closes the open panel; the focus goes home when it was inside.
    void CloseSelectedScreen();
    // The titles, subtitles, prompts and default panel of the current stage.
    void UpdateStageInformation();
    // The passed or failed banner (neither when show is false).
    void SetShowStageResult(bool show, unsigned int passed);
    // The leaderboard's frame shrinks about its centre to the table's content.
    void ResizeLeaderboard();
    void ResizeLeaderboard(float contentHeight);

    // The open panel's number (SCREEN_NONE: none).
    unsigned int GetSelectedScreen() const;
    float GetControlsPreviewTime() const { return m_fControlsPreviewTime; }
    // Moves the overlay's focus to the first control of this screen that takes it.
    void FocusFirst();
    // The Back press as the screens read it (0 without the game's link).
    static unsigned int GetBackPressed();
    static void PlayBackSound();

    KeUIControlBase* m_pLeaderboard;
    KeUIControlBase* m_pTuning;
    KeUIControlBase* m_pOptions;
    KeUIControlBase* m_pAnchor;
    KeUIControlBase* m_pTargetPrompt;
    KeUIControlBase* m_pDescriptionPrompt;
    KeUIControlBase* m_pFailed;
    KeUIControlBase* m_pPassed;
    KeUIControlBase* m_pPostButton;
    KeUIControlBase* m_pVideoShareButton;
    KeUIControlBase* m_pScreens[k_SCREEN_COUNT];
    KeUIControlBase* m_pTuningGhostButton;
    HUDObjControlsButtons m_controlsButtons;
    float m_fControlsPreviewTime;
    KeUIControlBase* m_pLeaderboardForm;
    KeUIRect m_leaderboardFormRect;

protected:
    // The last global game type of the progress (0 without save data).
    static unsigned int GetGlobalGameType();

private:
    void UpdateSubtitle(unsigned int gameType);
    void FillLeaderboard(unsigned int gameType);
    void PrepareGhostButton();
};
