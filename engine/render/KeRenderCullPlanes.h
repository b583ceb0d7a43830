#pragma once

#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"

// Frustum side and far planes of a view-projection matrix, for "is this bounding
// sphere outside?" tests. A plain value: the render manager keeps one for its own
// view (render thread) and scene code builds private sets from camera matrices on
// whichever thread owns them.
//
// There is deliberately no near plane: objects just behind the camera still cast
// shadows and flares into the view, and the side-plane wedge already rejects most
// of what lies behind. Spheres are (centre x, y, z, radius w).
class KeRenderCullPlanes
{
public:
    KeRenderCullPlanes() {}

    // Builds left, right, bottom, top and far from the columns of a row-vector
    // view-projection matrix. A degenerate plane becomes the zero plane, which
    // never culls.
    void CalculateCullingPlanes(const KeMatrix4& viewProjection);

    // 1 when the sphere lies entirely outside at least one plane, else 0. Touching
    // or straddling a plane is inside; NaN input counts as outside.
    unsigned int IsCulled(const KeVector4& sphere) const;
    // As above after moving the centre by the whole of world; the radius is not scaled.
    unsigned int IsCulled(const KeVector4& sphere, const KeMatrix4& world) const;

    // Left, right, bottom and top stored transposed: m_sides[0] holds the four a
    // values, m_sides[1] the b values, m_sides[2] the c values, m_sides[3] the d
    // values, so the four side tests are one multiply-add sequence.
    KeVector4 m_sides[4];
    KeVector4 m_far;
};
