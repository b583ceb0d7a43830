#pragma once

#include "game/hud/HUDObjBase.h"
#include "game/hud/HUDObjControlsButtons.h"
#include "game/vehicle/VehicleControllerInput.h"

// The on-screen driving buttons of the race HUD (layout "controls"): this
// frame's touch events become driving levels (steer, accelerate, brake, hand
// brake, turbo, rear view) that the player's car reads every physics step
// through VehicleControlInterface. The turbo button shows while charges are
// held and pulses when their count rises; both anchors fade out while the
// car's controls are locked. Slot 3 of the HUD. Game thread.
class HUDObjControls : public HUDObjBase, public VehicleControlInterface
{
public:
    // The rear-view area's touch events (layout data).
    static constexpr const char* k_REAR_VIEW_PRESS = "rearview_press";
    static constexpr const char* k_REAR_VIEW_HELD = "rearview_held";

    explicit HUDObjControls(const char* name);
    ~HUDObjControls() override;

    void OnTouch(const KeUITouch& touch, KeUIControlBase* control, unsigned int event) override;
    void OnUpdate(float dt) override;
    void OnReset() override;
    void OnRestart() override;
    void OnEnabledChanged() override;

    float GetSteer() override { return m_steer; }
    float GetAccel() override { return m_accelValue; }
    float GetBrake() override { return m_brakeValue; }
    float GetHandBrake() override { return m_handBrakeValue; }
    float GetTurbo() override { return m_turbo; }
    float GetRearView() override { return m_rearView; }

    // The turbo button's scale for a pulse progress 0..2 (2: still).
    static float GetPulseScale(float pulse);

    HUDObjControlsButtons m_buttons;
    float m_steer;
    float m_accelValue;
    float m_handBrakeValue;
    float m_brakeValue;
    float m_rearView;
    int m_rearViewTouch;
    float m_turbo;
    unsigned int m_lastTurboCount;
    float m_turboPulse;
    float m_controlsAlpha;

private:
    void ResetFade();
    void UpdateTurbo(float dt);
};
