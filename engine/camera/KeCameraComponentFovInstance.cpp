/*
 * Widens the view with speed and works out how far to pull the camera in to match. UpdateFOV eases
 * m_fFovDegs and UpdateFOVDistance reads it, so the update has to come first.
 */
#include "engine/camera/KeCameraComponentFovInstance.h"

#include "engine/camera/KeCameraMath.h"
#include "engine/camera/KeCameraSubject.h"

#include <cmath>

using namespace KeCameraMath;

void KeCameraComponentFovInstance::UpdateFOV(float dt, unsigned int reset, const KeCameraSubject* subject,
                                             const KeCameraComponentFovDef& def)
{
    float s = 0.0f;
    if (subject)
    {
        const KeVector4& up = subject->m_headingFrame.YAxis();
        const KeVector4 v = subject->m_velocity - up * subject->m_velocity.Dot3(up);
        s = v.Length3() * k_mphPerMs;
    }
    float f = 0.0f;
    // At 80 mph in a 40 to 120 range f is 0.5, so views of 45 and 65 give 55 degrees. Equal limits
    // make a plain step, with no division by zero.
    if (s > def.m_fFovMaxSpeed) f = 1.0f;
    else if (def.m_fFovMinSpeed < def.m_fFovMaxSpeed && s > def.m_fFovMinSpeed)
        f = (s - def.m_fFovMinSpeed) / (def.m_fFovMaxSpeed - def.m_fFovMinSpeed);
    const float wanted = def.m_bEnabled ? (1.0f - f) * def.m_fFovAtMinSpeed + f * def.m_fFovAtMaxSpeed : def.m_fFovAtMinSpeed;
    if (reset)
    {
        m_fFovDegs = wanted;
        return;
    }
    const float diff = wanted - m_fFovDegs;
    // With speed 40, dt 1/60 closes two thirds of the gap, and dt 1/30 lands on the goal.
    const float step = std::fabs(diff) * def.m_fFovBlendSpeed * dt;
    if (step >= std::fabs(diff)) m_fFovDegs = wanted;
    else m_fFovDegs += diff > 0.0f ? step : -step;
}

void KeCameraComponentFovInstance::UpdateFOVDistance(float& outPullIn, const KeCameraSubject*,
                                                     const KeCameraComponentFovDef& def) const
{
    const float d2r = k_pi / 180.0f;
    const float denom = std::tan(m_fFovDegs * 0.5f * d2r);
    // A zero view would divide by zero; no pull-in is the sound answer there.
    if (denom == 0.0f || !std::isfinite(denom))
    {
        outPullIn = 0.0f;
        return;
    }
    // For a 65 degree view against 45, this is (1 - 0.414 / 0.637) * 0.25, or about 0.087.
    outPullIn = (1.0f - std::tan(def.m_fFovAtMinSpeed * 0.5f * d2r) / denom) * def.m_fFovAdjustScaleDistance;
}
