/*
 * Detects a slide from the skid angle, the rear slip angles or pedal gestures, and while it lasts
 * controls the car's yaw rate and speed itself. OnPostSuspensionApplyForces turns inputs and
 * motion into pedal edges, axes and slide measures. OnPostWheelApplyForces decides whether the
 * drift is on and scales or cancels tyre forces, and UpdateVelocity then corrects yaw and speed.
 * The hooks need this order within a step, because they hand pedal edges, m_fActiveTime and
 * m_fSpeedRef to one another. An m_fActiveTime above zero is what marks the drift as on.
 */
#include "engine/vehicle/KeCarDriftHelper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/app/KeExposedVarsManager.h"
#include "engine/physics/KePhysicsTimeStep.h"
#include "engine/vehicle/KeCar.h"

// The values are matched to the setup's fields by position, so adding or moving a field there
// needs the same change here.
KeCarDriftHelperSetup KeCarDriftHelper::ms_defaultSetup = {
    0, 1, 0, 15.0f, 3.0f, 45.0f, 3.25f, 10.0f, 7.0f, 1.5f, 1.8f, 200.0f,
    0, 0, 0.75f, 0.75f, 0.0f, 1.0f, 1.0f, 0.0f,
    3.0f, 1.65f, 1.0f, 1.0f, 30.0f, 30.0f, 10.0f, 1.0f, 1.0f, 0.64f,
    1, 1.0f, 0.5f, 2.0f,
    5.0f, 10.0f, 7.0f, 0.0f, 0.0f, 0.3f, 0.3f, 0.5f,
    1, 0, 1, 0, 0, 1, 0, 0,
};

namespace
{
const float k_RAD_TO_DEG = 57.29578f;
// Zero counts as positive. In UpdateYaw the steer term is also multiplied by the amount of steer,
// so a centred stick still adds nothing.
float Sign(float x) { return x < 0.0f ? -1.0f : 1.0f; }
float Clamp(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }
// Removes the part of v along axis and restores unit length. The axis must itself be a unit
// vector, or some of that part stays behind.
KeVector4 Flatten(const KeVector4& v, const KeVector4& axis) { return (v - axis * v.Dot3(axis)).Normalised3().Xyz0(); }
}

KeCarDriftHelper::KeCarDriftHelper(KeCar& car) : m_setup(ms_defaultSetup), m_pCar(&car)
{
    m_pCar->AddComponent(this);
}

// The car must outlive the helper, since this still calls into it.
KeCarDriftHelper::~KeCarDriftHelper()
{
    m_pCar->RemoveComponent(this);
}

// Hands out the addresses of fields in m_setup, so the entries are valid only while this helper
// exists. The same list runs whatever remove holds, and the caller's callback and context are not
// used.
void KeCarDriftHelper::ExposeSetup(const char* prefix, unsigned int remove, void (*)(void*), void*)
{
    char g[256];
    std::snprintf(g, sizeof(g), "%s/HighLevel/Drift", prefix ? prefix : "");
    KeExposedVarsManager* v = KeExposedVarsManager::GetInstance();
    KeCarDriftHelperSetup& s = m_setup;
    auto F = [&](const char* name, float* value, float lo, float hi, float step) {
        v->ExposeF32(g, name, value, lo, hi, step, remove, nullptr, nullptr, nullptr);
    };
    auto B = [&](const char* name, unsigned int* value) { v->ExposeBool(g, name, value, remove, nullptr, nullptr, nullptr); };
    auto G = [&](const char* name) { v->ExposeGap(g, name, remove, nullptr, nullptr); };
    B("Enable", &s.m_bEnable);
    B("Debug", &s.m_bDebug);
    G("Side Damp");
    F("fSideDampAccel", &s.m_fSideDampAccel, 0.0f, 10.0f, 0.01f);
    F("fSideDampNoAccel", &s.m_fSideDampNoAccel, 0.0f, 10.0f, 0.01f);
    F("fSideDampCounterSteer", &s.m_fSideDampCounterSteer, 0.0f, 10.0f, 0.01f);
    F("fSideDampSteer", &s.m_fSideDampSteer, 0.0f, 10.0f, 0.01f);
    F("fAngleForMaxSideDamp", &s.m_fAngleForMaxSideDamp, 0.0f, 90.0f, 1.0f);
    F("fSpeedForMaxSideDampMPH", &s.m_fSpeedForMaxSideDampMPH, 0.0f, 100.0f, 1.0f);
    F("m_fSpeedForMinSideDampMPH", &s.m_fSpeedForMinSideDampMPH, 0.0f, 100.0f, 1.0f);
    F("m_fSideDampMulAtZero", &s.m_fSideDampMulAtZero, 0.0f, 1.0f, 0.01f);
    F("m_fMinProperSideForceMul", &s.m_fMinProperSideForceMul, 0.0f, 1.0f, 0.01f);
    F("m_fMaxApplySideMul", &s.m_fMaxApplySideMul, 0.0f, 1.0f, 0.01f);
    G("Real Forces");
    B("bUseRealSideForces", &s.m_bUseRealSideForces);
    B("m_bUseRealSteerInForces", &s.m_bUseRealSteerInForces);
    F("ActiveFwdFrictionMul", &s.m_fActiveFwdFrictionMul, 0.0f, 1.0f, 0.01f);
    F("ActiveFwdFrictionMulNoAccel", &s.m_fActiveFwdFrictionMulNoAccel, 0.0f, 1.0f, 0.01f);
    F("ActiveSideFrictionMul", &s.m_fActiveSideFrictionMul, 0.0f, 2.0f, 0.01f);
    F("ActiveSideFrictionMulNoAccel", &s.m_fActiveSideFrictionMulNoAccel, 0.0f, 2.0f, 0.01f);
    F("AngleForSideActiveMulDegs", &s.m_fAngleForSideActiveMulDegs, 0.0f, 90.0f, 1.0f);
    F("m_fAngleForFwdActiveMulDegs", &s.m_fAngleForFwdActiveMulDegs, 0.0f, 90.0f, 1.0f);
    G("Speed Maintain");
    B("bAllowSpeedMaintain", &s.m_bAllowSpeedMaintain);
    F("fSpeedMaintainAccel", &s.m_fSpeedMaintainAccel, 0.0f, 1.0f, 0.01f);
    F("fSpeedMaintainNoAccel", &s.m_fSpeedMaintainNoAccel, 0.0f, 1.0f, 0.01f);
    F("m_fSpeedMaxForceMul", &s.m_fSpeedMaxForceMul, 0.0f, 5.0f, 0.01f);
    G("Activation");
    F("MinSpeedMPH", &s.m_fMinSpeedMPH, 0.0f, 100.0f, 1.0f);
    F("StartSlideSkidAngleDegs", &s.m_fStartSlideSkidAngleDegs, 0.0f, 90.0f, 1.0f);
    F("HoldSlideSkidAngleDegs", &s.m_fHoldSlideSkidAngleDegs, 0.0f, 90.0f, 1.0f);
    F("StartSlideSlipAngleDegs", &s.m_fStartSlideSlipAngleDegs, 0.0f, 90.0f, 1.0f);
    F("HoldSlideSlipAngleDegs", &s.m_fHoldSlideSlipAngleDegs, 0.0f, 90.0f, 1.0f);
    B("Manual Brake Start", &s.m_bManualBrakeStart);
    B("Manual Handbrake Start", &s.m_bManualHandbrakeStart);
    B("Brake-Accel Tap Start", &s.m_bBrakeAccelTapStart);
    B("Accel-Accel Tap Start", &s.m_bAccelAccelTapStart);
    B("Brake-Accel Hold Start", &s.m_bBrakeAccelHoldStart);
    F("AccelBrakeTapStartTime", &s.m_fAccelBrakeTapStartTime, 0.0f, 2.0f, 0.01f);
    F("AccelBrakeMaxGap", &s.m_fAccelBrakeMaxGap, 0.0f, 2.0f, 0.01f);
    F("ManualStartTimerWait", &s.m_fManualStartTimerWait, 0.0f, 2.0f, 0.01f);
    G("Yaw");
    B("Self Restore Only Straigten", &s.m_bSelfRestoreOnlyStraighten);
    B("Yaw With Contact Normal", &s.m_bYawWithContactNormal);
    B("Yaw using impulses", &s.m_bYawUsingImpulses);
    F("Self Restore Max Angle", &s.m_fSelfRestoreMaxAngle, 0.0f, 90.0f, 1.0f);
    F("Self Restore Accel", &s.m_fSelfRestoreAccel, 0.0f, 20.0f, 0.01f);
    F("Steer In Max Angle", &s.m_fSteerInMaxAngle, 0.0f, 90.0f, 1.0f);
    F("Steer In Accel", &s.m_fSteerInAccel, 0.0f, 20.0f, 0.01f);
    F("CounterSteer FadeIn Angle", &s.m_fCounterSteerFadeInAngle, 0.0f, 90.0f, 1.0f);
    F("CounterSteer Accel", &s.m_fCounterSteerAccel, 0.0f, 20.0f, 0.01f);
    F("CounterSteer Slow Mul", &s.m_fCounterSteerSlowMul, 0.0f, 20.0f, 0.01f);
    F("Max Yaw", &s.m_fMaxYaw, 0.0f, 6.0f, 0.01f);
    F("Steer Stiffness", &s.m_fSteerStiffness, 0.0f, 1000.0f, 1.0f);
    B("Use Digital Steer", &s.m_bUseDigitalSteer);
}

void KeCarDriftHelper::Reset()
{
    m_fYawTarget = m_fSpeedRef = m_fYawRate = m_fSideSpeed = m_fForwardSpeed = 0.0f;
    m_bCounterSlide = m_bSteerWithSlide = m_bHoldStart = m_spare = 0;
    m_fSkidAngle = m_fRearSideSpeed = m_fSteer = 0.0f;
    m_fInactiveTime = m_fActiveTime = m_fManualStartTimer = m_fActiveDistance = 0.0f;
    const KeMatrix4& frame = m_pCar->m_frame;
    m_vSideAxis = frame.r[0].Xyz0();
    m_vForwardAxis = frame.r[2].Xyz0();
    m_vVelocityDir = frame.r[2].Xyz0();
    // Seeds the axis against which the first OnPostSuspensionApplyForces flattens the others
    // before it computes a new one.
    m_vYawAxis = frame.r[1].Xyz0();
    m_fSteerInput = m_fAccelInput = m_fBrakeInput = m_fHandbrakeInput = 0.0f;
    m_bAccel = m_bBrake = m_bHandbrake = m_bBrakePrev = m_bHandbrakePrev = m_bAccelPrev = 0;
    // Ten seconds lies beyond the 2 s upper limit that ExposeSetup gives the tap and gap times, so
    // within those limits no gesture is recognised from before the reset.
    m_fSinceBrakePress = m_fSinceBrakeRelease = m_fSinceBrakeTap = m_fSinceAccelPress = m_fSinceAccelTap = 10.0f;
}

// Weight between the Accel and NoAccel settings: throttle 0.8 with brake 0.3 gives 0.5, and
// braking as hard as accelerating gives 0.
float KeCarDriftHelper::PedalMix() const
{
    return Clamp(m_fAccelInput - (m_fBrakeInput + m_fHandbrakeInput), 0.0f, 1.0f);
}

void KeCarDriftHelper::UpdateTelemetry()
{
    const KeCar& car = *m_pCar;
    const KeVector4 v = car.m_velocity.m_linear;
    m_fRearSideSpeed = (car.m_wheels[2].m_lateralSpeed + car.m_wheels[3].m_lateralSpeed) * 0.5f;
    // A centred steer or a rear axle without side speed also counts as steering with the slide.
    m_bSteerWithSlide = m_fSteer * m_fRearSideSpeed >= 0.0f ? 1u : 0u;
    m_fSideSpeed = m_vSideAxis.Dot3(v);
    m_fForwardSpeed = m_vForwardAxis.Dot3(v);
    // The cosine is clamped at 0, so the angle stops at 90 degrees even when the car travels
    // backwards, and at 1 so that rounding can't push acos out of range. The sign comes from the
    // side speed: 10 m/s forward and -10 m/s sideways give -45.
    m_fSkidAngle = std::acos(Clamp(m_vForwardAxis.Dot3(v.Normalised3()), 0.0f, 1.0f)) * k_RAD_TO_DEG;
    if (m_fSideSpeed < 0.0f) m_fSkidAngle = -m_fSkidAngle;
}

void KeCarDriftHelper::OnPostSuspensionApplyForces(const KePhysicsTimeStep& step)
{
    const float dt = step.m_step;
    const KeCarDriftHelperSetup& s = m_setup;
    m_fSteer = s.m_bUseDigitalSteer ? (m_fSteerInput > 0.0f ? 1.0f : (m_fSteerInput < 0.0f ? -1.0f : 0.0f)) : m_fSteerInput;
    m_bAccel = m_fAccelInput > 0.0f;
    m_bBrake = m_fBrakeInput > 0.0f;
    m_bHandbrake = m_fHandbrakeInput > 0.0f;

    m_fManualStartTimer = std::max(m_fManualStartTimer - dt, 0.0f);
    // The clocks restart on an edge and otherwise advance by dt. A press counts as a tap only on
    // release, and only if it was short enough: with a tap time of 0.3 s, holding for 0.2 s counts
    // and 0.4 s does not. The throttle below works the same way.
    if (m_bBrake && !m_bBrakePrev)
        m_fSinceBrakePress = 0.0f;
    else if (!m_bBrake && m_bBrakePrev)
    {
        if (m_fSinceBrakePress <= s.m_fAccelBrakeTapStartTime) m_fSinceBrakeTap = 0.0f;
        m_fSinceBrakeRelease = 0.0f;
    }
    else
    {
        m_fSinceBrakePress += dt;
        m_fSinceBrakeRelease += dt;
        m_fSinceBrakeTap += dt;
    }
    if (m_bAccel && !m_bAccelPrev)
        m_fSinceAccelPress = 0.0f;
    else if (!m_bAccel && m_bAccelPrev)
    {
        if (m_fSinceAccelPress <= s.m_fAccelBrakeTapStartTime) m_fSinceAccelTap = 0.0f;
    }
    else
    {
        m_fSinceAccelPress += dt;
        m_fSinceAccelTap += dt;
    }

    const KeCar& car = *m_pCar;
    const KeMatrix4& frame = car.m_frame;
    // These three are flattened against the yaw axis of the previous step; the new axis follows
    // below.
    m_vSideAxis = Flatten(frame.r[0], m_vYawAxis);
    m_vForwardAxis = Flatten(frame.r[2], m_vYawAxis);
    m_vVelocityDir = Flatten(car.m_velocity.m_linear, m_vYawAxis);
    if (s.m_bYawWithContactNormal)
    {
        KeVector4 sum;
        unsigned int count = 0;
        for (const KeCarWheel& w : car.m_wheels)
            if (w.InContact() && w.m_load > 0.0f)
            {
                sum += w.m_contactFrame.r[1].Xyz0();
                ++count;
            }
        // With no loaded wheel on the ground there is no normal to average, so world up stands in.
        m_vYawAxis = count ? (sum * (1.0f / float(count))).Normalised3().Xyz0() : KeVector4(0.0f, 1.0f, 0.0f, 0.0f);
    }
    else
        m_vYawAxis = frame.r[1].Xyz0();
    m_fYawRate = m_vYawAxis.Dot3(car.m_velocity.m_angular);
    UpdateTelemetry();
}

// Returns 1 if the drift should run this step, and also updates the manual start timer and
// m_bHoldStart. Fewer than two loaded wheels, too little speed or wheels turning backwards on
// average end it before gestures are looked at, so a gesture made then does not arm the timer.
unsigned int KeCarDriftHelper::UpdateCanBeActive()
{
    const KeCarDriftHelperSetup& s = m_setup;
    const KeCar& car = *m_pCar;
    if (!s.m_bEnable || m_bDisable) return 0;
    unsigned int touching = 0;
    float spin = 0.0f;
    for (const KeCarWheel& w : car.m_wheels)
    {
        if (w.InContact() && w.m_load > 0.0f) ++touching;
        spin += w.m_rotationVelocity;
    }
    if (touching < 2) return 0;
    if (car.m_velocity.m_linear.Length3() < s.m_fMinSpeedMPH * 0.44707575f) return 0;
    if (spin * 0.25f < 0.0f) return 0;
    // Starting needs the larger start angle, while a running drift continues down to the hold
    // angle. With 15 and 8 degrees, a skid of 10 keeps a drift alive but doesn't begin one.
    const bool active = m_fActiveTime > 0.0f;

    const bool pressedNow = m_bAccel && !m_bAccelPrev;
    bool gesture = (s.m_bManualBrakeStart && m_bBrake) || (s.m_bManualHandbrakeStart && m_bHandbrake);
    if (pressedNow)
    {
        if (s.m_bBrakeAccelTapStart && m_fSinceBrakeTap <= s.m_fAccelBrakeMaxGap) gesture = true;
        if (s.m_bAccelAccelTapStart && m_fSinceAccelTap <= s.m_fAccelBrakeMaxGap) gesture = true;
        if (s.m_bBrakeAccelHoldStart && m_fSinceBrakeRelease <= s.m_fAccelBrakeMaxGap)
        {
            gesture = true;
            // Unlike the timer, this has no time limit. It lasts until a start angle is exceeded
            // or the drift is found inactive.
            m_bHoldStart = 1;
        }
    }
    if (gesture) m_fManualStartTimer = s.m_fManualStartTimerWait;
    unsigned int result = 0;
    // A gesture alone is not enough; the raw steer input must also pass a tenth of full travel.
    if ((m_fManualStartTimer > 0.0f || m_bHoldStart) && std::fabs(m_fSteerInput) > 0.1f) result = 1;

    if (s.m_fStartSlideSkidAngleDegs > 0.0f)
    {
        const float a = std::fabs(m_fSkidAngle);
        if (a > s.m_fStartSlideSkidAngleDegs)
        {
            m_bHoldStart = 0;
            result = 1;
        }
        else if (active && a > s.m_fHoldSlideSkidAngleDegs)
            result = 1;
    }
    if (s.m_fStartSlideSlipAngleDegs > 0.0f)
    {
        const float a = std::max(std::fabs(car.m_wheels[2].m_slipAngle), std::fabs(car.m_wheels[3].m_slipAngle)) *
                        k_RAD_TO_DEG;
        if (a > s.m_fStartSlideSlipAngleDegs)
        {
            m_bHoldStart = 0;
            result = 1;
        }
        else if (active && a > s.m_fHoldSlideSlipAngleDegs)
            result = 1;
    }
    return result;
}

void KeCarDriftHelper::OnPostWheelApplyForces(const KePhysicsTimeStep& step)
{
    const float dt = step.m_step;
    const KeCarDriftHelperSetup& s = m_setup;
    KeCar& car = *m_pCar;
    // While the drift is off, both references follow the car, so that a drift starts from the real
    // yaw rate and speed without a jump.
    if (m_fActiveTime <= 0.0f)
    {
        m_fYawTarget = m_fYawRate;
        m_fSpeedRef = car.m_velocity.m_linear.Length3();
    }
    if (UpdateCanBeActive())
    {
        m_fInactiveTime = 0.0f;
        m_fActiveTime += dt;
        m_fActiveDistance += dt * m_fSpeedRef;
        const float t = PedalMix();
        const float h = std::max(std::max(s.m_fHoldSlideSkidAngleDegs, s.m_fHoldSlideSlipAngleDegs), 0.0f);
        const float a = std::fabs(m_fSkidAngle);
        // Gives -1 when the angle setting is off, which leaves the friction multiplier at full
        // strength. Otherwise it rises from 0 at the hold angle h to 1 at A: with h = 5 and A =
        // 30, a skid of 17.5 gives 0.5, and a multiplier of 0.6 becomes 0.8.
        auto AngleWeight = [&](float A) {
            if (!(A > 0.0f)) return -1.0f;
            if (a > A) return 1.0f;
            if (A > h && a > h) return (a - h) / (A - h);
            return 0.0f;
        };
        for (KeCarWheel& w : car.m_wheels)
        {
            // Adds the opposite of both tyre force vectors at the wheel's own lever. UpdateSpeed
            // then supplies the sideways resistance in their place.
            if (!s.m_bUseRealSideForces)
                car.AddWorldForce((-(w.m_longitudinalForceVector + w.m_lateralForceVector)).Xyz0(), w.m_forceLever);
            float f = s.m_fActiveFwdFrictionMul * t + s.m_fActiveFwdFrictionMulNoAccel * (1.0f - t);
            float sm = s.m_fActiveSideFrictionMul * t + s.m_fActiveSideFrictionMulNoAccel * (1.0f - t);
            const float wf = AngleWeight(s.m_fAngleForFwdActiveMulDegs);
            if (wf >= 0.0f) f = f * wf + (1.0f - wf);
            const float ws = AngleWeight(s.m_fAngleForSideActiveMulDegs);
            if (ws >= 0.0f) sm = sm * ws + (1.0f - ws);
            w.m_longitudinalGripFactor *= f;
            if (s.m_bUseRealSideForces) w.m_lateralGripFactor *= sm;
        }
    }
    else
    {
        m_fActiveTime = 0.0f;
        m_fInactiveTime += dt;
        // The distance survives a break of up to one second, so a drift resumed quickly goes on
        // counting.
        if (m_fInactiveTime > 1.0f) m_fActiveDistance = 0.0f;
        m_bHoldStart = 0;
    }
    // Stored only now because UpdateCanBeActive compares against the previous pedal states;
    // storing them earlier would hide a new press.
    m_bBrakePrev = m_bBrake;
    m_bHandbrakePrev = m_bHandbrake;
    m_bAccelPrev = m_bAccel;
}

void KeCarDriftHelper::UpdateVelocity(const KePhysicsTimeStep& step)
{
    if (m_fActiveTime <= 0.0f) return;
    // The velocity may have changed since the suspension hook, so the slide measures are taken
    // again before they are used.
    UpdateTelemetry();
    UpdateYaw(step.m_step);
    UpdateSpeed(step.m_step);
}

void KeCarDriftHelper::UpdateYaw(float dt)
{
    const KeCarDriftHelperSetup& s = m_setup;
    KeCar& car = *m_pCar;
    const float a = std::fabs(m_fSkidAngle);
    float Y = m_fYawTarget;
    const float R = m_fRearSideSpeed;
    const float S = m_fSteer;
    m_bCounterSlide = Y * R < 0.0f ? 1u : 0u;

    float r = 0.0f;
    // Self-restoring yaw towards the side the rear is moving to, growing with the skid angle up to
    // its full value at the maximum angle.
    if ((m_bCounterSlide || !s.m_bSelfRestoreOnlyStraighten) && s.m_fSelfRestoreMaxAngle > 0.0f)
        r = Sign(R) * Clamp(a / s.m_fSelfRestoreMaxAngle, 0.0f, 1.0f) * s.m_fSelfRestoreAccel;

    float q;
    if (m_bSteerWithSlide)
    {
        float c = s.m_fCounterSteerAccel;
        if (m_bCounterSlide) c *= s.m_fCounterSteerSlowMul;
        const float g = s.m_fCounterSteerFadeInAngle != 0.0f ? Clamp(a / s.m_fCounterSteerFadeInAngle, 0.0f, 1.0f) : 1.0f;
        q = c * g * Sign(S);
        // Drops steering that points the same way as the self-restore but is weaker: q = 2 with r
        // = 3 becomes 0, while q = 4 or q = -2 stays.
        if (q * (q - r) < 0.0f) q = 0.0f;
    }
    else
        q = (s.m_fSteerInMaxAngle > 0.0f && a < s.m_fSteerInMaxAngle) ? s.m_fSteerInAccel * Sign(S) : 0.0f;

    unsigned int u = 0;
    float b = Y;
    if (s.m_bUseRealSteerInForces)
    {
        const float w = m_fYawRate;
        // True when the target asks for more yaw than the car has. With centred steer, a target of
        // 1.0 then falls to an actual 0.6. When steering against the slide the reverse holds: a
        // target of 0.6 rises to an actual 1.0, but 1.0 is kept over 0.6.
        const bool behind = (Y < 0.0f && w > Y) || (Y > 0.0f && w < Y);
        if (m_bSteerWithSlide && S == 0.0f)
        {
            u = 1;
            if (behind) Y = b = w;
        }
        else if (!m_bSteerWithSlide && S != 0.0f)
        {
            u = 1;
            if (!behind) Y = b = w;
        }
    }

    const float invMass = car.m_inverseMass;
    float grip = 0.0f;
    for (const KeCarWheel& w : car.m_wheels) grip = std::max(grip, w.m_grip);
    // Scales the tuned accelerations by mass over yaw inertia and by the best wheel's grip: 1200
    // kg, 1800 kg m² and grip 0.9 give 0.6. Without an inverse mass the target gains no yaw here.
    const float k = invMass != 0.0f ? car.m_localInverseInertia.r[1].y / invMass * grip : 0.0f;
    const float absS = std::fabs(S);
    // Steer and self-restore share the result, so full steer switches the self-restore off.
    const float acceleration = k * ((u ? 0.0f : q) * absS + r * (1.0f - absS));
    float d = acceleration * dt;
    const float M = s.m_fMaxYaw;
    if (M != 0.0f)
    {
        // Limits the change and not the rate itself. With M = 2, a base of 1.9 and d = 0.3 gives d
        // = 0.1; a base of 2.5 gets no further increase but is not pulled back. Zero turns the
        // limit off.
        if (d > 0.0f && b + d > M) d = std::max(M - b, 0.0f);
        if (d < 0.0f && b + d < -M) d = std::min(-M - b, 0.0f);
    }
    m_fYawTarget = b + d;

    const KeVector4 yaw = m_vYawAxis;
    const float w = yaw.Dot3(car.m_velocity.m_angular);
    if (s.m_bYawUsingImpulses)
    {
        const KeCarSuspensionSetup* sus = car.m_setup.m_suspensions;
        const KeVector4 mid((sus[0].m_attachX + sus[1].m_attachX) * 0.5f, 0.0f, (sus[0].m_attachZ + sus[1].m_attachZ) * 0.5f,
                            1.0f);
        const KeVector4 offset = (car.GetWorldTransform().TransformPoint(mid) - car.m_frame.r[3]).Xyz0();
        // The yaw change as a linear impulse at the front axle: (yaw axis x change) x offset.
        car.ApplyBodyWorldImpulse((yaw * (m_fYawTarget - w)).Cross3(offset), offset);
    }
    else
    {
        KeVector4& omega = car.m_velocity.m_angular;
        // Replaces only the part of the spin about the yaw axis; roll and pitch rates keep their
        // values.
        omega = omega - yaw * yaw.Dot3(omega) + yaw * m_fYawTarget;
        car.WakeUp();
    }
}

void KeCarDriftHelper::UpdateSpeed(float dt)
{
    const KeCarDriftHelperSetup& s = m_setup;
    KeCar& car = *m_pCar;
    const float invMass = car.m_inverseMass;
    const float t = PedalMix();
    float P = 0.0f, C = 0.0f, F = 0.0f, G = 0.0f, H = 0.0f;
    for (const KeCarWheel& w : car.m_wheels)
    {
        if (w.m_pTyreModel)
        {
            KeTyreModelInput input;
            input.m_slipRatio = w.m_pTyreModel->m_peakSlipRatio;
            input.m_load = w.m_load;
            input.m_rollingResistance = 0.0f;
            input.m_friction = 1.0f;
            input.m_pureSlip = 1;
            input.m_slipAngle = w.m_pTyreModel->m_peakSlipAngle;
            KeTyreModelOutput peak, current;
            w.m_pTyreModel->CalcForces(input, peak);
            input.m_slipAngle = w.m_slipAngle;
            w.m_pTyreModel->CalcForces(input, current);
            P += peak.m_lateralForce;
            C += current.m_lateralForce;
            // Spare forward force, counted only for wheels already driving: 2000 N against a peak
            // of 3000 N adds 1000 N, while a braking or idle wheel adds nothing.
            const float margin = peak.m_longitudinalForce - w.m_tyreOutput.m_longitudinalForce;
            if (margin * w.m_tyreOutput.m_longitudinalForce > 0.0f) F += margin;
        }
        G = std::max(G, w.m_grip);
        H = std::max(H, w.m_lateralGripFactor);
    }
    const float speed = car.m_velocity.m_linear.Length3();
    if (!s.m_bUseRealSideForces)
    {
        // The reference is taken before the damping below, so in this mode the speed maintenance
        // repays only what the damping costs. With real side forces it still holds the speed from
        // the end of the previous update.
        m_fSpeedRef = speed;
        const float absS = std::fabs(m_fSteer);
        // Steer blends from 1 to the chosen setting: half steer with a setting of 3 gives 2.
        const float e = absS * (m_bSteerWithSlide ? s.m_fSideDampCounterSteer : s.m_fSideDampSteer) + (1.0f - absS);
        const float mph = speed * 2.2367573f;
        float p = 0.0f;
        if (mph > s.m_fSpeedForMaxSideDampMPH)
            p = 1.0f;
        else if (mph > s.m_fSpeedForMinSideDampMPH && s.m_fSpeedForMaxSideDampMPH > s.m_fSpeedForMinSideDampMPH)
            p = (mph - s.m_fSpeedForMinSideDampMPH) / (s.m_fSpeedForMaxSideDampMPH - s.m_fSpeedForMinSideDampMPH);
        const float skid = std::fabs(m_fSkidAngle);
        float n = 0.0f;
        if (skid > s.m_fAngleForMaxSideDamp)
            n = 1.0f;
        else if (skid != 0.0f && s.m_fAngleForMaxSideDamp > 0.0f)
            n = skid / s.m_fAngleForMaxSideDamp;
        // A is the most the side impulse may use, taken from the peak lateral force, and B is a
        // floor taken from the force at the present slip angles.
        const float A = s.m_fMaxApplySideMul * H * G * std::fabs(P);
        const float B = H * G * std::fabs(C) * s.m_fMinProperSideForceMul;
        const float D = std::max(((s.m_fSideDampNoAccel * (1.0f - t) + s.m_fSideDampAccel * t) * e * p +
                                  (1.0f - p) * s.m_fSideDampMulAtZero) * A * n,
                                 B);
        const float D1 = std::min(D, A);
        // What exceeds the limit slows the car along its path instead: D = 8000 with A = 6000
        // gives 6000 sideways and 2000 against the direction of travel.
        const float D2 = D > A ? D - A : 0.0f;
        const KeCarWheel& front = car.m_wheels[m_fSideSpeed < 0.0f ? 1 : 0];
        KeVector4 arm = front.m_forceLever;
        // Without its forward part the lever lets the side impulse roll the body, but does not add
        // the yaw that a push at the front axle would.
        arm = (arm - m_vForwardAxis * m_vForwardAxis.Dot3(arm)).Xyz0();
        car.ApplyBodyWorldImpulse(m_vSideAxis * -(invMass * dt * D1 * Sign(m_fSideSpeed)), arm);
        car.ApplyBodyWorldImpulse(car.m_velocity.m_linear.Normalised3().Xyz0() * -(invMass * dt * D2), KeVector4());
        const KeVector4 v = car.m_velocity.m_linear;
        m_fSideSpeed = m_vSideAxis.Dot3(v);
        m_fForwardSpeed = m_vForwardAxis.Dot3(v);
    }
    if (s.m_bAllowSpeedMaintain)
    {
        const float loss = m_fSpeedRef - car.m_velocity.m_linear.Length3();
        if (loss > 0.0f)
        {
            // Speed changes in m/s are passed here, not momentum. A loss of 0.5 with a share of
            // 0.6 asks for 0.3, but F = 3000, a multiplier of 1, 1200 kg and dt 0.01 allow only
            // 0.025.
            const float push = std::min(loss * (s.m_fSpeedMaintainNoAccel * (1.0f - t) + s.m_fSpeedMaintainAccel * t),
                                        s.m_fSpeedMaxForceMul * F * invMass * dt);
            car.ApplyBodyWorldImpulse(m_vForwardAxis * push, KeVector4());
        }
    }
    // Kept for the next step, where it feeds the drift distance and, with real side forces, the
    // loss above.
    m_fSpeedRef = car.m_velocity.m_linear.Length3();
}
