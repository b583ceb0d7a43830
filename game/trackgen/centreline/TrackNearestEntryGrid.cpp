#include "game/trackgen/centreline/TrackNearestEntryGrid.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "game/trackgen/TrackGenAABB.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// Cells of at least this size, and no more of them than this.
// A cell's list costs about as much to choose as a plain scan of its
// parent's list for a handful of queries, so cells are kept large enough to
// take many queries each; a query scans four figures at a time, so fewer,
// longer lists cost less in all (2048 against 4096 cells: 6 million fewer
// instructions on the 5 km stage, the same answers).
constexpr double k_minCellSize = 32.0;
constexpr double k_maxCells = 2048.0;
// A cell is widened by this much on every side before its entries are chosen,
// so a query rounded into a neighbouring cell still finds its nearest entry.
constexpr double k_cellMargin = 0.01;

double Square(double v)
{
    return v * v;
}
}

void TrackNearestEntryGrid::Build(const KeAITrackSplineResource& spline, const TrackGenAABB& bounds)
{
    Prepare(spline, bounds);
    Fill();
}

void TrackNearestEntryGrid::Prepare(const KeAITrackSplineResource& spline, const TrackGenAABB& bounds)
{
    m_bUsable = false;
    m_bPrepared = false;
    m_pSpline = &spline;
    m_points.SetCount(0);
    m_pointYY.SetCount(0);
    m_cellFirst.SetCount(0);
    m_cellCount.SetCount(0);
    m_cellEntries.SetCount(0);
    m_cellX.SetCount(0);
    m_cellYY.SetCount(0);
    m_cellZ.SetCount(0);
    const unsigned int n = spline.m_uNumEntries;
    const double minX = bounds.m_vMin.x, maxX = bounds.m_vMax.x;
    const double minZ = bounds.m_vMin.z, maxZ = bounds.m_vMax.z;
    if (n == 0 || !std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minZ) || !std::isfinite(maxZ) ||
        !(maxX >= minX) || !(maxZ >= minZ))
        return;
    if (!m_points.SetCount(3 * n) || !m_pointYY.SetCount(n))
        return;
    for (unsigned int i = 0; i < n; ++i)
    {
        const KeVector4& p = spline.m_pEntries[i].m_mCentreLine.Pos();
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return;
        m_points[3 * i] = p.x;
        m_points[3 * i + 1] = p.y;
        m_points[3 * i + 2] = p.z;
        m_pointYY[i] = Square(double(p.y));
    }
    const double extentX = maxX - minX, extentZ = maxZ - minZ;
    double cell = std::sqrt(extentX * extentZ / k_maxCells);
    cell = cell > k_minCellSize ? cell : k_minCellSize;
    const double columns = std::ceil(extentX / cell), rows = std::ceil(extentZ / cell);
    // A long thin box: its cells grow until their count is bounded again.
    if (columns * rows > 4.0 * k_maxCells)
        cell *= std::sqrt(columns * rows / (4.0 * k_maxCells));
    m_uColumns = (unsigned int)std::ceil(extentX / cell);
    m_uRows = (unsigned int)std::ceil(extentZ / cell);
    m_uColumns = m_uColumns > 0 ? m_uColumns : 1;
    m_uRows = m_uRows > 0 ? m_uRows : 1;
    m_dMinX = minX;
    m_dMinZ = minZ;
    m_dCell = cell;
    const unsigned int cells = m_uColumns * m_uRows;
    if (!m_cellFirst.SetCount(cells) || !m_cellCount.SetCount(cells) || !m_levels[0].SetCount(n))
        return;
    // Every list the build makes is held now: a level holds at most every
    // entry, and the halving reaches single cells within this many levels.
    unsigned int depths = 1;
    while ((1u << (depths - 1)) < m_uColumns || (1u << (depths - 1)) < m_uRows)
        ++depths;
    for (unsigned int d = 1; d <= depths && d < k_uMaxDepth; ++d)
        if (!m_levels[d].GrowTo(n))
            return;
    const unsigned int listed = k_uListedPerCell * cells;
    if (!m_cellEntries.GrowTo(listed) || !m_cellX.GrowTo(listed) || !m_cellYY.GrowTo(listed) ||
        !m_cellZ.GrowTo(listed))
        return;
    m_bPrepared = true;
}

void TrackNearestEntryGrid::Fill()
{
    if (!m_bPrepared)
        return;
    m_bPrepared = false;
    const unsigned int n = m_levels[0].GetCount();
    for (unsigned int i = 0; i < n; ++i)
        m_levels[0][i] = i;
    // The root's own list is already every entry; its quarters filter it.
    if (!BuildCells(0, m_uColumns, 0, m_uRows, 0))
        return;
    for (KeCoreArray<unsigned int>& level : m_levels)
        level.SetCount(0);
    const unsigned int listed = m_cellEntries.GetCount();
    if (!m_cellX.SetCount(listed) || !m_cellYY.SetCount(listed) || !m_cellZ.SetCount(listed))
        return;
    for (unsigned int k = 0; k < listed; ++k)
    {
        const float* p = &m_points[3 * m_cellEntries[k]];
        m_cellX[k] = p[0];
        m_cellYY[k] = p[1] * p[1];
        m_cellZ[k] = p[2];
    }
    m_bUsable = true;
}

bool TrackNearestEntryGrid::Filter(unsigned int c0, unsigned int c1, unsigned int r0, unsigned int r1,
                                   unsigned int depth)
{
    const double x0 = m_dMinX + double(c0) * m_dCell - k_cellMargin;
    const double x1 = m_dMinX + double(c1) * m_dCell + k_cellMargin;
    const double z0 = m_dMinZ + double(r0) * m_dCell - k_cellMargin;
    const double z1 = m_dMinZ + double(r1) * m_dCell + k_cellMargin;
    const KeCoreArray<unsigned int>& from = m_levels[depth];
    KeCoreArray<unsigned int>& to = m_levels[depth + 1];
    const unsigned int count = from.GetCount();
    const unsigned int* entries = from.GetData();
    const float* points = m_points.GetData();
    const double* yy = m_pointYY.GetData();
    // Every point of the cell is within the smallest greatest distance of
    // some entry.
    double reach = INFINITY;
    for (unsigned int k = 0; k < count; ++k)
    {
        const float* p = points + 3 * entries[k];
        const double px = p[0], pz = p[2];
        const double fx = std::fabs(px - x0) > std::fabs(px - x1) ? std::fabs(px - x0) : std::fabs(px - x1);
        const double fz = std::fabs(pz - z0) > std::fabs(pz - z1) ? std::fabs(pz - z0) : std::fabs(pz - z1);
        const double far = Square(fx) + yy[entries[k]] + Square(fz);
        reach = far < reach ? far : reach;
    }
    // The slack covers the rounding of the float figures the queries compare
    // (a few units in the last place of each), so an entry left out could
    // never have tied or beaten the nearest.
    const double limit = reach * (1.0 + 1e-4) + 1e-3;
    if (!to.SetCount(count))
        return false;
    // Every entry is written and the kept ones advance, so the loop has no
    // branch on which entries are kept.
    unsigned int* kept = to.GetData();
    unsigned int keptCount = 0;
    for (unsigned int k = 0; k < count; ++k)
    {
        const float* p = points + 3 * entries[k];
        const double px = p[0], pz = p[2];
        const double nx = px < x0 ? x0 - px : (px > x1 ? px - x1 : 0.0);
        const double nz = pz < z0 ? z0 - pz : (pz > z1 ? pz - z1 : 0.0);
        kept[keptCount] = entries[k];
        keptCount += Square(nx) + yy[entries[k]] + Square(nz) <= limit ? 1u : 0u;
    }
    to.SetCount(keptCount);
    return true;
}

bool TrackNearestEntryGrid::BuildCells(unsigned int c0, unsigned int c1, unsigned int r0, unsigned int r1,
                                       unsigned int depth)
{
    if (c1 - c0 == 1 && r1 - r0 == 1)
    {
        const KeCoreArray<unsigned int>& list = m_levels[depth];
        const unsigned int cell = r0 * m_uColumns + c0;
        m_cellFirst[cell] = m_cellEntries.GetCount();
        m_cellCount[cell] = list.GetCount();
        const unsigned int needed = m_cellEntries.GetCount() + list.GetCount();
        if (needed > m_cellEntries.GetCapacity())
        {
            const unsigned int doubled = 2 * m_cellEntries.GetCapacity();
            if (!m_cellEntries.GrowTo(doubled > needed ? doubled : needed))
                return false;
        }
        for (unsigned int k = 0; k < list.GetCount(); ++k)
            m_cellEntries.Add(list[k]);
        return true;
    }
    if (depth + 1 >= k_uMaxDepth)
        return false;
    const unsigned int cm = c1 - c0 > 1 ? (c0 + c1) / 2 : c1;
    const unsigned int rm = r1 - r0 > 1 ? (r0 + r1) / 2 : r1;
    const unsigned int cs[3] = {c0, cm, c1};
    const unsigned int rs[3] = {r0, rm, r1};
    for (unsigned int i = 0; i < 2; ++i)
        for (unsigned int j = 0; j < 2; ++j)
        {
            if (rs[i] == rs[i + 1] || cs[j] == cs[j + 1])
                continue;
            if (!Filter(cs[j], cs[j + 1], rs[i], rs[i + 1], depth) ||
                !BuildCells(cs[j], cs[j + 1], rs[i], rs[i + 1], depth + 1))
                return false;
        }
    return true;
}

bool TrackNearestEntryGrid::FindUnique(const KeVector4& position, unsigned int& outEntry) const
{
    if (!m_bUsable || position.y != 0.0f || !std::isfinite(position.x) || !std::isfinite(position.z))
        return false;
    const double fx = std::floor((double(position.x) - m_dMinX) / m_dCell);
    const double fz = std::floor((double(position.z) - m_dMinZ) / m_dCell);
    if (!(fx >= 0.0 && fx < double(m_uColumns) && fz >= 0.0 && fz < double(m_uRows)))
        return false;
    const unsigned int cell = (unsigned int)fz * m_uColumns + (unsigned int)fx;
    const unsigned int first = m_cellFirst[cell];
    const unsigned int count = m_cellCount[cell];
    const float* xs = m_cellX.GetData() + first;
    const float* yys = m_cellYY.GetData() + first;
    const float* zs = m_cellZ.GetData() + first;
    // The query lies on y = 0 (either zero): an entry's y minus it is its own
    // y, whose square the cell keeps.
    const float qx = position.x, qz = position.z;
    if (count > k_uScanBlock)
    {
        float best = INFINITY;
        unsigned int found = 0, sharing = 0;
        for (unsigned int k = 0; k < count; ++k)
        {
            const float dx = xs[k] - qx, dz = zs[k] - qz;
            const float d = dx * dx + yys[k] + dz * dz;
            if (d < best)
            {
                best = d;
                found = k;
                sharing = 1;
            }
            else if (d == best)
            {
                ++sharing;
            }
        }
        if (sharing != 1 || !std::isfinite(best))
            return false;
        outEntry = m_cellEntries[first + found];
        return true;
    }
    // The figures are sums of squares of finite numbers: never negative and
    // never NaN, so their bit patterns order as they do and the least one,
    // its count and its place are found with whole-word loops the compiler
    // runs four figures at a time. The sign bit is clear in every pattern,
    // so they also order as signed words, which the vector unit compares
    // in one step.
    int32_t figures[k_uScanBlock];
    int32_t least = 0x7FFFFFFF;
    for (unsigned int k = 0; k < count; ++k)
    {
        const float dx = xs[k] - qx, dz = zs[k] - qz;
        const float d = dx * dx + yys[k] + dz * dz;
        int32_t bits;
        std::memcpy(&bits, &d, sizeof(bits));
        figures[k] = bits;
        least = bits < least ? bits : least;
    }
    // Infinity (0x7f800000) and above: no finite least figure.
    if (least >= 0x7f800000)
        return false;
    unsigned int sharing = 0, found = 0;
    for (unsigned int k = 0; k < count; ++k)
    {
        const unsigned int equal = figures[k] == least ? 1u : 0u;
        sharing += equal;
        found += equal * k;
    }
    if (sharing != 1)
        return false;
    outEntry = m_cellEntries[first + found];
    return true;
}

unsigned int TrackNearestEntryGrid::GetClosestEntry(const KeVector4& position) const
{
    unsigned int entry = 0;
    if (FindUnique(position, entry))
        return entry;
    return m_pSpline ? m_pSpline->GetClosestEntry(position) : 0;
}

unsigned int TrackNearestEntryGrid::GetClosestEntryFromHint(const KeVector4& position, unsigned int hint) const
{
    unsigned int entry = 0;
    if (FindUnique(position, entry))
        return entry;
    return m_pSpline ? m_pSpline->GetClosestEntryFromHint(position, hint) : 0;
}
