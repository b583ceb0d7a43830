#pragma once

#include "game/frontend/FrontEndModel.h"
#include "game/frontend/FrontEndStateChampBase.h"
#include "game/frontend/FrontEndUIRepairCar.h"
#include "game/hud/FrontEndStageCardUI.h"

class FrontEndUILeaderboard;

// The championship's hub between stages (menu state 36): the totals so far,
// the next stage's card and a status line; before every other stage, when
// the car carries damage, a service park where a limited repair time is
// spent; next starts the stage through the front end's request word. Once
// the last stage is posted it shows the final place with its trophy, and
// leaving closes the championship and returns to the new-championship
// screen below, which then flies from the finished rally to the one it opened.
//
// Created by the state factory, always over the new championship; owned by
// the menu machine; game thread.
class FrontEndStateChampCurrentStandings : public FrontEndStateChampBase, public FrontEndUIRepairCar::Listener
{
public:
    enum eView : unsigned int
    {
        VIEW_REPAIR = 0,
        VIEW_STANDINGS = 1,
        VIEW_NONE = 2,
    };
    // The full repair time a service park offers, seconds.
    static constexpr float k_REPAIR_SECONDS = 7200.0f;
    // Leaving the service park with at least this much repair time unspent
    // (seconds, rounded) asks first.
    static constexpr unsigned int k_CONFIRM_LEAVE_SECONDS = 60;
    // Spending less than this share of the repair time leaves the
    // championship's no-repair record intact.
    static constexpr float k_REPAIRS_USED_BELOW = 0.99f;
    // The progress flag of the one-time service-park tip.
    static constexpr unsigned int k_SERVICE_TIP_FLAG = 1u << 29;
    // The no-repair championship's achievement and the stages it needs.
    static constexpr unsigned int k_NO_REPAIR_ACHIEVEMENT = 8;
    static constexpr unsigned int k_NO_REPAIR_MIN_STAGES = 3;
    // The repair rows' ids, in the order the panel lists them.
    static const unsigned int k_ENTRY_IDS[5];

    FrontEndStateChampCurrentStandings();
    ~FrontEndStateChampCurrentStandings() override;

    void OnEnter() override;
    void OnUpdate() override;
    void OnLeaderboardsChanged() override;
    void AnimateOut(eStateEvent event) override;
    void OnUpdateCoins() override { OnLeaderboardsChanged(); }
    void OnTouch(const KeUITouch& touch, KeUIControlBase* control, unsigned int eventHash) override;
    void OnAnimatedOut() override;
    void OnBackAnimatedOut() override;
    void CommonInit() override;
    void CommonExit() override;
    void OnValueChanged(FrontEndUIRepairCar* panel, FrontEndUIRepairCar::Entry& entry, unsigned int added) override;

    // Closes a finished championship and returns to the screen below: 0 while
    // the championship still runs (nothing done), else 1.
    unsigned int ReturnStateTestChampionship();
    // Shows the current view; the repair rows are rebuilt from the saved damage.
    void UpdateInternalMode();
    // The repair time left into REPAIR_TIME_TEXT.
    void UpdateRepairString();
    // The answer to leaving the service park with repair time left.
    static void OnPressedFromNoRepair(void* context, int button);

    // The repair time left, whole seconds rounded to nearest (0 without a panel).
    unsigned int GetRepairSecondsLeft() const;
    unsigned int GetView() const { return m_uView; }
    unsigned int GetRequestedView() const { return m_uRequestedView; }
    float GetTrophyAngle() const { return m_fTrophyAngle; }
    const FrontEndModel& GetTrophyModel() const { return m_trophyModel; }
    const FrontEndStageCardUI& GetCard() const { return m_card; }
    FrontEndUIRepairCar* GetRepairPanel() const { return m_pRepair; }
    KeUIControlBase* GetNamedControl(const char* name) const { return Find(name); }

    // The trophy background's colours by result: first, second, a further
    // trophy place, no trophy (RGBA).
    static void GetTrophyColour(unsigned int slot, float outColour[4]);

private:
    void FindControls();
    // The header goes with the panels into the race.
    void FadeHeaderOut();
    void ShowFinalResult(unsigned int position);

    KeUIControlBase* m_pStageInfo;
    KeUIControlBase* m_pGlobe;
    KeUIControlBase* m_pTrophy;
    KeUIControlBase* m_pTrophyFail;
    KeUIControlBase* m_pTrophyBG;
    KeUIControlBase* m_pQuit;
    FrontEndUILeaderboard* m_pLeaderboard;
    FrontEndUIRepairCar* m_pRepair;
    KeUIControlBase* m_pStandingsGroup;
    KeUIControlBase* m_pRepairGroup;
    unsigned int m_uRequestedView;
    unsigned int m_uView;
    unsigned int m_bLeaveConfirmed;
    FrontEndStageCardUI m_card;
    float m_fTrophyAngle;
    FrontEndModel m_trophyModel;
};
