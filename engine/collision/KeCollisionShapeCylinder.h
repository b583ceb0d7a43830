#pragma once

#include "engine/collision/KeCollisionShapeInfinte.h"

// Cylinder centred on its local origin along one local axis (type 3).
class KeCollisionShapeCylinder : public KeCollisionShapeInfinte
{
public:
    enum eCylinderAxis : uint32_t
    {
        AXIS_X = 0,
        AXIS_Y = 1,
        AXIS_Z = 2
    };

    KeCollisionShapeCylinder() : KeCollisionShapeInfinte(TYPE_CYLINDER) {}
    // Returns null only when the allocator fails. Arguments are not validated.
    static KeCollisionShapeCylinder* Create(float radius, float halfHeight, eCylinderAxis axis);

    void UpdateAABB(const KeMatrix4& worldTransform) override;
    // The axial moment treats radii below 0.25 as 0.25; the cross moment uses the true radius.
    void GetLocalInertia(float mass, KeVector4& outInertia, const KeVector4& scale) const override;
    // Writes nothing for an axis value other than 0, 1 and 2.
    void GetLocalSupporVert(const KeVector4& direction, KeVector4& outPoint) const override;

    float GetRadius() const { return m_radius; }
    float GetHalfHeight() const { return m_halfHeight; }
    uint32_t GetAxis() const { return m_axis; }

private:
    float m_radius = 1.0f;
    float m_halfHeight = 1.0f;
    uint32_t m_axis = AXIS_Y;
};
