#pragma once

#include "game/frontend/FrontEndModel.h"
#include "game/frontend/FrontEndStateChampBase.h"
#include "game/frontend/FrontEndUILeaderboard.h"

class KeSceneNodeDefEntity;
class KeUIControlButton;

// The new championship (menu state 37): the rally of a championship is picked
// on the globe, beside the rally's championship leaderboard and the trophy of
// the best place already won there. Next opens the car choice for a new
// championship, or the standings of the one under way on this rally; for
// another rally under way it first asks whether to start anew.
//
// Created by the state factory, owned by the menu machine; game thread.
class FrontEndStateChampNew : public FrontEndStateChampBase, public FrontEndUILeaderboard::FriendWorldListener
{
public:
    // The progress flag of the one-time championship tip.
    static constexpr unsigned int k_TIP_SHOWN_FLAG = 1u << 24;
    // The trophy models for first, second and third or lower place.
    static const char* const k_TROPHY_MODELS[3];
    // The trophies' framing: a scale above 1 shows the model smaller.
    static constexpr float k_TROPHY_SCALES[3] = {1.0f, 1.025f, 0.8f};

    // The trophy model of a slot (0 first, 1 second, 2 a further place);
    // null when the pack lacks it.
    static KeSceneNodeDefEntity* FindTrophyModel(unsigned int slot);

    FrontEndStateChampNew();
    ~FrontEndStateChampNew() override;

    void OnEnter() override;
    void OnUpdate() override;
    void OnLeaderboardsChanged() override;
    void AnimateOut(eStateEvent event) override;
    void OnUpdateCoins() override;
    void OnTouch(const KeUITouch& touch, KeUIControlBase* control, unsigned int eventHash) override;
    void OnAnimatedOut() override;
    void CommonInit() override;
    void CommonExit() override;
    void OnSwitchBetweenWorldAndFriends() override { UpdateTrophyPosition(); }

    // Makes a rally current: texts, leaderboard, trophy and (unless textsOnly)
    // the globe, which jumps or blends there.
    void SelectRally(unsigned int rally, unsigned int jump, float blendTime, float delay, unsigned int textsOnly);
    void UpdateTrophyPosition();
    // The start-new confirmation's answer (context: the state).
    static void OnStartNew(void* context, int button);

    const FrontEndModel& GetTrophyModel() const { return m_trophyModel; }
    KeUIControlBase* GetTrophy() const { return m_pTrophy; }

    // Set by the front end when it opens the screen after a championship race.
    unsigned int m_bFromRace;
    // A rally whose pin the globe starts on before flying to the current one.
    unsigned int m_uRallyToShowFirst;

private:
    KeUIControlBase* m_pGlobeView;
    KeUIControlBase* m_pSelect;
    KeUIControlButton* m_pNextRally;
    KeUIControlButton* m_pPrevRally;
    FrontEndUILeaderboard* m_pLeaderboard;
    KeUIControlBase* m_pTrophy;
    float m_fTrophyY;
    FrontEndModel m_trophyModel;
};
