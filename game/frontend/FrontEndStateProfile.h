#pragma once

#include "game/frontend/FrontEndStateBase.h"

class FrontEndUIStats;

// The profile screen (menu state 29), reached by the bar's profile shortcut:
// the player's statistics on the left, the achievements on the right (those
// achieved first), and the social network's button. Opening it clears the
// bar's new-achievement badge. Created by the state factory, owned by the
// menu machine; game thread.
class FrontEndStateProfile : public FrontEndStateBase
{
public:
    // Slide offsets of the two panels (canvas units).
    static constexpr float k_LEFT_OFF = -640.0f;
    static constexpr float k_RIGHT_OFF = 1300.0f;
    // The statistic the table never lists.
    static constexpr unsigned int k_HIDDEN_STAT = 7;
    // Where the social button stands when the game service is not there to sit beside it.
    static constexpr float k_SOCIAL_ALONE_X = 133.0f;

    FrontEndStateProfile();

    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;
    void OnReturn() override;
    void AnimateOut(eStateEvent event) override;
    unsigned int GetTitleIconHash() const override;

    // The set-up OnEnter and OnReturn share.
    void Init();
    void UpdateAllStats();
    void UpdateAllAchievements();
    void UpdateSocialButtons();

    const AnimState& GetLeftSlide() const { return m_leftSlide; }
    const AnimState& GetRightSlide() const { return m_rightSlide; }

private:
    FrontEndUIStats* m_pStats;
    FrontEndUIStats* m_pAchievements;
    KeUIControlBase* m_pSocial;
    KeUIControlBase* m_pOtherSocial;
    float m_fSocialX;
    AnimState m_leftSlide;
    AnimState m_rightSlide;
};
