#pragma once

#include "engine/collision/KeCollisionMaterial.h"
#include "engine/core/KeVector4.h"

// One triangle handed to a triangle callback: corners in the concave shape's
// local frame, its material by value, and corner normals when the source has
// them. The pointers are valid only during the callback.
struct KeCollTriangleData
{
    const KeVector4* m_pVertices = nullptr;
    KeCollisionMaterial m_material;
    const KeVector4* m_pNormals = nullptr;
};
