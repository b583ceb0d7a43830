#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "game/hud/HUDObjBase.h"

// The spinner shown while graphics detection runs (layout "gfx_detect"): the
// panel shows while the subject says detection runs, and its spinner turns
// once a second. Slot 9 of the HUD. Game thread.
class HUDObjGraphicsDetect : public HUDObjBase
{
public:
    explicit HUDObjGraphicsDetect(const char* name);

    void OnUpdate(float dt) override;

    KeCoreRefPtr<KeUIControlBase> m_panel;
    KeCoreRefPtr<KeUIControlBase> m_spinner;
    float m_angle;
};
