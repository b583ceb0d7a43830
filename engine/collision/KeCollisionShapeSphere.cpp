/*
 * Derives a sphere's world box, inertia and support point from its radius.
 */
#include "engine/collision/KeCollisionShapeSphere.h"

#include <cmath>

KeCollisionShapeSphere* KeCollisionShapeSphere::Create(float radius)
{
    KeCollisionShapeSphere* s = new KeCollisionShapeSphere();
    if (!s) return nullptr;
    s->m_radius = radius;
    return s;
}

void KeCollisionShapeSphere::UpdateAABB(const KeMatrix4& m)
{
    m_worldAABB.centre = m.r[3];
    KeVector4 e;
    // A 45 degree turn about one coordinate axis grows two of the extents to about 1.41 times the
    // radius.
    for (int j = 0; j < 3; ++j)
        e[j] = (std::fabs(m.r[0][j]) + std::fabs(m.r[1][j]) + std::fabs(m.r[2][j])) * m_radius;
    e.w = 0.0f;
    m_worldAABB.extents = e;
}

void KeCollisionShapeSphere::GetLocalInertia(float mass, KeVector4& outInertia, const KeVector4& s) const
{
    // Two fifths of mass times radius squared, per axis of the scale: mass 10 and radius 0.5 give
    // 1 times s.
    outInertia = s * (0.4f * mass * m_radius * m_radius);
}

void KeCollisionShapeSphere::GetLocalSupporVert(const KeVector4& d, KeVector4& out) const
{
    if (d.LengthSquared3() > 0.0f)
    {
        out = d.Normalised3() * m_radius;
        out.w = 0.0f;
    }
    else
    {
        // A zero direction cannot be normalised, so the point on +x is returned.
        out = KeVector4(m_radius, 0.0f, 0.0f, 0.0f);
    }
}
