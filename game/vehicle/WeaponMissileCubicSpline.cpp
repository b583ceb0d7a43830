#include "game/vehicle/WeaponMissileCubicSpline.h"

#include "engine/app/KeExposedVarsBoolVariable.h"
#include "engine/app/KeAudioStream.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceManager.h"

#include <algorithm>
#include <cmath>

namespace
{
KeExposedVarsF32Variable s_heightBlend("Game/Weapon/Weapons/MissileCubicSpline/Missile Look Ahead Height Blend", 0.9f,
                                       -1.0e6f, 1.0e6f, 0.01f);
KeExposedVarsF32Variable s_decalSize("Game/Weapon/Weapons/MissileCubicSpline/Decal Size", 2.0f, -1.0e6f, 1.0e6f,
                                     0.01f);
KeExposedVarsBoolVariable s_debugSpline("Game/Weapon/Weapons/MissileCubicSpline/Missile Spline", false);
KeExposedVarsF32Variable s_effectTime("Game/Weapon/Weapons/MissileCubicSpline/Effect Time", 0.5f, -1.0e6f, 1.0e6f,
                                      0.01f);

const float k_TWO_PI = 6.2831853f;
const float k_SPIN_TURNS_PER_SECOND = 8.0f;
const float k_BEHIND_TIME = 0.1f;   // s back along the path that gives the heading

KeVector4 SafeNormalised(const KeVector4& v)
{
    const float length = v.Length3();
    return length > 0.0f ? v * (1.0f / length) : KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
}
}  // namespace

WeaponMissileCubicSpline::WeaponMissileCubicSpline()
    : m_fAcrossTrack(0.0f), m_fTimeToImpact(0.0f), m_fTargetDistance(0.0f), m_bFlying(0),
      m_fFlightTimeRemaining(0.0f), m_fFlightTime(0.0f), m_fSpinAngle(0.0f), m_mTransform(KeMatrix4Identity)
{
    (void)s_decalSize;
    (void)s_debugSpline;
}

WeaponMissileCubicSpline::~WeaponMissileCubicSpline()
{
    Destroy();
}

void WeaponMissileCubicSpline::Init(KeCollisionWorld* world)
{
    m_explosion.AddToWorld(world);
    LoadSound(m_missileSound, "airstrike.binary.missile.wav");
    LoadSound(m_explosionSound, "airstrike.binary.explosion.wav");
    Reset();
}

void WeaponMissileCubicSpline::LoadSound(KeAudioGroup& group, const char* name)
{
    group.CreateStreams(1);
    const KeResourceBinary* binary =
        g_pKeResourceManager ? static_cast<const KeResourceBinary*>(g_pKeResourceManager->GetDatabase().FindResourceByHash(
                                   KeNameHashFolded(name), KeNameHash(KeResourceBinary::k_TypeName)))
                             : nullptr;
    if (binary)
        group.GetStream(0)->SetFileData(binary->GetSize(), binary->GetData());
    group.SetEnabled(1);
}

void WeaponMissileCubicSpline::Reset()
{
    m_bFlying = 0;
    m_fFlightTimeRemaining = m_fFlightTime = 0.0f;
    m_fSpinAngle = m_fAcrossTrack = m_fTimeToImpact = m_fTargetDistance = 0.0f;
    m_explosion.Reset();
}

void WeaponMissileCubicSpline::Destroy()
{
    m_explosion.AddToWorld(nullptr);
}

unsigned int WeaponMissileCubicSpline::GetPathPoint(unsigned int i, KeVector4& outPoint) const
{
    if (i >= 4)
        return 0;
    outPoint = m_points[i];
    return 1;
}

void WeaponMissileCubicSpline::BuildPath(const KeVector4& start, const KeVector4& ahead, const KeVector4& target)
{
    // The target twice flattens the end of the path: the missile comes down
    // onto the road rather than into it.
    m_points[0] = start.Xyz1();
    m_points[1] = ahead.Xyz1();
    m_points[2] = m_points[3] = target.Xyz1();
    m_path.Clear();
    for (const KeVector4& p : m_points)
        m_path.AddPoint(p);
    m_path.Finalise();
}

void WeaponMissileCubicSpline::Fire(const KeVector4& start, const KeVector4& target, const KeVector4& direction,
                                    float lookAhead, float flightTime, float acrossTrack, float timeToImpact,
                                    float targetDistance)
{
    m_fFlightTimeRemaining = m_fFlightTime = flightTime;
    m_fAcrossTrack = acrossTrack;
    m_fTimeToImpact = timeToImpact;
    m_fTargetDistance = targetDistance;
    const KeVector4 h = SafeNormalised(KeVector4(direction.x, 0.0f, direction.z, 0.0f));
    const float blend = s_heightBlend.m_value;
    const KeVector4 ahead(start.x + h.x * lookAhead, start.y * blend + target.y * (1.0f - blend),
                          start.z + h.z * lookAhead, 1.0f);
    BuildPath(start, ahead, target);
    m_bFlying = 1;
    m_missileSound.TriggerNext(1.0f);
    Update(0.0f);
}

void WeaponMissileCubicSpline::UpdateNewTarget(const KeVector4& target)
{
    if (m_bFlying)
        BuildPath(m_points[0], m_points[1], target);
}

void WeaponMissileCubicSpline::Update(float dt)
{
    if (m_bFlying)
    {
        m_fSpinAngle = std::fmod(m_fSpinAngle + dt * k_TWO_PI * k_SPIN_TURNS_PER_SECOND, k_TWO_PI);
        // A flight of no time left ends here: without this it would never explode.
        const bool arrived = !(m_fFlightTimeRemaining > 0.0f);
        if (!arrived)
            m_fFlightTimeRemaining -= dt;
        if (arrived || m_fFlightTimeRemaining <= 0.0f)
            Explode();
        const float total = m_fFlightTime > 0.0f ? m_fFlightTime : 1.0f;
        const float f = std::min(std::max(m_fFlightTimeRemaining / total, 0.0f), 1.0f);
        const float g = std::min(std::max((m_fFlightTimeRemaining + k_BEHIND_TIME) / total, 0.0f), 1.0f);
        KeVector4 position, behind;
        m_path.GetPositionFromRatio(position, 1.0f - f);
        m_path.GetPositionFromRatio(behind, 1.0f - g);
        const KeVector4 forward = SafeNormalised(position - behind);
        const KeVector4 x = SafeNormalised(KeVector4(0.0f, 1.0f, 0.0f, 0.0f).Cross3(forward));
        const KeVector4 y = SafeNormalised(forward.Cross3(x));
        const float c = std::cos(m_fSpinAngle), s = std::sin(m_fSpinAngle);
        m_mTransform = KeMatrix4(x * c + y * s, y * c - x * s, forward, position.Xyz1());
    }
    if (m_explosion.GetTimeRemaining() > 0.0f)
    {
        m_explosion.m_mTransform = KeMatrix4::Translation(Target());
        m_explosion.Update(dt);
    }
}

void WeaponMissileCubicSpline::Explode()
{
    if (!m_bFlying)
        return;
    m_bFlying = 0;
    m_fFlightTimeRemaining = 0.0f;
    m_explosion.m_mTransform = KeMatrix4::Translation(Target());
    m_explosion.Trigger(s_effectTime.m_value);
    m_explosionSound.TriggerNext(1.0f);
}
