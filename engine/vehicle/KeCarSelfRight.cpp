/*
 * Turns a tipped, nearly motionless car by rewriting its angular velocity while the physics step
 * updates velocities. Construction adds the component to the car and destruction removes it, so
 * the car must outlive it.
 */
#include "engine/vehicle/KeCarSelfRight.h"

#include <cmath>

#include "engine/vehicle/KeCar.h"

KeCarSelfRightSetup KeCarSelfRight::ms_defaultSetup = {1};

KeCarSelfRight::KeCarSelfRight(KeCar& car) : m_setup(ms_defaultSetup), m_car(car)
{
    m_car.AddComponent(this);
}

KeCarSelfRight::~KeCarSelfRight()
{
    m_car.RemoveComponent(this);
}

void KeCarSelfRight::ExposeSetup(const char*, unsigned int, void (*)(void*), void*)
{
    // The group "<prefix>/HighLevel/Self Right" carries no variables.
}

void KeCarSelfRight::UpdateVelocity(const KePhysicsTimeStep& step)
{
    KeCar& car = m_car;
    if (!m_setup.m_bEnabled) return;
    if (car.m_velocity.m_linear.LengthSquared3() > car.m_linearSleepThreshold) return;
    const KeMatrix4& frame = car.m_frame;
    // Nothing happens until the up axis is tilted more than about 87 degrees from vertical (cosine
    // 0.05).
    if (frame.r[1].y >= 0.05f) return;
    const float k = 0.70710677f;
    const float z = std::fabs(frame.r[2].y);
    const bool pitch = z > k;
    const bool roll = z < k;
    const float spin = frame.r[0].y < 0.0f ? 3.14159265f : -3.14159265f;
    const KeVector4 axes[2] = {frame.r[0].Xyz0(), frame.r[2].Xyz0()};
    const bool active[2] = {pitch, roll};
    for (unsigned int i = 0; i < 2; ++i)
    {
        const KeVector4& a = axes[i];
        KeVector4& omega = car.m_velocity.m_angular;
        const float w = a.Dot3(omega);
        float target = active[i] ? spin : 0.0f;
        // A fast turn the other way is carried on rather than fought.
        if (target * w < 0.0f && std::fabs(w) > 0.5f * std::fabs(target))
            target = w < 0.0f ? -std::fabs(target) : std::fabs(target);
        float wNew = w;
        // The rate changes by at most 62.83 rad/s per second: a 1/60 s step allows 1.047 rad/s, so
        // from rest the 3.14 target takes about three steps.
        const float maxStep = step.m_step * 62.831856f;
        if (target > 0.0f && w < target)
            wNew = std::min(w + maxStep, target);
        else if (target < 0.0f && w > target)
            wNew = std::max(w - maxStep, target);
        // Replaces the spin about this axis with the new rate and keeps the rotation about the
        // other axes.
        omega = omega - a * w + a * wNew;
        car.WakeUp();
    }
}
