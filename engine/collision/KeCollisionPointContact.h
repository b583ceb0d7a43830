#pragma once

#include <cstdint>

#include "engine/collision/KeCollisionMaterial.h"
#include "engine/core/KeVector4.h"

// One reported contact before it becomes a persistent point. The normal is a
// unit world vector from B towards A; the distance is positive while the
// objects interpenetrate. Points are world space when generated and local to
// each object's centre frame once handed to KeCollisionPoint::AddNewPoint.
struct KeCollisionPointContact
{
    KeVector4 m_triangle[3];
    KeVector4 m_normal;
    KeVector4 m_pointOnA;
    KeVector4 m_pointOnB;
    float m_distance = 0.0f;
    KeCollisionMaterial m_materialA;
    KeCollisionMaterial m_materialB;
    uint32_t m_triangleFlag = 0;
};
