#pragma once

#include "engine/collision/KeCollisionAlgorithm.h"
#include "engine/collision/KeCollisionMaterial.h"
#include "engine/collision/KeCollisionShapeTriangle.h"
#include "engine/collision/KeCollisionTriangleCallBack.h"

// Short-lived callback of the convex-versus-concave algorithm, built on the
// stack per pair: it points its scratch triangle at each reported triangle
// and runs the triangle algorithm with the convex shape as A.
class KeCollConcaveTriangleCallBack : public KeCollisionTriangleCallBack
{
public:
    KeCollConcaveTriangleCallBack(const KeCollisionAlgorithmData& pair, KeCollisionShape* convex,
                                  KeCollisionObject* convexObject, uint32_t convexSubId, KeCollisionShape* concave,
                                  KeCollisionObject* concaveObject, uint32_t concaveSubId);

    // Picks the triangle algorithm (none when the categories exclude triangles).
    void PrepareForProcess();
    void ProcessTriangle(const KeCollTriangleData& triangle) override;

    KeCollisionAlgorithmData m_data;
    KeCollisionShapeTriangle m_triangle;
    KeCollisionMaterial m_material;
    const KeCollisionAlgorithm* m_pAlgorithm = nullptr;

private:
    KeCollisionShape* m_pConcave;
};
