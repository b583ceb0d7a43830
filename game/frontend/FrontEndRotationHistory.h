#pragma once

#include "engine/core/KeCoreArray.h"

// The last tenth of a second of a dragged view's angles, from which the
// views that turn under the finger (the car preview, the model preview) take
// the speed they coast at once released. Oldest sample first. Game thread.
class FrontEndRotationHistory
{
public:
    struct Sample
    {
        float m_fAngle;  // rad
        float m_fAge;    // s since it was taken
    };

    static constexpr float k_SECONDS = 0.1f;

    // Appends the angle aged 0 (storage starts at 16 samples and doubles).
    void Add(float angle);
    // Ages every sample by dt and drops those older than k_SECONDS; the later
    // samples move down, so the oldest stays first.
    void Age(float dt);
    // (newest - oldest) / age of the oldest, the oldest moved by 2 pi toward
    // the newest when they are more than pi apart. Fewer than two samples, or
    // an oldest sample aged 0 (only zero time steps since), give no speed.
    float GetSpeed() const;
    void Clear() { m_samples.RemoveAll(); }
    unsigned int GetCount() const { return m_samples.GetCount(); }

private:
    KeCoreArray<Sample> m_samples;
};

// What a view that turns under the finger reads each frame: of the touches
// held this frame, the largest move across and the largest move down (in
// the touches' units), and the screen's height over its width in inches
// (720/1280 when the device gives no size), so a drag turns pitch as far as
// yaw. Game thread.
namespace FrontEndDrag
{
// 0 when no touch is held (the moves are then 0).
unsigned int ReadHeld(float& outDx, float& outDy);
float ScreenAspect();
}  // namespace FrontEndDrag
