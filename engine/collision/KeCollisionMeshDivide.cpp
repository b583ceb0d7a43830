#include "engine/collision/KeCollisionMeshDivide.h"

#include <emmintrin.h>

#include <cmath>

namespace
{
// Position of a key among ascending keys: stops at an equal key, else where it would be inserted.
uint32_t FindPosition(const std::vector<float>& keys, float key)
{
    uint32_t lo = 0, hi = (uint32_t)keys.size();
    while (lo < hi)
    {
        const uint32_t probe = (lo + hi) / 2;
        if (key <= keys[probe])
        {
            hi = probe;
            if (key == keys[probe]) return probe;
        }
        else
        {
            lo = probe + 1;
        }
    }
    return lo;
}

// The cell's box holds p strictly on x, y and z (w is not looked at); false
// when a coordinate is NaN, as the plain comparisons are.
bool ContainsStrictly(const KeCollisionMeshDivide::Mesh& cell, __m128 p)
{
    const __m128 inside = _mm_and_ps(_mm_cmplt_ps(_mm_load_ps(&cell.m_min.x), p),
                                     _mm_cmplt_ps(p, _mm_load_ps(&cell.m_max.x)));
    return (_mm_movemask_ps(inside) & 7) == 7;
}

// A box grown to take in a triangle's corners, in KeMin4/KeMax4's operand
// order (minps and maxps keep the first operand unless the second is
// strictly beyond it, as a < b ? a : b does), so the bits are the same.
void Grow(KeVector4& ioMin, KeVector4& ioMax, __m128 p0, __m128 p1, __m128 p2)
{
    _mm_store_ps(&ioMin.x, _mm_min_ps(_mm_min_ps(_mm_min_ps(_mm_load_ps(&ioMin.x), p0), p1), p2));
    _mm_store_ps(&ioMax.x, _mm_max_ps(_mm_max_ps(_mm_max_ps(_mm_load_ps(&ioMax.x), p0), p1), p2));
}
}

uint32_t KeCollisionMeshDivide::CellsForExtent(float extent, float cellSize)
{
    if (!(cellSize > 0.0f)) return 1;
    const float q = std::ceil(extent / cellSize);
    // Also catches NaN and non-positive cell sizes.
    if (!(q >= 1.0f)) return 1;
    if (q > 65536.0f) return 65536;
    const uint32_t n = (uint32_t)q;
    return n <= 1 ? 1 : n;
}

void KeCollisionMeshDivide::Create(const Tri* triangles, uint32_t triangleCount, const KeVector4* vertices,
                                   float cellX, float cellY, float cellZ)
{
    m_cells.clear();
    m_cellSize[0] = cellX;
    m_cellSize[1] = cellY;
    m_cellSize[2] = cellZ;
    m_min = KeVector4(3.4028235e37f, 3.4028235e37f, 3.4028235e37f, 0.0f);
    m_max = -m_min;

    std::vector<uint32_t> usable;
    usable.reserve(triangleCount);
    for (uint32_t i = 0; i < triangleCount; ++i)
    {
        const KeVector4& p0 = vertices[triangles[i].m_v[0]];
        const KeVector4& p1 = vertices[triangles[i].m_v[1]];
        const KeVector4& p2 = vertices[triangles[i].m_v[2]];
        const KeVector4 e1 = p1 - p0, e2 = p2 - p0;
        if ((e1.x == 0.0f && e1.y == 0.0f && e1.z == 0.0f) || (e2.x == 0.0f && e2.y == 0.0f && e2.z == 0.0f)) continue;
        usable.push_back(i);
        Grow(m_min, m_max, _mm_load_ps(&p0.x), _mm_load_ps(&p1.x), _mm_load_ps(&p2.x));
    }
    m_min.w = 0.0f;
    m_max.w = 0.0f;
    KeVector4 extent = m_max - m_min;
    for (int a = 0; a < 3; ++a)
        if (extent[a] < 0.0f) extent[a] = 0.0f;

    const float cell[3] = {cellX, cellY, cellZ};
    float step[3];
    for (int a = 0; a < 3; ++a)
    {
        m_gridCount[a] = CellsForExtent(extent[a], cell[a]);
        step[a] = extent[a] / (float)m_gridCount[a];
    }
    const uint64_t total = (uint64_t)m_gridCount[0] * m_gridCount[1] * m_gridCount[2];
    // A grid too fine for the soup would only make empty cells; refuse it rather than exhaust memory.
    if (total > (1u << 22)) return;
    const uint32_t room = (uint32_t)((2ull * triangleCount) / total);

    std::vector<float> sortedCentreX;
    m_cells.reserve((size_t)total);
    sortedCentreX.reserve((size_t)total);
    for (uint32_t i = 0; i < m_gridCount[0]; ++i)
        for (uint32_t j = 0; j < m_gridCount[1]; ++j)
            for (uint32_t k = 0; k < m_gridCount[2]; ++k)
            {
                Mesh c;
                c.m_min = m_min + KeVector4(i * step[0] - 0.01f, j * step[1] - 0.01f, k * step[2] - 0.01f, 0.0f);
                c.m_max = m_min + KeVector4((i + 1) * step[0] + 0.01f, (j + 1) * step[1] + 0.01f,
                                            (k + 1) * step[2] + 0.01f, 0.0f);
                c.m_min.w = c.m_max.w = m_min.w;
                c.m_centreX = (c.m_min.x + c.m_max.x) * 0.5f;
                c.m_triangles.reserve(room);
                const uint32_t pos = FindPosition(sortedCentreX, c.m_centreX);
                sortedCentreX.insert(sortedCentreX.begin() + pos, c.m_centreX);
                m_cells.push_back(std::move(c));
            }

    const long cellCount = (long)m_cells.size();
    for (uint32_t t : usable)
    {
        const __m128 p0 = _mm_load_ps(&vertices[triangles[t].m_v[0]].x);
        const __m128 p1 = _mm_load_ps(&vertices[triangles[t].m_v[1]].x);
        const __m128 p2 = _mm_load_ps(&vertices[triangles[t].m_v[2]].x);
        // (p0 + p1 + p2) * 0.33333334f, lane by lane in the same order.
        const __m128 centroid = _mm_mul_ps(_mm_add_ps(_mm_add_ps(p0, p1), p2), _mm_set1_ps(0.33333334f));
        const long p = (long)FindPosition(sortedCentreX, _mm_cvtss_f32(centroid));
        // Alternate below and above the found place: p-1, p, p-2, p+1, ...
        for (long k = 0;; ++k)
        {
            const long below = p - 1 - k, above = p + k;
            if (below < 0 && above >= cellCount) break;
            long chosen = -1;
            if (below >= 0 && ContainsStrictly(m_cells[below], centroid)) chosen = below;
            else if (above < cellCount && ContainsStrictly(m_cells[above], centroid)) chosen = above;
            if (chosen < 0) continue;
            Mesh& c = m_cells[chosen];
            c.m_triangles.push_back(t);
            Grow(c.m_min, c.m_max, p0, p1, p2);
            break;
        }
    }

    for (size_t i = 0; i < m_cells.size(); ++i)
    {
        while (i < m_cells.size() && m_cells[i].m_triangles.empty())
        {
            if (i + 1 != m_cells.size()) m_cells[i] = std::move(m_cells.back());
            m_cells.pop_back();
        }
    }
}
