/*
 * Answers an impact with a spring kick added to a local position and a fading noise rotation left
 * in m_rotation. Both start on the same update but end separately: m_uActive follows the spring,
 * while m_fShakeAmount runs down at its own rate. A reset update clears this state and leaves the
 * position alone.
 */
#include "engine/camera/KeCameraComponentImpactInstance.h"

#include "engine/camera/KeCameraComponentShakeInstance.h"
#include "engine/camera/KeCameraMath.h"
#include "engine/camera/KeCameraSubject.h"

#include <cmath>

using namespace KeCameraMath;

void KeCameraComponentImpactInstance::UpdateImpactShake(const KeCameraComponentCommon& common, const KeMatrix4& frame,
                                                        KeVector4& ioLocalPosition, const KeCameraComponentImpactDef& def)
{
    const float dt = common.m_fDt;
    if (common.m_uReset)
    {
        m_impulse = KeVector4();
        m_spring.m_fVelocity = 0.0f;
        m_spring.m_fPosition = 0.0f;
        m_uActive = 0;
        m_fShakeAmount = 0.0f;
        m_fDecayRate = 1.0f;
        m_noise.Clear();
        m_rotation.SetIdentity();
        return;
    }
    const KeCameraSubject* subject = common.m_pSubject;
    // A further impact is ignored until the spring has settled and cleared m_uActive.
    const bool newImpact = subject && subject->m_uImpactThisFrame && !m_uActive;
    if (newImpact)
    {
        m_impulse = KeVector4(subject->m_impactDirection.x * subject->m_fImpactStrength, subject->m_fImpactLift,
                              subject->m_impactDirection.z * subject->m_fImpactStrength, 0.0f) *
                    def.m_fImpulseScale;
        m_spring.m_fVelocity = def.m_fKickVelocity;
        m_uActive = 1;
    }
    else if (std::fabs(m_spring.m_fVelocity) < 0.1f && std::fabs(m_spring.m_fPosition) < 0.01f)
        m_uActive = 0;

    m_spring.m_fStiffness = def.m_fSpringStiffness;
    m_spring.m_fDamping = def.m_fSpringDamping;
    m_spring.UpdateSpring(dt, 0.0f);

    if (std::fabs(m_spring.m_fPosition) > 0.001f)
    {
        // Dot products with the frame's rows bring the impulse into its space. The whole offset is
        // added on each update, not the change since the last one.
        ioLocalPosition.x += frame.r[0].Dot3(m_impulse) * m_spring.m_fPosition;
        ioLocalPosition.y += frame.r[1].Dot3(m_impulse) * m_spring.m_fPosition;
        ioLocalPosition.z += frame.r[2].Dot3(m_impulse) * m_spring.m_fPosition;
    }

    if (newImpact)
    {
        const float a = def.m_fShakeAngleDegs * k_pi / 180.0f;
        const float strength = subject->m_fImpactStrength, lift = subject->m_fImpactLift;
        float amount = m_fShakeAmount;
        // With a 3 degree angle, strength 2 and no lift give 6 degrees, while strength 0.5 is
        // raised to 3. A stronger shake still running is kept.
        const float scaled = a * std::sqrt(strength * strength + lift * lift);
        if (scaled > amount) amount = scaled;
        if (a > amount) amount = a;
        m_fShakeAmount = amount;
        // A zero shake time would make the decay infinite: stop at once instead.
        m_fDecayRate = def.m_fShakeTime > 0.0f ? a / def.m_fShakeTime : k_bigFloat;
    }
    else if (m_fShakeAmount > 0.0f)
    {
        m_fShakeAmount -= dt * m_fDecayRate;
        if (m_fShakeAmount < 0.0f) m_fShakeAmount = 0.0f;
    }

    m_rotation.SetIdentity();
    if (m_fShakeAmount > 0.0f)
    {
        float yaw, pitch, roll;
        m_noise.Update(def.m_noise, def.m_fNoiseSpeed * dt, m_fShakeAmount, yaw, pitch, roll);
        m_rotation = KeCameraComponentShakeInstance::MakeShakeRotation(yaw, pitch, roll);
    }
}
