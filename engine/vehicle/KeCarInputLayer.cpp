/*
 * Eases the raw driver inputs into control values and limits steering by speed and by the way the
 * front wheels really travel. Update runs the self-steer step first because it refreshes
 * m_fNoSlipAngle, which UpdateSteering then reads to widen one side of the lock. Apart from
 * Update, the two physics hooks work as a pair: one saves and scales the handbrake torques in the
 * car's setup, the other puts them back.
 */
#include "engine/vehicle/KeCarInputLayer.h"

#include <algorithm>
#include <cstdio>
#include <cmath>

#include "engine/app/KeExposedVarsManager.h"
#include "engine/vehicle/KeCar.h"

// The values are positional and must follow the field order of KeCarInputLayerSetup, where the
// self-steer speeds run maximum first (30, then 20).
KeCarInputLayerSetup KeCarInputLayer::ms_defaultSetup = {
    0, 0.375f, 0.025f, 0.1f, 0.01f, 1, 1.0f, 10.0f, 80.0f, 0.3f, 3.0f, 0.65f, 1, 0, 30.0f, 20.0f, 7.0f, 15.0f, 1.0f,
};

namespace
{
const float k_PI = 3.14159265f;
const float k_MS_TO_MPH = 2.2367573f;

// A step larger than the distance left lands on target, so the value cannot overshoot.
float MoveTowards(float value, float target, float maxStep)
{
    if (value < target) return std::min(value + maxStep, target);
    if (value > target) return std::max(value - maxStep, target);
    return value;
}

// With limits 10 and 80, an x of 45 gives 0.5. When hi is not above lo nothing is divided and the
// result jumps from 0 to 1 at hi.
float RampFactor(float x, float lo, float hi)
{
    if (x > hi) return 1.0f;
    if (x > lo && hi > lo) return (x - lo) / (hi - lo);
    return 0.0f;
}
}

KeCarInputLayer::KeCarInputLayer(KeCar& car) : m_car(car), m_setup(ms_defaultSetup)
{
    m_car.AddComponent(this);
    Reset();
}

KeCarInputLayer::~KeCarInputLayer()
{
    m_car.RemoveComponent(this);
}

// The callback is ignored: the methods read m_setup directly, so an edit takes effect at their
// next call.
void KeCarInputLayer::ExposeSetup(const char* prefix, unsigned int remove, void (*)(void*), void*)
{
    char g[256];
    std::snprintf(g, sizeof(g), "%s/HighLevel/Input", prefix ? prefix : "");
    KeExposedVarsManager* v = KeExposedVarsManager::GetInstance();
    KeCarInputLayerSetup& s = m_setup;
    v->ExposeBool(g, "Debug", &s.m_bDebug, remove, nullptr, nullptr, nullptr);
    v->ExposeGap(g, "Speeds", remove, nullptr, nullptr);
    v->ExposeF32(g, "SteerSpeedSeconds", &s.m_fSteerSpeedSeconds, 0.01f, 1.0f, 0.005f, remove, nullptr, nullptr, nullptr);
    v->ExposeF32(g, "RestoreSpeedMul", &s.m_fRestoreSpeedMul, 0.01f, 1.0f, 0.005f, remove, nullptr, nullptr, nullptr);
    v->ExposeF32(g, "PedalSpeed", &s.m_fPedalSpeed, 0.01f, 1.0f, 0.01f, remove, nullptr, nullptr, nullptr);
    v->ExposeF32(g, "HandbrakeSpeed", &s.m_fHandbrakeSpeed, 0.01f, 1.0f, 0.01f, remove, nullptr, nullptr, nullptr);
    v->ExposeBool(g, "AutoAdjustHandbrakeTorque", &s.m_bAutoAdjustHandbrakeTorque, remove, nullptr, nullptr, nullptr);
    v->ExposeGap(g, "Lock Reduce", remove, nullptr, nullptr);
    v->ExposeF32(g, "MinSpeedFullLock", &s.m_fMinSpeedFullLock, 0.0f, 200.0f, 1.0f, remove, nullptr, nullptr, nullptr);
    v->ExposeF32(g, "MaxSpeedMinLock", &s.m_fMaxSpeedMinLock, 0.0f, 200.0f, 1.0f, remove, nullptr, nullptr, nullptr);
    v->ExposeF32(g, "LockAtMaxSpeed", &s.m_fLockAtMaxSpeed, 0.01f, 1.0f, 0.01f, remove, nullptr, nullptr, nullptr);
    v->ExposeF32(g, "LockPower", &s.m_fLockPower, 1.0f, 10.0f, 0.01f, remove, nullptr, nullptr, nullptr);
    v->ExposeF32(g, "OppLockOpenMul", &s.m_fOppLockOpenMul, 0.0f, 1.0f, 0.01f, remove, nullptr, nullptr, nullptr);
    v->ExposeGap(g, "Self Steer", remove, nullptr, nullptr);
    v->ExposeBool(g, "EnableSelfSteer", &s.m_bEnableSelfSteer, remove, nullptr, nullptr, nullptr);
    v->ExposeBool(g, "SelfSteerVisualOnly", &s.m_bSelfSteerVisualOnly, remove, nullptr, nullptr, nullptr);
    v->ExposeF32(g, "SpeedMphMaxSelfSteer", &s.m_fSpeedMphMaxSelfSteer, 0.0f, 200.0f, 1.0f, remove, nullptr, nullptr, nullptr);
    v->ExposeF32(g, "SpeedMphMinSelfSteer", &s.m_fSpeedMphMinSelfSteer, 0.0f, 200.0f, 1.0f, remove, nullptr, nullptr, nullptr);
    v->ExposeF32(g, "SkidAngleDegsNoSelfSteer", &s.m_fSkidAngleDegsNoSelfSteer, 0.0f, 90.0f, 0.01f, remove, nullptr,
                 nullptr, nullptr);
    v->ExposeF32(g, "SkidAngleDegsMaxSelfSteer", &s.m_fSkidAngleDegsMaxSelfSteer, 0.0f, 90.0f, 0.1f, remove, nullptr,
                 nullptr, nullptr);
    v->ExposeF32(g, "SelfSteerMul", &s.m_fSelfSteerMul, 0.0f, 1.0f, 0.01f, remove, nullptr, nullptr, nullptr);
    v->ExposeGap(g, "Tilt Steer", remove, nullptr, nullptr);
    v->ExposeF32(g, "TiltLockPower", &s.m_fTiltLockPower, 1.0f, 10.0f, 0.01f, remove, nullptr, nullptr, nullptr);
}

// m_fLockSpeedMul, the two allow switches and m_bTiltSteer keep their values through a reset.
void KeCarInputLayer::Reset()
{
    m_fAccelInput = m_fBrakeInput = m_fHandbrakeInput = m_fSteerInput = m_fOwnerValue = 0.0f;
    m_fAccel = m_fBrake = m_fHandbrake = 0.0f;
    m_fNoSlipAngle = m_fSteer = m_fSelfSteer = m_fSteerPosition = 0.0f;
    m_fOwnerValue2 = 0.0f;
    m_fFullThrottleTime = -1.0f;
    for (unsigned int i = 0; i < 4; ++i) m_fSavedHandbrakeTorque[i] = m_car.m_setup.m_wheels[i].m_handbrakeTorque;
}

void KeCarInputLayer::PreApplyAllExternalForces(const KePhysicsTimeStep&)
{
    if (!m_setup.m_bAutoAdjustHandbrakeTorque) return;
    // For 1000 kg this is 2452.5 N. A wheel carrying 4905 N gets half its torque; one without load
    // is left alone, which also avoids dividing by zero.
    const float quarterWeight = 0.25f * m_car.m_setup.m_mass * 9.81f;
    for (unsigned int i = 0; i < 4; ++i)
    {
        float& torque = m_car.m_setup.m_wheels[i].m_handbrakeTorque;
        // Saved before scaling. A second call without OnPostWheelApplyForces in between would save
        // an already scaled torque, and the scaling would build up.
        m_fSavedHandbrakeTorque[i] = torque;
        const float load = m_car.m_wheels[i].m_load;
        if (load > 0.0f) torque = (quarterWeight / load) * torque;
    }
}

void KeCarInputLayer::OnPostWheelApplyForces(const KePhysicsTimeStep&)
{
    if (!m_setup.m_bAutoAdjustHandbrakeTorque) return;
    for (unsigned int i = 0; i < 4; ++i) m_car.m_setup.m_wheels[i].m_handbrakeTorque = m_fSavedHandbrakeTorque[i];
}

void KeCarInputLayer::Update(float dt)
{
    UpdateSelfSteer(dt);
    UpdateSteering(dt);
    // The setup values are seconds for a full 0 to 1 travel: 0.1 at a dt of 0.02 moves a pedal by
    // 0.2. Zero seconds gives a step so large that the input is reached at once.
    const float pedalStep = m_setup.m_fPedalSpeed != 0.0f ? dt / m_setup.m_fPedalSpeed : 3.4028235e37f;
    const float handbrakeStep = m_setup.m_fHandbrakeSpeed != 0.0f ? dt / m_setup.m_fHandbrakeSpeed : 3.4028235e37f;
    m_fAccel = MoveTowards(m_fAccel, m_fAccelInput, pedalStep);
    m_fBrake = MoveTowards(m_fBrake, m_fBrakeInput, pedalStep);
    m_fHandbrake = MoveTowards(m_fHandbrake, m_fHandbrakeInput, handbrakeStep);
    // Tests the raw input, not the eased m_fAccel. The timer rests at -1, so the first frame above
    // 0.95 starts from 0 and already counts its own dt.
    if (m_fAccelInput > 0.95f)
    {
        if (m_fFullThrottleTime == -1.0f) m_fFullThrottleTime = 0.0f;
        m_fFullThrottleTime += dt;
    }
    else
        m_fFullThrottleTime = -1.0f;
}

// Averages over the two front suspension points the angle between the car's forward axis and the
// point's travel, rotation included. Positive means travel towards the car's -X side. At 0.5 m/s
// or less, or when moving backwards, the target is 0.
void KeCarInputLayer::UpdateSteeringGetNoSlip(float dt)
{
    const KeVector4 v = m_car.m_velocity.m_linear;
    const KeMatrix4& frame = m_car.GetWorldTransform();
    float angle = 0.0f;
    if (v.Length3() > 0.5f && v.Dot3(frame.r[2]) > 0.0f)
    {
        float sum = 0.0f;
        for (unsigned int i = 0; i < 2; ++i)
        {
            const KeCarSuspensionSetup& s = m_car.m_setup.m_suspensions[i];
            const KeVector4 point = frame.TransformPoint(KeVector4(s.m_attachX, s.m_attachY, s.m_attachZ, 1.0f));
            const KeVector4 u =
                (v + m_car.m_velocity.m_angular.Cross3((point - m_car.m_frame.r[3]).Xyz0())).Normalised3();
            float a = std::acos(std::min(std::max(frame.r[2].Normalised3().Dot3(u), -1.0f), 1.0f));
            // Folds backward travel onto the same line: 170 degrees becomes -10.
            if (a > k_PI * 0.5f) a -= k_PI;
            const float s0 = u.Dot3(frame.r[0]) < 0.0f ? -1.0f : 1.0f;
            sum += s0 * a;
        }
        angle = -sum * 0.5f;
    }
    // A larger angle is taken at once, while a smaller one is approached at 360 degrees per
    // second, 7.2 degrees at a dt of 0.02.
    if (std::fabs(angle) > std::fabs(m_fNoSlipAngle))
        m_fNoSlipAngle = angle;
    else
        m_fNoSlipAngle = MoveTowards(m_fNoSlipAngle, angle, 2.0f * k_PI * dt);
}

void KeCarInputLayer::UpdateSelfSteer(float dt)
{
    UpdateSteeringGetNoSlip(dt);
    if (!m_setup.m_bEnableSelfSteer)
    {
        m_fSelfSteer = 0.0f;
        return;
    }
    const KeMatrix4& frame = m_car.m_frame;
    const KeVector4 Y = frame.r[1], Z = frame.r[2];
    const KeVector4 v = m_car.m_velocity.m_linear;
    const KeVector4 flat = (Z - Y * Y.Dot3(Z)).Normalised3();
    const float skid = std::acos(std::min(std::max(flat.Dot3(v.Normalised3()), -1.0f), 1.0f)) * (180.0f / k_PI);
    const float speed = v.Length3() * k_MS_TO_MPH;
    const float speedFactor = RampFactor(speed, m_setup.m_fSpeedMphMinSelfSteer, m_setup.m_fSpeedMphMaxSelfSteer);
    const float angleFactor = RampFactor(skid, m_setup.m_fSkidAngleDegsNoSelfSteer, m_setup.m_fSkidAngleDegsMaxSelfSteer);
    // Negative, so m_fSelfSteer takes the opposite sign to m_fNoSlipAngle. With 35 degrees of
    // lock, 0.3 rad gives about -0.49; at 25 mph and 11 degrees of skid both default ramps are
    // 0.5, leaving about -0.12.
    const float fullLock = -m_car.m_setup.m_maxSteerAngle * (k_PI / 180.0f);
    const float lockFactor = fullLock != 0.0f ? std::min(std::max(m_fNoSlipAngle / fullLock, -1.0f), 1.0f) : 0.0f;
    m_fSelfSteer = m_bAllowSelfSteer ? m_setup.m_fSelfSteerMul * angleFactor * speedFactor * lockFactor : 0.0f;
}

void KeCarInputLayer::UpdateSteering(float dt)
{
    const float A = m_car.m_setup.m_maxSteerAngle;
    const float speed = m_car.m_velocity.m_linear.Length3() * k_MS_TO_MPH;
    const float L = m_fLockSpeedMul * m_setup.m_fMaxSpeedMinLock;
    const float f = RampFactor(speed, m_setup.m_fMinSpeedFullLock, L);
    // At 45 mph with the defaults f is 0.5, g is 0.125 and lock is 0.3875, so 35 degrees shrinks
    // to about 13.6. Tilt, with power 1, keeps 0.65.
    const float g = std::pow(1.0f - f, m_bTiltSteer ? m_setup.m_fTiltLockPower : m_setup.m_fLockPower);
    const float lock = g + m_setup.m_fLockAtMaxSpeed * (1.0f - g);
    float P = m_bAllowLockReduce ? A * lock : A;
    float N = -P;
    const float n = m_fNoSlipAngle * (180.0f / k_PI);
    // The sign of n picks the side to widen: 10 degrees adds 6.5, taking N from about -13.6 to
    // -20.1. The clamps then hold both sides within full lock.
    if (n > 0.0f) N -= n * m_setup.m_fOppLockOpenMul;
    if (n < 0.0f) P -= n * m_setup.m_fOppLockOpenMul;
    P = std::min(std::max(P, -A), A);
    N = std::min(std::max(N, -A), A);

    const float r = m_setup.m_fSteerSpeedSeconds != 0.0f ? 1.0f / m_setup.m_fSteerSpeedSeconds : 3.4028235e37f;
    // Dividing by a multiplier below 1 speeds up the return: 0.025 turns 2.67 per second into
    // about 107.
    const float rr = m_setup.m_fRestoreSpeedMul > 0.0f ? r / m_setup.m_fRestoreSpeedMul : r;
    const float in = m_fSteerInput;
    float& pos = m_fSteerPosition;
    // The fast return stops at the input, not at centre, so one large step can cross to the other
    // side.
    if (pos > 0.0f && in < pos)
        pos = std::max(pos - rr * dt, in);
    else if (pos < 0.0f && in > pos)
        pos = std::min(pos + rr * dt, in);
    else
        pos = MoveTowards(pos, in, r * dt);
    // The result is a fraction of full lock: position 0.5 with P at 13.6 of 35 degrees gives about
    // 0.19.
    m_fSteer = A != 0.0f ? std::fabs(pos) * (pos < 0.0f ? N : P) / A : 0.0f;
}
