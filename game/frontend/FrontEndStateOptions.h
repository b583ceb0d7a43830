#pragma once

#include "game/frontend/FrontEndStateBase.h"
#include "game/frontend/FrontEndUIOptionsData.h"
#include "game/hud/HUDObjControlsButtons.h"

// The options screen (menu state 28), reached by the bar's options shortcut:
// the options list in one panel that slides in from the left and out to the
// right, with a preview of the on-screen driving buttons that shows when one
// of their options changes and fades after. The graphics-detection row asks
// first and, answered yes, leaves the screen and starts the detection run.
// Created by the state factory, owned by the menu machine; game thread.
class FrontEndStateOptions : public FrontEndStateBase, public FrontEndUIOptionsData::ButtonListener
{
public:
    // Slide offsets of the panel on entry and exit (canvas units).
    static constexpr float k_OFF_IN = -1280.0f;
    static constexpr float k_OFF_OUT = 1280.0f;
    // Seconds the button preview stays: fully shown for the first, fading over the second.
    static constexpr float k_PREVIEW_SECONDS = 2.0f;

    FrontEndStateOptions();

    void OnEnter() override;
    void OnUpdate() override;
    void OnExit() override;
    void OnReturn() override;
    void AnimateOut(eStateEvent event) override;
    unsigned int GetTitleIconHash() const override;
    void OnOptionChanged(FrontEndUIOptionsData::eOption option) override;
    // The detection question's answer (0 is yes).
    static void OnStartGraphicsDetect(void* self, int result);

    float GetPreviewTimer() const { return m_fPreviewTimer; }
    unsigned int GetStartGraphicsDetect() const { return m_bStartGraphicsDetect; }
    const AnimState& GetSlide() const { return m_slide; }
    HUDObjControlsButtons& GetPreview() { return m_preview; }

private:
    void SlideIn();
    void Listen(unsigned int on);

    HUDObjControlsButtons m_preview;
    AnimState m_slide;
    float m_fPreviewTimer;
    unsigned int m_bStartGraphicsDetect;
};
