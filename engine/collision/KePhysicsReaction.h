#pragma once

// Four factors that scale how a solver row acts on each body: linear on A,
// linear on B, angular on A, angular on B. Lives here because every contact
// point carries one; the solver and the game's collision listeners edit it.
struct KePhysicsReaction
{
    float m_linearA = 1.0f;
    float m_linearB = 1.0f;
    float m_angularA = 1.0f;
    float m_angularB = 1.0f;
};
