#pragma once

#include <cstdint>

// Tuning record shared by the collision code and the physics solver. The
// collision code reads the merge distance and the GJK/EPA limits; the solver
// reads the bias and warm-start factors. Written once at start-up (the
// physics world rewrites entries 0, 2 and 5 with the values they already
// hold) and read-only afterwards, so any thread may read it.
struct KeCollisionGlobals
{
    float m_mergeDistance = 0.05f;          // metres; contacts nearer than this merge
    float m_limitBiasFactor = 0.4f;         // joint limits
    float m_biasFactor = 0.2f;              // contacts and joints (Baumgarte)
    float m_warmStartNormal = 0.85f;        // factor on the previous normal impulse
    float m_warmStartFriction = 0.0f;       // factor on the previous friction impulse
    float m_correctionLimit = 1.0f;         // m/s of correction solved with the velocities
    uint32_t m_gjkIterations = 255;
    float m_gjkAccuracy = 1e-4f;
    uint32_t m_epaIterations = 128;
    float m_epaAccuracy = 1e-4f;
};

extern KeCollisionGlobals g_CollisionGlobals;
