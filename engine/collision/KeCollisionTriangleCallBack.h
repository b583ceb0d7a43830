#pragma once

#include "engine/collision/KeCollTriangleData.h"

// Receives the triangles a concave shape finds near a query box.
class KeCollisionTriangleCallBack
{
public:
    virtual ~KeCollisionTriangleCallBack() = default;
    virtual void ProcessTriangle(const KeCollTriangleData& triangle) = 0;
};
