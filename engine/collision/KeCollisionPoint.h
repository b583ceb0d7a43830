#pragma once

#include <cstdint>

#include "engine/collision/KeCollisionMaterial.h"
#include "engine/collision/KePhysicsReaction.h"
#include "engine/core/KeVector4.h"

class KeCollisionObject;
struct KeCollisionPointContact;

// One persistent contact between two collision objects, kept in its
// result's point array across steps so the solver can warm-start from the
// stored impulses. Local points are in each object's centre frame; world
// points, offsets and depth are refreshed from them by UpdatePoint. Touched
// by the thread that runs the physics step (collision update, then solver).
class KeCollisionPoint
{
public:
    static constexpr uint32_t k_freshDebugColour = 0xFF00FF00u;   // static green, red in the low byte

    // fresh 1 starts a new history (age, impulses, reaction); 0 keeps it and
    // replaces only the geometry and materials.
    void AddNewPoint(KeCollisionObject* pA, KeCollisionObject* pB, const KeCollisionPointContact& contact,
                     uint32_t fresh);
    // Recomputes world points, offsets and depth from the local points; with
    // recomputeNormal the normal follows the two world points.
    void UpdatePoint(uint32_t recomputeNormal);
    // Back to the default materials (used when a slot is recycled).
    void ResetMaterials();

    KeVector4 m_triangle[3];
    KeVector4 m_offsetA;
    KeVector4 m_offsetB;
    KeVector4 m_localPointA;
    KeVector4 m_localPointB;
    KeVector4 m_worldPointA;
    KeVector4 m_worldPointB;
    KeVector4 m_normal;
    KeVector4 m_tangent;
    uint32_t m_triangleFlag = 0;
    uint32_t m_tangentValid = 0;
    float m_depth = 0.0f;
    float m_restitution = 0.0f;
    float m_friction = 0.0f;
    KePhysicsReaction m_reaction;
    float m_prevNormalImpulse = 0.0f;
    float m_prevFrictionImpulse = 0.0f;
    KeCollisionMaterial m_materialA;
    KeCollisionMaterial m_materialB;
    float m_age = 0.0f;
    uint32_t m_skip = 0;
    uint32_t m_enabled = 0;
    KeCollisionObject* m_pObjectA = nullptr;
    KeCollisionObject* m_pObjectB = nullptr;
    uint64_t m_userWord = 0;
    uint32_t m_debugColour = 0;
    uint32_t m_gameWord = 0;
};
