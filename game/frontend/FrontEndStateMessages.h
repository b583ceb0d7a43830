#pragma once

#include "game/frontend/FrontEndStateBase.h"

// The inbox screen (menu state 34), reached by the bar's messages shortcut:
// the save's messages in one panel that slides in from the left and out to
// the right. Created by the state factory, owned by the menu machine; game
// thread.
class FrontEndStateMessages : public FrontEndStateBase
{
public:
    // Slide offsets of the panel on entry and exit (canvas units).
    static constexpr float k_OFF_IN = -1280.0f;
    static constexpr float k_OFF_OUT = 1280.0f;

    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;
    void OnReturn() override;
    void AnimateOut(eStateEvent event) override;
    unsigned int GetTitleIconHash() const override;

    const AnimState& GetSlide() const { return m_slide; }

private:
    void SlideIn();

    AnimState m_slide;
};
