#pragma once

#include "engine/collision/KeCollisionShapeConvex.h"

// A triangle (type 1) over corners it does not own. The convex-versus-concave
// algorithm keeps one on the stack and points it at each reported triangle.
class KeCollisionShapeTriangle : public KeCollisionShapeConvex
{
public:
    KeCollisionShapeTriangle() : KeCollisionShapeConvex(TYPE_TRIANGLE) {}

    // Does nothing while no corners are set.
    void UpdateAABB(const KeMatrix4& worldTransform) override;
    void GetLocalInertia(float mass, KeVector4& outInertia, const KeVector4& scale) const override;
    uint32_t GetNumVerts() const override { return 3; }
    void GetLocalVertex(uint32_t index, KeVector4& outVertex) const override;
    // Ties go to the lower corner.
    void GetLocalSupporVert(const KeVector4& direction, KeVector4& outPoint) const override;

    void SetVertices(const KeVector4* pVertices, const KeVector4* pNormals)
    {
        m_pVertices = pVertices;
        m_pNormals = pNormals;
    }
    const KeVector4* GetVertices() const { return m_pVertices; }
    const KeVector4* GetNormals() const { return m_pNormals; }

private:
    const KeVector4* m_pVertices = nullptr;
    const KeVector4* m_pNormals = nullptr;
};
