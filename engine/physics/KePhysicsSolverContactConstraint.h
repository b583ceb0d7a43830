#pragma once

#include "engine/physics/KePhysicsSolverConstraint.h"

class KeCollisionPoint;
struct KePhysicsTimeStep;

// The solver's view of one contact point: a normal row (non-penetration with
// restitution and Baumgarte bias) and an optional friction row along the
// sliding direction, clamped to ±μ times the normal impulse. Plain data kept
// in the solver's contact array; game thread, inside the physics step.
struct KePhysicsSolverContactConstraint
{
    // Builds both rows from the point; the point must outlive the step.
    void Setup(KeCollisionPoint* point, const KePhysicsTimeStep& step);
    // Friction limits from the current accumulated normal impulse.
    void SetupForFrictionSolve();

    KePhysicsSolverConstraint m_normal;
    KePhysicsSolverConstraint m_friction;
    KeCollisionPoint* m_pPoint = nullptr;
    unsigned int m_frictionActive = 0;
    float m_frictionCoefficient = 0.0f;   // the point's μ at set-up, kept here so passes stay in the array
    float m_height = 0.0f;                // the point's world Y at set-up; the passes go from the highest down
};
