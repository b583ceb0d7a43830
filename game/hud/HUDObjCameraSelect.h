#pragma once

#include "game/hud/HUDObjBase.h"

// The one-time choice between the two top-down cameras (layout
// "camera_select"), shown by the race flow's camera-selection state, which
// reads m_chosen. Slot 4 of the HUD. Game thread.
class HUDObjCameraSelect : public HUDObjBase
{
public:
    // The layout's two camera events: top-down chase (type 1) and top-down (type 0).
    static constexpr const char* k_CHASE_EVENT = "camera_chase";
    static constexpr const char* k_TOP_EVENT = "camera_top";

    explicit HUDObjCameraSelect(const char* name);

    void OnTouch(const KeUITouch& touch, KeUIControlBase* control, unsigned int event) override;
    void OnUpdate(float) override {}
    // Clears the choice and blends the race camera to the default type over 1.75 s.
    void OnReset() override;

    // Stores the type as the player's choice and blends to it over 1 s.
    void ChangeCameraType(unsigned int type);

    unsigned int m_chosen;
};
