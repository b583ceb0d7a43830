/*
 * Adjusts a physics car's wheel loads, side grip, drag and roll through hooks the car calls. After
 * the suspension, OnPostSuspensionApplyForces runs the load rules in a fixed order, each working
 * on the wheel loads the one before left, and sets drag and side grip from the difference between
 * the pedals. UpdateVelocity stands apart and changes just the angular velocity. The load history,
 * front ground time and brake-skid state carry over between steps until Reset.
 */
#include "game/vehicle/VehicleWeightTransfer.h"

#include "engine/app/KeExposedVarsManager.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/vehicle/KeCar.h"
#include "game/vehicle/Vehicle.h"

#include <cmath>
#include <string>

namespace
{
bool Grounded(const KeCarWheel& wheel)
{
    // Contact alone is not enough: a touching wheel with zero load counts as off the ground.
    return wheel.m_contactFlags != 0 && wheel.m_load > 0.0f;
}
}  // namespace

VehicleWeightTransferSetup VehicleWeightTransfer::ms_defaultSetup;

VehicleWeightTransfer::VehicleWeightTransfer(KeCar* car, Vehicle* vehicle)
    : m_setup(ms_defaultSetup), m_bBrakeSkid(0), m_fBrakeSkidMul(1.0f), m_fFrontGroundTime(10.0f),
      m_fWeatherFactor(1.0f), m_pCar(car), m_pVehicle(vehicle)
{
    if (m_pCar)
        m_pCar->AddComponent(this);
    for (KeCoreArray<WheelLoadData>& history : m_loadHistory)
        history.GrowTo(150);
}

VehicleWeightTransfer::~VehicleWeightTransfer()
{
    if (m_pCar)
        m_pCar->RemoveComponent(this);
}

void VehicleWeightTransfer::ExposeSetup(const char* prefix, unsigned int remove, void (*)(void*), void*)
{
    // A std::string cannot be built from a null pointer, hence the fallback.
    const std::string group = std::string(prefix ? prefix : "") + "/HighLevel/Weight Transfer";
    KeExposedVarsManager& m = *KeExposedVarsManager::GetInstance();
    const char* g = group.c_str();
    VehicleWeightTransferSetup& s = m_setup;
    m.ExposeF32(g, "RearLoadMul", &s.m_fRearLoadMul, 1.0f, 2.0f, 0.01f, remove, nullptr, nullptr, nullptr);
    m.ExposeF32(g, "SideFricFullBrake", &s.m_fSideFricFullBrake, 1.0f, 2.0f, 0.01f, remove, nullptr, nullptr, nullptr);
    m.ExposeF32(g, "SideFricNoThrottle", &s.m_fSideFricNoThrottle, 1.0f, 2.0f, 0.01f, remove, nullptr, nullptr,
                nullptr);
    m.ExposeF32(g, "AirBrakeConstant", &s.m_fAirBrakeConstant, 0.0f, 50.0f, 0.25f, remove, nullptr, nullptr, nullptr);
    m.ExposeF32(g, "AirBrakeNoAccelConstant", &s.m_fAirBrakeNoAccelConstant, 0.0f, 50.0f, 0.25f, remove, nullptr,
                nullptr, nullptr);
    m.ExposeBool(g, "AllOffGroundIfOneAxelOffGround", &s.m_bAllOffGroundIfOneAxelOffGround, remove, nullptr, nullptr,
                 nullptr);
    m.ExposeBool(g, "RollStabiliser", &s.m_bRollStabiliser, remove, nullptr, nullptr, nullptr);
    m.ExposeBool(g, "EqualiseWheelLoads", &s.m_bEqualiseWheelLoads, remove, nullptr, nullptr, nullptr);
    m.ExposeF32(g, "SmoothLoadTime", &s.m_fSmoothLoadTime, 0.0f, 1.0f, 0.01f, remove, nullptr, nullptr, nullptr);
}

void VehicleWeightTransfer::Reset()
{
    m_bBrakeSkid = 0;
    m_fBrakeSkidMul = 1.0f;
    // Ten seconds stands for a front axle long on the ground, so a shorter landing cap does not
    // start merely because of a reset.
    m_fFrontGroundTime = 10.0f;
    for (KeCoreArray<WheelLoadData>& history : m_loadHistory)
        history.RemoveAll();
}

void VehicleWeightTransfer::SetAllowBrakeSkid(unsigned int allow)
{
    // The multiplier scales the drag whether or not the flag is set, so the two change together,
    // and 1 leaves ordinary braking as tuned.
    m_bBrakeSkid = allow ? 1u : 0u;
    m_fBrakeSkidMul = allow ? 5.0f : 1.0f;
}

float VehicleWeightTransfer::SideFrictionFactor(float d) const
{
    // Linear from m_fSideFricNoThrottle off the pedals (d = 0) to 1 at full
    // throttle (d = 1) and to m_fSideFricFullBrake at full brake (d = −1).
    const float k = d >= 0.0f ? d + m_setup.m_fSideFricNoThrottle * (1.0f - d)
                              : m_setup.m_fSideFricNoThrottle * (d + 1.0f) - d * m_setup.m_fSideFricFullBrake;
    // Both branches meet at d = 0, so grip does not jump there. With 1.2 off the pedals and 1.5 at
    // full brake, d = −0.5 gives 0.6 + 0.75 = 1.35; weather 0.9 makes it 1.215.
    return k * m_fWeatherFactor;
}

void VehicleWeightTransfer::SmoothLoads(float dt)
{
    for (unsigned int i = 0; i < 4; ++i)
    {
        KeCoreArray<WheelLoadData>& history = m_loadHistory[i];
        if (!(m_setup.m_fSmoothLoadTime > 0.0f))
        {
            history.RemoveAll();
            continue;
        }
        // Compacts in place: kept never passes s, so no unread sample is overwritten.
        unsigned int kept = 0;
        for (unsigned int s = 0; s < history.GetCount(); ++s)
        {
            WheelLoadData sample = history[s];
            sample.m_fAge += dt;
            if (sample.m_fAge <= m_setup.m_fSmoothLoadTime)
                history[kept++] = sample;
        }
        history.SetCount(kept);
        KeCarWheel& wheel = m_pCar->m_wheels[i];
        if (!(wheel.m_load > 0.0f))
        {
            // Off the ground: a landing starts a fresh average.
            history.RemoveAll();
            continue;
        }
        // The load is stored before averaging, and adding it keeps the count at 1 or more for the
        // division. Samples of 3000, 4000 and 5000 N give 4000.
        history.Add(WheelLoadData{wheel.m_load, 0.0f});
        float sum = 0.0f;
        for (unsigned int s = 0; s < history.GetCount(); ++s)
            sum += history[s].m_fLoad;
        wheel.SetLoad(sum / float(history.GetCount()));
    }
}

void VehicleWeightTransfer::ApplyAirBrake(float d)
{
    // Drag F = −v̂ (c1|d| + c2(1 − |d|)) 0.001 v_f² k m: a braking parachute
    // that grows with the square of the forward speed v_f (m/s), scaled by the
    // mass m (kg) so every car slows alike and by the brake-skid multiplier k.
    float c1 = m_setup.m_fAirBrakeConstant;
    float c2 = m_setup.m_fAirBrakeNoAccelConstant;
    // Brake skid replaces the tuning and forces full brake, so the drag acts even with the
    // throttle down.
    if (m_bBrakeSkid)
    {
        c1 = 15.0f;
        c2 = 1.5f;
        d = -1.0f;
    }
    if (!(c1 > 0.0f) || d > 0.0f)
        return;
    KeCar& car = *m_pCar;
    const KeVector4 v = car.m_velocity.m_linear.Xyz0();
    const float speed = v.Length3();
    if (!(speed > 0.0f))
        return;
    const KeVector4 unit = v * (1.0f / speed);
    const float forward = std::fmax(0.0f, unit.Dot3(car.m_frame.r[2])) * speed;
    const float ad = std::fabs(d);
    // With c1 = 10, c2 = 2, d = −0.5, k = 1, 1000 kg and 20 m/s straight ahead: 6 × 0.001 × 400 ×
    // 1000 = 2400 N.
    const float amount = (c1 * ad + c2 * (1.0f - ad)) * 0.001f * forward * forward * m_fBrakeSkidMul * car.m_mass;
    if (amount != 0.0f)
        car.AddWorldForce(unit * -amount);
}

void VehicleWeightTransfer::EqualiseLoads()
{
    KeCar& car = *m_pCar;
    const KeCarAerodynamics& aero = car.m_aerodynamics;
    const KeVector4 up = car.m_frame.r[1].Xyz0();
    const float down = (aero.m_chassisForce + aero.m_wingForce[0] + aero.m_wingForce[1]).Dot3(up);
    const float worldScale = car.m_pPhysicsWorld ? car.m_pPhysicsWorld->m_gravityScale : 1.0f;
    const float weight = car.m_mass * car.m_gravityFactor * worldScale * 9.81f;
    float sum = 0.0f;
    unsigned int grounded = 0;
    for (const KeCarWheel& wheel : car.m_wheels)
    {
        sum += wheel.m_load;
        grounded += Grounded(wheel) ? 1u : 0u;
    }
    const float share = grounded >= 3 ? 1.0f : grounded == 2 ? 0.5f : grounded == 1 ? 0.25f : 0.0f;
    // Scales the loads to a new total and keeps their ratios. down is negative when the air
    // presses on the car: 9810 N of weight and down = −990 make 10800, so a sum of 12000 gives 0.9
    // with three wheels grounded and 0.45 with two. A zero sum must not reach the division.
    const float factor = sum == 0.0f ? 0.0f : (weight - down) * share / sum;
    for (KeCarWheel& wheel : car.m_wheels)
        wheel.SetLoad(wheel.m_load * factor);
}

void VehicleWeightTransfer::OnPostSuspensionApplyForces(const KePhysicsTimeStep& step)
{
    if (!m_pCar || !m_pVehicle)
        return;
    KeCar& car = *m_pCar;
    KeCarWheel* w = car.m_wheels;
    const bool front = Grounded(w[0]) && Grounded(w[1]);
    const bool rear = Grounded(w[2]) && Grounded(w[3]);
    m_fFrontGroundTime = front ? m_fFrontGroundTime + step.m_step : 0.0f;

    SmoothLoads(step.m_step);
    // One lifted wheel is enough to fail its axle's test and empty all four.
    if (!(front && rear) && m_setup.m_bAllOffGroundIfOneAxelOffGround)
    {
        for (unsigned int i = 0; i < 4; ++i)
            w[i].SetLoad(0.0f);
    }
    // Also holds while a front wheel is off the ground, as the time is then 0. A front load of
    // 5000 N with 3000 N behind it becomes 3000.
    if (m_setup.m_fFrontLandLoadCapTime > 0.0f && m_fFrontGroundTime < m_setup.m_fFrontLandLoadCapTime)
    {
        w[0].SetLoad(std::fmin(w[0].m_load, w[2].m_load));
        w[1].SetLoad(std::fmin(w[1].m_load, w[3].m_load));
    }
    // The pedals as the driver set them, before the car swaps them for reversing.
    const float d = car.m_throttleInput - car.m_brakeInput;
    // The car has no drift assist of its own, so it is never drifting here.
    ApplyAirBrake(d);
    const float k = SideFrictionFactor(d);
    for (unsigned int i = 0; i < 4; ++i)
        w[i].m_lateralGripFactor *= k;
    if (m_setup.m_fRearLoadMul != 1.0f && car.m_tcsEnabled)
    {
        w[2].SetLoad(w[2].m_load * m_setup.m_fRearLoadMul);
        w[3].SetLoad(w[3].m_load * m_setup.m_fRearLoadMul);
    }
    // Comes last so that the rear multiplier shifts load between axles without raising the total:
    // 3000 N per wheel with 1.5 at the rear sums to 15000, and a target of 12000 leaves 2400 on
    // each front wheel and 3600 on each rear.
    if (m_setup.m_bEqualiseWheelLoads)
        EqualiseLoads();
}

void VehicleWeightTransfer::UpdateVelocity(const KePhysicsTimeStep& step)
{
    UpdateRollStabiliser(step.m_step);
}

void VehicleWeightTransfer::UpdateRollStabiliser(float)
{
    if (!m_pCar || !m_setup.m_bRollStabiliser)
        return;
    KeCar& car = *m_pCar;
    const KeCarWheel* w = car.m_wheels;
    const bool left = Grounded(w[0]) || Grounded(w[2]);
    const bool right = Grounded(w[1]) || Grounded(w[3]);
    // Equal means both sides touch or neither does, so a car in the air keeps its roll.
    if (left == right)
        return;
    // A roll that would lift the grounded side's partner further is taken out:
    // the car keeps its yaw and pitch, only the tipping rate stops.
    const KeMatrix4& f = car.m_frame;
    const KeVector4 world = car.m_velocity.m_angular;
    // Projects the spin onto the car's axes; rebuilding it from x and y alone drops the roll. With
    // only right wheels grounded, (0.1, 0.5, 0.8) becomes (0.1, 0.5, 0).
    const KeVector4 local(world.Dot3(f.r[0]), world.Dot3(f.r[1]), world.Dot3(f.r[2]), 0.0f);
    if ((right && local.z > 0.0f) || (left && local.z < 0.0f))
        car.SetAngularVelocity((f.r[0] * local.x + f.r[1] * local.y).Xyz0());
}
