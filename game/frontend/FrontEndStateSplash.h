#pragma once

#include "game/frontend/FrontEndStateBase.h"

// The bottom of the menu machine (menu state 27): a spinner for two seconds,
// then a fade to black and the main menu on top. When the main menu returns,
// the splash returns too, which empties the machine: the front end then asks
// to quit. Back only marks the splash as leaving; it never acts on it.
// Game thread.
class FrontEndStateSplash : public FrontEndStateBase
{
public:
    // Seconds the spinner shows before the fade to black.
    static constexpr float k_SHOW_SECONDS = 2.0f;
    // Fade to black speed (alpha per second) and the spinner's turn (radians per second).
    static constexpr float k_FADE_OUT_SPEED = 2.0f;
    static constexpr float k_SPIN_SPEED = 6.28318531f;

    FrontEndStateSplash();

    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;
    void OnReturn() override;
    void OnGosub() override;

    float GetSpinnerAngle() const { return m_fSpinnerAngle; }
    float GetTimer() const { return m_fTimer; }

    // Set by FrontEnd::Start for every start reason but the boot: no jingle.
    unsigned int m_bSkipIntro;

private:
    KeUIControlBase* m_pGraphicsDetect;
    KeUIControlBase* m_pSpinner;
    float m_fSpinnerAngle;
    float m_fTimer;
};
