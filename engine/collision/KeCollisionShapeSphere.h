#pragma once

#include "engine/collision/KeCollisionShapeInfinte.h"

// Sphere centred on its local origin (type 2).
class KeCollisionShapeSphere : public KeCollisionShapeInfinte
{
public:
    KeCollisionShapeSphere() : KeCollisionShapeInfinte(TYPE_SPHERE) {}
    // Returns null only when the allocator fails. The radius is not validated.
    static KeCollisionShapeSphere* Create(float radius);

    // Box of the absolute matrix (loose under rotation; kept loose on purpose, it is cheap).
    void UpdateAABB(const KeMatrix4& worldTransform) override;
    void GetLocalInertia(float mass, KeVector4& outInertia, const KeVector4& scale) const override;
    void GetLocalSupporVert(const KeVector4& direction, KeVector4& outPoint) const override;

    float GetRadius() const { return m_radius; }
    // The owner refreshes the world box afterwards (UpdateWorldTransform).
    void SetRadius(float radius) { m_radius = radius; }

private:
    float m_radius = 1.0f;
};
