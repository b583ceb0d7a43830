#pragma once

#include "engine/camera/KeCameraComponentFovDef.h"

class KeCameraSubject;

// Current field of view of one camera, widened with horizontal speed. Lives inside
// its camera; the first (reset) update gives it its value. Game thread.
struct KeCameraComponentFovInstance
{
    float m_fFovDegs = 0.0f;

    void UpdateFOV(float dt, unsigned int reset, const KeCameraSubject* subject, const KeCameraComponentFovDef& def);
    // How far to shorten the eye offset (fraction) so the framing stays with a wider view.
    void UpdateFOVDistance(float& outPullIn, const KeCameraSubject* subject, const KeCameraComponentFovDef& def) const;
};
