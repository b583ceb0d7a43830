#pragma once

#include "engine/app/KeAudioStream.h"
#include "game/hud/HUDObjBase.h"

// The finish banner (layout "finish"): slides in along an exposed curve when
// the finish state begins, playing the finish sound and bringing the music
// back, rests in the middle while the grid behind it fades in, and later
// slides out to the right. Slot 7 of the HUD. Game thread.
class HUDObjFinish : public HUDObjBase
{
public:
    static constexpr const char* k_SOUND_NAME = "generic.binary.finish.wav";
    static constexpr float k_SLIDE_SECONDS = 0.5f;
    // Where the banner waits before its first slide: far off the left edge.
    static constexpr float k_OFF_SCREEN_X = -12080.0f;

    explicit HUDObjFinish(const char* name);
    ~HUDObjFinish() override;

    void OnUpdate(float dt) override;
    void OnEnabledChanged() override {}

    void AnimateOn();
    void AnimateOff();

    // The banner curve C(x) of the finish (spread over 0..1).
    static float EvaluateCurve(float x);
    unsigned int GetHasSound() const { return m_hasSound; }

    float m_duration;
    float m_timer;
    unsigned int m_slide;   // 0 still, 1 sliding in, 2 sliding out
    KeUIControlBase* m_finishObj;
    KeUIControlBase* m_gridObj;
    KeAudioStream m_sound;

private:
    unsigned int m_hasSound;
};
