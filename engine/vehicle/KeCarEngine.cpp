/*
 * Turns throttle and engine speed into the torque that accelerates the whole driveline. CalcForces
 * blends between friction torque and full torque, then scales the result by the inverse train
 * inertia, which must already be up to date. Integrate arms the rev limiter, and the next
 * CalcForces acts on it. Running state and start timer live outside Reset, so a running engine
 * resets to idle speed and a stopped one to zero.
 */
#include "engine/vehicle/KeCarEngine.h"

#include <algorithm>

#include "engine/physics/KePhysicsTimeStep.h"
#include "engine/vehicle/KeTyreModelBrush.h"

namespace
{
const float k_TORQUE[19] = {0.0f, 70.0f, 97.0f, 150.0f, 201.0f, 221.0f, 251.0f, 271.0f, 298.0f, 318.0f,
                            329.0f, 339.0f, 345.3f, 355.0f, 361.0f, 355.0f, 345.0f, 322.0f, 278.0f};
const float k_RPM_TO_RADS = 0.10471971f;
const float k_RADS_TO_RPM = 9.549296f;
}

KeCarEngineSetup::KeCarEngineSetup()
{
    m_torqueCurve.Initialise(19, k_TORQUE);
    m_torqueCurve.SetXLimits(0.0f, 18500.0f);
}

void KeCarEngine::OnCreate(const KeCarEngineSetup* setup, KeCarDrivelineComponent* clutch)
{
    m_pSetup = setup;
    SetChild(0, clutch);
    if (!m_running) m_startTimer = 0.0f;
}

float KeCarEngine::TorqueAt(float rpm) const
{
    // Linear reading of the curve (negative rpm reads the first point).
    const KeCoreDataCurve& c = m_pSetup->m_torqueCurve;
    if (c.GetCount() == 0) return 0.0f;
    return KeTyreModelBrush::SampleCurve(c, std::max(rpm, 0.0f));
}

void KeCarEngine::UpdateSetup()
{
    KeCarDrivelineComponent::UpdateSetup();
    if (!m_pSetup) return;
    m_inertia = m_pSetup->m_inertia;
    m_inverseInertia = SafeInverse(m_inertia);
    m_minRotationVelocity = m_pSetup->m_torqueCurve.GetXMin() * k_RPM_TO_RADS;
    m_maxRotationVelocity = m_pSetup->m_torqueCurve.GetXMax() * k_RPM_TO_RADS;
    CalculateIdleThrottle();
}

void KeCarEngine::Reset()
{
    KeCarDrivelineComponent::Reset();
    m_throttle = m_frictionTorque = m_fullTorque = m_torque = m_revLimiterTimer = 0.0f;
    if (!m_pSetup) return;
    m_maxRotationVelocity = m_pSetup->m_torqueCurve.GetXMax() * k_RPM_TO_RADS;
    // Must follow the base Reset, which zeroes the tree and puts the gearbox in first; flags 3
    // then pass the idle speed down through those ratios.
    SetRotationVelocity(m_running ? m_pSetup->m_idleRpm * k_RPM_TO_RADS : 0.0f, 3);
}

void KeCarEngine::CalculateIdleThrottle()
{
    const float idle = m_pSetup->m_idleRpm;
    const float T = TorqueAt(idle);
    const float F = std::min(std::max(idle, 0.0f), 1.0f) * m_pSetup->m_brakingCoeffLinear +
                    idle * m_pSetup->m_brakingCoeffRpm / 60.0f;
    // Solves -F + e * (T + F) = 0 for e, the throttle at which torque cancels friction at idle. At
    // 2000 rpm with a coefficient of 1.1, F is 36.7; a T of 100 would give 0.27.
    m_idleThrottle = T > -F ? F / (T + F) : 0.0f;
}

void KeCarEngine::StartEngine(float delay)
{
    // CalcForces counts down only timers above zero, so the delay must be positive for the engine
    // to start.
    if (!m_running) m_startTimer = delay;
}

void KeCarEngine::StopEngine()
{
    m_startTimer = 0.0f;
    m_running = 0;
}

void KeCarEngine::CalcForces(float dt)
{
    if (!m_pSetup) return;
    if (m_startTimer > 0.0f)
    {
        m_startTimer -= dt;
        if (m_startTimer <= 0.0f)
        {
            m_startTimer = 0.5f;
            m_running = 1;
        }
    }
    const float rpm = m_rotationVelocity * k_RADS_TO_RPM;
    // Friction is negative at forward speed, -110 at 6000 rpm with a coefficient of 1.1. Full
    // torque is never taken below its idle value, since the default curve starts at zero and could
    // not pull the engine up from rest.
    if (m_running)
    {
        m_frictionTorque = -(std::min(std::max(rpm, 0.0f), 1.0f) * m_pSetup->m_brakingCoeffLinear +
                             rpm * m_pSetup->m_brakingCoeffRpm * (1.0f / 60.0f));
        // TorqueAt already applies the y scale.
        m_fullTorque = std::max(TorqueAt(m_pSetup->m_idleRpm), TorqueAt(rpm));
    }
    else
    {
        m_frictionTorque = 0.0f;
        m_fullTorque = 0.0f;
    }
    float e;
    if (m_revLimiterTimer > 0.0f)
    {
        m_revLimiterTimer -= dt;
        // With the throttle forced to zero only friction torque is left, which brings the speed
        // down until the timer runs out.
        e = 0.0f;
    }
    else
        e = rpm < m_pSetup->m_idleRpm + 50.0f ? m_idleThrottle + m_throttle * (1.0f - m_idleThrottle) : m_throttle;
    e = std::min(std::max(e, 0.0f), 1.0f);
    m_torque = m_frictionTorque + e * (m_fullTorque - m_frictionTorque);
    if (m_running)
        m_rotationAcceleration = m_torque * m_inverseTrainInertia;
    else
    {
        // A stopped engine ignores torque and loses half its top speed per second, so from the
        // limit it needs two seconds to halt.
        m_rotationAcceleration = -0.5f * m_maxRotationVelocity * (m_rotationVelocity < 0.0f ? -1.0f : 1.0f);
        // At rest the spin-down would otherwise start the engine turning backwards.
        if (m_rotationVelocity * (m_rotationVelocity + m_rotationAcceleration * dt) <= 0.0f)
            m_rotationAcceleration = dt > 0.0f ? -m_rotationVelocity / dt : 0.0f;
    }
}

void KeCarEngine::Integrate(const KePhysicsTimeStep& step)
{
    // Tests the speed before this step's integration and does not re-arm while a cut is still
    // running.
    if (m_pSetup && m_revLimiterTimer <= 0.0f && m_rotationVelocity >= m_maxRotationVelocity)
        m_revLimiterTimer = m_pSetup->m_revLimiterTime;
    KeCarDrivelineComponent::Integrate(step);
}
