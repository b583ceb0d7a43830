/*
 * Moves a wanted camera position out of scenery and eases towards the result in the subject's
 * space. Update lends its arguments to the helpers through m_pInfo, m_pCommon and m_pDef, which
 * are null again once it returns. The ray check runs first, the sphere check starts from the
 * position the ray left, and the distance check needs the ray's hit flag and normal.
 * m_localPosition and m_fBlendTimer carry the easing across updates.
 */
#include "engine/camera/KeCameraComponentCollisionInstance.h"

#include "engine/camera/KeCameraInfo.h"
#include "engine/camera/KeCameraMath.h"
#include "engine/camera/KeCameraSubject.h"

#include <cmath>

using namespace KeCameraMath;

unsigned int KeCameraComponentCollisionInstance::RayCast(const KeVector4& start, const KeVector4& displacement,
                                                         KeVector4& outHitPosition, KeVector4& outHitNormal)
{
    if (!m_pInterface) return 0;
    return m_pInterface->RayCast(start, displacement, outHitPosition, outHitNormal);
}

void KeCameraComponentCollisionInstance::SetLocalFrom(const KeVector4& world)
{
    const KeCameraSubject* subject = m_pCommon ? m_pCommon->m_pSubject : nullptr;
    if (!subject) return;
    const KeMatrix4& m = subject->m_transform;
    const KeVector4 d = world - m.Pos();
    // Dot products with the subject's axes turn the world offset into subject coordinates; this
    // inverts the transform as long as the axes are perpendicular and of unit length.
    m_localPosition = KeVector4(d.Dot3(m.XAxis()), d.Dot3(m.YAxis()), d.Dot3(m.ZAxis()), world.w);
}

void KeCameraComponentCollisionInstance::Update(const KeCameraComponentCommon& common, KeCameraInfo& ioInfo,
                                                const KeCameraComponentCollisionDef& def)
{
    m_pCommon = &common;
    if (common.m_uReset)
    {
        SetLocalFrom(ioInfo.m_position);
        m_fBlendTimer = 0.0f;
        m_uRayHit = 0;
        m_hitPosition = KeVector4();
        m_hitNormal = KeVector4();
    }
    if (!def.m_bEnabled)
    {
        m_pCommon = nullptr;
        return;
    }
    m_pInfo = &ioInfo;
    m_pDef = &def;
    m_uSphereHit = 0;
    const KeVector4 wanted = ioInfo.m_position;

    DoRayCast(ioInfo.m_target);
    DoPhantomCheck();
    // Push mode moves the camera straight out along the line from the target: at 0.5 from it with
    // a minimum of 1.5, d is scaled by 3. The other mode slides it along the wall that was hit.
    if (!def.m_bPushMode) DoMinDistCheck();
    else if (m_uRayHit)
    {
        const KeVector4 d = (ioInfo.m_position - ioInfo.m_target).Xyz0();
        const float len = d.Length3();
        if (len < def.m_fMinDistance && len > 0.0f)
        {
            const float w = ioInfo.m_position.w;
            ioInfo.m_position = ioInfo.m_target + d * (def.m_fMinDistance / len);
            ioInfo.m_position.w = w;
        }
    }
    m_correctedPosition = ioInfo.m_position;
    if (!def.m_bNoBlending && !common.m_uReset)
    {
        // The checks worked on this position, so the free one is put back. DoBlending replaces it
        // unless dt is zero or there is no subject.
        ioInfo.m_position = wanted;
        DoBlending();
    }
    else
        SetLocalFrom(ioInfo.m_position);

    m_pInfo = nullptr;
    m_pCommon = nullptr;
    m_pDef = nullptr;
}

void KeCameraComponentCollisionInstance::DoRayCast(const KeVector4& target)
{
    m_uRayHit = 0;
    if (!m_pInterface || !m_pInfo || !m_pDef || !m_pDef->m_bRayCast) return;
    const KeVector4 d = (m_pInfo->m_position - target).Xyz0();
    const float len = d.Length3();
    KeVector4 hitPos, hitNormal;
    // The ray reaches one probe radius past the camera, so a wall just behind it counts too:
    // distance 5 and radius 0.85 give a length of 5.85.
    if (m_pInterface->RayCast(target, d.Normalised3() * (len + m_pDef->m_fProbeRadius), hitPos, hitNormal))
    {
        m_uRayHit = 1;
        m_hitPosition = hitPos;
        m_hitNormal = hitNormal;
        const float w = m_pInfo->m_position.w;
        m_pInfo->m_position = hitPos + hitNormal * 0.1f;
        m_pInfo->m_position.w = w;
        m_fBlendTimer = m_pDef->m_fBlendTime;
    }
}

void KeCameraComponentCollisionInstance::DoPhantomCheck()
{
    if (!m_pInterface || !m_pInfo || !m_pDef) return;
    KeVector4 push;
    if (m_pInterface->SphereCheck(m_pInfo->m_position, m_pDef->m_fProbeRadius, push))
    {
        if (!m_uSphereHit)
        {
            m_fBlendTimer = m_pDef->m_fBlendTime;
            m_uSphereHit = 1;
        }
        const float w = m_pInfo->m_position.w;
        m_pInfo->m_position = m_pInfo->m_position + push;
        m_pInfo->m_position.w = w;
    }
}

void KeCameraComponentCollisionInstance::DoMinDistCheck()
{
    if (!m_pInfo || !m_pDef || !m_uRayHit) return;
    const KeVector4 d = (m_pInfo->m_position - m_pInfo->m_target).Xyz0();
    const float minDist = m_pDef->m_fMinDistance;
    if (!(d.Length3() < minDist)) return;
    const KeVector4 n = m_hitNormal.Xyz0();
    KeVector4 s = n.Cross3(d);
    // With d parallel to the normal the cross product has no direction, so a fixed one stands in.
    if (!(s.Length3() > 0.0f)) s = KeVector4(0.0f, -1.0f, 0.0f, 0.0f);
    // u is d's direction along the wall, and t solves |d + u * t| = minDist. With d 0.9 long,
    // straight off the wall, and a minimum of 1.5, du is 0 and t is sqrt(2.25 - 0.81) = 1.2.
    const KeVector4 u = s.Cross3(n).Normalised3();
    const float du = d.Dot3(u);
    const float disc = du * du - (d.LengthSquared3() - minDist * minDist);
    // A zero normal leaves u zero; nothing moves then.
    const float t = std::sqrt(disc > 0.0f ? disc : 0.0f) - du;
    const float w = m_pInfo->m_position.w;
    m_pInfo->m_position = m_pInfo->m_position + u * t;
    m_pInfo->m_position.w = w;
}

void KeCameraComponentCollisionInstance::DoBlending()
{
    if (!m_pInfo || !m_pCommon || !m_pDef) return;
    const KeCameraSubject* subject = m_pCommon->m_pSubject;
    if (m_fBlendTimer <= 0.0f)
    {
        m_pInfo->m_position = m_correctedPosition;
        SetLocalFrom(m_correctedPosition);
        return;
    }
    const float dt = m_pCommon->m_fDt;
    if (dt <= 0.0f || !subject) return;
    const KeMatrix4& m = subject->m_transform;
    const KeVector4 rel = m_correctedPosition - m.Pos();
    const KeVector4 g(rel.Dot3(m.XAxis()), rel.Dot3(m.YAxis()), rel.Dot3(m.ZAxis()), 0.0f);
    const float k = m_pDef->m_fBlendTime > 0.0f ? Clamp(m_fBlendTimer / m_pDef->m_fBlendTime, 0.0f, 1.0f) : 1.0f;
    // The share of the gap closed grows as the timer runs down: with speed 6 and dt 1/60, a full
    // timer gives 0.1 and a half-full one 0.5 + 0.05 = 0.55.
    const float rate = (1.0f - k) + k * m_pDef->m_fBlendSpeed * dt;
    for (unsigned int i = 0; i < 3; ++i)
    {
        const float diff = g[i] - m_localPosition[i];
        const float step = rate * std::fabs(diff);
        m_localPosition[i] = step >= std::fabs(diff) ? g[i] : m_localPosition[i] + (diff > 0.0f ? step : -step);
    }
    m_fBlendTimer -= dt;
    const float w = m_pInfo->m_position.w;
    m_pInfo->m_position = m.Pos() + m.XAxis() * m_localPosition.x + m.YAxis() * m_localPosition.y + m.ZAxis() * m_localPosition.z;
    m_pInfo->m_position.w = w;
}
