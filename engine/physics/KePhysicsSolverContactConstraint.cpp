#include "engine/physics/KePhysicsSolverContactConstraint.h"

#include <cmath>

#include "engine/collision/KeCollisionGlobals.h"
#include "engine/collision/KeCollisionPoint.h"
#include "engine/physics/KePhysicsBody.h"
#include "engine/physics/KePhysicsTimeStep.h"

namespace
{
constexpr float k_gravity = 9.81f;              // m/s², the world's gravity magnitude
constexpr float k_restingApproachSteps = 2.0f;  // steps of gravity a resting approach may build
}

void KePhysicsSolverContactConstraint::Setup(KeCollisionPoint* point, const KePhysicsTimeStep& step)
{
    m_pPoint = point;
    // A non-finite height would break the ordering of the passes; such a
    // body is caught before the step, so it only needs to sort somewhere.
    m_height = std::isfinite(point->m_worldPointA.y) ? point->m_worldPointA.y : -3.4e38f;
    KePhysicsBody* a = KePhysicsBody::FromCollisionObject(point->m_pObjectA);
    KePhysicsBody* b = KePhysicsBody::FromCollisionObject(point->m_pObjectB);

    // Normal row: C = depth ≥ 0 with n from B towards A, so J·v is the
    // separating speed vn.
    // A sleeper that wakes at the end of this step (something new touched
    // it, or it was set moving) takes its share of the impulse: met as a
    // wall, a sleeping 1 kg cone would stop a car. Any other sleeper holds
    // like a static body: it is not moved by the step and has lost its
    // contacts with static ground, so the impulses of the bodies resting on
    // it would pile up as velocity and strike the bodies it touches once it
    // woke.
    KePhysicsReaction reaction = point->m_reaction;
    if (a && a->IsAsleep() && !a->m_wakeQueued)
    {
        reaction.m_linearA = 0.0f;
        reaction.m_angularA = 0.0f;
    }
    if (b && b->IsAsleep() && !b->m_wakeQueued)
    {
        reaction.m_linearB = 0.0f;
        reaction.m_angularB = 0.0f;
    }
    m_normal.SetupRelative(a, b, point->m_normal, point->m_offsetA, point->m_offsetB, &reaction);

    // Restitution: an approaching contact (vn < 0) should leave at −e·vn,
    // so the velocity change asked for is −vn − e·vn. A separating one asks
    // to stop (−vn), which the clamp at 0 turns into no impulse at all.
    // A resting body approaches its support every step at the speed one step
    // of gravity gives it (g·h, 0.16 m/s at 1/60 s), and a bit more while it
    // settles; bouncing that back lifts it off the ground each step, so it
    // hovers and never sleeps. Only an approach faster than two steps of
    // gravity (2·g·h, 0.33 m/s at 1/60 s) is an impact that bounces.
    const float vn = m_normal.GetRelativeVelocity();
    const float bounceSpeed = k_restingApproachSteps * k_gravity * step.m_step;
    const float e = vn < -bounceSpeed ? point->m_restitution : 0.0f;
    const float targetChange = e * vn > 0.0f ? -vn : -vn - e * vn;

    // Baumgarte: b = β·depth/h of impulse (β = 0.2). Its resulting speed c is
    // what the correction would add to the bodies; up to the correction limit
    // (1 m/s) it is solved with the velocities, beyond it the split pass
    // moves the bodies without giving them that speed.
    const float bias = m_normal.m_effectiveMass * point->m_depth * g_CollisionGlobals.m_biasFactor * step.m_inverseStep;
    float correctionSpeed = 0.0f;
    if (a) correctionSpeed += bias * a->m_inverseMass * m_normal.m_reaction.m_linearA;
    if (b) correctionSpeed += bias * b->m_inverseMass * m_normal.m_reaction.m_linearB;
    if (correctionSpeed < 0.0f) correctionSpeed = -correctionSpeed;
    m_normal.SetImpulseContact(m_normal.m_effectiveMass * targetChange, bias,
                               correctionSpeed <= g_CollisionGlobals.m_correctionLimit ? 1u : 0u);
    m_normal.SetImpulsePreviousApplied(point->m_prevNormalImpulse * g_CollisionGlobals.m_warmStartNormal);
    m_normal.m_lowerLimit = 0.0f;
    m_normal.m_upperLimit = KePhysicsSolverConstraint::k_impulseLimit;
    m_frictionActive = 0;
    m_frictionCoefficient = point->m_friction;

    if (point->m_friction == 0.0f) return;

    // Friction acts along the sliding direction at the contact; a contact that
    // has just stopped keeps last step's tangent so that it stays stopped.
    KeVector4 va, vb;
    if (a) va = a->m_velocity.m_linear + a->m_velocity.m_angular.Cross3(point->m_offsetA);
    if (b) vb = b->m_velocity.m_linear + b->m_velocity.m_angular.Cross3(point->m_offsetB);
    KeVector4 slide = (va - vb).Xyz0();
    slide -= point->m_normal.Xyz0() * slide.Dot3(point->m_normal);
    if (slide.LengthSquared3() > 1e-7f)
    {
        point->m_tangent = slide.Normalised3();
        point->m_tangentValid = 1;
    }
    else if (!point->m_tangentValid)
    {
        return;
    }
    m_friction.SetupRelative(a, b, point->m_tangent, point->m_offsetA, point->m_offsetB, &reaction);
    m_friction.m_lowerLimit = 0.0f;
    m_friction.m_upperLimit = KePhysicsSolverConstraint::k_impulseLimit;
    m_friction.SetImpulsePreviousApplied(point->m_prevFrictionImpulse * g_CollisionGlobals.m_warmStartFriction);
    m_friction.SetImpulseContact(-m_friction.m_effectiveMass * m_friction.GetRelativeVelocity(), 0.0f, 0);
    m_frictionActive = 1;
}

void KePhysicsSolverContactConstraint::SetupForFrictionSolve()
{
    const float limit = m_frictionCoefficient * m_normal.m_accumulatedImpulse;
    m_friction.m_lowerLimit = -limit;
    m_friction.m_upperLimit = limit;
}
