/*
 * Mixes a pair of cameras into m_info in two ways. LinearBlend interpolates the eye directly,
 * while SphericalBlend blends target, view direction and distance and rebuilds the eye from them.
 */
#include "engine/camera/KeCameraBlender.h"

#include "engine/camera/KeCameraMath.h"

#include <cmath>

using namespace KeCameraMath;

void KeCameraBlender::LinearBlend(float t, const KeCameraInfo& a, const KeCameraInfo& b, unsigned int smooth)
{
    // The cosine reverses the direction as well as easing it: t = 0 gives w = 1 (b), 0.25 gives
    // about 0.85 and 1 gives 0 (a). Unsmoothed, w is not clamped.
    const float w = smooth ? (std::cos(k_pi * t) + 1.0f) / 2.0f : t;
    m_info.m_position = a.m_position + (b.m_position - a.m_position) * w;
    m_info.m_target = a.m_target + (b.m_target - a.m_target) * w;
    m_info.m_up = a.m_up + (b.m_up - a.m_up) * w;
    m_info.m_fFovDegs = (1.0f - w) * a.m_fFovDegs + w * b.m_fFovDegs;
    m_info.m_fNear = (1.0f - w) * a.m_fNear + w * b.m_fNear;
    m_info.m_fFar = (1.0f - w) * a.m_fFar + w * b.m_fFar;
}

void KeCameraBlender::SphericalBlend(float t, const KeCameraInfo& a, const KeCameraInfo& b, unsigned int smooth)
{
    float u = 1.0f - t;
    // Eases u with flat ends: 0.25 becomes about 0.15, and 0.5 stays 0.5.
    if (smooth) u = (std::sin((u - 0.5f) * k_pi) + 1.0f) / 2.0f;
    u = Clamp(u, 0.0f, 1.0f);

    const KeVector4 target = a.m_target + (b.m_target - a.m_target) * u;
    const KeVector4 da = a.m_target - a.m_position, db = b.m_target - b.m_position;
    const float la = da.Length3(), lb = db.Length3();
    const KeVector4 dirA = la > 0.0f ? (da / la).Xyz0() : KeVector4();
    const KeVector4 dirB = lb > 0.0f ? (db / lb).Xyz0() : KeVector4();
    const KeQuaternion q = QuatSlerp(QuatLookAlong(dirA), QuatLookAlong(dirB), u, true);
    // This is the z axis turned by q, the blended view direction. Stepping back along it by the
    // blended distance keeps the eye from cutting through the target when the two views are
    // opposed.
    const KeVector4 f(2.0f * q.x * q.z + 2.0f * q.y * q.w, 2.0f * q.y * q.z - 2.0f * q.x * q.w,
                      1.0f - 2.0f * q.x * q.x - 2.0f * q.y * q.y, 0.0f);
    const float dist = (1.0f - u) * la + u * lb;
    m_info.m_target = target;
    m_info.m_position = target - f * dist;
    m_info.m_position.w = target.w;
    m_info.m_up = a.m_up + (b.m_up - a.m_up) * u;
    m_info.m_fFovDegs = (1.0f - u) * a.m_fFovDegs + u * b.m_fFovDegs;
    m_info.m_fNear = (1.0f - u) * a.m_fNear + u * b.m_fNear;
    m_info.m_fFar = (1.0f - u) * a.m_fFar + u * b.m_fFar;
}
