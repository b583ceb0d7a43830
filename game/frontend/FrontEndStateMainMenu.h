#pragma once

#include "game/frontend/FrontEndStateBase.h"
#include "game/track/TrackDatabase.h"

// The main menu (menu state 33): the four modes (stage rallies, skill
// challenges, rallycross, championship), each available only when an active
// rally of its kind exists; the player's car; badges for modes with new
// results; the attract race after a spell without input; and, on entry, the
// device's graphics settings with the offers of graphics detection and the
// tutorial. Back leaves the application (after a fade to black), a mode
// button or a special mode leaves by event 2, a header shortcut pushes its
// screen. Game thread.
class FrontEndStateMainMenu : public FrontEndStateBase
{
public:
    // What a rally is played as: the type of its first stage decides (our
    // rallies have no kind of their own).
    enum eRallyType : unsigned int
    {
        RALLY_STAGE = 0,
        RALLY_CROSS = 1,
        RALLY_SKILL = 2,
    };
    // The mode buttons, in the order of their fields.
    enum eMode : unsigned int
    {
        MODE_CHAMPIONSHIP = 0,
        MODE_STAGE_RALLY = 1,
        MODE_SKILL = 2,
        MODE_RALLYCROSS = 3,
        MODE_COUNT = 4,
    };
    // What the next exit by event 2 leads to.
    enum eAction : unsigned int
    {
        ACTION_NONE = 0,
        ACTION_GRAPHICS_DETECT,
        ACTION_ATTRACT_MODE,
        ACTION_TUTORIAL,
        ACTION_CHAMPIONSHIP,
        ACTION_STAGE_SELECT,
    };

    // Progress flag bits: the tutorial offered, the new-results explanation shown.
    static constexpr unsigned int k_TUTORIAL_OFFERED_FLAG = 1u << 21;
    static constexpr unsigned int k_NEW_RESULTS_SHOWN_FLAG = 1u << 30;
    // Slide offsets of the two panels (canvas units).
    static constexpr float k_LEFT_OFF = -700.0f;
    static constexpr float k_RIGHT_OFF = 1380.0f;
    // The alpha of a mode that cannot be played.
    static constexpr float k_UNAVAILABLE_ALPHA = 0.2f;

    FrontEndStateMainMenu();

    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;
    void OnReturn() override;
    void OnGosub() override;
    // Back at the main menu leaves the application.
    unsigned int OnGetEscapeWillQuitApp() const override { return 1; }
    void OnLeaderboardsChanged() override { UpdateNewIcons(); }
    void OnUpdateCoins() override { UpdateNewIcons(); }
    void AnimateOut(eStateEvent event) override;
    void OnTouch(const KeUITouch& touch, KeUIControlBase* control, unsigned int eventHash) override;

    // The set-up OnEnter and OnReturn share.
    void Init();
    void UpdateNewIcons();
    void UpdateAttractMode();
    // Modal answers (0 is OK).
    static void OnStartGraphicsDetect(void* self, int result);
    static void OnStartTutorial(void* self, int result);

    static eRallyType GetRallyType(const TrackDatabase::Zorav& rally);
    // Keeps the progress's last rally when it is of the type and not the
    // tutorial; else the first active, non-tutorial rally of the type; else
    // nothing changes.
    static void EnsureSelectedRallyIsOfType(eRallyType type);
    // Seconds without input before the attract race ("Attract Timer").
    static float GetAttractTime();
    static void SetShowAllNewIcons(unsigned int show);

    unsigned int GetIsModeAvailable(unsigned int mode) const { return mode < MODE_COUNT ? m_bModeAvailable[mode] : 0u; }
    unsigned int GetChosenAction() const { return m_uChosenAction; }
    float GetAttractTimer() const { return m_fAttractTimer; }
    const AnimState& GetLeftSlide() const { return m_leftSlide; }
    const AnimState& GetRightSlide() const { return m_rightSlide; }

    // Set by FrontEnd::Start.
    unsigned int m_bAfterGraphicsDetect;
    unsigned int m_bAfterTutorial;
    unsigned int m_bStarted;

private:
    void FindControls();
    // The graphics settings and the one message of the entry; 0 when the
    // detection offer went up and the rest of the entry is skipped.
    unsigned int DealWithGraphicsAndMessages();
    void OfferTutorialOrSignIn();
    void ActOnNext();

    KeUIControlBase* m_pCarImage;
    KeUIControlBase* m_pNewBadges[5];
    KeUIControlBase* m_pModeButtons[MODE_COUNT];
    unsigned int m_bModeAvailable[MODE_COUNT];
    KeUIControlBase* m_pRateUs;
    KeUIControlBase* m_pWebPage;
    unsigned int m_uChosenAction;
    float m_fAttractTimer;
    AnimState m_leftSlide;
    AnimState m_rightSlide;
};
