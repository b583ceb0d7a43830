#pragma once

#include "game/frontend/FrontEndCarosel.h"
#include "game/frontend/FrontEndModel.h"
#include "game/frontend/FrontEndStateBase.h"
#include "game/frontend/FrontEndUILeaderboard.h"
#include "game/hud/FrontEndStageCardUI.h"

// Stage selection (menu state 26), where the player chooses what to race. One
// screen, two phases: in the rally phase the rallies of the chosen mode are
// picked on the globe (or by its next and previous buttons); in the stage
// phase the stages of that rally turn on the carousel beside the large card of
// the selected stage (card 969). Both show the leaderboard of the selection.
// Next in the rally phase opens the stage phase; next in the stage phase asks
// the front end for the race of the progress's last rally and stage. Back
// goes the other way, to the main menu. A race's return (FrontEnd::Start 4)
// opens the stage phase directly.
//
// Created by the state factory, owned by the front end's menu machine; it is
// the carousel's listener and the leaderboard's world/friends listener while
// it is the top screen. Game thread. Every control is optional.
class FrontEndStateStageRallySelect : public FrontEndStateBase,
                                      public FrontEndCarosel::Listener,
                                      public FrontEndUILeaderboard::FriendWorldListener
{
public:
    // Progress flag bits of the three mode introductions.
    static constexpr unsigned int k_INTRO_STAGE_RALLY_FLAG = 1u << 25;
    static constexpr unsigned int k_INTRO_RALLYCROSS_FLAG = 1u << 26;
    static constexpr unsigned int k_INTRO_SKILL_FLAG = 1u << 27;
    // Slide offsets of the two panels (canvas units).
    static constexpr float k_LEFT_OFF = -640.0f;
    static constexpr float k_RIGHT_OFF = 1300.0f;
    // The card number of the large card.
    static constexpr unsigned int k_CARD_NUMBER = 969;
    // The leaderboard's left inset with and without the trophy beside it
    // (canvas units; the table is laid out for the plain one).
    static constexpr float k_INSET_TROPHY = 40.0f;
    static constexpr float k_INSET_PLAIN = 15.0f;

    FrontEndStateStageRallySelect();
    ~FrontEndStateStageRallySelect() override;

    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;
    void OnReturn() override;
    void OnGosub() override;
    void OnLeaderboardsChanged() override;
    void AnimateOut(eStateEvent event) override;
    void OnUpdateCoins() override;
    void OnTouch(const KeUITouch& touch, KeUIControlBase* control, unsigned int eventHash) override;

    void OnSelectStage(unsigned int stage, unsigned int forced, unsigned int refreshWorld) override;
    void OnTapStage() override;
    void OnSwitchBetweenWorldAndFriends() override { UpdateTrophyPosition(); }

    void SetUpForRally(unsigned int initCamera);
    void SetUpForStage();
    // Makes a rally the progress's last and shows its title, texts and table.
    void SelectRally(unsigned int rally, unsigned int initCamera);
    void SetEnableGlobe(unsigned int on);
    void SetEnableCarosel(unsigned int on);
    void UpdateTrophy();
    void UpdateTrophyPosition();

    // 1 when the current item (the rally in the rally phase, the stage in the
    // stage phase) may be raced or opened.
    unsigned int GetIsCurrentUnlocked() const;
    unsigned int GetTrophyShown() const { return m_bTrophyShown; }
    const FrontEndModel& GetTrophyModel() const { return m_trophyModel; }
    float GetLeaderboardInset() const { return m_fLeaderboardInset; }
    const AnimState& GetLeftSlide() const { return m_leftSlide; }
    const AnimState& GetRightSlide() const { return m_rightSlide; }
    FrontEndStageCardUI& GetCard() { return m_card; }

    // 1 while choosing the rally; FrontEnd::Start 4 clears it before entry.
    unsigned int m_bRallyPhase;

private:
    void FindControls();
    void ShowIntroduction();
    void FillStageTable(FrontEndUILeaderboard& table);
    void FillRallyTable(FrontEndUILeaderboard& table);
    void LeaveWhenSlid();
    void ReleaseControls();
    void SetLeaderboardInset(float inset);

    KeUIControlBase* m_pGlobe;
    KeUIControlBase* m_pSelect;
    KeUIControlBase* m_pNextRally;
    KeUIControlBase* m_pPrevRally;
    KeUIControlBase* m_pGlobeBG;
    KeUIControlBase* m_pGlobeSpin;
    KeUIControlBase* m_pStageMap;
    KeUIControlBase* m_pMapChange;
    FrontEndUILeaderboard* m_pLeaderboard;
    KeUIControlBase* m_pStageCard;
    KeUIControlBase* m_pLockedNotice;
    FrontEndStageCardUI m_card;
    AnimState m_leftSlide;
    AnimState m_rightSlide;
    KeUIControlBase* m_pTrophy;
    float m_fTrophyY;
    float m_fLeaderboardX;
    float m_fLeaderboardInset;
    unsigned int m_bTrophyShown;
    // The earned trophy turning beside the leaderboard.
    FrontEndModel m_trophyModel;
};
