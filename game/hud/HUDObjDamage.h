#pragma once

#include "game/hud/HUDObjBase.h"

// The car outline of the HUD (layout "damage"): each of its fourteen parts is
// tinted from white through yellow and orange to red by the subject's damage
// of that part, and the wheels turn by the toe their damage gives them. Slot 8
// of the HUD. Game thread.
class HUDObjDamage : public HUDObjBase
{
public:
    static constexpr unsigned int k_PART_COUNT = 15;
    // Control names by damage type; the last type has no control.
    static const char* const k_CONTROL_NAMES[k_PART_COUNT];

    explicit HUDObjDamage(const char* name);

    void OnUpdate(float dt) override;
    void OnReset() override {}
    void OnEnabledChanged() override {}

    // The tint of a damage amount (clamped to 0..1): red, green, blue.
    static void GetDamageColour(float damage, float outRgb[3]);

    KeUIControlBase* m_parts[k_PART_COUNT];
};
