#pragma once

#include "engine/collision/KeCollisionShapeConcave.h"

// Infinite plane (type 5) through the local origin. As a concave shape it
// answers triangle queries with at most two triangles covering the query
// box's footprint, so every convex-versus-concave path works against it.
// A plane that takes part in collisions is used with an identity transform.
class KeCollisionShapePlane : public KeCollisionShapeConcave
{
public:
    KeCollisionShapePlane() : KeCollisionShapeConcave(TYPE_PLANE) {}
    // Returns null only when the allocator fails.
    static KeCollisionShapePlane* Create();

    // The box covers everything, whatever the transform.
    void UpdateAABB(const KeMatrix4& worldTransform) override;
    void GetLocalInertia(float mass, KeVector4& outInertia, const KeVector4& scale) const override;
    void ProcessTriangles(const KeAABB_CE& worldBox, KeCollisionTriangleCallBack& callback, uint32_t handle) override;

    // Two unit tangents of a unit normal with t2 = n x t1.
    static void GetPlaneTangents(const KeVector4& normal, KeVector4& outT1, KeVector4& outT2);
    // Two-sided segment test; the fraction is always written, the hit only on success.
    bool TestLineIntersection(const KeVector4& start, const KeVector4& end, KeVector4& outHit, float& outFraction) const;

    const KeVector4& GetLocalNormal() const { return m_localNormal; }
    void SetLocalNormal(const KeVector4& normal) { m_localNormal = normal; }

private:
    KeVector4 m_localNormal = KeVector4(0.0f, 1.0f, 0.0f, 0.0f);
};
