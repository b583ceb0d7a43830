#pragma once

#include "game/hud/GlobalUIFadeHelper.h"
#include "game/hud/HUDObjBase.h"

// The overlay's full-screen cover (slot 4): its alpha is always the current value
// of m_fade. Users write m_fade's target and speed (and the current value for a
// jump) and call UpdateFade(0.0000001) to apply it at once; the overlay's update
// carries the ramp on. Game thread.
class GlobalUIFadeScreen : public HUDObjBase
{
public:
    explicit GlobalUIFadeScreen(const char* name);

    void OnTouch(const KeUITouch&, KeUIControlBase*, unsigned int) override {}
    void OnUpdate(float dt) override { UpdateFade(dt); }
    void UpdateFade(float dt);

    GlobalUIFadeHelper m_fade;
};
