/*
 * Answers bounds, inertia and support queries for a cylinder centred on its local origin. The axis
 * selects which local component takes the half height, leaving the radius to the other two. Create
 * stores any axis value: above 2, the bounds use the radius on all sides, inertia assumes y and
 * the support query leaves its output untouched.
 */
#include "engine/collision/KeCollisionShapeCylinder.h"

#include <cmath>

KeCollisionShapeCylinder* KeCollisionShapeCylinder::Create(float radius, float halfHeight, eCylinderAxis axis)
{
    KeCollisionShapeCylinder* c = new KeCollisionShapeCylinder();
    if (!c) return nullptr;
    c->m_radius = radius;
    c->m_halfHeight = halfHeight;
    c->m_axis = axis;
    return c;
}

void KeCollisionShapeCylinder::UpdateAABB(const KeMatrix4& m)
{
    // Bounds the box that encloses the cylinder, so a tilted cylinder gets a world box somewhat
    // larger than its tightest fit.
    KeVector4 h(m_radius, m_radius, m_radius, 0.0f);
    if (m_axis < 3) h[m_axis] = m_halfHeight;
    m_worldAABB.centre = m.r[3];
    KeVector4 e;
    for (int j = 0; j < 3; ++j)
        e[j] = std::fabs(m.r[0][j]) * h.x + std::fabs(m.r[1][j]) * h.y + std::fabs(m.r[2][j]) * h.z;
    e.w = 0.0f;
    m_worldAABB.extents = e;
}

void KeCollisionShapeCylinder::GetLocalInertia(float mass, KeVector4& outInertia, const KeVector4& s) const
{
    const uint32_t a = m_axis < 3 ? m_axis : AXIS_Y;
    const uint32_t b = (a + 1) % 3, c = (a + 2) % 3;
    const float h = m_halfHeight * s[a];
    const float rb = m_radius * s[b], rc = m_radius * s[c];
    // Uneven radial scales are treated as round, using the larger radius.
    const float r = rb > rc ? rb : rc;
    const float r2 = r * r;
    const float cross = mass / 12.0f * (2.0f * h) * (2.0f * h) + mass / 4.0f * r2;
    // The floor is 0.25 squared and affects only the axial term: a radius of 0.1 spins about its
    // axis like one of 0.25.
    const float axial = mass / 2.0f * (r2 > 0.0625f ? r2 : 0.0625f);
    outInertia = KeVector4(cross, cross, cross, 0.0f);
    outInertia[a] = axial;
}

void KeCollisionShapeCylinder::GetLocalSupporVert(const KeVector4& d, KeVector4& out) const
{
    if (m_axis > 2) return;
    // Radial axes in x, y, z order, so the zero-radial fallback lands on the first of them.
    const uint32_t a = m_axis;
    const uint32_t b = a == 0 ? 1 : 0;
    const uint32_t c = a == 2 ? 1 : 2;
    KeVector4 r;
    r[a] = d[a] >= 0.0f ? m_halfHeight : -m_halfHeight;
    const float rho = std::sqrt(d[b] * d[b] + d[c] * d[c]);
    if (rho > 0.0f)
    {
        // Stretches the radial part to the rim: radius 2 and radial direction (3, 4) give (1.2,
        // 1.6).
        const float k = m_radius / rho;
        r[b] = d[b] * k;
        r[c] = d[c] * k;
    }
    else
    {
        // Along the axis there is no radial part to divide by, and every rim point is equally far,
        // so a fixed one is chosen.
        r[b] = m_radius;
        r[c] = 0.0f;
    }
    r.w = 0.0f;
    out = r;
}
