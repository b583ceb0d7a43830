#pragma once

#include "engine/core/KeStringT.h"
#include "game/hud/HUDObjBase.h"

class KeCoreDataCurve;

// The start countdown's banner (layout "countdown"): 3, 2, 1 and the go text
// while the race flow counts down from 5.2; each number slides in from the
// left along an exposed curve, rests in the middle and leaves to the right.
// Each new whole value is told to the HUD subject 0.1 countdown seconds after
// the number changed, for the co-driver's calls. The countdown state sets
// m_active and writes m_time every frame. Slot 5 of the HUD. Game thread.
class HUDObjCountdown : public HUDObjBase
{
public:
    explicit HUDObjCountdown(const char* name);

    void OnUpdate(float dt) override;
    void OnReset() override;
    void OnEnabledChanged() override {}

    // The banner curve C(x) of the countdown (spread over 0..1).
    static float EvaluateCurve(float x);

    KeStringT<unsigned short> m_text;
    KeUIControlBase* m_countdownObj;
    float m_time;
    int m_lastSecond;
    unsigned int m_active;
};
