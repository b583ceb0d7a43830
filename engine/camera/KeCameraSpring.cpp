/*
 * Updates the velocity first and then moves the position with that new velocity, applying the
 * limits in between.
 */
#include "engine/camera/KeCameraSpring.h"

using namespace KeCameraMath;

void KeCameraSpring::UpdateSpring(float dt, float target)
{
    m_fVelocity += (-m_fStiffness * (m_fPosition - target) - m_fDamping * m_fVelocity) * dt;
    m_fVelocity = Clamp(m_fVelocity, -m_fMaxVelocity, m_fMaxVelocity);
    m_fPosition = Clamp(m_fPosition, -m_fMaxPosition, m_fMaxPosition);
    // A velocity of exactly zero takes the negative branch and becomes -0.01.
    if (m_fVelocity < 0.01f && m_fVelocity > -0.01f) m_fVelocity = m_fVelocity > 0.0f ? 0.01f : -0.01f;
    m_fPosition += m_fVelocity * dt;
}
