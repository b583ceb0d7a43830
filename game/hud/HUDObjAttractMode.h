#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "game/hud/HUDObjBase.h"

// The attract mode's blinking banner with its exit button (layouts
// "attract_mode_bottom" and "attract_mode_top"): "txt" shows for the first
// half of each flash period, or steadily when the period is 0 or less.
// Slots 10 and 11 of the HUD. Game thread.
class HUDObjAttractMode : public HUDObjBase
{
public:
    explicit HUDObjAttractMode(const char* name);

    void OnTouch(const KeUITouch& touch, KeUIControlBase* control, unsigned int event) override;
    void OnUpdate(float dt) override;

    KeCoreRefPtr<KeUIControlBase> m_text;
    float m_flashTimer;
};
