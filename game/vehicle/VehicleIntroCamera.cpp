/*
 * Moves a camera on a circle round its subject, with an orbit shape that can be eased from one set
 * of values to another. SetTargetParams stores start, target and time; OnUpdate then blends the
 * current shape, advances the side shift and the orbit angle, and builds position and target from
 * them for the collision component. A reset request or OnParamChanged makes the start, current and
 * target shapes equal to the setup and drops an ease under way.
 */
#include "game/vehicle/VehicleIntroCamera.h"

#include "engine/camera/KeCameraComponentCommon.h"
#include "engine/camera/KeCameraSubject.h"

#include <cmath>

namespace
{
const float k_PI = 3.14159265f;
const float k_TWO_PI = 6.2831853f;
const float k_DEG_TO_RAD = 0.017453292f;
const float k_SIDE_OFFSET_RATE = 2.0f;  // side-offset blend per second
}  // namespace

// Speed and collision tuning are the same in both families, so a SetLerp between the two loses
// nothing by leaving them alone.
VehicleIntroParams::VehicleIntroParams(unsigned int alternativeScreens)
    : m_fRadius(alternativeScreens ? 6.0f : 10.0f), m_fOffset(alternativeScreens ? 0.0f : 3.0f),
      m_fOffsetY(alternativeScreens ? 0.2f : 1.0f), m_fSpeed(0.15f), m_fFovDegs(alternativeScreens ? 40.0f : 50.0f),
      m_fElevationDegs(alternativeScreens ? 10.0f : 37.0f)
{
    m_collision.m_fMinDistance = 1.5f;
    m_collision.m_fProbeRadius = 0.35f;
    m_collision.m_fBlendSpeed = 6.0f;
    m_collision.m_fBlendTime = 0.2f;
    m_collision.m_bRayCast = 1;
    m_collision.m_bNoBlending = 0;
    m_collision.m_bUnused = 1;
    m_collision.m_bEnabled = 1;
    m_collision.m_bPushMode = 1;
}

// f is not clamped, so values outside 0 to 1 extrapolate. Radii 10 and 6 with f = 0.25 give 9.
// Either source may be this object, since each field is read before it is written.
void VehicleIntroParams::SetLerp(const VehicleIntroParams& a, const VehicleIntroParams& b, float f)
{
    const float g = 1.0f - f;
    m_fRadius = g * a.m_fRadius + f * b.m_fRadius;
    m_fOffset = g * a.m_fOffset + f * b.m_fOffset;
    m_fOffsetY = g * a.m_fOffsetY + f * b.m_fOffsetY;
    m_fFovDegs = g * a.m_fFovDegs + f * b.m_fFovDegs;
    m_fElevationDegs = g * a.m_fElevationDegs + f * b.m_fElevationDegs;
}

// The three working shapes copy m_setup, which works because the class declares m_setup before
// them; members are initialised in order of declaration.
VehicleIntroCamera::VehicleIntroCamera(const char* name)
    : KeCameraBase(name), m_fSideOffsetTarget(0.0f), m_fSideOffsetBlend(0.0f), m_fOrbitAngle(0.0f), m_fNear(0.5f),
      m_fFar(1000.0f), m_current(m_setup), m_target(m_setup), m_start(m_setup), m_fEaseTimeLeft(0.0f),
      m_fEaseTime(0.0f)
{
}

void VehicleIntroCamera::SetTargetParams(const VehicleIntroParams& params, float seconds)
{
    // Starting from the current shape lets a new target arrive in the middle of an ease without a
    // jump.
    m_start = m_current;
    m_target = params;
    m_fEaseTimeLeft = seconds;
    m_fEaseTime = seconds;
}

void VehicleIntroCamera::OnParamChanged()
{
    // Only the shape is cut over. Orbit angle and side-offset blend keep their values, so the
    // camera goes on from where it was on the circle.
    m_current = m_setup;
    m_target = m_setup;
    m_start = m_setup;
    m_fEaseTimeLeft = 0.0f;
}

void VehicleIntroCamera::OnUpdate(float dt)
{
    if (m_uResetRequested)
    {
        OnParamChanged();
        m_fEaseTime = 0.0f;
    }
    if (!m_pSubject)
        return;
    // Cosine ease: s runs from 1 (the start shape) to 0 (the target) as the
    // time left runs out, with zero slope at both ends.
    if (m_fEaseTimeLeft > 0.0f)
    {
        m_fEaseTimeLeft = m_fEaseTimeLeft - dt > 0.0f ? m_fEaseTimeLeft - dt : 0.0f;
        float t = 0.0f;
        if (m_fEaseTimeLeft > m_fEaseTime)
            t = 1.0f;
        else if (m_fEaseTimeLeft > 0.0f && m_fEaseTime > 0.0f)
            t = m_fEaseTimeLeft / m_fEaseTime;
        // With a quarter of the time left t is 0.25 and s about 0.15, so the shape is already 85%
        // target. In the update where the time runs out s is 0, which lands on the target before
        // this block stops running.
        const float s = (std::cos((1.0f - t) * k_PI) + 1.0f) * 0.5f;
        m_current.SetLerp(m_target, m_start, s);
    }
    // fmin and fmax stop the blend at the target, so it cannot overshoot; going from 0 to 1 takes
    // half a second.
    if (m_fSideOffsetBlend < m_fSideOffsetTarget)
        m_fSideOffsetBlend = std::fmin(m_fSideOffsetBlend + k_SIDE_OFFSET_RATE * dt, m_fSideOffsetTarget);
    else if (m_fSideOffsetBlend > m_fSideOffsetTarget)
        m_fSideOffsetBlend = std::fmax(m_fSideOffsetBlend - k_SIDE_OFFSET_RATE * dt, m_fSideOffsetTarget);
    m_fOrbitAngle += m_current.m_fSpeed * dt;
    // The angle feeds its own next value, so a non-finite one would stay for good. fmod keeps the
    // sign, hence the extra turn added below for a negative speed.
    if (std::isfinite(m_fOrbitAngle))
        m_fOrbitAngle = std::fmod(m_fOrbitAngle, k_TWO_PI);
    else
        m_fOrbitAngle = 0.0f;
    if (m_fOrbitAngle < 0.0f)
        m_fOrbitAngle += k_TWO_PI;

    const KeCameraSubject& subject = *m_pSubject;
    // The height goes along world up, so a rolling car does not tilt it, while the centre-of-mass
    // offset is taken off along the car's own Z axis.
    KeVector4 target = subject.m_transform.Pos() + KeVector4(0.0f, m_current.m_fOffsetY, 0.0f, 0.0f) -
                       subject.m_transform.ZAxis() * subject.m_comOffset.z;
    target.w = 0.0f;
    m_info.m_fFovDegs = m_current.m_fFovDegs;
    m_info.m_fNear = m_fNear;
    m_info.m_fFar = m_fFar;
    const float r = m_current.m_fRadius;
    const float e = m_current.m_fElevationDegs * k_DEG_TO_RAD;
    const float a = m_fOrbitAngle;
    // Angle 0 puts the camera on the target's +Z side. Radius 10 at 37 degrees gives about 6.0 m
    // of height and 8.0 m of horizontal distance.
    KeVector4 position =
        target + KeVector4(r * std::cos(e) * std::sin(a), r * std::sin(e), r * std::cos(e) * std::cos(a), 0.0f);
    const KeVector4 up(0.0f, 1.0f, 0.0f, 0.0f);
    // The sideways shift follows a cosine of the side-offset blend: none at 0,
    // the whole offset at 1.
    const float c = (std::cos(m_fSideOffsetBlend * k_PI) + 1.0f) * 0.5f;
    KeVector4 look = target - position;
    const float lookLength = std::sqrt(look.Dot3(look));
    look = lookLength > 0.0f ? look * (1.0f / lookLength) : KeVector4(0.0f, 0.0f, 1.0f, 0.0f);
    // This has no length when the camera looks straight up or down; the side is then zero and the
    // shift drops out.
    KeVector4 side = up.Cross3(look);
    const float sideLength = std::sqrt(side.Dot3(side));
    side = sideLength > 0.0f ? side * (1.0f / sideLength) : KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    // Camera and target get the same shift, so the view slides without turning. Half way through
    // the blend c is 0.5, and an offset of 3 m shifts by 1.5 m.
    const KeVector4 shift = side * (m_current.m_fOffset * (1.0f - c));
    m_info.m_position = position + shift;
    m_info.m_target = target + shift;
    m_info.m_up = up;
    KeCameraComponentCommon common;
    common.m_fDt = dt;
    common.m_pSubject = m_pSubject;
    common.m_uReset = m_uResetRequested;
    m_collisionInstance.Update(common, m_info, m_current.m_collision);
}
