#pragma once

#include <cstdint>

#include "engine/collision/KeCollisionMaterial.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeStringT.h"

class KeCollisionShape;

// Box description (type 1, and compound child type 1).
struct KeCollisionResourceBoxDesc
{
    KeCollisionMaterial m_material;
    float m_halfExtents[3];
};

// Sphere description (compound child type 3).
struct KeCollisionResourceSphereDesc
{
    KeCollisionMaterial m_material;
    float m_radius;
};

// Cylinder description (compound child type 4).
struct KeCollisionResourceCylinderDesc
{
    float m_halfHeight;
    float m_radius;
    uint32_t m_axis;
    uint32_t m_pad;
    KeCollisionMaterial m_material;
};

// Compound description (type 5): per child a local transform, a type and a description.
struct KeCollisionResourceCompoundDesc
{
    uint32_t m_childCount;
    uint32_t m_pad;
    const KeMatrix4* m_pTransforms;
    const uint32_t* m_pTypes;
    const void* const* m_ppDescriptions;
};

// The collision description a model carries, used in place as loaded from
// its resource chunk (64-bit pointers, little-endian). Read-only once
// loaded; shapes made from it are owned by the caller, and a mesh shape
// borrows the description, so the resource must outlive it.
class KeCollisionResource
{
public:
    enum Type : uint32_t
    {
        TYPE_MESH = 0,
        TYPE_BOX = 1,
        TYPE_COMPOUND = 5
    };
    enum ChildType : uint32_t
    {
        CHILD_BOX = 1,
        CHILD_SPHERE = 3,
        CHILD_CYLINDER = 4
    };

    // A new shape owned by the caller, or null for an unknown type or when
    // allocation fails. Unknown compound children are skipped.
    static KeCollisionShape* CreateShape(const KeCollisionResource* pResource);

    // Checks a resource blob whose pointer fields hold byte offsets from its
    // start (0 for none) and turns them into pointers. Every offset, count,
    // index, tree link and stream is checked against the blob before use;
    // user pointers in materials are cleared. The blob must be 16-byte
    // aligned. Returns the resource at the start of the blob, or null when
    // anything is out of bounds or inconsistent; the blob may then be partly
    // rewritten and must be discarded.
    static KeCollisionResource* LoadInPlace(void* pData, uint64_t size);
    // The same checks on a resource whose pointers the pack loader has
    // already relocated. Returns 1 when every pointer, count, index and tree
    // link stays inside the payload; reads only.
    static uint32_t Validate(const void* pPayload, uint64_t size);

    uint32_t m_refCount;
    uint32_t m_pad;
    KeStringT<char> m_name;
    const void* m_pDescription;
    uint32_t m_type;
    // Collision flag bits that a body made from this resource starts with;
    // only k_bodyFlagsAllowed may be set (0 in packs written before the
    // field, whose bytes were padding). Content tools set the keep-in-broad-
    // phase bit on loose objects that are to stand frozen until released.
    uint32_t m_uBodyFlags;

    static constexpr uint32_t k_bodyFlagsAllowed = 16;  // KeCollisionObjectBase::FLAG_KEEP_IN_SAP
};
