/*
 * Tracks whether the car is airborne and shapes its flight with extra forces and direct changes to
 * its spin. OnPostWheelApplyForces counts loaded wheels, refreshes the ground normal and the air
 * and ground timers, then applies the forces. UpdateVelocity relies on that state, so it should
 * run afterwards in a step: it first turns the car towards the ground plane or its path, then lets
 * steering set the yaw. Contact at a front wheel switches off the steering effects and the extra
 * down force, while contact at any wheel stops the orienting.
 */
#include "engine/vehicle/KeCarInAir.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/KePhysicsWorld.h"
#include "engine/vehicle/KeCar.h"

// The values are positional, so their order has to follow the fields of the setup struct.
KeCarInAirSetup KeCarInAir::ms_defaultSetup = {
    0, 0, 1, 0.5f, 1.0f, 0.6981317f, 2.9670596f, 1.5707964f, 230.0f, 13.0f, 1.0f, 1.0f, 0.6f,
};

namespace
{
float Clamp(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }

// Rotates v about a unit axis by an angle (right-handed).
KeVector4 RotateAbout(const KeVector4& v, const KeVector4& axis, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    return v * c + axis.Cross3(v) * s + axis * (axis.Dot3(v) * (1.0f - c));
}
}

KeCarInAir::KeCarInAir(KeCar& car) : m_setup(ms_defaultSetup), m_car(car)
{
    // The destructor unregisters through the same reference, so the car must outlive this object.
    m_car.AddComponent(this);
}

KeCarInAir::~KeCarInAir()
{
    m_car.RemoveComponent(this);
}

void KeCarInAir::ExposeSetup(const char*, unsigned int, void (*)(void*), void*)
{
    // The group "<prefix>/HighLevel/In Air" carries no variables.
}

void KeCarInAir::Reset()
{
    m_groundNormal = KeVector4(0.0f, 1.0f, 0.0f, 0.0f);
    m_airTime = 0.0f;
    // A large ground time makes a freshly reset car count as long settled, not as just landed.
    m_groundTime = 100.0f;
    m_wheelsOnGround = 4;
}

void KeCarInAir::OnPostWheelApplyForces(const KePhysicsTimeStep& step)
{
    const float dt = step.m_step;
    m_frontWheelContact = 0;
    m_wheelsOnGround = 0;
    // Starting from world up biases the average: a single wheel on a normal of (1, 0, 0) gives a
    // ground normal tilted by only 45 degrees.
    KeVector4 sum(0.0f, 1.0f, 0.0f, 0.0f);
    for (unsigned int i = 0; i < 4; ++i)
    {
        const KeCarWheel& w = m_car.m_wheels[i];
        // Written as a negated comparison so that a NaN load is rejected too.
        if (w.m_contactFlags == 0 || !(w.m_load > 0.0f)) continue;
        ++m_wheelsOnGround;
        sum += w.m_contactFrame.r[1].Xyz0();
        if (i < 2) m_frontWheelContact = 1;
    }
    if (m_wheelsOnGround > 0)
    {
        m_groundNormal = (sum * (1.0f / float(m_wheelsOnGround))).Normalised3();
        m_airTime = 0.0f;
        m_groundTime += dt;
    }
    else
    {
        // With no wheel down, a ray cast downwards from the car's origin looks for the surface
        // below; if it finds nothing the previous normal stays in use.
        KeCollisionRay& ray = m_car.m_groundRay;
        const KeVector4 origin = m_car.GetWorldTransform().r[3].Xyz1();
        if (ray.GetWorld() &&
            ray.RayCast(origin, KeVector4(0.0f, -20.0f, 0.0f, 0.0f), m_car.m_setup.m_collisionMask, &m_car, 0))
            m_groundNormal = ray.GetResult(0).m_normal.Xyz0();
        m_airTime += dt;
        m_groundTime = 0.0f;
    }
    // Both forces read the normal and the front contact flag, so they come after the update above.
    ApplyAftertouchForce(dt);
    ApplyExtraDownForce(dt);
    m_car.m_aerodynamics.m_rearOffsetScale = m_airTime > 0.0f ? m_setup.m_fAirRearOffsetScale : 1.0f;
}

void KeCarInAir::UpdateVelocity(const KePhysicsTimeStep& step)
{
    ApplyOrientate(step.m_step);
    ApplyAfterTouch(step.m_step);
}

void KeCarInAir::ApplyAftertouchForce(float)
{
    if (!m_setup.m_bAftertouchEnabled || m_frontWheelContact) return;
    const KeVector4 n = m_groundNormal;
    const KeMatrix4& frame = m_car.m_frame;
    const KeVector4 Z = frame.r[2].Xyz0(), X = frame.r[0].Xyz0();
    // Forward and side axes are flattened onto the ground plane, so pitch and roll in the air do
    // not change what counts as sideways.
    const KeVector4 f = (Z - n * Z.Dot3(n)).Normalised3();
    const KeVector4 s = (X - n * X.Dot3(n)).Normalised3();
    const KeVector4 v = m_car.m_velocity.m_linear;
    const KeVector4 u = v.Normalised3();
    const float lateral = std::min(std::fabs(v.Dot3(s)), m_setup.m_fAftertouchMaxSlideSpeed);
    // Drag grows with the square of the capped lateral speed: 1000 kg, a drag of 10 and a lateral
    // speed of 20 give 4000. It acts against the whole velocity, and a share of it is returned as
    // a push along the flattened forward axis.
    const float F = m_car.m_mass * (m_setup.m_fAftertouchSlideDrag * lateral * lateral * 0.001f);
    m_car.AddWorldForce((u * -F).Xyz0());
    m_car.AddWorldForce((f * (std::fabs(F) * m_setup.m_fAftertouchForwardRatio)).Xyz0());
}

void KeCarInAir::ApplyExtraDownForce(float)
{
    // Acts only while the car moves away from the ground along the normal, so it lowers the jump
    // but does not speed up the fall.
    if (m_frontWheelContact || m_groundNormal.Dot3(m_car.m_velocity.m_linear) <= 0.0f) return;
    const float worldScale = m_car.m_pPhysicsWorld ? m_car.m_pPhysicsWorld->m_gravityScale : 1.0f;
    // A scale of 0.5 on 1000 kg with both gravity factors at 1 gives -4905 N.
    const float down = m_setup.m_fExtraDownForceScale * m_car.m_mass * worldScale * m_car.m_gravityFactor * -9.81f;
    m_car.AddWorldForce(KeVector4(0.0f, down, 0.0f, 0.0f));
}

void KeCarInAir::ApplyOrientate(float dt)
{
    if (dt == 0.0f || m_airTime <= 0.0f) return;
    const KeMatrix4& frame = m_car.m_frame;
    // T starts as the current body axes and is turned into the wanted ones; the rotation between
    // the two then supplies an axis and an angle for the spin.
    KeVector4 T[3] = {frame.r[0].Xyz0(), frame.r[1].Xyz0(), frame.r[2].Xyz0()};
    const KeVector4 n = m_groundNormal;
    bool targeted = false;
    // The sign test leaves an overturned car alone instead of rolling it upright.
    if (m_setup.m_bOrientToGround && T[1].Dot3(n) > 0.0f)
    {
        const KeVector4 m = T[1].Cross3(n);
        // The squared length is the squared sine of the tilt, so tilts under about 1.8 degrees are
        // ignored and the axis is never normalised from almost nothing.
        if (m.LengthSquared3() > 0.001f)
        {
            const float theta = std::acos(Clamp(T[1].Dot3(n), -1.0f, 1.0f));
            const KeVector4 axis = m.Normalised3();
            for (KeVector4& t : T) t = RotateAbout(t, axis, theta);
            targeted = true;
        }
    }
    if (m_setup.m_bOrientToVelocity)
    {
        KeVector4 d = m_car.m_velocity.m_linear.Xyz0();
        // Removing the part along the normal keeps this turn within the ground plane, so it does
        // not undo the levelling above.
        if (m_setup.m_bOrientToGround) d = d - n * n.Dot3(d);
        // At low speed the direction of travel is too unsteady to aim at.
        if (d.Length3() > 5.0f)
        {
            const KeVector4 dh = d.Normalised3();
            const float theta = std::acos(Clamp(T[2].Dot3(dh), -1.0f, 1.0f));
            const KeVector4 axis = T[2].Cross3(dh).Normalised3();
            for (KeVector4& t : T) t = RotateAbout(t, axis, theta);
            targeted = true;
        }
    }
    if (!targeted) return;

    // C is the column-vector form of the rotation R with body axes · R = T.
    float C[3][3];
    for (unsigned int i = 0; i < 3; ++i)
        for (unsigned int j = 0; j < 3; ++j)
        {
            // R[row j][col i] = sum_k B[k][j] T[k][i]; C = Rᵀ.
            float r = 0.0f;
            for (unsigned int k = 0; k < 3; ++k) r += frame.r[k][j] * T[k][i];
            C[i][j] = r;
        }
    float x, y, z, w;
    // Converts the matrix to a quaternion, choosing the branch by the trace or the largest
    // diagonal entry so that the divisor s stays well away from zero. A 90 degree turn has a trace
    // of 1, giving s = 2.83 and w = 0.707.
    const float trace = C[0][0] + C[1][1] + C[2][2];
    if (trace > 0.0f)
    {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        w = 0.25f * s;
        x = (C[2][1] - C[1][2]) / s;
        y = (C[0][2] - C[2][0]) / s;
        z = (C[1][0] - C[0][1]) / s;
    }
    else if (C[0][0] > C[1][1] && C[0][0] > C[2][2])
    {
        const float s = std::sqrt(1.0f + C[0][0] - C[1][1] - C[2][2]) * 2.0f;
        w = (C[2][1] - C[1][2]) / s;
        x = 0.25f * s;
        y = (C[0][1] + C[1][0]) / s;
        z = (C[0][2] + C[2][0]) / s;
    }
    else if (C[2][2] < C[1][1])
    {
        const float s = std::sqrt(1.0f + C[1][1] - C[0][0] - C[2][2]) * 2.0f;
        w = (C[0][2] - C[2][0]) / s;
        x = (C[0][1] + C[1][0]) / s;
        y = 0.25f * s;
        z = (C[1][2] + C[2][1]) / s;
    }
    else
    {
        const float s = std::sqrt(1.0f + C[2][2] - C[0][0] - C[1][1]) * 2.0f;
        w = (C[1][0] - C[0][1]) / s;
        x = (C[0][2] + C[2][0]) / s;
        y = (C[1][2] + C[2][1]) / s;
        z = 0.25f * s;
    }
    // Rounding leaves the quaternion slightly off unit length; renormalise it, and
    // take the representative with w >= 0 so the turn goes the shorter way round.
    const float length = std::sqrt(x * x + y * y + z * z + w * w);
    if (length > 0.0f && std::isfinite(length))
    {
        x /= length;
        y /= length;
        z /= length;
        w /= length;
    }
    if (w < 0.0f)
    {
        x = -x;
        y = -y;
        z = -z;
        w = -w;
    }
    // With w at zero or above, phi lies between 0 and pi. r is the sine of half that angle, and
    // dividing by it makes the axis unit length; for almost no rotation the axis stays near zero
    // and the spin is hardly touched.
    const float phi = 2.0f * std::acos(Clamp(w, -1.0f, 1.0f));
    const float r = std::sqrt(std::max(1.0f - w * w, 0.0f));
    KeVector4 a(x, y, z, 0.0f);
    if (r > 1e-7f) a = a * (1.0f / r);
    // The turn rate is proportional to the angle still missing, so it slows as the car nears its
    // target, and it is capped for large angles.
    const float rate = Clamp(phi * m_setup.m_fOrientRateGain, -m_setup.m_fOrientMaxRate, m_setup.m_fOrientMaxRate);
    // Eases the control in along a quarter sine: halfway through the time b is 0.707. A time of
    // zero or less gives full control at once.
    const float b = m_setup.m_fOrientEaseInTime <= 0.0f
                        ? 1.0f
                        : std::sin(Clamp(m_airTime / m_setup.m_fOrientEaseInTime, 0.0f, 1.0f) * 1.5707964f);
    KeVector4& omega = m_car.m_velocity.m_angular;
    const float wa = a.Dot3(omega);
    // Only the spin about the axis is replaced. With wa = 1, rate = 3 and b = 0.707 it becomes
    // 2.41, and rotation about other directions is kept.
    omega = omega - a * wa + a * (rate * b + (1.0f - b) * wa);
    m_car.WakeUp();
}

void KeCarInAir::ApplyAfterTouch(float dt)
{
    const KeVector4 n = m_groundNormal;
    // The last test needs the car's up axis to be within about 45 degrees of the ground normal.
    if (!m_setup.m_bAftertouchEnabled || m_frontWheelContact || m_car.m_frame.r[1].Dot3(n) <= 0.707f) return;
    KeVector4& omega = m_car.m_velocity.m_angular;
    const float w = n.Dot3(omega);
    const float steer = m_car.m_steerInput;
    // Only the sign of the steering counts, so a small input aims at the full yaw rate and a
    // centred one brings the yaw to a stop.
    const float target = m_setup.m_fAftertouchMaxYawRate * (steer > 0.0f ? 1.0f : (steer < 0.0f ? -1.0f : 0.0f));
    const float step = m_setup.m_fAftertouchYawAccel * dt;
    float wNew = w;
    // The limits prevent overshoot: from 0 towards 1.5 with an acceleration of 3 and a dt of 0.1,
    // the yaw gains 0.3 per step and stops exactly at 1.5.
    if (w < target)
        wNew = std::min(w + step, target);
    else if (w > target)
        wNew = std::max(w - step, target);
    omega = omega - n * w + n * wNew;
    m_car.WakeUp();
}
