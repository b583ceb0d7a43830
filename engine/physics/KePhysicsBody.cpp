#include "engine/physics/KePhysicsBody.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/collision/KeCollisionShape.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreDebugOutput.h"
#include "engine/physics/KeConstraintBase.h"
#include "engine/physics/KePhysicsWorld.h"

namespace
{
constexpr float k_gravity = -9.81f;        // m/s² along Y
constexpr float k_dampingFloor = 0.005f;   // m/s or rad/s removed per step once damping has nearly stopped a body

// Exponential damping dv/dt = −d·v, discretised to v ×= (1 − d·dt) (clamped
// to [0, 1] so a large d·dt stops the body rather than reversing it). Below a
// speed of d the factor alone would only approach zero, so a small constant
// floor finishes the job and lets damped bodies come to rest and sleep.
void Damp(KeVector4& ioVelocity, float damping, float dt)
{
    if (!(damping > 0.0f)) return;
    float factor = 1.0f - damping * dt;
    factor = factor < 0.0f ? 0.0f : (factor > 1.0f ? 1.0f : factor);
    ioVelocity *= factor;
    const float speed = ioVelocity.Length3();
    if (speed < damping)
    {
        if (speed > k_dampingFloor)
            ioVelocity -= ioVelocity * (k_dampingFloor / speed);
        else
            ioVelocity = KeVector4();
    }
    ioVelocity.w = 0.0f;
}

// Whether any float of the vectors added is infinite or NaN: each word's
// exponent bits, plus the lowest of them, are folded into four lanes by OR,
// and only an exponent of all ones carries into the sign bit. The answer of
// std::isfinite on each float, without a branch or a compare per float; the
// lanes fold a whole vector an operation, as every body is checked a few
// times each step.
struct NonFiniteFold
{
    // Four words in one register, so that a vector is folded by one AND,
    // one ADD and one OR (the compiler does not find this for plain arrays).
    typedef uint32_t Lanes __attribute__((vector_size(16)));
    Lanes lanes = {0, 0, 0, 0};

    void Add(const KeVector4& v)
    {
        static_assert(sizeof(Lanes) == sizeof(KeVector4), "a vector's four floats fill the lanes");
        Lanes bits;
        std::memcpy(&bits, &v, sizeof(bits));
        lanes |= (bits & 0x7F800000u) + 0x00800000u;
    }
    void Add(const KePhysTransformRate& rate)
    {
        Add(rate.m_linear);
        Add(rate.m_angular);
    }
    void Add(const KeMatrix4& m, uint32_t rows)
    {
        for (uint32_t i = 0; i < rows; ++i) Add(m.r[i]);
    }
    uint32_t Any() const { return ((lanes[0] | lanes[1] | lanes[2] | lanes[3]) & 0x80000000u) ? 1u : 0u; }
};

uint32_t NonFiniteRate(const KePhysTransformRate& rate)
{
    NonFiniteFold fold;
    fold.Add(rate);
    return fold.Any();
}

uint32_t NonFiniteFrame(const KeMatrix4& frame)
{
    NonFiniteFold fold;
    fold.Add(frame, 4);
    return fold.Any();
}
}

KePhysicsBody::KePhysicsBody()
{
    m_kindBits |= KIND_PHYSICS_BODY;
    m_flags &= ~k_staticFlags;
    m_frame.r[3].w = 1.0f;
}

KePhysicsBody::~KePhysicsBody()
{
    // A body destroyed while still in a world would leave the world holding a
    // dangling pointer; it leaves the world first.
    if (m_pPhysicsWorld) m_pPhysicsWorld->RemoveBody(this);
    // Owners detach their joints before destroying a body; only the list goes.
    m_joints.RemoveAll();
}

bool KePhysicsBody::HasFiniteFrame(const KeMatrix4& frame)
{
    return NonFiniteFrame(frame) == 0;
}

bool KePhysicsBody::HasFiniteState() const
{
    NonFiniteFold fold;
    fold.Add(m_frame, 4);
    fold.Add(m_velocity);
    fold.Add(m_solverVelocityChange);
    fold.Add(m_pseudoVelocity);
    fold.Add(m_force);
    fold.Add(m_torque);
    return !fold.Any() &&
           HasFiniteMass();
}

bool KePhysicsBody::HasFiniteMass() const
{
    NonFiniteFold fold;
    fold.Add(m_localInverseInertia, 3);
    return std::isfinite(m_inverseMass) && !fold.Any();
}

void KePhysicsBody::SetWorldTransform(const KeMatrix4& t)
{
    // A non-finite pose would reach the broad phase before any step could
    // catch it; the body keeps its pose instead.
    if (!HasFiniteFrame(t))
    {
        __DebugOutputString("KePhysicsBody: non-finite transform ignored\n");
        if (m_pPhysicsWorld) ++m_pPhysicsWorld->m_uNonFiniteBodiesTotal;
        return;
    }
    for (unsigned int i = 0; i < 3; ++i)
    {
        KeVector4 axis = t.r[i].Xyz0();
        const float length = axis.Normalise3();
        m_frame.r[i] = axis;
        m_scale[i] = length;
    }
    const KeVector4& c = GetLocalCentreOffset();
    KeVector4 position = t.r[3] + m_frame.r[0] * c.x + m_frame.r[1] * c.y + m_frame.r[2] * c.z;
    position.w = 1.0f;
    m_frame.r[3] = position;
    SetMass(m_mass);
    UpdateBaseClassTransform(1);
    m_committedFrame = m_frame;
    ResetConstraints();
}

void KePhysicsBody::SetShape(KeCollisionShape* shape)
{
    KeCollisionObject::SetShape(shape);
    SetMass(m_mass);
}

void KePhysicsBody::UpdateBaseClassTransform(unsigned int force)
{
    if (IsStatic() && !force) return;
    m_inertiaDirty = 1;
    const KeVector4& c = GetLocalCentreOffset();
    KeMatrix4 t;
    t.r[0] = m_frame.r[0] * m_scale.x;
    t.r[1] = m_frame.r[1] * m_scale.y;
    t.r[2] = m_frame.r[2] * m_scale.z;
    t.r[3] = m_frame.r[3] - (m_frame.r[0] * (c.x * m_scale.x) + m_frame.r[1] * (c.y * m_scale.y) +
                             m_frame.r[2] * (c.z * m_scale.z));
    t.r[3].w = 1.0f;
    KeCollisionObject::SetWorldTransform(t);
}

void KePhysicsBody::SetMass(float mass)
{
    m_mass = mass;
    m_inverseMass = mass > 0.0f ? 1.0f / mass : 0.0f;
    KeVector4 inertia;
    if (m_explicitInertia)
        inertia = m_unitInertia * mass;
    else if (GetShape())
        GetShape()->GetLocalInertia(mass, inertia, m_scale);
    m_localInverseInertia = KeMatrix4Zeroed();
    m_localInverseInertia.r[0].x = inertia.x != 0.0f ? 1.0f / inertia.x : 0.0f;
    m_localInverseInertia.r[1].y = inertia.y != 0.0f ? 1.0f / inertia.y : 0.0f;
    m_localInverseInertia.r[2].z = inertia.z != 0.0f ? 1.0f / inertia.z : 0.0f;
    m_localInverseInertia.r[3].w = 1.0f;
    m_inertiaDirty = 1;
}

void KePhysicsBody::Reset()
{
    m_velocity.SetZero();
    m_solverVelocityChange.SetZero();
    m_pseudoVelocity.SetZero();
    ClearForces();
    UpdateBaseClassTransform(1);
    ApplyVelocitySetRule();
    if (m_pPhysicsWorld) m_pPhysicsWorld->GetCollisionWorld().ResetColliison(this);
}

void KePhysicsBody::ApplyAllExternalForces(const KePhysicsTimeStep& step)
{
    (void)step;
    if ((m_flags & k_flagNoForces) || !m_gravityEnabled) return;
    const float worldScale = m_pPhysicsWorld ? m_pPhysicsWorld->m_gravityScale : 1.0f;
    m_force.y += m_mass * worldScale * m_gravityFactor * k_gravity;
}

void KePhysicsBody::PrePhysics(const KePhysicsTimeStep& step)
{
    (void)step;
}

void KePhysicsBody::PostPhysics(const KePhysicsTimeStep& step)
{
    (void)step;
}

void KePhysicsBody::Integrate(const KePhysicsTimeStep& step)
{
    ApplyAllExternalForces(step);
    UpdateVelocity(step);
    UpdatePosition(step);
    ClearForces();
}

void KePhysicsBody::InitFromPhysicsBody(KePhysicsBody* other)
{
    if (!other) return;
    SetLinearVelocity(other->m_velocity.m_linear);
    SetAngularVelocity(other->m_velocity.m_angular);
}

void KePhysicsBody::UpdateVelocity(const KePhysicsTimeStep& step)
{
    if (m_flags & k_flagNotIntegrated) return;
    PredictLinearVelocity(m_velocity, step.m_step, m_force);
    PredictAngularVelocity(m_velocity, step.m_step, m_torque);
}

void KePhysicsBody::PredictLinearVelocity(KePhysTransformRate& ioRate, float dt, const KeVector4& force) const
{
    // Explicit Euler on dv/dt = F/m; position then uses the new velocity
    // (symplectic Euler), which keeps resting contact and orbits bounded.
    ioRate.m_linear += force.Xyz0() * (m_inverseMass * dt);
    Damp(ioRate.m_linear, m_linearDamping, dt);
}

void KePhysicsBody::PredictAngularVelocity(KePhysTransformRate& ioRate, float dt, const KeVector4& torque) const
{
    // dw/dt = I⁻¹·τ with the world inverse inertia of the current frame; the
    // gyroscopic term is left out, which is stable at 1/60 s for the compact
    // shapes simulated here.
    UpdateInertiaMatrix();
    const KeVector4 t = torque.Xyz0() * dt;
    ioRate.m_angular += KeVector4(m_worldInverseInertia.r[0].Dot3(t), m_worldInverseInertia.r[1].Dot3(t),
                                  m_worldInverseInertia.r[2].Dot3(t), 0.0f);
    Damp(ioRate.m_angular, m_angularDamping, dt);
}

void KePhysicsBody::UpdatePosition(const KePhysicsTimeStep& step)
{
    if (m_flags & k_flagNotIntegrated) return;
    KePhysTransformRate rate;
    rate.m_linear = m_velocity.m_linear + m_pseudoVelocity.m_linear;
    rate.m_angular = m_velocity.m_angular + m_pseudoVelocity.m_angular;
    // Non-finite rates stay out of the pose; the world resets the body after the sub-steps.
    if (NonFiniteRate(rate)) return;
    PredictTransform(m_frame, rate, step.m_step);
    m_pseudoVelocity.SetZero();
    UpdateBaseClassTransform(0);
}

void KePhysicsBody::PredictTransform(KeMatrix4& ioFrame, const KePhysTransformRate& rate, float dt) const
{
    // x += h·v. The axes turn by the small rotation θ = h·ω to first order
    // (a += θ × a), and are re-orthonormalised from X and Y so that rounding
    // never accumulates into shear.
    KeVector4 position = ioFrame.r[3] + rate.m_linear.Xyz0() * dt;
    position.w = 1.0f;
    ioFrame.r[3] = position;
    const KeVector4 theta = rate.m_angular.Xyz0() * dt;
    if (theta.LengthSquared3() > 0.0f)
    {
        const KeVector4 axis0 = (ioFrame.r[0] + theta.Cross3(ioFrame.r[0])).Xyz0().Normalised3();
        const KeVector4 axis1 = (ioFrame.r[1] + theta.Cross3(ioFrame.r[1])).Xyz0().Normalised3();
        const KeVector4 axis2 = axis0.Cross3(axis1);
        ioFrame.r[0] = axis0;
        ioFrame.r[1] = axis2.Cross3(axis0);
        ioFrame.r[2] = axis2;
    }
}

void KePhysicsBody::RecomputeInertiaMatrix() const
{
    // I⁻¹(world) = R·I⁻¹(local)·Rᵀ with the body axes as the columns of R:
    // Σ_i (1/I_i)·a_i a_iᵀ, symmetric, so rows and columns read the same.
    const float d[3] = {m_localInverseInertia.r[0].x, m_localInverseInertia.r[1].y, m_localInverseInertia.r[2].z};
    KeMatrix4 world = KeMatrix4Zeroed();
#if defined(__SSE2__)
    // The same sums of the same products, each row's four lanes at once.
    const __m128 firstThree = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    __m128 rows[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    for (unsigned int i = 0; i < 3; ++i)
    {
        const KeVector4& a = m_frame.r[i];
        const __m128 axis = _mm_and_ps(_mm_load_ps(&a.x), firstThree);   // a.Xyz0()
        rows[0] = _mm_add_ps(rows[0], _mm_mul_ps(axis, _mm_set1_ps(d[i] * a.x)));
        rows[1] = _mm_add_ps(rows[1], _mm_mul_ps(axis, _mm_set1_ps(d[i] * a.y)));
        rows[2] = _mm_add_ps(rows[2], _mm_mul_ps(axis, _mm_set1_ps(d[i] * a.z)));
    }
    for (unsigned int r = 0; r < 3; ++r) _mm_store_ps(&world.r[r].x, rows[r]);
#else
    for (unsigned int i = 0; i < 3; ++i)
    {
        const KeVector4& a = m_frame.r[i];
        world.r[0] += a.Xyz0() * (d[i] * a.x);
        world.r[1] += a.Xyz0() * (d[i] * a.y);
        world.r[2] += a.Xyz0() * (d[i] * a.z);
    }
#endif
    m_worldInverseInertia = world;
    m_inertiaDirty = 0;
}

void KePhysicsBody::SetLinearVelocity(const KeVector4& velocity)
{
    m_velocity.m_linear = velocity.Xyz0();
    ApplyVelocitySetRule();
}

void KePhysicsBody::SetAngularVelocity(const KeVector4& velocity)
{
    m_velocity.m_angular = velocity.Xyz0();
    ApplyVelocitySetRule();
}

void KePhysicsBody::ApplyVelocitySetRule()
{
    if (!IsAsleep() || m_sleepState == KE_PHYSICS_BODY_FROZEN) return;
    if (BodyPracticallyStill() || m_sleepState == KE_PHYSICS_BODY_AWAKE) return;
    ChangeSleepState(KE_PHYSICS_BODY_AWAKE);
}

void KePhysicsBody::AddWorldForce(const KeVector4& force)
{
    if (m_flags & k_flagNoForces) return;
    m_force += force.Xyz0();
}

void KePhysicsBody::AddWorldForce(const KeVector4& force, const KeVector4& arm)
{
    if (m_flags & k_flagNoForces) return;
    m_force += force.Xyz0();
    m_torque += arm.Cross3(force);
}

void KePhysicsBody::ApplyBodyWorldImpulse(const KeVector4& impulse, const KeVector4& arm)
{
    if (m_flags & k_flagNoForces) return;
    m_velocity.m_linear += impulse.Xyz0();
    m_velocity.m_angular += arm.Cross3(impulse);
}

void KePhysicsBody::ClearForces()
{
    m_force = KeVector4();
    m_torque = KeVector4();
}

unsigned int KePhysicsBody::BodyPracticallyStill() const
{
    return m_velocity.m_linear.LengthSquared3() < m_linearSleepThreshold &&
                   m_velocity.m_angular.LengthSquared3() < m_angularSleepThreshold
               ? 1u
               : 0u;
}

unsigned int KePhysicsBody::WantsToSleep(float sleepTime) const
{
    switch (m_sleepState)
    {
    case KE_PHYSICS_BODY_ALWAYS_AWAKE: return 0;
    case KE_PHYSICS_BODY_ASLEEP:
    case KE_PHYSICS_BODY_FROZEN: return 1;
    default: return m_stillTime > sleepTime ? 1u : 0u;
    }
}

void KePhysicsBody::UpdateCurrentState(float dt)
{
    if (m_sleepState == KE_PHYSICS_BODY_ASLEEP || m_sleepState == KE_PHYSICS_BODY_ALWAYS_AWAKE ||
        m_sleepState == KE_PHYSICS_BODY_FROZEN)
        return;
    if (BodyPracticallyStill())
        m_stillTime += dt;
    else
        m_stillTime = 0.0f;
}

void KePhysicsBody::ChangeSleepState(eKePhysicsBodySleepState state)
{
    if (state == m_sleepState) return;
    m_sleepState = state;
    m_stillTime = 0.0f;
    if (state == KE_PHYSICS_BODY_ASLEEP || state == KE_PHYSICS_BODY_FROZEN)
    {
        m_flags |= k_flagAsleep;
        // Asleep, the body is at rest: a body may fall asleep still creeping
        // (below its sleep thresholds), and the velocity it kept would make
        // the bodies on it see a slide that is not there (their friction
        // then lets them walk off it) and come back when it woke.
        m_velocity.SetZero();
        m_solverVelocityChange.SetZero();
    }
    else
        m_flags &= ~k_flagAsleep;
    if (m_pSleepCallback) m_pSleepCallback->OnSleepStateChanged(state, m_pSleepCallbackData);
}

void KePhysicsBody::AddConstraint(KeConstraintBase* joint)
{
    if (joint && m_joints.Find(joint) == 0xFFFFFFFFu) m_joints.Add(joint);
}

void KePhysicsBody::RemoveConstraint(KeConstraintBase* joint)
{
    m_joints.RemovePreserveOrder(joint);
}

void KePhysicsBody::ResetConstraints()
{
    for (unsigned int i = 0; i < m_joints.GetCount(); ++i)
    {
        KeConstraintBase* joint = m_joints[i];
        if (joint->m_enabled && !joint->m_suppressReset) joint->ResetConstraint(joint->GetBodyA() == this ? 1u : 0u);
    }
}

void KePhysicsBody::SetLockAllConstraints(unsigned int lock)
{
    for (unsigned int i = 0; i < m_joints.GetCount(); ++i) m_joints[i]->m_suppressReset = lock ? 0u : 1u;
}

void KePhysicsBody::SolverWriteVelocities()
{
    m_solverVelocityChange.m_linear.w = 0.0f;
    m_solverVelocityChange.m_angular.w = 0.0f;
    m_velocity.m_linear += m_solverVelocityChange.m_linear;
    m_velocity.m_angular += m_solverVelocityChange.m_angular;
    m_solverVelocityChange.SetZero();
}
