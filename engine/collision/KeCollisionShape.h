#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/collision/KeCollisionMaterial.h"
#include "engine/core/KeAABB.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"

class KeCollisionSweepAndPrune;
class KeCollisionSapObject;

// Base of every collision shape: type code, world transform with a lazily
// rebuilt inverse, world box and broad-phase handle, collision categories and
// surface material. Shapes are allocated through the engine allocator (their
// operator new/delete) and owned by the collision object that holds them.
// Not locked: a shape is used by the thread that updates its world; the lazy
// inverse refresh writes to it, so two worlds must never share a shape.
class KeCollisionShape
{
public:
    enum Type : uint32_t
    {
        TYPE_BOX = 0,
        TYPE_TRIANGLE = 1,
        TYPE_SPHERE = 2,
        TYPE_CYLINDER = 3,
        TYPE_MESH = 4,
        TYPE_PLANE = 5,
        TYPE_GROUP = 6,
        TYPE_NONE = 7,
        TYPE_COUNT = 8
    };
    static constexpr uint32_t k_invalidHandle = 0xFFFFFFFFu;

    explicit KeCollisionShape(uint32_t type);
    virtual ~KeCollisionShape();

    // Stores the transform, marks the inverse stale and refreshes the world box.
    virtual void UpdateWorldTransform(const KeMatrix4& worldTransform);
    virtual void UpdateAABB(const KeMatrix4& worldTransform) = 0;
    // Inertia about the local centre for a mass (kg) and a per-axis scale.
    virtual void GetLocalInertia(float mass, KeVector4& outInertia, const KeVector4& scale) const = 0;
    // Broad-phase membership; all three are guarded by the handle, so repeats are harmless.
    virtual void UpdateSAP(KeCollisionSweepAndPrune& sap);
    virtual void AddSAP(KeCollisionSweepAndPrune& sap, KeCollisionSapObject* owner);
    virtual void RemoveSAP(KeCollisionSweepAndPrune& sap);
    // The one box AddSAP would enter into the broad phase now, into outBox
    // (1); 0, outBox untouched, for a shape that enters as several boxes.
    virtual uint32_t GetSingleSAPBox(KeAABB_CE& outBox) const;
    virtual void SetAllShapesMaterialProperties(const KeCollisionMaterial& material);
    virtual void SetAllShapesCollisionType(uint32_t type);
    virtual void SetAllShapesCollisionFlags(uint32_t flags);

    uint32_t GetType() const { return m_type; }
    const KeMatrix4& GetWorldTransform() const { return m_worldTransform; }
    // The inverse of the world transform, rebuilt first when the shape moved.
    const KeMatrix4& GetInverseWorldTransform() const;
    const KeAABB_CE& GetWorldAABB() const { return m_worldAABB; }
    uint32_t GetSAPHandle() const { return m_sapHandle; }
    uint32_t GetCollisionFlags() const { return m_collisionFlags; }
    uint32_t GetCollisionType() const { return m_collisionType; }
    const KeCollisionMaterial& GetMaterial() const { return m_material; }
    void SetMaterial(const KeCollisionMaterial& material) { m_material = material; }
    uint32_t IsInverseStale() const { return m_inverseStale; }

    // Each one's flags must share a bit with the other's type.
    static bool CategoriesMatch(const KeCollisionShape& a, const KeCollisionShape& b)
    {
        return (a.m_collisionFlags & b.m_collisionType) != 0 && (b.m_collisionFlags & a.m_collisionType) != 0;
    }
    // General 3x4 inverse (handles scale and shear); a singular matrix gives non-finite rows.
    static KeMatrix4 ComputeInverse(const KeMatrix4& m);

    // Through the engine allocator, 16-byte aligned; null when it fails.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p);

protected:
    KeMatrix4 m_worldTransform;
    mutable KeMatrix4 m_inverseWorldTransform;
    KeAABB_CE m_worldAABB;
    uint32_t m_sapHandle = k_invalidHandle;
    uint32_t m_type;
    mutable uint32_t m_inverseStale = 0;
    uint32_t m_collisionFlags = 0xFFFFFFFFu;
    uint32_t m_collisionType = 1;
    KeCollisionMaterial m_material;
};
