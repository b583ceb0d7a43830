/*
 * Links engine, clutch, gearbox, three differentials and four wheels into one tree and steps it
 * through its root, the engine. Until OnCreate has built the links, Integrate, UpdateSetup, Reset
 * and ClearAccelerations do nothing. Integrate first sets the clutch from the shaft speeds of the
 * step before, then has the tree work out inertias, engine torque, accelerations and new speeds,
 * each stage reading what the one before it wrote.
 */
#include "engine/vehicle/KeCarDriveline.h"

#include "engine/physics/KePhysicsTimeStep.h"
#include "engine/vehicle/KeCarWheel.h"

KeCarDriveline::KeCarDriveline()
    : KeCarComponent("Driveline"),
      m_frontDifferential("Front Differential"),
      m_rearDifferential("Rear Differential"),
      m_driveDifferential("Drive Differential")
{
}

void KeCarDriveline::OnCreate(KeCarWheel* const wheels[4], const KeCarDrivelineSetup* setup)
{
    // Only the pointer is kept, so the setup must stay alive as long as the driveline uses it.
    m_pSetup = setup;
    const float maxRpm = setup->m_engine.m_torqueCurve.GetXMax();
    m_engine.OnCreate(&setup->m_engine, &m_clutch);
    m_gearbox.OnCreate(&setup->m_gearbox, &m_driveDifferential, maxRpm);
    m_clutch.OnCreate(&setup->m_clutch, &m_gearbox, maxRpm);
    m_frontDifferential.OnCreate(&setup->m_frontDifferential, wheels[0], wheels[1]);
    m_rearDifferential.OnCreate(&setup->m_rearDifferential, wheels[2], wheels[3]);
    m_driveDifferential.OnCreate(&setup->m_driveDifferential, &m_frontDifferential, &m_rearDifferential);
    m_pRoot = &m_engine;
}

void KeCarDriveline::UpdateSetup()
{
    if (!m_pSetup || !m_pRoot) return;
    const float maxRpm = m_pSetup->m_engine.m_torqueCurve.GetXMax();
    m_gearbox.m_maxRpm = maxRpm;
    m_clutch.m_maxRpm = maxRpm;
    m_pRoot->UpdateSetup();
}

void KeCarDriveline::Reset()
{
    if (m_pRoot) m_pRoot->Reset();
}

void KeCarDriveline::ClearAccelerations()
{
    if (m_pRoot) m_pRoot->ClearAccelerations();
}

float KeCarDriveline::GetRatioToDriveDiff(unsigned int inverse) const
{
    if (!m_pRoot) return 1.0f;
    float product = 1.0f;
    // Follows child 0 down from the engine and includes the drive differential's own ratio.
    for (const KeCarDrivelineComponent* node = m_pRoot; node; node = node->m_pChildren[0])
    {
        product *= inverse ? node->m_inverseRatio : node->m_ratio;
        if (node == &m_driveDifferential) break;
    }
    return product;
}

void KeCarDriveline::CalcEngineAutoClutch()
{
    float R = 1.0f;
    for (const KeCarDrivelineComponent* node = &m_gearbox; node && node != &m_engine; node = node->m_pParent)
        R *= node->m_ratio;
    const float drivenRpm = m_gearbox.m_rotationVelocity * 9.549296f * R;
    // Below this speed, easing off the throttle opens the clutch: with an 18500 rpm limit and a
    // ratio of 0.3 the threshold is 5550 rpm, and a throttle of 0.2 under it asks for 0.8.
    const float demand =
        drivenRpm < m_engine.m_maxRotationVelocity * 9.549296f * m_pSetup->m_autoClutchRatio ? 1.0f - m_engine.m_throttle
                                                                                              : 0.0f;
    const float shift = m_gearbox.m_shiftClutch;
    m_clutch.m_autoClutch = demand > shift ? demand : shift;
    // The cap comes after the demand was taken from the throttle, so it cannot raise the demand
    // within this call.
    if (shift > 0.0f && m_engine.m_throttle > 0.1f) m_engine.m_throttle = 0.1f;
    const int gear = m_gearbox.GetGear();
    m_clutch.m_launchThrottle = (m_clutch.m_slipping && (gear == 0 || gear == 1)) ? m_engine.m_throttle : 0.0f;
    m_clutch.m_needsUpdate = 1;
}

void KeCarDriveline::Integrate(const KePhysicsTimeStep& step)
{
    if (!m_pRoot || !m_pSetup) return;
    CalcEngineAutoClutch();
    // Has to precede CalcForces, which multiplies the engine torque by the inverse train inertia.
    m_pRoot->CalculateTrainInertias();
    m_engine.CalcForces(step.m_step);
    m_pRoot->CalculateAccelerations(step);
    m_pRoot->Integrate(step);
}
