#pragma once

// Length of one physics step and its reciprocal, handed by reference to every
// step operation so that nobody divides by the step length twice. Built by the
// physics world for each step (or sub-step) and never stored beyond it.
struct KePhysicsTimeStep
{
    float m_step = 0.0f;           // seconds
    float m_inverseStep = 0.0f;    // 1/seconds; 0 when the step is 0

    KePhysicsTimeStep() = default;
    KePhysicsTimeStep(float step, float inverseStep) : m_step(step), m_inverseStep(inverseStep) {}
};
