#include "game/trackgen/road/TrackMeshGenerator.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreRandom.h"
#include "game/trackgen/terrain/LineSegment2DUtil.h"
#include "game/trackgen/TrackGenTunables.h"
#include "game/trackgen/terrain/TrackMeshSupport.h"
#include "game/trackgen/centreline/TrackSpline.h"

#include <algorithm>
#include <utility>
#include <cmath>
#include <cstring>

KeCoreRefPtr<Mesh<TrackMeshVertex> > TrackMeshGenerator::GenerateTrackMesh(const TrackMeshParams& params) const
{
    const unsigned int n = params.m_pTrackSpline->GetInterpolatedPoints().GetCount();
    const unsigned int W = params.GetNumWidthSegments();
    const unsigned int vertexCapacity = W * n + (params.m_pTrackSpline->IsSplineClosed() ? W : 0u);
    const unsigned int indexCapacity = n > 0 ? 2 * W * (n - 1) : 0u;
    KeCoreRefPtr<Mesh<TrackMeshVertex> > mesh(
        KeCoreAllocator::New<Mesh<TrackMeshVertex> >(vertexCapacity, indexCapacity));
    if (!mesh)
        return mesh;
    GenerateVertices(params, mesh->m_vertices);
    GenerateIndices(n, W + 1, mesh->m_indices);
    FixTrackEdgeIntersections(mesh->m_vertices, params);
    SnapTrackMeshCloseVertices(mesh->m_vertices, params, m_tunables.m_fTrackMeshVertexSnapDistance);
    return mesh;
}

float TrackMeshGenerator::CrossSectionOffset(const TrackMeshParams& params, float a, float iw, float b) const
{
    // Profile across the border-to-border span: x = 0 at the outer edge of
    // the right border band, 1 at the outer edge of the left one.
    const float x = a * iw;
    const KeCoreDataCurve& c1 =
        params.m_roadStyle1.m_uCrossSectionIndex == 1 ? m_tunables.m_crossSection2 : m_tunables.m_crossSection;
    const KeCoreDataCurve& c2 =
        params.m_roadStyle2.m_uCrossSectionIndex == 1 ? m_tunables.m_crossSection2 : m_tunables.m_crossSection;
    return (1.0f - b) * c1.SmoothLookup(x) * params.m_roadStyle1.m_fCrossSectionMul +
           b * c2.SmoothLookup(x) * params.m_roadStyle2.m_fCrossSectionMul;
}

void TrackMeshGenerator::GenerateVertices(const TrackMeshParams& params, KeCoreArray<TrackMeshVertex>& out) const
{
    TrackSpline& spline = *params.m_pTrackSpline;
    KeCoreArray<SplineInterpolatedPoint>& points = *spline.GetInterpolatedPointsPtr();
    const KeCoreArray<TrackWidth>& widths = spline.GetInterpolatedWidths();
    const unsigned int n = points.GetCount();
    const unsigned int numBands = params.m_borders.GetCount() < 4 ? params.m_borders.GetCount() : 4u;
    bool hasBands = false;
    for (unsigned int e = 0; e < numBands; ++e)
        hasBands = hasBands || params.m_borders[e].m_fWidth > 0.0f;
    const float band0Width = numBands > 0 ? params.m_borders[0].m_fWidth : 0.0f;
    const KeCoreDataCurve& lengthBump = m_tunables.m_lengthBump;
    const float lengthBumpMax = lengthBump.GetXMax();
    const unsigned int roadSegments = params.m_uNumTrackSegments > 0 ? params.m_uNumTrackSegments : 1u;

    KeCoreRandom jitter;
    jitter.init_genrand(params.m_uSeed);
    float d = 0.0f;

    auto addVertex = [&](const KeVector4& position, float u, float v, float terrainBlend) {
        TrackMeshVertex vertex;
        vertex.m_vPosition = position;
        vertex.m_vNormal = KeVector4(0.0f, 1.0f, 0.0f, 0.0f);
        vertex.m_fTerrainBlend = terrainBlend;
        vertex.m_fTrackU = u;
        vertex.m_fTrackV = v;
        out.Add(vertex);
    };

    for (unsigned int i = 0; i < n; ++i)
    {
        // A spline without widths for every point is given zero lanes there
        // rather than a read past the width array.
        const TrackWidth width = i < widths.GetCount() ? widths[i] : TrackWidth();
        const float* R = width.m_afRight;
        const float* L = width.m_afLeft;
        const float b = (params.m_pRoadChangeBlend && i < params.m_pRoadChangeBlend->GetCount())
                            ? (*params.m_pRoadChangeBlend)[i]
                            : 0.0f;
        const KeVector4& previous = points[i == 0 ? 0 : i - 1].m_vPosition;
        const KeVector4& next =
            points[i + 1 < n ? i + 1 : (spline.IsSplineClosed() ? 0 : n - 1)].m_vPosition;
        KeVector4 S;
        LineSegment2DUtil::FindNormal(previous, next, S);
        const KeVector4 A = S.Mul(KeVector4(-1.0f, -1.0f, -1.0f, 1.0f));
        const KeVector4 Pi = points[i].m_vPosition;
        KeVector4 E = Pi + S * (R[0] + R[1] + R[2] + R[3] + R[4]);

        const float rw = R[0] + L[0];
        const float fw = hasBands ? rw + R[1] + L[1] : rw;
        const float iw = fw > 0.0f ? 1.0f / fw : 0.0f;
        const float lb = lengthBump.SmoothLookup(d) * ((1.0f - b) * params.m_roadStyle1.m_fLengthBump +
                                                       b * params.m_roadStyle2.m_fLengthBump);
        const float v = params.m_fTrackWidth != 0.0f
                            ? (spline.GetControlPointLength() / params.m_fTrackWidth) * points[i].m_fLengthFraction
                            : 0.0f;
        const bool stretch = params.m_roadStyle1.m_uStretchUV != 0 || params.m_roadStyle2.m_uStretchUV != 0;
        float span;
        float u;
        if (stretch)
        {
            span = rw + R[1] + L[1];
            u = 0.0f;
        }
        else
        {
            span = params.m_fTrackWidth + 2.0f * (hasBands ? band0Width : 0.0f);
            u = 0.0f;
            if (span != 0.0f)
                u = (0.5f * params.m_fTrackWidth - R[0]) / span;
        }
        // A zero span (no road and no border) gives zero texture steps
        // instead of a division by zero.
        const float invSpan = span != 0.0f ? 1.0f / span : 0.0f;
        float a = 0.0f;

        // Right bands, outside in.
        for (unsigned int e = numBands; e-- > 0;)
        {
            const TrackMeshBorder& band = params.m_borders[e];
            if (!(band.m_fWidth > 0.0f))
                continue;
            const float w = R[e + 1];
            const unsigned int m = band.m_uNumSegments;
            for (unsigned int k = 0; k < m; ++k)
            {
                const float f = std::pow(float(k) / float(m), band.m_fExponent);
                KeVector4 position = E + A * (w * f);
                if (e == 0)
                {
                    position.y += CrossSectionOffset(params, a + w * f, iw, b);
                    position.y += lb;
                    addVertex(position, u, v, 1.0f);
                    u += (w / float(m)) * invSpan;
                }
                else
                {
                    addVertex(position, u, v, 1.0f);
                }
            }
            E = E + A * w;
            if (e == 0)
                a = a + w;
        }

        // Road columns, right edge to left edge.
        const float sw = rw / float(roadSegments);
        float raise = 0.0f;
        KeVector4 B = E;
        const float edgeLimit = 0.9f * (R[1] < L[1] ? R[1] : L[1]);
        for (unsigned int c = 0; c <= roadSegments; ++c)
        {
            B = E + A * (float(c) * sw);
            KeVector4 position = B;
            position.y += lb;
            const bool edge = c == 0 || c == roadSegments;
            const float jag = edge ? (1.0f - b) * params.m_roadStyle1.m_fJaggyEdgeSide + b * params.m_roadStyle2.m_fJaggyEdgeSide
                                   : (1.0f - b) * params.m_roadStyle1.m_fJaggyEdgeMain + b * params.m_roadStyle2.m_fJaggyEdgeMain;
            const float amp = sw * jag;
            float q = 2.0f * amp * (float(jitter.genrand_u32()) * 2.3283064e-10f) - amp;
            if (edge && std::fabs(q) > edgeLimit)
                q = q < 0.0f ? -edgeLimit : edgeLimit;
            position = position + A * q;
            position.y += CrossSectionOffset(params, a + q, iw, b);
            const float rise = position.y - B.y;
            raise = rise > raise ? rise : raise;
            addVertex(position, u + q * invSpan, v, 0.0f);
            if (c < roadSegments)
            {
                u += sw * invSpan;
                a += sw;
            }
        }
        KeVector4 Eprime = B;

        // Left bands, inside out.
        for (unsigned int e = 0; e < numBands; ++e)
        {
            const TrackMeshBorder& band = params.m_borders[e];
            if (!(band.m_fWidth > 0.0f))
                continue;
            const float w = L[e + 1];
            const unsigned int m = band.m_uNumSegments;
            const KeVector4 O = Eprime + A * w;
            for (unsigned int k = m; k-- > 0;)
            {
                const float f = std::pow(float(k) / float(m), band.m_fExponent);
                KeVector4 position = O - A * (w * f);
                if (e == 0)
                {
                    u += (w / float(m)) * invSpan;
                    position.y += CrossSectionOffset(params, R[1] + rw + w - w * f, iw, b);
                    position.y += lb;
                }
                addVertex(position, u, v, 1.0f);
            }
            Eprime = O;
        }

        if (i + 1 < n)
        {
            d += (points[i + 1].m_vPosition - Pi).Length3();
            if (lengthBumpMax > 0.0f)
                while (d > lengthBumpMax)
                    d -= lengthBumpMax;
        }
        points[i].m_vPosition.y += raise;
    }

    if (params.m_bLooped && n > 1)
    {
        const unsigned int count = out.GetCount();
        const unsigned int k = count / (n - 1);
        for (unsigned int j = 0; j < k && j < count; ++j)
        {
            TrackMeshVertex copy = out[j];
            copy.m_fTrackV = out[count - k + j].m_fTrackV;
            out[count - k + j] = copy;
        }
    }
}

void TrackMeshGenerator::GenerateIndices(unsigned int rows, unsigned int columns, KeCoreArray<unsigned int>& out) const
{
    if (rows < 2 || columns == 0)
        return;
    out.GrowTo(out.GetCount() + (rows - 1) * (2 * columns + 2));
    unsigned int k = 0;
    for (unsigned int r = 0; r + 1 < rows; ++r)
    {
        out.Add(k);
        for (unsigned int s = 1; s <= 2 * columns - 1; ++s)
        {
            if (s & 1u)
                k += columns;
            else
                k -= columns - 1;
            out.Add(k);
        }
        out.Add(k);
        k -= columns - 1;
        out.Add(k);
    }
}

void TrackMeshGenerator::FixTrackEdgeIntersections(KeCoreArray<TrackMeshVertex>& vertices,
                                                   const TrackMeshParams& params) const
{
    const unsigned int C = params.GetNumWidthSegments() + 1;
    const unsigned int N = vertices.GetCount();
    const unsigned int K = m_tunables.m_uNumberOfSubsequentEdgesToCheck;
    for (unsigned int col = 0; col < C; ++col)
    {
        unsigned int cur = col;
        unsigned int nxt = cur + C;
        while (nxt < N)
        {
            const LineSegment2D A{vertices[cur].m_vPosition, vertices[nxt].m_vPosition};
            unsigned int winner = 0;
            LineSegmentIntersection hit;
            for (unsigned int m = 1; m <= K; ++m)
            {
                const unsigned long long endIndex = (unsigned long long)nxt + (unsigned long long)(m + 1) * C;
                if (endIndex >= N)
                    break;
                LineSegmentIntersection result;
                result.m_eType = LineSegmentIntersection::None;
                result.m_fT = 0.0f;
                const LineSegment2D Bm{vertices[nxt + m * C].m_vPosition, vertices[nxt + (m + 1) * C].m_vPosition};
                LineSegment2DUtil::LineSegmentsIntersect(A, Bm, result, 0.001f);
                if (result.m_eType == LineSegmentIntersection::Intersecting)
                {
                    winner = m;
                    hit = result;
                    break;
                }
            }
            if (winner == 0)
            {
                cur += C;
                nxt += C;
                continue;
            }
            const unsigned int s = nxt + winner * C;
            for (unsigned int j = nxt; j <= s; j += C)
                vertices[j].m_vPosition = hit.m_vPoint;
            cur = s;
            nxt = s + C;
        }
    }
}

void TrackMeshGenerator::SnapTrackMeshCloseVertices(KeCoreArray<TrackMeshVertex>& vertices,
                                                    const TrackMeshParams& params, float snapDistance) const
{
    const unsigned int C = params.GetNumWidthSegments() + 1;
    const unsigned int N = vertices.GetCount();
    const unsigned int K = m_tunables.m_uSubsequentVerticesToCheck;
    if (K == 0)
        return;
    for (unsigned int col = 0; col < C; ++col)
    {
        for (unsigned int i = col; i < N; i += C)
        {
            for (unsigned int m = 1; m <= K; ++m)
            {
                const unsigned long long j = (unsigned long long)i + (unsigned long long)m * C;
                if (j >= N)
                    break;
                const float t = (vertices[i].m_vPosition - vertices[unsigned(j)].m_vPosition).Length3();
                if (t > 1e-7f && t <= snapDistance)
                {
                    const KeVector4 mid =
                        vertices[i].m_vPosition + (vertices[unsigned(j)].m_vPosition - vertices[i].m_vPosition) * 0.5f;
                    vertices[i].m_vPosition = mid;
                    vertices[unsigned(j)].m_vPosition = mid;
                    break;
                }
            }
        }
    }
}

void TrackMeshGenerator::BlendStartAndEndTrackUVsIntoTerrain(KeCoreArray<TrackMeshVertex>& vertices,
                                                             const TrackMeshParams& params, unsigned int N) const
{
    const unsigned int C = params.GetNumWidthSegments() + 1;
    const unsigned int count = vertices.GetCount();
    const unsigned int rows = count / C;
    // Never blend past the middle of a short road: the two ends would fight
    // over the same rows.
    if (N > rows)
        N = rows;
    for (unsigned int r = 0; r < N; ++r)
    {
        for (unsigned int c = 0; c < C; ++c)
        {
            TrackMeshVertex* ends[2] = {&vertices[r * C + c], &vertices[count - 1 - (r * C + c)]};
            for (TrackMeshVertex* v : ends)
            {
                const float step = (1.0f - v->m_fTerrainBlend) / float(N);
                float blend = 1.0f - float(r) * step;
                blend = blend < 0.0f ? 0.0f : (blend > 1.0f ? 1.0f : blend);
                v->m_fTerrainBlend = blend;
            }
        }
    }
}

namespace
{
// Vertices within this distance on every axis are one place. Two cells that
// compute the same crossing on their shared side, or the same side midpoint,
// can land an ulp or so apart; those must still weld or the terrain cracks.
constexpr float k_samePlace = 0.001f;

bool SamePlace(const TrackMeshVertex& u, const TrackMeshVertex& v)
{
    return std::fabs(u.m_vPosition.x - v.m_vPosition.x) <= k_samePlace &&
           std::fabs(u.m_vPosition.y - v.m_vPosition.y) <= k_samePlace &&
           std::fabs(u.m_vPosition.z - v.m_vPosition.z) <= k_samePlace && u.m_uIsTrack == v.m_uIsTrack &&
           u.m_uRunOffSection == v.m_uRunOffSection;
}
} // namespace

unsigned int TrackMeshGenerator::ContainsVertexWithPosition(const KeCoreMultiMap<float, unsigned int>& map,
                                                            const KeCoreArray<TrackMeshVertex>& vertices,
                                                            const TrackMeshVertex& v)
{
    // The pairs keyed on exactly this x first (newest first), then the other
    // keys within tolerance in ascending order: the map is sorted, so the
    // choice depends only on what was added and in which order.
    const float x = v.m_vPosition.x;
    unsigned int first = 0, end = 0;
    map.FindRange(x, first, end);
    for (unsigned int i = first; i < end; ++i)
    {
        const unsigned int index = map[i].m_value;
        if (index < vertices.GetCount() && SamePlace(vertices[index], v))
            return index;
    }
    unsigned int lower = 0, unused = 0;
    map.FindRange(x - k_samePlace, lower, unused);
    for (unsigned int i = lower; i < map.GetCount() && map[i].m_key <= x + k_samePlace; ++i)
    {
        if (map[i].m_key == x)
            continue;
        const unsigned int index = map[i].m_value;
        if (index < vertices.GetCount() && SamePlace(vertices[index], v))
            return index;
    }
    return 0xFFFFFFFFu;
}

namespace
{
// Keys the bulk welds can order and bucket; anything else (NaN, infinity,
// absurd sizes) takes the one-vertex-at-a-time way.
bool UsableKey(float x)
{
    return std::fabs(x) <= 1e12f;
}

// The bulk welds bucket on z as well.
bool AllKeysUsable(const KeCoreArray<TrackMeshVertex>& vertices)
{
    for (unsigned int i = 0; i < vertices.GetCount(); ++i)
        if (!UsableKey(vertices[i].m_vPosition.x) || !UsableKey(vertices[i].m_vPosition.z))
            return false;
    return true;
}

// Welding thousands of vertices one Insert at a time shifts the tail of the
// helper's sorted map on every new vertex. This stands in for the map during
// a run of welds and merges the new pairs into it once at the end, leaving
// it exactly as the one-by-one inserts would (ordered by key, equal keys
// newest first). Live lookups (new pairs visible at once) go through
// buckets of x an eighth of a metre wide and rank what they find the way
// ContainsVertexWithPosition walks the map: the exact-x pairs newest first,
// then the rest of the tolerance in ascending x.
class PendingPositionMap
{
public:
    explicit PendingPositionMap(KeCoreMultiMap<float, unsigned int>& map) : m_map(map), m_bLive(0) {}
    PendingPositionMap(const PendingPositionMap&) = delete;
    PendingPositionMap& operator=(const PendingPositionMap&) = delete;

    // maxNew bounds the number of Add calls; vertices are the ones the map
    // names (read for their z when live). Returns false (nothing changed)
    // when the map holds a key that cannot be ordered or memory ran out; the
    // caller then welds through the map itself.
    bool Begin(unsigned int live, unsigned int maxNew, const KeCoreArray<TrackMeshVertex>& vertices)
    {
        m_bLive = live;
        const unsigned int count = m_map.GetCount();
        for (unsigned int i = 0; i < count; ++i)
            if (!UsableKey(m_map[i].m_key))
                return false;
        if (count > 0x3FFFFFFFu || maxNew > 0x3FFFFFFFu || !m_added.GrowTo(maxNew))
            return false;
        if (!live)
            return true;
        const unsigned long long pairs = (unsigned long long)count + maxNew;
        unsigned long long slots = 64;
        while (slots < 2 * pairs)
            slots *= 2;
        if (slots > 0x40000000ull || !m_slots.SetCount((unsigned int)slots) || !m_nodes.GrowTo((unsigned int)pairs))
            return false;
        for (unsigned int i = 0; i < m_slots.GetCount(); ++i)
            m_slots[i].m_uHead = 0xFFFFFFFFu;
        // Map pairs rank below every new one, earlier in the map higher. A
        // pair naming no vertex never welds, so it needs no bucket.
        for (unsigned int i = 0; i < count; ++i)
        {
            const unsigned int value = m_map[i].m_value;
            if (value >= vertices.GetCount())
                continue;
            const float z = vertices[value].m_vPosition.z;
            if (!UsableKey(z))
                return false;
            Push(m_map[i].m_key, z, value, -1 - int(i));
        }
        return true;
    }

    // ContainsVertexWithPosition over the map and the pairs added since
    // Begin, with vertices as they are now.
    unsigned int FindLive(const KeCoreArray<TrackMeshVertex>& vertices, const TrackMeshVertex& v)
    {
        const float x = v.m_vPosition.x;
        const float lo = x - k_samePlace;
        const float hi = x + k_samePlace;
        m_candidates.SetCount(0);
        if (!UsableKey(v.m_vPosition.z))
        {
            for (unsigned int n = 0; n < m_nodes.GetCount(); ++n)
                if (lo <= m_nodes[n].m_fKey && m_nodes[n].m_fKey <= hi)
                    m_candidates.Add(n);
            return Rank(vertices, v);
        }
        // Pairs outside these z rows are too far in z to weld, so leaving
        // them out changes nothing the walk returns. The rows span twice the
        // tolerance: SamePlace compares rounded differences.
        const double z = v.m_vPosition.z;
        const long long zFirst = BucketZ(z - 2.0 * double(k_samePlace));
        const long long zLast = BucketZ(z + 2.0 * double(k_samePlace));
        for (long long b = Bucket(lo), last = Bucket(hi); b <= last; ++b)
            for (long long bz = zFirst; bz <= zLast; ++bz)
            {
                const unsigned int slot = FindSlot(b, bz);
                for (unsigned int n = m_slots[slot].m_uHead; n != 0xFFFFFFFFu; n = m_nodes[n].m_uNext)
                    if (lo <= m_nodes[n].m_fKey && m_nodes[n].m_fKey <= hi)
                        m_candidates.Add(n);
            }
        return Rank(vertices, v);
    }

    // The candidate ContainsVertexWithPosition's walk over the map would weld
    // v to, among m_candidates.
    unsigned int Rank(const KeCoreArray<TrackMeshVertex>& vertices, const TrackMeshVertex& v)
    {
        const float x = v.m_vPosition.x;
        // The map's order: ascending key, the higher rank first among equal
        // keys (a handful of candidates, so an insertion sort).
        unsigned int* c = m_candidates.GetData();
        const unsigned int count = m_candidates.GetCount();
        for (unsigned int i = 1; i < count; ++i)
        {
            const unsigned int moving = c[i];
            unsigned int j = i;
            while (j > 0 && Before(moving, c[j - 1]))
            {
                c[j] = c[j - 1];
                --j;
            }
            c[j] = moving;
        }
        for (unsigned int pass = 0; pass < 2; ++pass)
            for (unsigned int i = 0; i < count; ++i)
            {
                const Node& node = m_nodes[c[i]];
                if ((node.m_fKey == x) != (pass == 0))
                    continue;
                if (node.m_uValue < vertices.GetCount() && SamePlace(vertices[node.m_uValue], v))
                    return node.m_uValue;
            }
        return 0xFFFFFFFFu;
    }

    void Add(float key, float z, unsigned int value)
    {
        const unsigned int order = m_added.GetCount();
        m_added.Add(Added{key, value, order});
        if (m_bLive)
            Push(key, z, value, int(order));
    }

    // Merges the added pairs into the map: ordered by key, the newest first
    // among equal keys and in front of the map's own, with the capacity the
    // one-by-one inserts would have grown to.
    void Finish() { MergeAdded(m_map, m_added); }

    // Hands the added pairs to deferred instead, for its Merge to make the
    // same map later; nothing else may have changed the map by then.
    void Defer(TrackMeshGenerator::DeferredPositions& deferred)
    {
        deferred.m_pMap = &m_map;
        deferred.m_pairs = std::move(m_added);
    }

    using Added = TrackMeshGenerator::DeferredPositions::Pair;

    static void MergeAdded(KeCoreMultiMap<float, unsigned int>& map, KeCoreArray<Added>& newPairs)
    {
        const unsigned int oldCount = map.GetCount();
        const unsigned int addedCount = newPairs.GetCount();
        if (addedCount == 0)
            return;
        unsigned int capacity = map.GetCapacity();
        bool grows = true;
        for (unsigned int c = oldCount; c < oldCount + addedCount && grows; ++c)
            if (c + 1 >= capacity)
            {
                grows = capacity <= 0x7FFFFFFFu;
                capacity = capacity == 0 ? 16u : capacity * 2u;
            }
        if (!grows || !map.GrowTo(capacity))
        {
            // Out of memory: the plain inserts, which fail the same way.
            for (unsigned int i = 0; i < addedCount; ++i)
                map.Insert(newPairs[i].m_fKey, newPairs[i].m_uValue);
            return;
        }
        Added* added = newPairs.GetData();
        std::sort(added, added + addedCount, [](const Added& a, const Added& b) {
            if (a.m_fKey < b.m_fKey)
                return true;
            if (b.m_fKey < a.m_fKey)
                return false;
            return a.m_uOrder > b.m_uOrder;
        });
        auto* pairs = map.GetData();
        unsigned int i = oldCount, j = addedCount, k = oldCount + addedCount;
        while (j > 0)
        {
            --k;
            if (i > 0 && !(pairs[i - 1].m_key < added[j - 1].m_fKey))
            {
                pairs[k] = pairs[i - 1];
                --i;
            }
            else
            {
                pairs[k].m_key = added[j - 1].m_fKey;
                pairs[k].m_value = added[j - 1].m_uValue;
                --j;
            }
        }
        map.m_uCount = oldCount + addedCount;
    }

private:
    struct Slot
    {
        long long m_iBucket = 0;
        long long m_iBucketZ = 0;
        unsigned int m_uHead = 0xFFFFFFFFu;
    };
    struct Node
    {
        float m_fKey;
        unsigned int m_uValue;
        int m_iRank;
        unsigned int m_uNext;
    };

    // Monotonic in the key, so a key range maps to a run of buckets; -0 and
    // +0 share one. Buckets far wider than the tolerance leave nearly every
    // lookup a single bucket to visit (millimetre buckets had it visit three
    // or four, each a likely cache miss in a table of megabytes); the cell
    // corners are metres apart, so a bucket's chain stays short.
    static long long Bucket(float key)
    {
        return (long long)std::floor(double(key) * 8.0);
    }
    // Quarter-metre rows in z: a column of cell corners shares one x bucket,
    // and the rows keep its chains short.
    static long long BucketZ(double z)
    {
        return (long long)std::floor(z * 4.0);
    }

    bool Before(unsigned int a, unsigned int b) const
    {
        const Node& na = m_nodes[a];
        const Node& nb = m_nodes[b];
        if (na.m_fKey < nb.m_fKey)
            return true;
        if (nb.m_fKey < na.m_fKey)
            return false;
        return na.m_iRank > nb.m_iRank;
    }

    // The slot of the bucket (or the empty slot where it would go).
    unsigned int FindSlot(long long bucket, long long bucketZ) const
    {
        unsigned long long h = (unsigned long long)bucket * 0x9E3779B97F4A7C15ull;
        h ^= (unsigned long long)bucketZ * 0xC2B2AE3D27D4EB4Full;
        h ^= h >> 29;
        const unsigned int mask = m_slots.GetCount() - 1;
        unsigned int slot = (unsigned int)(h >> 32) & mask;
        while (m_slots[slot].m_uHead != 0xFFFFFFFFu &&
               (m_slots[slot].m_iBucket != bucket || m_slots[slot].m_iBucketZ != bucketZ))
            slot = (slot + 1) & mask;
        return slot;
    }

    void Push(float key, float z, unsigned int value, int rank)
    {
        const long long bucket = Bucket(key);
        const long long bucketZ = BucketZ(z);
        const unsigned int slot = FindSlot(bucket, bucketZ);
        const unsigned int node = m_nodes.Add(Node{key, value, rank, m_slots[slot].m_uHead});
        m_slots[slot].m_iBucket = bucket;
        m_slots[slot].m_iBucketZ = bucketZ;
        m_slots[slot].m_uHead = node;
    }

    KeCoreMultiMap<float, unsigned int>& m_map;
    unsigned int m_bLive;
    KeCoreArray<Added> m_added;
    KeCoreArray<Slot> m_slots;
    KeCoreArray<Node> m_nodes;
    KeCoreArray<unsigned int> m_candidates;
};

// One live weld of source into dest through the pending map: lookups see
// every vertex added so far, this call's included.
void WeldVerticesLive(const KeCoreArray<TrackMeshVertex>& source, PendingPositionMap& pending,
                      KeCoreArray<TrackMeshVertex>& dest, KeCoreArray<unsigned int>& mapping,
                      unsigned int& vertexCounter)
{
    if (mapping.GetCount() < source.GetCount())
        mapping.SetCount(source.GetCount());
    for (unsigned int i = 0; i < source.GetCount(); ++i)
    {
        const unsigned int found = pending.FindLive(dest, source[i]);
        if (found != 0xFFFFFFFFu)
        {
            mapping[i] = found;
            continue;
        }
        mapping[i] = vertexCounter;
        dest.Add(source[i]);
        pending.Add(source[i].m_vPosition.x, source[i].m_vPosition.z, vertexCounter);
        ++vertexCounter;
    }
}
} // namespace

void TrackMeshGenerator::DeferredPositions::Merge()
{
    if (m_pMap)
        PendingPositionMap::MergeAdded(*m_pMap, m_pairs);
    m_pairs.RemoveAll();
    m_pMap = nullptr;
}

void TrackMeshGenerator::AddVerticesToMesh(const KeCoreArray<TrackMeshVertex>& source, TrackVertexHelper& helper,
                                           KeCoreArray<TrackMeshVertex>& dest, KeCoreArray<unsigned int>& mapping,
                                           unsigned int& vertexCounter, unsigned int live) const
{
    if (!live && AllKeysUsable(source))
    {
        // Not live: the map and dest stay as they were until the end, so the
        // lookups read them directly instead of copies, and the new vertices
        // and pairs go in together afterwards.
        PendingPositionMap pending(helper.m_positionMap);
        KeCoreArray<TrackMeshVertex> added;
        if (pending.Begin(0, source.GetCount(), dest) && added.GrowTo(source.GetCount()))
        {
            if (mapping.GetCount() < source.GetCount())
                mapping.SetCount(source.GetCount());
            for (unsigned int i = 0; i < source.GetCount(); ++i)
            {
                const unsigned int found = ContainsVertexWithPosition(helper.m_positionMap, dest, source[i]);
                if (found != 0xFFFFFFFFu)
                {
                    mapping[i] = found;
                    continue;
                }
                mapping[i] = vertexCounter;
                added.Add(source[i]);
                pending.Add(source[i].m_vPosition.x, source[i].m_vPosition.z, vertexCounter);
                ++vertexCounter;
            }
            dest.GrowTo(dest.GetCount() + added.GetCount());
            for (unsigned int i = 0; i < added.GetCount(); ++i)
                dest.Add(added[i]);
            pending.Finish();
            return;
        }
    }
    // Not live: look up in copies taken before this call, so the source's
    // own coincident vertices stay apart.
    KeCoreMultiMap<float, unsigned int> mapCopy;
    KeCoreArray<TrackMeshVertex> destCopy;
    if (!live)
    {
        mapCopy = helper.m_positionMap;
        destCopy = dest;
    }
    const KeCoreMultiMap<float, unsigned int>& lookupMap = live ? helper.m_positionMap : mapCopy;
    const KeCoreArray<TrackMeshVertex>& lookupVertices = live ? dest : destCopy;
    if (mapping.GetCount() < source.GetCount())
        mapping.SetCount(source.GetCount());
    for (unsigned int i = 0; i < source.GetCount(); ++i)
    {
        const unsigned int found = ContainsVertexWithPosition(lookupMap, lookupVertices, source[i]);
        if (found != 0xFFFFFFFFu)
        {
            mapping[i] = found;
            continue;
        }
        mapping[i] = vertexCounter;
        dest.Add(source[i]);
        helper.m_positionMap.Insert(source[i].m_vPosition.x, vertexCounter);
        ++vertexCounter;
    }
}

void TrackMeshGenerator::AddIndicesToMesh(const KeCoreArray<unsigned int>& source, KeCoreArray<unsigned int>& dest,
                                          const KeCoreArray<unsigned int>& mapping, unsigned int& indexCounter,
                                          unsigned int join) const
{
    if (source.GetCount() == 0)
        return;
    auto mapped = [&](unsigned int s) { return s < mapping.GetCount() ? mapping[s] : 0u; };
    if (join && indexCounter > 0 && indexCounter <= dest.GetCount())
    {
        dest.Add(dest[indexCounter - 1]);
        dest.Add(mapped(source[0]));
        indexCounter += 2;
    }
    dest.GrowTo(dest.GetCount() + source.GetCount());
    for (unsigned int i = 0; i < source.GetCount(); ++i)
    {
        dest.Add(mapped(source[i]));
        ++indexCounter;
    }
}

KeCoreRefPtr<Mesh<TrackMeshVertex> > TrackMeshGenerator::GenerateTerrainMesh(
    const KeCoreArray<KeCoreRefPtr<Mesh<TrackMeshVertex> > >& supportMeshes, KeCoreArray<TrackMeshSupport*>& supports,
    TrackVertexHelper& helper, unsigned int& vertexCounter, unsigned int& indexCounter,
    DeferredPositions* outDeferred) const
{
    KeCoreRefPtr<Mesh<TrackMeshVertex> > terrain(KeCoreAllocator::New<Mesh<TrackMeshVertex> >(0, 0));
    if (!terrain)
        return terrain;
    // All cells are welded through one pending map, merged into the helper
    // once; the same welds as AddVerticesToMesh cell by cell.
    unsigned long long maxNew = 0;
    bool unusable = false;
    const unsigned int cells = supportMeshes.GetCount() < supports.GetCount() ? supportMeshes.GetCount()
                                                                             : supports.GetCount();
    for (unsigned int i = 0; i < cells; ++i)
        if (const Mesh<TrackMeshVertex>* mesh = supportMeshes[i].Get())
        {
            maxNew += mesh->m_vertices.GetCount();
            unusable = unusable || !AllKeysUsable(mesh->m_vertices);
        }
    PendingPositionMap pending(helper.m_positionMap);
    if (!unusable && maxNew <= 0x3FFFFFFFull && pending.Begin(1, (unsigned int)maxNew, terrain->m_vertices))
    {
        for (unsigned int i = 0; i < cells; ++i)
        {
            const Mesh<TrackMeshVertex>* mesh = supportMeshes[i].Get();
            TrackMeshSupport* support = supports[i];
            if (!mesh || !support || mesh->m_vertices.GetCount() == 0 || mesh->m_indices.GetCount() == 0)
                continue;
            support->m_meshVertexIndices.SetCount(mesh->m_vertices.GetCount());
            WeldVerticesLive(mesh->m_vertices, pending, terrain->m_vertices, support->m_meshVertexIndices,
                             vertexCounter);
            AddIndicesToMesh(mesh->m_indices, terrain->m_indices, support->m_meshVertexIndices, indexCounter,
                             indexCounter != 0 ? 1u : 0u);
        }
        if (outDeferred)
            pending.Defer(*outDeferred);
        else
            pending.Finish();
        return terrain;
    }
    for (unsigned int i = 0; i < supportMeshes.GetCount() && i < supports.GetCount(); ++i)
    {
        const Mesh<TrackMeshVertex>* mesh = supportMeshes[i].Get();
        TrackMeshSupport* support = supports[i];
        if (!mesh || !support || mesh->m_vertices.GetCount() == 0 || mesh->m_indices.GetCount() == 0)
            continue;
        support->m_meshVertexIndices.SetCount(mesh->m_vertices.GetCount());
        AddVerticesToMesh(mesh->m_vertices, helper, terrain->m_vertices, support->m_meshVertexIndices, vertexCounter, 1);
        AddIndicesToMesh(mesh->m_indices, terrain->m_indices, support->m_meshVertexIndices, indexCounter,
                         indexCounter != 0 ? 1u : 0u);
    }
    return terrain;
}

void TrackMeshGenerator::AddToMesh(Mesh<TrackMeshVertex>& dest, const Mesh<TrackMeshVertex>& source,
                                   TrackVertexHelper& helper, unsigned int& vertexCounter,
                                   unsigned int& indexCounter) const
{
    KeCoreArray<unsigned int> mapping;
    mapping.SetCount(source.m_vertices.GetCount());
    AddVerticesToMesh(source.m_vertices, helper, dest.m_vertices, mapping, vertexCounter, 0);
    AddIndicesToMesh(source.m_indices, dest.m_indices, mapping, indexCounter, indexCounter != 0 ? 1u : 0u);
}
