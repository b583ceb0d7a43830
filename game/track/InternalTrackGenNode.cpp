/*
 * Builds a stage's map picture: a coloured ribbon along the road, marks for start, finish and
 * splits, and optionally a height map beneath. GenerateSplineThread does the work, on a worker
 * through Generate or on the caller's thread through GenerateNow, and fills the vertex, index and
 * draw lists. m_generated is set only after a complete run, while m_ended is set after failed or
 * stopped runs too. The render-thread methods wait for a generated picture, then turn the lists
 * into streams, materials and primitives and draw them in list order.
 */
#include "game/track/InternalTrackGenNode.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreColourStatic.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderPrimitivePacket.h"
#include "engine/render/KeRenderTextureCreationParams.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexStreamPacket.h"
#include "engine/render/KeRenderIndexStreamPacket.h"
#include "engine/resource/KeResourceManager.h"
#include "game/track/StyleDatabase.h"
#include "game/track/TrackResourceLookup.h"
#include "game/trackgen/TrackGen.h"
#include "game/trackgen/TrackGenParameters.h"
#include "game/trackgen/TrackGenTunables.h"
#include "game/trackgen/TrackGenerator.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float k_BIG = 3.4028235e+37f;

void Grow(KeVector4& ioMin, KeVector4& ioMax, const KeVector4& p)
{
    // w is forced to 0 so that a point's w never leaks into the box.
    const KeVector4 q(p.x, p.y, p.z, 0.0f);
    ioMin = KeMin4(ioMin, q);
    ioMax = KeMax4(ioMax, q);
}

float Length3(const KeVector4& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Into [0, L]: the closed stage's distances wrap round the lap.
float Wrap(float d, float L)
{
    // With a zero, negative or NaN length the loops below might never end, so d is returned as it
    // is.
    if (!(L > 0.0f))
        return d;
    // With L = 1000, 1250 becomes 250 and -100 becomes 900. Exactly L stays L and is not folded to
    // 0.
    while (d > L)
        d -= L;
    while (d < 0.0f)
        d += L;
    return d;
}

unsigned char Channel(float value)
{
    // Truncates, so 0.5 gives 127. Values outside 0..1 are clamped, and NaN fails both comparisons
    // and gives 0.
    const float scaled = value * 255.0f;
    return scaled >= 255.0f ? 255 : (scaled > 0.0f ? (unsigned char)(scaled) : 0);
}
}  // namespace

// The picture box starts inside out, minimum above maximum, which marks it as empty until a run
// stores real bounds.
InternalTrackGenNode::InternalTrackGenNode()
    : m_vStartDirection(0.0f, 0.0f, 0.0f, 0.0f), m_vPictureMin(k_BIG, k_BIG, k_BIG, 0.0f),
      m_vPictureMax(-k_BIG, -k_BIG, -k_BIG, 0.0f), m_fLowestTerrain(0.0f), m_fHighestTerrain(0.0f),
      m_fLowestRoad(0.0f), m_renderQueued(0), m_flags(0), m_startIndex(0), m_finishIndex(0),
      m_splitIndices{0, 0, 0}, m_generated(0), m_ended(0), m_stop(0)
{
}

InternalTrackGenNode::~InternalTrackGenNode()
{
    // The worker writes into this object's members, so it is told to stop and waited for before
    // they are destroyed.
    m_stop.store(1, std::memory_order_release);
    m_thread.Wait(-1);
}

int InternalTrackGenNode::Generate(const TrackDatabase::Stage& stage, unsigned int flags)
{
    m_stage = stage;
    // The copy must not take the stage's display name out of the UI when it goes.
    m_stage.m_stageId = 0;
    m_flags = flags;
    KeCoreThreadParams params{&InternalTrackGenNode::GenerateSplineThreadEntry, this, 0, -1,
                              ".KeGenerateTrackTextureThread"};
    const int result = m_thread.Run(params);
    // The thread entry will not run in this case, so m_ended is set here; otherwise anyone waiting
    // for the end would wait for ever.
    if (result != 0)
        m_ended.store(1, std::memory_order_release);
    return result;
}

void InternalTrackGenNode::GenerateNow(const TrackDatabase::Stage& stage, unsigned int flags)
{
    m_stage = stage;
    m_stage.m_stageId = 0;
    m_flags = flags;
    // Does the same work as the thread but returns only when it is over. m_ended follows even when
    // generation gave up early, as in the thread entry.
    GenerateSplineThread();
    m_ended.store(1, std::memory_order_release);
}

void InternalTrackGenNode::GenerateSplineThreadEntry(void* node)
{
    InternalTrackGenNode* self = static_cast<InternalTrackGenNode*>(node);
    self->GenerateSplineThread();
    // Stored last, whatever way the generation returned: m_ended without m_generated means there
    // is no picture to show.
    self->m_ended.store(1, std::memory_order_release);
}

// Maps a height to a packed colour with red in the lowest byte and alpha in the highest. With lo =
// 0 and hi = 100, a height of 25 gives t = 0.25, red 127 and green 255 (0xFF00FF7F); 75 gives red
// 255 and green 127 (0xFF007FFF).
unsigned int InternalTrackGenNode::GetHeightColour(float h, float lo, float hi)
{
    // Below the scale is opaque blue: the water.
    if (h < lo)
        return 0xFFFF0000u;
    float r, g;
    if (h > hi)
    {
        r = 1.0f;
        g = 0.0f;
    }
    else
    {
        // The hi > lo test keeps a flat map from dividing by zero; it comes out green.
        const float t = (h > lo && hi > lo) ? (h - lo) / (hi - lo) : 0.0f;
        // Green through yellow (t = 0.5) to red.
        if (t < 0.5f)
        {
            r = 2.0f * t;
            g = 1.0f;
        }
        else
        {
            r = 1.0f;
            g = 1.0f - (2.0f * t - 1.0f);
        }
    }
    return unsigned(Channel(r)) | (unsigned(Channel(g)) << 8) | (0u << 16) | (255u << 24);
}

void InternalTrackGenNode::FillHeightMapTexels(KeCoreArray<unsigned int>& outTexels) const
{
    // Cleared first, so a caller that gets no texels sees an empty array, not old ones.
    outTexels.RemoveAll();
    if (!m_pHeightMap || !outTexels.SetCount(k_HEIGHT_MAP_SIZE * k_HEIGHT_MAP_SIZE))
        return;
    const float water = m_stage.m_fWaterLevel;
    // A water level of about 0 means no water, and the scale starts at the lowest terrain.
    // Otherwise the level is relative to the lowest road: road 12 and water -2 give lo = 10, so
    // terrain at 9 is painted blue.
    const float lo = std::fabs(water) < 0.0001f ? m_fLowestTerrain : m_fLowestRoad + water;
    const float hi = m_fHighestTerrain;
    for (unsigned int r = 0; r < k_HEIGHT_MAP_SIZE; ++r)
        for (unsigned int c = 0; c < k_HEIGHT_MAP_SIZE; ++c)
        {
            const float h = m_pHeightMap->GetValueByFractionInterpolate(float(c) / 128.0f, float(r) / 128.0f, 1);
            outTexels[r * k_HEIGHT_MAP_SIZE + c] = GetHeightColour(h, lo, hi);
        }
}

// R is half the longer side of the map. At 1500 both divisors are 25, giving 60 and 60; at 2250 t
// is 0.5 and the divisors 45 and 35 give 50 and about 64; at 3000 they are 65 and 45, giving about
// 46 and 67. R = 0 gives zero sizes, never a division by zero.
void InternalTrackGenNode::GetRibbonSizes(float R, float& outHalfWidth, float& outMarkUnit)
{
    // Small stages get a bold ribbon, large ones a finer one, blending
    // between half extents of 1500 and 3000 m.
    const float t = R > 3000.0f ? 1.0f : (R <= 1500.0f ? 0.0f : (R - 1500.0f) / 1500.0f);
    outHalfWidth = R / ((1.0f - t) * 25.0f + t * 65.0f);
    outMarkUnit = R / ((1.0f - t) * 25.0f + t * 45.0f);
}

// Records one draw over the vertices and indices just added. Its start is where the previous draw
// ended, so the counts must match exactly what was appended, or later draws would read the wrong
// range.
void InternalTrackGenNode::AddInternalPrim(unsigned int vertexCount, unsigned int indexCount, const char* shaderName,
                                           KeRenderTexture* texture)
{
    InternalPrim prim;
    if (m_prims.GetCount())
    {
        const InternalPrim& last = m_prims[m_prims.GetCount() - 1];
        prim.m_firstVertex = last.m_firstVertex + last.m_vertexCount;
        prim.m_firstIndex = last.m_firstIndex + last.m_indexCount;
    }
    prim.m_vertexCount = vertexCount;
    prim.m_indexCount = indexCount;
    prim.m_pShaderName = shaderName;
    prim.m_pTexture = KeCoreRefPtr<KeRenderTexture>(texture);
    m_prims.Add(prim);
}

// The corners must come in strip order, a zigzag in which the middle two are shared by both
// triangles; k_UV follows the same order. Indices count from 0 in each draw because the draw
// carries its own base vertex.
void InternalTrackGenNode::AddQuad(const KeVector4* corners, KeRenderTexture* texture, unsigned int screenSpace)
{
    static const float k_UV[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (unsigned int i = 0; i < 4; ++i)
    {
        VertexData v;
        v.m_afPosition[0] = corners[i].x;
        v.m_afPosition[1] = corners[i].y;
        v.m_afPosition[2] = corners[i].z;
        v.m_afPosition[3] = 1.0f;
        v.m_colour[0] = v.m_colour[1] = v.m_colour[2] = v.m_colour[3] = 255;
        v.m_fU = k_UV[i][0];
        v.m_fV = k_UV[i][1];
        m_vertices.Add(v);
        m_indices.Add((unsigned short)i);
    }
    AddInternalPrim(4, 4, screenSpace ? "shaderposcoluv2d.shader" : "shaderposcoluv.shader", texture);
}

void InternalTrackGenNode::AddQuadAtSplineIndex(unsigned int index, float h, const char* textureName,
                                                unsigned int align, float angle, KeAABB_MinMax& bounds)
{
    KeRenderTexture* texture = FindTrackResource<KeRenderTexture>(textureName);
    KeVector4 corners[4];
    const KeCoreArray<SplineInterpolatedPoint>& points = m_pSpline->m_interpolatedPoints;
    // No valid point: the quad is put around the origin and bounds is left alone, so it cannot
    // stretch the picture.
    if (index == 0xFFFFFFFFu || index >= points.GetCount())
    {
        corners[0] = KeVector4(h, h, 0, 0);
        corners[1] = KeVector4(h, -h, 0, 0);
        corners[2] = KeVector4(-h, h, 0, 0);
        corners[3] = KeVector4(-h, -h, 0, 0);
        AddQuad(corners, texture, 0);
        return;
    }
    const KeVector4 centre = points[index].m_vPosition;
    if (align)
    {
        const unsigned int n = points.GetCount();
        // The neighbour is the point driven through just before this one: the lower index
        // normally, the higher one on a reversed stage. The first point driven has none and keeps
        // the angle passed in.
        unsigned int neighbour = 0xFFFFFFFFu;
        if (!m_stage.m_reverse && index > 0)
            neighbour = index - 1;
        else if (m_stage.m_reverse && index + 1 < n)
            neighbour = index + 1;
        if (neighbour != 0xFFFFFFFFu)
        {
            const KeVector4 d = centre - points[neighbour].m_vPosition;
            const float length = Length3(d);
            // Turns the quad so that its local +x points along the road, with the v = 0 edge
            // leading. A road heading along +x gives atan2(1, 0) - pi/2 = 0, no turn; one along +z
            // gives -pi/2, which carries local +x onto +z.
            angle = length > 0.0f ? std::atan2(d.x / length, d.z / length) - 1.5707964f : -1.5707964f;
        }
    }
    const float c = std::cos(angle), s = std::sin(angle);
    const float local[4][2] = {{h, h}, {h, -h}, {-h, h}, {-h, -h}};
    for (unsigned int i = 0; i < 4; ++i)
    {
        const float x = local[i][0], z = local[i][1];
        corners[i] = KeVector4(centre.x + x * c + z * s, centre.y, centre.z - x * s + z * c, centre.w);
        Grow(bounds.min, bounds.max, corners[i]);
    }
    AddQuad(corners, texture, 0);
}

// Runs in a fixed order: spline, ranges, height map, walk along the points, ribbon, marks, bounds.
// Each step uses results of earlier ones: the ribbon's width needs the walk's extents, and the
// marks need its indices. It can return early when the spline fails or a stop is asked for,
// leaving m_generated unset.
void InternalTrackGenNode::GenerateSplineThread()
{
    // Local copies, since a closed stage replaces them below without altering m_stage.
    float splits[3] = {m_stage.m_fSplitDistances[0], m_stage.m_fSplitDistances[1], m_stage.m_fSplitDistances[2]};
    m_splitIndices[0] = m_splitIndices[1] = m_splitIndices[2] = 0;
    m_startIndex = m_finishIndex = 0;
    m_vertices.SetCount(0);
    m_indices.SetCount(0);
    m_prims.RemoveAll();

    KeCoreColourU8T<0, 1, 2, 3> colours[4];
    const TrackDatabase::Zorav* rally = g_pTrackDatabase ? g_pTrackDatabase->GetRallyFromHash(m_stage.m_rallyId)
                                                          : nullptr;
    // Without a database or a matching rally the ribbon is drawn plain white.
    for (unsigned int k = 0; k < 4; ++k)
        colours[k] = rally ? rally->m_mapColours[k] : KeCoreColourStatic<KeCoreColourU8T<0, 1, 2, 3> >::WHITE;

    const TrackGenTunables tunables = TrackGenTunables::Capture();
    const TrackGenerator generator(tunables);
    TrackGenParameters params;
    m_stage.SetupTrackGenSplineParams(params, 1);
    TrackGen::ApplyLodSetup(params);
    // The loaded stage keeps its legs a road's whole width apart; the preview
    // must walk with the same clearance or it draws another road.
    float legClearance = 0.0f;
    if (g_pStyleDatabase)
    {
        TrackGenParameters full;
        m_stage.SetupTrackGenParams(full, g_pStyleDatabase->GetRoadStyle(m_stage.m_roadSet),
                                    g_pStyleDatabase->GetRoadStyle(m_stage.m_roadSet2),
                                    &g_pStyleDatabase->GetCornerRunoffStyle(m_stage.m_cornerRunoffSet));
        legClearance = full.GetLegClearance();
    }
    m_pSpline = generator.GenerateSpline(params, legClearance, nullptr);
    // The walk reads points[0] and points[1] to get a direction, so fewer than two points cannot
    // be drawn.
    if (!m_pSpline || m_pSpline->m_interpolatedPoints.GetCount() < 2 || Stopping())
        return;
    const KeCoreArray<SplineInterpolatedPoint>& points = m_pSpline->m_interpolatedPoints;
    const unsigned int n = points.GetCount();

    const float L = m_pSpline->GetInterpolatedLength();
    const float pre = m_stage.GetLengthPreStart();
    const float post = m_stage.GetLengthPostFinish();
    const bool closed = params.m_bLooped != 0;
    float rangeStart, rangeEnd, finish;
    if (closed)
    {
        // A closed stage ignores its stored splits and puts them at each quarter of a lap after
        // the start. With a lead-in of 100 and a lap of 4000 they fall at 1100, 2100 and 3100. The
        // finish is the start line itself.
        for (unsigned int k = 0; k < 3; ++k)
            splits[k] = Wrap(pre + L * float(k + 1) * 0.25f, L);
        rangeStart = 0.0f;
        rangeEnd = L;
        finish = pre;
    }
    else
    {
        // Lead-in and run-out are left off: length 5000, lead-in 200 and run-out 300 show 200 to
        // 4700, with the finish at 4700.
        rangeStart = pre;
        rangeEnd = L - post;
        finish = L - post;
    }
    // Only the drawn range widens; the start, finish and split marks stay where they were.
    if (m_flags & FLAG_WHOLE_SPLINE)
    {
        rangeStart = 0.0f;
        rangeEnd = L;
    }

    // Two boxes are needed. sizing holds the bare centre line and decides the ribbon's width;
    // picture holds the widened ribbon and the marks, which can only be placed once that width is
    // known.
    KeAABB_MinMax picture;
    picture.min = KeVector4(k_BIG, k_BIG, k_BIG, 0.0f);
    picture.max = KeVector4(-k_BIG, -k_BIG, -k_BIG, 0.0f);
    KeAABB_MinMax sizing = picture;

    if (m_flags & FLAG_HEIGHT_MAP)
    {
        const StyleDatabase::RoadStyle none;
        const StyleDatabase::RoadStyle& road = g_pStyleDatabase ? g_pStyleDatabase->GetRoadStyle(m_stage.m_roadSet)
                                                                : none;
        const StyleDatabase::RoadStyle& road2 = g_pStyleDatabase ? g_pStyleDatabase->GetRoadStyle(m_stage.m_roadSet2)
                                                                 : none;
        TrackGenParameters heightParams;
        m_stage.SetupTrackGenParams(heightParams, road, road2, nullptr);
        TrackGen::ApplyLodSetup(heightParams);
        m_pHeightMap = generator.GenerateTerrainHeightMap(m_pSpline, heightParams, m_fLowestTerrain,
                                                          m_fHighestTerrain, m_fLowestRoad, m_worldBounds,
                                                          k_HEIGHT_MAP_SIZE);
        // A stop may have been asked for during the height map, so it is checked before going on.
        if (Stopping())
            return;
        if (m_pHeightMap)
        {
            const KeVector4& a = m_worldBounds.min;
            const KeVector4& b = m_worldBounds.max;
            const KeVector4 corners[4] = {KeVector4(a.x, 0, a.z, 0), KeVector4(b.x, 0, a.z, 0),
                                          KeVector4(a.x, 0, b.z, 0), KeVector4(b.x, 0, b.z, 0)};
            // Only the texture object is made here; its storage and texels are made later on the
            // render thread. The quad is added before the ribbon, so it is drawn first and lies
            // underneath.
            m_pHeightMapTexture = KeCoreRefPtr<KeRenderTexture>(KeCoreAllocator::New<KeRenderTexture>());
            AddQuad(corners, m_pHeightMapTexture.Get(), 0);
            if (m_flags & FLAG_BOUNDS_FROM_HEIGHT_MAP)
            {
                for (const KeVector4& corner : corners)
                    Grow(picture.min, picture.max, corner);
                // The sizes then follow the whole terrain and not just the road, so the ribbon
                // suits the larger picture.
                sizing = picture;
            }
        }
    }

    // Walk the points in driving order, measuring the distance before each
    // point's own segment for the marks and after it for the ribbon.
    const unsigned int splitCount = m_stage.m_numSplits < 3 ? m_stage.m_numSplits : 3u;
    KeCoreArray<VertexData> work;
    // One more than the points, for the vertex that closes a looped ribbon.
    work.GrowTo(n + 1);
    KeVector4 startDirection(0, 0, 0, 0);
    float D = 0.0f;
    for (unsigned int i = 0; i < n; ++i)
    {
        const unsigned int j = m_stage.m_reverse ? n - 1 - i : i;
        const KeVector4 d = j > 0 ? points[j].m_vPosition - points[j - 1].m_vPosition
                                  : points[1].m_vPosition - points[0].m_vPosition;
        // Each later point that still passes overwrites the index, so the last one stays. Driven
        // forwards with points 10 apart and a lead-in of 25, D before the segment is 20 at point 3
        // and 30 at point 4, so the start is point 3.
        if (D <= pre)
        {
            startDirection = d;
            m_startIndex = j;
        }
        if (D <= finish)
            m_finishIndex = j;
        for (unsigned int k = 0; k < splitCount; ++k)
            if (D <= splits[k])
                m_splitIndices[k] = j;
        // Point 0 has no stored segment leading to it, so it adds no distance.
        if (j != 0)
            D += Length3(d);
        if (rangeStart <= D && D <= rangeEnd)
        {
            // The leg's colour is that of the first split still ahead; past the last split it is
            // colours[3].
            KeCoreColourU8T<0, 1, 2, 3> colour = colours[3];
            for (unsigned int k = 0; k < splitCount; ++k)
            {
                // On a loop both distances are measured from the start line. With lead-in 100, lap
                // 4000 and splits at 1100, 2100 and 3100, D = 1500 becomes 1400 and takes
                // colours[1], while D = 50 becomes 3950, beyond each split, and so belongs to the
                // last leg.
                const bool ahead = closed ? Wrap(D - pre, L) < Wrap(splits[k] - pre, L) : D < splits[k];
                if (ahead)
                {
                    colour = colours[k];
                    break;
                }
            }
            const KeVector4& p = points[j].m_vPosition;
            VertexData v;
            v.m_afPosition[0] = p.x;
            // The map is flat: the road's height is dropped from the ribbon.
            v.m_afPosition[1] = 0.0f;
            v.m_afPosition[2] = p.z;
            v.m_afPosition[3] = 1.0f;
            v.m_colour[0] = colour.Red();
            v.m_colour[1] = colour.Green();
            v.m_colour[2] = colour.Blue();
            v.m_colour[3] = colour.Alpha();
            v.m_fU = 0.0f;
            v.m_fV = 0.5f;
            work.Add(v);
            Grow(sizing.min, sizing.max, p);
        }
    }
    // Repeating the first vertex joins the ribbon's end to its beginning.
    if (closed && work.GetCount())
    {
        const VertexData first = work[0];
        work.Add(first);
    }
    const float startLength = Length3(startDirection);
    m_vStartDirection = startLength > 0.0f ? KeVector4(startDirection.x / startLength, startDirection.y / startLength,
                                                       startDirection.z / startLength, startDirection.w / startLength)
                                           : KeVector4(0, 0, 0, 0);

    // With no ribbon vertex the sizing box may still be inside out, so its extents are not used
    // and R is 0.
    const float R = work.GetCount() || (m_flags & FLAG_BOUNDS_FROM_HEIGHT_MAP)
                        ? std::fmax((sizing.max.x - sizing.min.x) * 0.5f, (sizing.max.z - sizing.min.z) * 0.5f)
                        : 0.0f;
    float halfWidth, markUnit;
    // A negative or NaN extent also becomes 0 here.
    GetRibbonSizes(R > 0.0f ? R : 0.0f, halfWidth, markUnit);

    m_vertices.GrowTo(m_vertices.GetCount() + 3 * n + 8);
    m_indices.GrowTo(m_indices.GetCount() + 3 * n + 8);

    // The ribbon: two vertices a work vertex, one strip. A ribbon longer than
    // 16-bit indices reach is cut into several draws, each starting again on
    // the last pair of the one before so that the strip carries on unbroken.
    KeCoreArray<VertexData> ribbon;
    ribbon.GrowTo(2 * work.GetCount());
    const unsigned int N = work.GetCount();
    for (unsigned int i = 0; i < N; ++i)
    {
        // One point alone has no direction: a zero side vector.
        KeVector4 e(0, 0, 0, 0);
        const VertexData& q = work[i];
        if (i > 0 || N > 1)
        {
            // The direction comes from the segment arriving at the point; the first point borrows
            // the one leaving it.
            const VertexData& a = i > 0 ? work[i - 1] : work[0];
            const VertexData& b = i > 0 ? work[i] : work[1];
            e = KeVector4(b.m_afPosition[0] - a.m_afPosition[0], b.m_afPosition[1] - a.m_afPosition[1],
                          b.m_afPosition[2] - a.m_afPosition[2], 0.0f);
        }
        const float length = std::sqrt(e.z * e.z + e.x * e.x);
        // The segment turned a quarter in the x/z plane gives the side vector. For a road along +x
        // it is (0, -1), so the u = 1 edge lies at z - halfWidth and the u = 0 edge at z +
        // halfWidth. Two coincident points give a zero vector, and both vertices fall on the
        // point.
        const float sx = length > 0.0f ? e.z / length : 0.0f;
        const float sz = length > 0.0f ? -e.x / length : 0.0f;
        for (int side = 1; side >= -1; side -= 2)
        {
            VertexData v = q;
            v.m_afPosition[0] += float(side) * halfWidth * sx;
            v.m_afPosition[2] += float(side) * halfWidth * sz;
            v.m_fU = side > 0 ? 1.0f : 0.0f;
            ribbon.Add(v);
            Grow(picture.min, picture.max, KeVector4(v.m_afPosition[0], v.m_afPosition[1], v.m_afPosition[2], 0));
        }
    }
    KeRenderTexture* mask = FindTrackResource<KeRenderTexture>("database.texture.trackmask_solid");
    unsigned int first = 0;
    // If the limit were 100, a ribbon of 250 vertices would become draws of 0..99, 98..197 and
    // 196..249. The limit must be even, so that pairs are not split, and above 2, or first would
    // not advance. An empty ribbon still passes once and adds a draw with no vertices.
    do
    {
        const unsigned int remaining = ribbon.GetCount() - first;
        const unsigned int count = remaining < k_MAX_DRAW_VERTICES ? remaining : k_MAX_DRAW_VERTICES;
        for (unsigned int i = 0; i < count; ++i)
        {
            m_vertices.Add(ribbon[first + i]);
            m_indices.Add((unsigned short)i);
        }
        AddInternalPrim(count, count, "globaluitracktextureshader.shader", mask);
        if (first + count >= ribbon.GetCount())
            break;
        first += count - 2;
    } while (true);

    // On a closed stage the start and finish are the same line, so only the finish mark is drawn.
    // Marks come after the ribbon to be drawn over it.
    if (!closed)
        AddQuadAtSplineIndex(m_startIndex, 3.25f * markUnit, "database.texture.trackstart", 1, 0.0f, picture);
    AddQuadAtSplineIndex(m_finishIndex, 3.25f * markUnit, "database.texture.trackfinish", 1, 0.0f, picture);
    for (unsigned int k = 0; k < splitCount; ++k)
        AddQuadAtSplineIndex(m_splitIndices[k], 2.25f * markUnit, "database.texture.trackcp", 1, 0.0f, picture);

    // A margin of one unit in x and z keeps the ribbon's edge off the picture's border.
    m_vPictureMin = picture.min - KeVector4(1, 0, 1, 0);
    m_vPictureMax = picture.max + KeVector4(1, 0, 1, 0);
    if (Stopping())
        return;
    // The release store comes after the last write to the lists and bounds, so a thread that sees
    // it with an acquire load sees them complete.
    m_generated.store(1, std::memory_order_release);
}

void InternalTrackGenNode::RenderThreadGatherRenderables(KeRenderContext&,
                                                         const KeSceneNodeRenderContext& renderContext) const
{
    // The lists may still be growing on the worker until then, so the node stays out of the render
    // lists.
    if (!IsGenerated())
        return;
    const KeSceneSortKey key = {0, 0.0f};
    renderContext.AddToListsWithAllBits(0x14u, key, 0, this);
}

// Gives the texture object made during generation its storage, then fills it from the height map.
// Does nothing when the stage was generated without one.
void InternalTrackGenNode::RenderThreadCreateAndFillHeightmapTexture(KeRenderContext& context)
{
    if (!m_pHeightMapTexture || !m_pHeightMap)
        return;
    KeRenderTextureCreationParams params;
    params.m_width = k_HEIGHT_MAP_SIZE;
    params.m_height = k_HEIGHT_MAP_SIZE;
    params.m_format = 0x21;
    m_pHeightMapTexture->RenderThreadCreate(context, &params);
    KeCoreArray<unsigned int> texels;
    FillHeightMapTexels(texels);
    KeRenderTextureLock lock;
    m_pHeightMapTexture->RenderThreadLock(context, 0, 0, lock);
    if (!lock.m_pData)
        return;
    // Rows are copied one at a time because the locked pitch may be wider than a row of texels; a
    // narrower pitch or an incomplete texel array copies nothing.
    if (texels.GetCount() == k_HEIGHT_MAP_SIZE * k_HEIGHT_MAP_SIZE && lock.m_pitch >= k_HEIGHT_MAP_SIZE * 4)
    {
        for (unsigned int r = 0; r < k_HEIGHT_MAP_SIZE; ++r)
            std::memcpy(lock.m_pData + size_t(r) * lock.m_pitch, &texels[r * k_HEIGHT_MAP_SIZE], k_HEIGHT_MAP_SIZE * 4);
    }
    m_pHeightMapTexture->RenderThreadUnlock(context, 0, 0, lock);
}

// Uploads the generated lists once as a shared vertex and index stream, then gives each draw its
// own material and primitive over its part of them. An early return leaves the draws without
// primitives, and RenderThreadRender passes over those.
void InternalTrackGenNode::RenderThreadCreate(KeRenderContext& context)
{
    if (!IsGenerated())
        return;
    RenderThreadCreateAndFillHeightmapTexture(context);

    // The offsets 0, 16 and 20 follow VertexData: four position floats, four colour bytes, then u
    // and v. A change to that struct must be made here too.
    static const KeRenderVertexDeclaration::Element k_layout[] = {
        {0, 0, 5, 4, 1, 0}, {0, 16, 2, 4, 3, 0}, {0, 20, 5, 2, 4, 0}};
    m_declaration = KeRenderVertexDeclaration::RenderThreadCreateFromTable(context, k_layout, 3);
    if (!m_declaration)
        return;

    const unsigned int vertexCount = m_vertices.GetCount();
    const unsigned int indexCount = m_indices.GetCount();
    if (vertexCount == 0 || indexCount == 0)
        return;
    KeRenderPrimitivePacket streams;
    if (!streams.RenderThreadCreateFilledStreams(context, m_vertices.GetData(), sizeof(VertexData), vertexCount,
                                                 m_indices.GetData(), indexCount))
        return;
    m_vertexStream = streams.m_vertexStreams[0];
    m_indexStream = streams.m_indexStream;

    KeResourceDatabase* database = g_pKeResourceManager ? &g_pKeResourceManager->GetDatabase() : nullptr;
    for (unsigned int p = 0; p < m_prims.GetCount(); ++p)
    {
        InternalPrim& prim = m_prims[p];
        // The lookup's reference is dropped at once: the shader lives in its pack.
        KeRenderShader* shader =
            database ? database->FindResourceByName<KeRenderShader>(prim.m_pShaderName).Get() : nullptr;
        // A draw without a shader, or one reaching past the streams, is left out while the others
        // go on.
        if (!shader || prim.m_firstVertex + prim.m_vertexCount > vertexCount ||
            prim.m_firstIndex + prim.m_indexCount > indexCount)
            continue;
        prim.m_material = KeCoreRefPtr<KeRenderMaterial>(KeCoreAllocator::New<KeRenderMaterial>(shader));
        if (!prim.m_material || prim.m_material->GetPassCount() == 0)
            continue;
        prim.m_material->SetPassState(0, KeRenderBlendState(k_STATE_WORD));
        KeRenderSamplerState sampler;
        sampler.m_packed = k_SAMPLER_WORD;
        prim.m_material->SetSamplerState(0, sampler);
        if (prim.m_material->GetTexture(0) != prim.m_pTexture.Get())
            prim.m_material->SetTexture(0, prim.m_pTexture.Get());
        KeRenderPrimitivePacket packet;
        // Added to each index by the draw, which is why the 16-bit indices can restart at 0 for
        // each one.
        packet.m_baseVertex = prim.m_firstVertex;
        packet.m_startIndex = prim.m_firstIndex;
        packet.m_material = prim.m_material;
        packet.m_declaration = m_declaration;
        packet.m_vertexStreams[0] = m_vertexStream;
        packet.m_indexStream = m_indexStream;
        packet.RenderThreadCreatePrimitive(context, eKeRenderPrimitiveType_TriangleStrip, prim.m_vertexCount,
                                           prim.m_indexCount, prim.m_primitive);
    }
}

void InternalTrackGenNode::RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext&,
                                              unsigned int) const
{
    if (!g_pRenderManager)
        return;
    // The vertices already hold world positions, so a default matrix is set rather than whatever
    // the previous object left.
    g_pRenderManager->RenderThreadSetWorldMatrix(context, KeMatrix4());
    for (unsigned int p = 0; p < m_prims.GetCount(); ++p)
    {
        // Empty for draws that were skipped at creation.
        if (m_prims[p].m_primitive)
            m_prims[p].m_primitive->RenderThreadRender(context, 0);
    }
}
