/*
 * Turns an interpolated spline and its per-point widths into a road mesh, and merges meshes into
 * one shared triangle strip. A road goes through four steps in a fixed order: rows of vertices,
 * strip indices, collapsing of loops, snapping of close vertices. The last two move vertices but
 * never add or remove them, so the indices stay valid, and they reach the next row by adding the
 * column count. The merging methods share a position map and two running counters, which must stay
 * in step with the destination arrays because new indices are taken from them.
 */
#include "game/trackgen/TrackMeshGenerator.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreRandom.h"
#include "game/trackgen/LineSegment2DUtil.h"
#include "game/trackgen/TrackGenTunables.h"
#include "game/trackgen/TrackMeshSupport.h"
#include "game/trackgen/TrackSpline.h"

#include <cmath>

// The point count gives the rows and W + 1 the columns. Building the vertices also raises the
// spline's interpolated points, so a second call on the same spline starts from the raised
// heights. The result is null when the mesh could not be allocated.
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
    // Loops go first: snapping moves vertices to midpoints and would alter the segments whose
    // crossings are looked for here.
    FixTrackEdgeIntersections(mesh->m_vertices, params);
    SnapTrackMeshCloseVertices(mesh->m_vertices, params, m_tunables.m_fTrackMeshVertexSnapDistance);
    return mesh;
}

// Profile height at distance a from the right end of the profile, with iw the inverse of its full
// width: a = 3 on a width of 12 reads the curves at 0.25. Each style scales its own curve, and b
// mixes them, 0 giving style 1 alone and 1 giving style 2 alone.
float TrackMeshGenerator::CrossSectionOffset(const TrackMeshParams& params, float a, float iw, float b) const
{
    // Profile across the border-to-border span: x = 0 at the outer edge of
    // the right border band, 1 at the outer edge of the left one.
    const float x = a * iw;
    // Index 1 picks the second curve; any other index falls back to the first.
    const KeCoreDataCurve& c1 =
        params.m_roadStyle1.m_uCrossSectionIndex == 1 ? m_tunables.m_crossSection2 : m_tunables.m_crossSection;
    const KeCoreDataCurve& c2 =
        params.m_roadStyle2.m_uCrossSectionIndex == 1 ? m_tunables.m_crossSection2 : m_tunables.m_crossSection;
    return (1.0f - b) * c1.SmoothLookup(x) * params.m_roadStyle1.m_fCrossSectionMul +
           b * c2.SmoothLookup(x) * params.m_roadStyle2.m_fCrossSectionMul;
}

// Emits each row from right to left: right bands, jittered road columns, left bands. A row holds
// twice the segments of the bands in use, plus the road segments, plus one. That sum must equal
// GetNumWidthSegments() + 1, the stride used by the index and clean-up passes.
void TrackMeshGenerator::GenerateVertices(const TrackMeshParams& params, KeCoreArray<TrackMeshVertex>& out) const
{
    TrackSpline& spline = *params.m_pTrackSpline;
    KeCoreArray<SplineInterpolatedPoint>& points = *spline.GetInterpolatedPointsPtr();
    const KeCoreArray<TrackWidth>& widths = spline.GetInterpolatedWidths();
    const unsigned int n = points.GetCount();
    // The width arrays are read with the road half at index 0 and the bands at 1 to 4, hence the
    // limit of four.
    const unsigned int numBands = params.m_borders.GetCount() < 4 ? params.m_borders.GetCount() : 4u;
    bool hasBands = false;
    for (unsigned int e = 0; e < numBands; ++e)
        hasBands = hasBands || params.m_borders[e].m_fWidth > 0.0f;
    const float band0Width = numBands > 0 ? params.m_borders[0].m_fWidth : 0.0f;
    const KeCoreDataCurve& lengthBump = m_tunables.m_lengthBump;
    const float lengthBumpMax = lengthBump.GetXMax();
    const unsigned int roadSegments = params.m_uNumTrackSegments > 0 ? params.m_uNumTrackSegments : 1u;

    KeCoreRandom jitter;
    // The seed fixes the whole jitter sequence. One number is drawn per road column even where the
    // amplitude is zero, so changing a style's jag leaves the other draws alone, while changing
    // the segment count shifts them.
    jitter.init_genrand(params.m_uSeed);
    float d = 0.0f;

    // The normal is straight up whatever the slope. The blend passed in is 1 on the bands and 0 on
    // the road.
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
        // The side direction is taken from the points on either side of this one. At an open end
        // the point itself stands in for the missing neighbour; on a closed spline the last point
        // looks on to point 0, while point 0 still uses itself as its predecessor.
        const KeVector4& previous = points[i == 0 ? 0 : i - 1].m_vPosition;
        const KeVector4& next =
            points[i + 1 < n ? i + 1 : (spline.IsSplineClosed() ? 0 : n - 1)].m_vPosition;
        KeVector4 S;
        LineSegment2DUtil::FindNormal(previous, next, S);
        // S points to the right, so its reverse steps across the row towards the left.
        const KeVector4 A = S.Mul(KeVector4(-1.0f, -1.0f, -1.0f, 1.0f));
        // A copy, so the raise written at the end of the loop does not enter the distance measured
        // from this point.
        const KeVector4 Pi = points[i].m_vPosition;
        // Starts at the outer right edge, the sum of all five right widths. A band skipped below
        // does not move E, so its width must be 0 for the road to begin at R[0] from the spline.
        KeVector4 E = Pi + S * (R[0] + R[1] + R[2] + R[3] + R[4]);

        const float rw = R[0] + L[0];
        // The profile covers the road and the innermost band on each side, not the bands further
        // out.
        const float fw = hasBands ? rw + R[1] + L[1] : rw;
        const float iw = fw > 0.0f ? 1.0f / fw : 0.0f;
        const float lb = lengthBump.SmoothLookup(d) * ((1.0f - b) * params.m_roadStyle1.m_fLengthBump +
                                                       b * params.m_roadStyle2.m_fLengthBump);
        // The texture repeats once per track width along the road: a length of 1000 and a width of
        // 10 give v = 50 at a fraction of 0.5.
        const float v = params.m_fTrackWidth != 0.0f
                            ? (spline.GetControlPointLength() / params.m_fTrackWidth) * points[i].m_fLengthFraction
                            : 0.0f;
        const bool stretch = params.m_roadStyle1.m_uStretchUV != 0 || params.m_roadStyle2.m_uStretchUV != 0;
        float span;
        float u;
        if (stretch)
        {
            // Measured from the widths at this point, so the texture always fills the road and its
            // inner bands and widens with them.
            span = rw + R[1] + L[1];
            u = 0.0f;
        }
        else
        {
            // Measured from the nominal width, so the texture keeps its scale and a narrower road
            // shows less of it. With a nominal width of 10, inner bands of 2 and R[0] = 4, the
            // span is 14 and u starts at 1/14.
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
            // The inner edge gets no vertex here, because the next section begins on it. The
            // exponent sets the spacing: two segments with exponent 2 lie at 0 and 0.25 of the
            // band width. A band without segments adds nothing but still moves E.
            for (unsigned int k = 0; k < m; ++k)
            {
                const float f = std::pow(float(k) / float(m), band.m_fExponent);
                KeVector4 position = E + A * (w * f);
                if (e == 0)
                {
                    position.y += CrossSectionOffset(params, a + w * f, iw, b);
                    position.y += lb;
                    addVertex(position, u, v, 1.0f);
                    // u advances in equal steps even where the exponent makes the spacing uneven;
                    // after m steps it has gained the full w * invSpan.
                    u += (w / float(m)) * invSpan;
                }
                else
                {
                    // Outer bands keep the row's starting u and take neither the profile nor the
                    // length bump.
                    addVertex(position, u, v, 1.0f);
                }
            }
            E = E + A * w;
            if (e == 0)
                a = a + w;
        }

        // Road columns, right edge to left edge.
        const float sw = rw / float(roadSegments);
        // Starting at zero means a profile that dips below the spline never lowers the point.
        float raise = 0.0f;
        KeVector4 B = E;
        // Holds a jittered road edge within nine tenths of the narrower inner band, so it cannot
        // pass that band's outer edge. If either inner width is 0, the edges do not move at all.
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
            // Spreads the draw evenly from -amp to amp, a draw in the middle of its range giving
            // 0. With a jag of 0.5 two neighbouring inner columns can just touch; above that they
            // can change places.
            float q = 2.0f * amp * (float(jitter.genrand_u32()) * 2.3283064e-10f) - amp;
            if (edge && std::fabs(q) > edgeLimit)
                q = q < 0.0f ? -edgeLimit : edgeLimit;
            position = position + A * q;
            position.y += CrossSectionOffset(params, a + q, iw, b);
            const float rise = position.y - B.y;
            raise = rise > raise ? rise : raise;
            // u shifts by the same q as the position, so the texture stays put while the vertex
            // slides.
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
            // Mirrors the right side: k = m would fall on the road edge, which already has a
            // vertex, so k runs from m - 1 down to 0 at the outer edge. Two segments with exponent
            // 1 lie at w / 2 and then w from the road.
            for (unsigned int k = m; k-- > 0;)
            {
                const float f = std::pow(float(k) / float(m), band.m_fExponent);
                KeVector4 position = O - A * (w * f);
                if (e == 0)
                {
                    // Stepped before the vertex is added, since the vertex sits at the far end of
                    // its step.
                    u += (w / float(m)) * invSpan;
                    position.y += CrossSectionOffset(params, R[1] + rw + w - w * f, iw, b);
                    position.y += lb;
                }
                addVertex(position, u, v, 1.0f);
            }
            Eprime = O;
        }

        // Point i + 1 has not been raised yet, so d follows the spline's own heights. It wraps
        // into the bump curve's range: with a maximum of 50, 120 becomes 20. A curve without a
        // positive range is left out, as the subtraction would never end.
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
        // Counts the whole array, so out must be empty on entry for out[0] to belong to the first
        // row.
        const unsigned int count = out.GetCount();
        const unsigned int k = count / (n - 1);
        for (unsigned int j = 0; j < k && j < count; ++j)
        {
            TrackMeshVertex copy = out[j];
            // The copy takes the start's position, which closes the seam, but keeps the V of the
            // end so the texture runs on instead of jumping back.
            copy.m_fTrackV = out[count - k + j].m_fTrackV;
            out[count - k + j] = copy;
        }
    }
}

// Zigzags between two rows: odd steps go to the next row, even steps come back one column further
// on. With three columns the first pair of rows gives 0 3 1 4 2 5, followed by the joining pair 5
// 3.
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
        // Repeating this index and the next pair's first one makes triangles without area, which
        // carry the strip back to column 0. The pair of rows adds 2 * columns + 2 indices, an even
        // number, so the winding stays the same from row to row.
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
            // Starts at 1 because the segment directly after A shares an end point with it. The
            // nearest crossing wins, which removes the smallest loop.
            for (unsigned int m = 1; m <= K; ++m)
            {
                // Computed in 64 bits so that a large look-ahead cannot wrap round and pass the
                // range check.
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
            // With nxt in row 1 and winner 2, the crossing segment runs from row 3 to row 4, and
            // rows 1 to 3 all move to the crossing. The walk then resumes with row 3 to row 4.
            for (unsigned int j = nxt; j <= s; j += C)
                vertices[j].m_vPosition = hit.m_vPoint;
            cur = s;
            nxt = s + C;
        }
    }
}

// Pairs each vertex with the first of the next K rows, in the same column, that lies within
// snapDistance in all three dimensions.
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
                // The lower bound passes over pairs already on one spot, such as a collapsed loop,
                // so the search goes on to the row after.
                if (t > 1e-7f && t <= snapDistance)
                {
                    const KeVector4 mid =
                        vertices[i].m_vPosition + (vertices[unsigned(j)].m_vPosition - vertices[i].m_vPosition) * 0.5f;
                    // Later comparisons see the moved positions: 0, 0.1 and 0.3 with a snap
                    // distance of 0.2 end as 0.05, 0.05 and 0.3, since the second gap has grown to
                    // 0.25.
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
            // The second pointer counts from the back of the array, so it takes the rows from the
            // far end and the columns in reverse.
            TrackMeshVertex* ends[2] = {&vertices[r * C + c], &vertices[count - 1 - (r * C + c)]};
            for (TrackMeshVertex* v : ends)
            {
                // With N = 4, a vertex at blend 0 becomes 1, 0.75, 0.5 or 0.25 in rows 0 to 3,
                // while one already at 1 has a step of 0 and stays. N = 0 never gets here, so the
                // division is sound.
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

// Vertices that differ in m_uIsTrack or m_uRunOffSection stay separate even on the same spot.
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
    // Needs FindRange to report the first key not below the bound even when no key equals it.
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

// Fills mapping with the place of each source vertex in dest. vertexCounter must equal the size of
// dest on entry, because it becomes the index of the next vertex added. A vertex that welds drops
// its own attributes in favour of those already stored. With live set, source vertices can also
// weld to each other.
void TrackMeshGenerator::AddVerticesToMesh(const KeCoreArray<TrackMeshVertex>& source, TrackVertexHelper& helper,
                                           KeCoreArray<TrackMeshVertex>& dest, KeCoreArray<unsigned int>& mapping,
                                           unsigned int& vertexCounter, unsigned int live) const
{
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

// Appends a strip with its indices translated through mapping. indexCounter must match the size of
// dest, since the join reads the last index through it.
void TrackMeshGenerator::AddIndicesToMesh(const KeCoreArray<unsigned int>& source, KeCoreArray<unsigned int>& dest,
                                          const KeCoreArray<unsigned int>& mapping, unsigned int& indexCounter,
                                          unsigned int join) const
{
    if (source.GetCount() == 0)
        return;
    auto mapped = [&](unsigned int s) { return s < mapping.GetCount() ? mapping[s] : 0u; };
    if (join && indexCounter > 0 && indexCounter <= dest.GetCount())
    {
        // Doubles the old strip's last index and the new one's first: an end of 7 and a start of
        // 12 give 7 7 12 12, whose triangles have no area.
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

// The two arrays run in parallel, and pairs with a missing or empty mesh are skipped. The terrain
// starts empty, so the helper's map and both counters must start empty and at zero too. Each
// support used keeps the mapping of its own vertices into the terrain.
KeCoreRefPtr<Mesh<TrackMeshVertex> > TrackMeshGenerator::GenerateTerrainMesh(
    const KeCoreArray<KeCoreRefPtr<Mesh<TrackMeshVertex> > >& supportMeshes, KeCoreArray<TrackMeshSupport*>& supports,
    TrackVertexHelper& helper, unsigned int& vertexCounter, unsigned int& indexCounter) const
{
    KeCoreRefPtr<Mesh<TrackMeshVertex> > terrain(KeCoreAllocator::New<Mesh<TrackMeshVertex> >(0, 0));
    if (!terrain)
        return terrain;
    for (unsigned int i = 0; i < supportMeshes.GetCount() && i < supports.GetCount(); ++i)
    {
        const Mesh<TrackMeshVertex>* mesh = supportMeshes[i].Get();
        TrackMeshSupport* support = supports[i];
        if (!mesh || !support || mesh->m_vertices.GetCount() == 0 || mesh->m_indices.GetCount() == 0)
            continue;
        support->m_meshVertexIndices.SetCount(mesh->m_vertices.GetCount());
        // Live lookup lets a cell weld to the cells added before it, which closes the borders
        // between them.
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
    // Welds against what dest held beforehand, so road vertices collapsed onto one spot do not
    // merge with each other.
    AddVerticesToMesh(source.m_vertices, helper, dest.m_vertices, mapping, vertexCounter, 0);
    AddIndicesToMesh(source.m_indices, dest.m_indices, mapping, indexCounter, indexCounter != 0 ? 1u : 0u);
}
