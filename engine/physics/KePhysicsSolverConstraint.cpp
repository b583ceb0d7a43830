#include "engine/physics/KePhysicsSolverConstraint.h"

#include "engine/physics/KePhysTransformRate.h"
#include "engine/physics/KePhysicsBody.h"
#include "engine/physics/KePhysicsSolverRowMath.h"

namespace
{
// Inverse inertia times a vector; the world inverse inertia is symmetric, so
// rows and columns read the same.
KeVector4 MulInertia(const KeMatrix4& inertia, const KeVector4& v)
{
    return {inertia.r[0].Dot3(v), inertia.r[1].Dot3(v), inertia.r[2].Dot3(v), 0.0f};
}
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
    m_angularA = armA.Cross3(direction);
    m_angularB = direction.Cross3(armB);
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
             m_reaction.m_angularA * m_direction.Dot3(m_inverseInertiaAngularA.Cross3(armA));
    if (m_pBodyB)
        k += m_pBodyB->m_inverseMass * m_reaction.m_linearB +
             m_reaction.m_angularB * m_direction.Dot3(armB.Cross3(m_inverseInertiaAngularB));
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
