#pragma once

#include "game/frontend/FrontEndStateBase.h"

class KeUIControlText;

// The credits (menu state 30), reached by the bar's credits shortcut and the
// options screen's next: the thanks text scrolls up from just below its box
// and starts again from there once it has passed, beside the large car
// preview. Each entry and return starts the scroll over. Created by the state
// factory, owned by the menu machine; game thread.
class FrontEndStateCredits : public FrontEndStateBase
{
public:
    // Slide offsets of the two panels (canvas units).
    static constexpr float k_LEFT_OFF = -740.0f;
    static constexpr float k_RIGHT_OFF = 1380.0f;

    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;
    void OnReturn() override;
    void OnGosub() override;
    void AnimateOut(eStateEvent event) override;
    void OnTouch(const KeUITouch& touch, KeUIControlBase* control, unsigned int eventHash) override;
    unsigned int GetTitleIconHash() const override;

    // The set-up OnEnter and OnReturn share.
    void Init();
    // Canvas units per second the text rises ("Game/FrontEnd/Credits/Scroll Speed").
    static float GetScrollSpeed();
    static void SetScrollSpeed(float speed);

    KeUIControlText* GetThanks() const { return m_pThanks; }
    const AnimState& GetLeftSlide() const { return m_leftSlide; }
    const AnimState& GetRightSlide() const { return m_rightSlide; }

private:
    KeUIControlText* m_pThanks = nullptr;
    KeUIControlBase* m_pCarImage = nullptr;
    AnimState m_leftSlide;
    AnimState m_rightSlide;
};
