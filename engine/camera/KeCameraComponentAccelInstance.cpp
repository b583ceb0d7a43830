/*
 * Shifts a camera offset with speed, with a lagged height over jumps, and with a spring driven by
 * acceleration or the pedal. KeCameraChase calls UpdateDistance first, builds the jump height
 * reference from its result, and runs the spring last. Blend rate, height, last speed and spring
 * state carry over between frames, and a reset snaps the height and the spring.
 */
#include "engine/camera/KeCameraComponentAccelInstance.h"

#include "engine/camera/KeCameraSubject.h"

#include <cmath>

using namespace KeCameraMath;

void KeCameraComponentAccelInstance::UpdateDistance(const KeCameraComponentCommon& common, KeVector4& ioOffset,
                                                    const KeCameraComponentAccelDef& def)
{
    if (!def.m_bDistanceEnabled) return;
    const float s = common.m_pSubject->m_velocity.Length3() * k_mphPerMs;
    float f = 0.0f;
    if (s > def.m_fDistanceMaxSpeed) f = 1.0f;
    else if (def.m_fDistanceMinSpeed < def.m_fDistanceMaxSpeed && s > def.m_fDistanceMinSpeed)
        f = (s - def.m_fDistanceMinSpeed) / (def.m_fDistanceMaxSpeed - def.m_fDistanceMinSpeed);
    if (def.m_bDistanceCosBlend) f = (std::cos((1.0f - f) * k_pi) + 1.0f) / 2.0f;
    // With the defaults, 40 mph gives f = 0.75, eased to about 0.85, so an eye at z -11 goes back
    // to about -11.85.
    ioOffset.z -= std::pow(f, def.m_fDistancePowerBlend) * def.m_fDistanceAtMaxSpeed;
}

void KeCameraComponentAccelInstance::UpdateJumpHeightOffset(const KeCameraComponentCommon& common, KeVector4& ioPosition,
                                                            KeVector4& ioReference, const KeCameraComponentAccelDef& def)
{
    const KeCameraSubject* subject = common.m_pSubject;
    const float dt = common.m_fDt;
    if (common.m_uReset)
    {
        m_fHeightBlendRate = def.m_fOnGroundHeightBlendSpeed;
        m_fSmoothedHeight = ioReference.y;
        return;
    }
    float wanted = def.m_fOnGroundHeightBlendSpeed;
    if (subject->m_fTimeInAir > 0.0f)
        wanted = subject->m_velocity.y > 0.0f ? def.m_fOffGroundRisingBlendSpeed : def.m_fOffGroundFallingBlendSpeed;
    const float maxStep =
        (subject->m_fTimeInAir == 0.0f ? def.m_fInterpolateBlendSpeedPsLanding : def.m_fInterpolateBlendSpeedPsTakeOff) * dt;
    const float diff = wanted - m_fHeightBlendRate;
    // The rate moves towards its goal instead of jumping. On landing with the defaults at 60
    // frames a second it gains at most 80 / 60 = 1.33 a frame, so 3.5 to 20 takes 13 frames.
    m_fHeightBlendRate += Clamp(diff, -maxStep, maxStep);
    const float k = m_fHeightBlendRate * dt;
    // Capped at 1 so a long frame lands on the reference instead of overshooting: a rate of 20
    // with dt 0.1 gives k = 2.
    m_fSmoothedHeight += (ioReference.y - m_fSmoothedHeight) * (k < 1.0f ? k : 1.0f);
    if (def.m_bJumpEnabled) ioPosition.y += m_fSmoothedHeight - ioReference.y;
}

void KeCameraComponentAccelInstance::UpdatePositionAcceleration(const KeCameraComponentCommon& common,
                                                                KeVector4& ioPosition, KeVector4& ioTarget,
                                                                const KeCameraComponentAccelDef& def)
{
    const KeCameraSubject* subject = common.m_pSubject;
    const float dt = common.m_fDt;
    const float speed = subject->m_velocity.Length3();
    const float accel = dt > 0.0f ? (speed - m_fLastSpeed) / dt : 0.0f;
    // Stored before the reset returns, so the next frame measures acceleration from the current
    // speed and not from one before the reset.
    m_fLastSpeed = speed;
    if (common.m_uReset)
    {
        m_spring.m_fVelocity = 0.0f;
        m_spring.m_fPosition = 0.0f;
        return;
    }
    float d = 0.0f;
    if (!def.m_bSpringButtons)
    {
        // Braking makes d positive (nearer), speeding up makes it negative (further back). With
        // the defaults, an acceleration of -2 gives 0.15 and +2 gives -0.4.
        if (accel <= 0.0f) d = -accel * def.m_fWantedDistMulDecel;
        else
        {
            const float k = def.m_fWantedDistMaxMulSpeedAccel <= 0.0f
                                ? 1.0f
                                : 1.0f - Clamp(speed * k_mphPerMs / def.m_fWantedDistMaxMulSpeedAccel, 0.0f, 1.0f);
            d = -k * accel * def.m_fWantedDistMulAccel;
        }
    }
    else if (speed > 2.5f)
    {
        if (subject->m_fPedal > 0.0f) d = -def.m_fDistMaxDist;
        else if (subject->m_fPedal < 0.0f) d = -def.m_fDistMinDist;
    }
    d = Clamp(d, -def.m_fDistMaxDist, -def.m_fDistMinDist);
    m_spring.m_fStiffness = def.m_fDistStrength;
    // Twice the root of the stiffness is critical damping for a unit mass, which settles without
    // swinging; a stiffness of 10 gives about 6.3.
    m_spring.m_fDamping = 2.0f * std::sqrt(def.m_fDistStrength > 0.0f ? def.m_fDistStrength : 0.0f);
    m_spring.UpdateSpring(dt, d);
    // n goes from 0 at rest to -1 at full backward travel and stays 0 under braking. At -1 the
    // defaults lower the eye by 0.15 and raise the target by 0.15; the clamps below hold those
    // limits if the spring overshoots.
    const float n = def.m_fDistMaxDist > 0.0f ? (m_spring.m_fPosition < 0.0f ? m_spring.m_fPosition : 0.0f) / def.m_fDistMaxDist : 0.0f;
    const float ah = std::fabs(def.m_fHeightAdjust), ap = std::fabs(def.m_fPitchAdjust);
    const float h = Clamp(n * def.m_fHeightAdjust, -ah, ah);
    const float p = Clamp(n * def.m_fPitchAdjust, -ap, ap);
    // The spring above runs even when this is off, so switching it on picks up the current
    // position.
    if (def.m_bSpringEnabled)
    {
        ioPosition.z += m_spring.m_fPosition;
        ioPosition.y += h;
        ioTarget.y += p;
    }
}
