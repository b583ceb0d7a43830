#pragma once

#include <cstdint>

#include "engine/collision/KeCollisionMaterial.h"
#include "engine/core/KeVector4.h"

class KeCollisionObject;

// One ray hit, held in caller-owned arrays sorted by fraction.
struct KeCollisionRayCastResult
{
    static constexpr float k_emptyFraction = 3.4028235e37f;

    KeVector4 m_triangle[3];          // hit triangle in the object's local frame, when m_triangleFlag
    KeCollisionMaterial m_material;
    KeVector4 m_position;             // world
    KeVector4 m_normal;               // world, unit
    float m_fraction = k_emptyFraction;
    uint32_t m_triangleFlag = 0;
    uint32_t m_hitFlag = 0;
    KeCollisionObject* m_pObject = nullptr;
    uint32_t m_handle = 0xFFFFFFFFu;  // broad-phase box that was hit (a mesh section)

    void Clear()
    {
        m_fraction = k_emptyFraction;
        m_hitFlag = 0;
    }

    // The slot for a new hit in an array of ioCount sorted hits and a
    // capacity: after every kept hit of equal or smaller fraction; later hits
    // move up and the last falls off when full. Null when the hit is beyond
    // everything kept and there is no room.
    static KeCollisionRayCastResult* InsertSorted(KeCollisionRayCastResult* results, uint32_t capacity,
                                                  uint32_t& ioCount, float fraction);
};

// Hands out the slot for a hit at a fraction, or null to drop it.
class KeCollisionRayCastTriangleListener
{
public:
    virtual ~KeCollisionRayCastTriangleListener() = default;
    virtual KeCollisionRayCastResult* GetRayResultFillIn(float& fraction) = 0;
};
