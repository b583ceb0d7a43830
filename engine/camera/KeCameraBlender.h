#pragma once

#include "engine/camera/KeCameraInfo.h"

// Mixes two camera infos during a camera change into its own info. Owned by the
// game's camera set; game thread only. With smoothing, t = 1 gives a and t = 0 gives b.
class KeCameraBlender
{
public:
    // Straight interpolation; without smoothing t is b's weight.
    void LinearBlend(float t, const KeCameraInfo& a, const KeCameraInfo& b, unsigned int smooth);
    // Swings the eye around the blended target; t = 1 gives a and t = 0 gives b.
    void SphericalBlend(float t, const KeCameraInfo& a, const KeCameraInfo& b, unsigned int smooth);

    const KeCameraInfo& GetInfo() const { return m_info; }

private:
    KeCameraInfo m_info;
};
