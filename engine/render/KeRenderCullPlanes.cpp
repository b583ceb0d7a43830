#include "engine/render/KeRenderCullPlanes.h"

#include <cmath>

namespace
{
KeVector4 Column(const KeMatrix4& m, unsigned int c)
{
    return {m.r[0][c], m.r[1][c], m.r[2][c], m.r[3][c]};
}

KeVector4 NormalisedPlane(const KeVector4& plane)
{
    const float lengthSq = plane.x * plane.x + plane.y * plane.y + plane.z * plane.z;
    const float scale = lengthSq > 0.0f ? 1.0f / std::sqrt(lengthSq) : 0.0f;
    return plane * scale;
}
} // namespace

void KeRenderCullPlanes::CalculateCullingPlanes(const KeMatrix4& viewProjection)
{
    // Clip x, y, z, w of a point are its dot products with the matrix columns; the
    // inside of -w <= x is (c3 + c0).p >= 0, and so on for the others.
    const KeVector4 c0 = Column(viewProjection, 0);
    const KeVector4 c1 = Column(viewProjection, 1);
    const KeVector4 c2 = Column(viewProjection, 2);
    const KeVector4 c3 = Column(viewProjection, 3);
    const KeVector4 sides[4] = {NormalisedPlane(c3 + c0), NormalisedPlane(c3 - c0), NormalisedPlane(c3 + c1),
                                NormalisedPlane(c3 - c1)};
    for (unsigned int row = 0; row < 4; ++row)
        m_sides[row] = {sides[0][row], sides[1][row], sides[2][row], sides[3][row]};
    m_far = NormalisedPlane(c3 - c2);
}

unsigned int KeRenderCullPlanes::IsCulled(const KeVector4& sphere) const
{
    const KeVector4 distance = m_sides[0] * sphere.x + m_sides[1] * sphere.y + m_sides[2] * sphere.z + m_sides[3];
    const float radius = sphere.w;
    // Written as "not all inside" so that a NaN comparison lands on the culled side.
    const bool allInside = distance.x + radius >= 0.0f && distance.y + radius >= 0.0f &&
                           distance.z + radius >= 0.0f && distance.w + radius >= 0.0f;
    if (!allInside)
        return 1;
    const float farDistance = m_far.x * sphere.x + m_far.y * sphere.y + m_far.z * sphere.z + m_far.w;
    return farDistance + radius < 0.0f ? 1u : 0u;
}

unsigned int KeRenderCullPlanes::IsCulled(const KeVector4& sphere, const KeMatrix4& world) const
{
    KeVector4 moved = world.r[0] * sphere.x + world.r[1] * sphere.y + world.r[2] * sphere.z + world.r[3];
    moved.w = sphere.w;
    return IsCulled(moved);
}
