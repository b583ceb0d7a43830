/*
 * Builds, grows and samples flat boxes in the x-z plane, clearing y after each update of the
 * corners so that later reads need not.
 */
#include "game/trackgen/TrackGenAABB.h"

TrackGenAABB::TrackGenAABB(const KeVector4& min, const KeVector4& max) : m_vMin(min), m_vMax(max)
{
    m_vMin.y = 0.0f;
    m_vMax.y = 0.0f;
}

KeVector4 TrackGenAABB::GetCenter() const
{
    return m_vMin + (m_vMax - m_vMin) * 0.5f;
}

void TrackGenAABB::SetFromPointArray(const KeVector4* points, unsigned long count)
{
    if (count == 0 || points == nullptr)
        return;
    // Starting from the first point keeps the origin out of a box that lies away from it.
    m_vMin = points[0];
    m_vMax = points[0];
    for (unsigned long i = 1; i < count; ++i)
    {
        m_vMin = KeMin4(m_vMin, points[i]);
        m_vMax = KeMax4(m_vMax, points[i]);
    }
    m_vMin.y = 0.0f;
    m_vMax.y = 0.0f;
}

KeVector4 TrackGenAABB::GetCornerPoint(unsigned int i) const
{
    // The mask wraps i, so 5 gives corner 1.
    switch (i & 3u)
    {
    case 0: return m_vMin;
    case 1: return KeVector4(m_vMin.x, 0.0f, m_vMax.z, 0.0f);
    case 2: return m_vMax;
    default: return KeVector4(m_vMax.x, 0.0f, m_vMin.z, 0.0f);
    }
}

void TrackGenAABB::Grow(const KeVector4& amount)
{
    // The amount goes on each side: a width of 10 grown by 2 becomes 14.
    m_vMin -= amount;
    m_vMax += amount;
    m_vMin.y = 0.0f;
    m_vMax.y = 0.0f;
}

void TrackGenAABB::GetCornerPoints(KeCoreArrayFixedSize<KeVector4, 4>& out) const
{
    for (unsigned int i = 0; i < 4; ++i)
        out.Add(GetCornerPoint(i));
}
