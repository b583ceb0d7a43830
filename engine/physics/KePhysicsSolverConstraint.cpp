#include "engine/physics/KePhysicsSolverConstraint.h"

#include "engine/physics/KePhysTransformRate.h"
#include "engine/physics/KePhysicsBody.h"
#include "engine/physics/KePhysicsSolverRowMath.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// The row set-up's vector arithmetic. Every contact sets up two rows a step,
// each with four cross products, two inertia products and two dot products;
// with SSE each product of two floats and each sum is made in a lane of its
// own in the scalar forms' order (KeVector4's Cross3 and Dot3), so the bits
// are the same, for a third of the instructions.
#if defined(__SSE2__)
inline __m128 Lanes(const KeVector4& v) { return _mm_load_ps(&v.x); }

inline KeVector4 FromLanes(__m128 lanes)
{
    KeVector4 v;
    _mm_store_ps(&v.x, lanes);
    return v;
}

// a.Cross3(b): (a.y·b.z − a.z·b.y, a.z·b.x − a.x·b.z, a.x·b.y − a.y·b.x, 0).
inline KeVector4 Cross(const KeVector4& a, const KeVector4& b)
{
    const __m128 va = Lanes(a), vb = Lanes(b);
    const __m128 aYzx = _mm_shuffle_ps(va, va, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 aZxy = _mm_shuffle_ps(va, va, _MM_SHUFFLE(3, 1, 0, 2));
    const __m128 bYzx = _mm_shuffle_ps(vb, vb, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 bZxy = _mm_shuffle_ps(vb, vb, _MM_SHUFFLE(3, 1, 0, 2));
    const __m128 xyz = _mm_sub_ps(_mm_mul_ps(aYzx, bZxy), _mm_mul_ps(aZxy, bYzx));
    // The fourth lane (a.w·b.w − a.w·b.w) is replaced by Cross3's 0.
    const __m128 firstThree = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    return FromLanes(_mm_and_ps(xyz, firstThree));
}

// a.Dot3(b): (a.x·b.x + a.y·b.y) + a.z·b.z.
inline float Dot(const KeVector4& a, const KeVector4& b)
{
    const __m128 p = _mm_mul_ps(Lanes(a), Lanes(b));
    return (_mm_cvtss_f32(p) + _mm_cvtss_f32(_mm_shuffle_ps(p, p, 1))) + _mm_cvtss_f32(_mm_shuffle_ps(p, p, 2));
}

// Inverse inertia times a vector: each row's Dot3 with it, the three rows'
// products turned so that the sums run in lanes; w is 0. The world inverse
// inertia is symmetric, so rows and columns read the same.
inline KeVector4 MulInertia(const KeMatrix4& inertia, const KeVector4& v)
{
    const __m128 vv = Lanes(v);
    __m128 p0 = _mm_mul_ps(Lanes(inertia.r[0]), vv);
    __m128 p1 = _mm_mul_ps(Lanes(inertia.r[1]), vv);
    __m128 p2 = _mm_mul_ps(Lanes(inertia.r[2]), vv);
    __m128 p3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
    return FromLanes(_mm_add_ps(_mm_add_ps(p0, p1), p2));
}
#else
inline KeVector4 Cross(const KeVector4& a, const KeVector4& b) { return a.Cross3(b); }
inline float Dot(const KeVector4& a, const KeVector4& b) { return a.Dot3(b); }
// Inverse inertia times a vector; the world inverse inertia is symmetric, so
// rows and columns read the same.
inline KeVector4 MulInertia(const KeMatrix4& inertia, const KeVector4& v)
{
    return {inertia.r[0].Dot3(v), inertia.r[1].Dot3(v), inertia.r[2].Dot3(v), 0.0f};
}
#endif
}

KePhysicsSolverConstraint* KePhysicsSolverConstraint::AppendRow(KeCoreArray<KePhysicsSolverConstraint>& ioRows)
{
    const unsigned int index = ioRows.Add(KePhysicsSolverConstraint());
    return index == 0xFFFFFFFFu ? nullptr : &ioRows[index];
}

void KePhysicsSolverConstraint::Setup(KePhysicsBody* a, KePhysicsBody* b, const KePhysicsReaction* reaction)
{
    m_pBodyA = a;
    m_pBodyB = b;
    m_lowerLimit = -k_impulseLimit;
    m_upperLimit = k_impulseLimit;
    m_accumulatedImpulse = 0.0f;
    m_accumulatedPseudoImpulse = 0.0f;
    m_velocityTarget = 0.0f;
    m_penetrationTarget = 0.0f;
    m_reaction = reaction ? *reaction : KePhysicsReaction();
    if (a && a->IsStatic())
    {
        m_reaction.m_linearA = 0.0f;
        m_reaction.m_angularA = 0.0f;
    }
    if (b && b->IsStatic())
    {
        m_reaction.m_linearB = 0.0f;
        m_reaction.m_angularB = 0.0f;
    }
}

void KePhysicsSolverConstraint::SetupRelative(KePhysicsBody* a, KePhysicsBody* b, const KeVector4& direction,
                                              const KeVector4& armA, const KeVector4& armB,
                                              const KePhysicsReaction* reaction)
{
    Setup(a, b, reaction);
    m_direction = direction.Xyz0();
    m_angularA = Cross(armA, direction);
    m_angularB = Cross(direction, armB);
    UpdateAngularComponent();
    UpdateJacobian(armA, armB);
}

void KePhysicsSolverConstraint::SetupAngular(KePhysicsBody* a, KePhysicsBody* b, const KeVector4& axis,
                                             const KePhysicsReaction* reaction)
{
    Setup(a, b, reaction);
    m_direction = KeVector4();
    m_angularA = axis.Xyz0();
    m_angularB = -axis.Xyz0();
    UpdateAngularComponent();
    UpdateJacobian();
}

void KePhysicsSolverConstraint::UpdateAngularComponent()
{
    m_inverseInertiaAngularA = KeVector4();
    m_inverseInertiaAngularB = KeVector4();
    if (m_pBodyA)
    {
        m_pBodyA->UpdateInertiaMatrix();
        m_inverseInertiaAngularA = MulInertia(m_pBodyA->GetWorldInverseInertia(), m_angularA);
    }
    if (m_pBodyB)
    {
        m_pBodyB->UpdateInertiaMatrix();
        m_inverseInertiaAngularB = MulInertia(m_pBodyB->GetWorldInverseInertia(), m_angularB);
    }
}

void KePhysicsSolverConstraint::UpdateJacobian()
{
    const float lengthSquared = m_direction.LengthSquared3();
    float k = 0.0f;
    if (m_pBodyA)
        k += m_pBodyA->m_inverseMass * lengthSquared * m_reaction.m_linearA +
             m_reaction.m_angularA * m_angularA.Dot3(m_inverseInertiaAngularA);
    if (m_pBodyB)
        k += m_pBodyB->m_inverseMass * lengthSquared * m_reaction.m_linearB +
             m_reaction.m_angularB * m_angularB.Dot3(m_inverseInertiaAngularB);
    m_denominator = k;
    m_effectiveMass = k != 0.0f ? 1.0f / k : 0.0f;
}

void KePhysicsSolverConstraint::UpdateJacobian(const KeVector4& armA, const KeVector4& armB)
{
    // K = mA⁻¹ + n·((IA⁻¹(rA × n)) × rA) + mB⁻¹ + n·(rB × (IB⁻¹(n × rB))), the
    // textbook effective-mass denominator of a point constraint.
    float k = 0.0f;
    if (m_pBodyA)
        k += m_pBodyA->m_inverseMass * m_reaction.m_linearA +
             m_reaction.m_angularA * Dot(m_direction, Cross(m_inverseInertiaAngularA, armA));
    if (m_pBodyB)
        k += m_pBodyB->m_inverseMass * m_reaction.m_linearB +
             m_reaction.m_angularB * Dot(m_direction, Cross(armB, m_inverseInertiaAngularB));
    m_denominator = k;
    m_effectiveMass = k != 0.0f ? 1.0f / k : 0.0f;
}

void KePhysicsSolverConstraint::SetImpulseContact(float velocityImpulse, float biasImpulse, unsigned int foldBias)
{
    if (foldBias)
    {
        m_velocityTarget = velocityImpulse + biasImpulse;
        m_penetrationTarget = 0.0f;
    }
    else
    {
        m_velocityTarget = velocityImpulse;
        m_penetrationTarget = biasImpulse;
    }
}

void KePhysicsSolverConstraint::SetImpulsePreviousApplied(float impulse)
{
    m_accumulatedImpulse = impulse;
    if (impulse != 0.0f)
        ApplyImpulse(impulse, m_pBodyA ? &m_pBodyA->m_solverVelocityChange : nullptr,
                     m_pBodyB ? &m_pBodyB->m_solverVelocityChange : nullptr);
}

float KePhysicsSolverConstraint::GetRelativeVelocity() const
{
    return KePhysicsSolverRowMath::RateDot(*this, m_pBodyA ? &m_pBodyA->m_velocity : nullptr,
                                           m_pBodyB ? &m_pBodyB->m_velocity : nullptr);
}

float KePhysicsSolverConstraint::GetRelativeVelocityChange() const
{
    return KePhysicsSolverRowMath::RateDot(*this, m_pBodyA ? &m_pBodyA->m_solverVelocityChange : nullptr,
                                           m_pBodyB ? &m_pBodyB->m_solverVelocityChange : nullptr);
}

float KePhysicsSolverConstraint::GetRelativePseudoVelocity() const
{
    return KePhysicsSolverRowMath::RateDot(*this, m_pBodyA ? &m_pBodyA->m_pseudoVelocity : nullptr,
                                           m_pBodyB ? &m_pBodyB->m_pseudoVelocity : nullptr);
}

void KePhysicsSolverConstraint::ApplyImpulse(float impulse, KePhysTransformRate* ioRateA,
                                             KePhysTransformRate* ioRateB) const
{
    KePhysicsSolverRowMath::ApplyImpulse(*this, impulse, ioRateA, ioRateB);
}
