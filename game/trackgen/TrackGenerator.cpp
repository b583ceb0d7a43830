#include "game/trackgen/TrackGenerator.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreRandom.h"
#include "engine/core/KeCubicSpline.h"
#include "game/trackgen/LineSegment2DUtil.h"
#include "game/trackgen/NoiseGenerator.h"
#include "game/trackgen/RandomRange.h"
#include "game/trackgen/SplineControlPointGenerator.h"
#include "game/trackgen/SplineFunctionFactory.h"
#include "game/trackgen/TrackGenTunables.h"
#include "game/trackgen/TrackMeshGenerator.h"
#include "game/trackgen/TrackMeshSupport.h"
#include "game/trackgen/TrackVertexHelper.h"
#include "game/trackgen/TrackMeshUndulator.h"
#include "game/trackgen/TrackCollisionMeshBuilder.h"
#include "game/trackgen/TrackMeshSupportGenerator.h"
#include "game/trackgen/TrackMeshSupportTriangulator.h"
#include "game/trackgen/TrackMeshSupportUVGenerator.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/core/KeCorePtrArray.h"

#include <cmath>

namespace
{
constexpr float k_pi = 3.14159265f;
constexpr float k_degToRad = 0.017453292f;
constexpr float k_radToDeg = 57.29578f;
constexpr float k_bigFloat = 3.4028235e37f;
constexpr float k_twoPowMinus32 = 2.3283064e-10f;
// Height maps beyond this many samples are refused: at the default
// resolution that is a world of about 8 km by 8 km.
constexpr double k_maxHeightMapSamples = 16.0 * 1024.0 * 1024.0;
// The support pool and pointer array are reserved once, before the quadtree.
constexpr unsigned int k_supportPoolSize = 70000;
constexpr unsigned int k_supportArrayReserve = 30000;

float Rand01(KeCoreRandom& random)
{
    return float(random.genrand_u32()) * k_twoPowMinus32;
}

float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

float ClampedAcos(float d)
{
    return std::acos(Clamp(d, -1.0f, 1.0f));
}

unsigned int TruncateToUnsigned(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 4.0e9f)
        return 4000000000u;
    return (unsigned int)v;
}

// Widens lo and hi over every sample of a map.
void WidenOver(const GenericMap<float>& map, float& lo, float& hi)
{
    for (unsigned int i = 0; i < map.m_values.GetCount(); ++i)
    {
        const float v = map.m_values[i];
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
}

float LaneSum(const float* lanes, unsigned int count)
{
    float sum = 0.0f;
    for (unsigned int i = 0; i < count; ++i)
        sum += lanes[i];
    return sum;
}

float* Lanes(TrackWidth& w, unsigned int side)
{
    return side ? w.m_afRight : w.m_afLeft;
}
}

// ---------------------------------------------------------------------------
// Centre line

KeCoreRefPtr<Spline> TrackGenerator::GenerateSpline(const TrackGenSplineParams& params,
                                                    eTrackGenResult* outResult) const
{
    if (outResult)
        *outResult = TRACKGEN_OK;
    KeCoreRefPtr<SplineDescription> description;
    ISplineFunction::SplineFunctionType type;
    if (params.m_points.GetCount() < 2)
    {
        description = CreateRandomTrackSplineDescription(params.m_fLength, params.m_uSeed, params.m_wiggliness,
                                                         params.m_fRatioStraight, params.m_fRatioSharp,
                                                         params.m_bLooped, params.m_fCPMinGap, params.m_fCPMaxGap);
        type = ISplineFunction::SPLINE_FUNCTION_CATMULL_ROM;
    }
    else
    {
        KeCoreRandom random;
        random.init_genrand(params.m_uSeed);
        KeCoreArray<KeVector4> positions;
        positions.GrowTo(params.m_points.GetCount());
        for (unsigned int i = 0; i < params.m_points.GetCount(); ++i)
            positions.Add(params.m_points[i].m_vPosition);
        const SplineControlPointGenerator generator(random, m_tunables);
        description = generator.GenerateFromPoints(positions, params.m_bLooped);
        type = ISplineFunction::SPLINE_FUNCTION_LINEAR;
    }
    if (!description)
    {
        if (outResult)
            *outResult = TRACKGEN_ERROR_BOXED_IN;
        return KeCoreRefPtr<Spline>();
    }

    if (!params.m_pHeightMap)
    {
        TrackGenAABB box;
        CreateWorldBounds(description->m_controlPoints, box, params);
        const KeVector4 c = box.GetCenter();
        const float a = params.m_fRotation * k_degToRad;
        const float ca = std::cos(a);
        const float sa = std::sin(a);
        for (unsigned int i = 0; i < description->m_controlPoints.GetCount(); ++i)
        {
            KeVector4& p = description->m_controlPoints[i].m_vPosition;
            const float dx = p.x - c.x;
            const float dz = p.z - c.z;
            p = KeVector4(ca * dx + sa * dz, p.y - c.y, -sa * dx + ca * dz, 1.0f);
        }
    }
    KeCoreRefPtr<Spline> spline = CreateTrackSpline(description, type, 1.0f, params.m_bUseTurnAngleCurve);
    if (!spline || spline->m_interpolatedPoints.GetCount() < 2)
    {
        if (outResult)
            *outResult = TRACKGEN_ERROR_EMPTY_SPLINE;
        return KeCoreRefPtr<Spline>();
    }
    return spline;
}

KeCoreRefPtr<SplineDescription> TrackGenerator::CreateRandomTrackSplineDescription(
    float length, unsigned int seed, const KeCoreArray<float>& wiggliness, float rs, float rh, unsigned int looped,
    float cpMinGap, float cpMaxGap) const
{
    KeCoreRandom random;
    random.init_genrand(seed);

    RandomRange range(random);
    BuildTurnAngleRanges(rs, rh, range);

    const SplineControlPointGenerator generator(random, m_tunables);
    return generator.Generate(length, range, wiggliness, looped, cpMinGap, cpMaxGap);
}

void TrackGenerator::BuildTurnAngleRanges(float rs, float rh, RandomRange& outRange) const
{
    float W[4] = {m_tunables.m_afSplineRangeWeight[0], m_tunables.m_afSplineRangeWeight[1],
                  m_tunables.m_afSplineRangeWeight[2], m_tunables.m_afSplineRangeWeight[3]};
    float S;
    if (rs == 1.0f)
    {
        // Only straights: the turn ranges drop out entirely.
        S = 1.0f;
        W[0] = W[1] = W[2] = W[3] = 0.0f;
    }
    else
    {
        S = rs == 0.0f ? 0.0f : 2.0f * rs * (W[0] + W[1] + W[2] + W[3]);
    }
    const float U = rh <= 0.0f ? 0.0f : (rh < 0.5f ? 2.0f * rh : 1.0f);
    const float D = rh <= 0.5f ? 1.0f : (rh <= 1.0f ? 2.0f - 2.0f * rh : 0.0f);
    const RangeWeighting table[5] = {
        {0.0f, 20.0f, S}, {20.0f, 40.0f, W[0] * D}, {40.0f, 65.0f, W[1] * D}, {65.0f, 90.0f, W[2] * U},
        {90.0f, 100.0f, W[3] * U}};
    outRange.m_ranges.RemoveAll();
    for (const RangeWeighting& r : table)
        outRange.m_ranges.Add(r);
}

void TrackGenerator::CreateTrackSplineInterpolationMap(const Spline& spline, KeCoreArray<unsigned int>& outSteps,
                                                       float stepsScale, unsigned int useTurnAngleCurve) const
{
    const SplineDescription& description = *spline.m_pDescription;
    const unsigned int segments = description.GetNumSegments();
    const KeCoreArray<SplineControlPoint>& cp = description.m_controlPoints;
    const unsigned int n = cp.GetCount();
    outSteps.RemoveAll();
    outSteps.GrowTo(segments);
    KeCoreArray<SplineInterpolatedPoint> scratch;
    for (unsigned int i = 0; i < segments; ++i)
    {
        float length = 0.0f;
        float value = 0.0f;
        if (!useTurnAngleCurve)
        {
            scratch.RemoveAll();
            spline.InterpolateFromToNextInto(3, i, scratch, m_tunables.m_fSplineModifierParameter);
            if (scratch.GetCount() >= 3)
            {
                const KeVector4 s = scratch[0].m_vPosition;
                const KeVector4 m = scratch[1].m_vPosition;
                const KeVector4 e = scratch[2].m_vPosition;
                length = (m - s).Length3() + (e - m).Length3();
                const float angle = ClampedAcos((m - s).Normalised3().Dot3((e - s).Normalised3()));
                value = m_tunables.m_interpolationStepsCurve.LinearLookup(1.0f - angle / k_pi);
            }
        }
        else
        {
            const unsigned int next = i + 1 < n ? i + 1 : 0;
            length = (cp[next].m_vPosition - cp[i].m_vPosition).Length3();
            float angle = k_pi;
            if (i > 0 && i + 1 < n)
                angle = ClampedAcos((cp[i + 1].m_vPosition - cp[i].m_vPosition)
                                        .Normalised3()
                                        .Dot3((cp[i - 1].m_vPosition - cp[i].m_vPosition).Normalised3()));
            value = m_tunables.m_newInterpolationStepsCurve.SmoothLookup(180.0f - angle * k_radToDeg);
        }
        outSteps.Add(TruncateToUnsigned(length * (value * stepsScale)));
    }
}

KeCoreRefPtr<Spline> TrackGenerator::CreateTrackSpline(const KeCoreRefPtr<SplineDescription>& description,
                                                       ISplineFunction::SplineFunctionType type, float stepsScale,
                                                       unsigned int useTurnAngleCurve) const
{
    KeCoreRefPtr<ISplineFunction> function = g_splineFactory.CreateSplineFunction(type);
    KeCoreRefPtr<Spline> spline(KeCoreAllocator::New<Spline>(description, function));
    if (!spline)
        return spline;
    KeCoreArray<unsigned int> steps;
    CreateTrackSplineInterpolationMap(*spline, steps, stepsScale, useTurnAngleCurve);
    spline->Interpolate(steps, m_tunables.m_fSplineModifierParameter, useTurnAngleCurve,
                        type != ISplineFunction::SPLINE_FUNCTION_LINEAR ? 1u : 0u);

    // The corner angles come from an AI spline over the points: signed, in
    // radians, measured over a 20 m window.
    KeCoreArray<SplineInterpolatedPoint>& points = spline->m_interpolatedPoints;
    KeCoreArray<KeAITrackSplineResource::CreateEntry> entries;
    entries.GrowTo(points.GetCount());
    for (unsigned int i = 0; i < points.GetCount(); ++i)
    {
        KeAITrackSplineResource::CreateEntry entry;
        entry.m_vPosition = points[i].m_vPosition;
        entry.m_fWidthLeft = 0.5f;
        entry.m_fWidthRight = 0.5f;
        entries.Add(entry);
    }
    KeCoreRefPtr<KeAITrackSplineResource> ai(KeCoreAllocator::New<KeAITrackSplineResource>());
    if (ai)
    {
        ai->CreateFromPoints(entries, 0, 0.1f, 20.0f);
        for (unsigned int j = 0; j < ai->m_uNumEntries && j < points.GetCount(); ++j)
            points[j].m_fCornerAngle = ai->m_pEntries[j].m_fCornerAngle;
    }
    return spline;
}

// ---------------------------------------------------------------------------
// Height maps

void TrackGenerator::CreateWorldBounds(const KeCoreArray<SplineControlPoint>& controlPoints, TrackGenAABB& bounds,
                                       const TrackGenSplineParams& params) const
{
    if (params.m_pHeightMap)
        bounds = params.m_heightMapBounds;
    KeCoreArray<KeVector4> positions;
    positions.GrowTo(controlPoints.GetCount());
    for (unsigned int i = 0; i < controlPoints.GetCount(); ++i)
        positions.Add(controlPoints[i].m_vPosition);
    bounds.SetFromPointArray(positions.GetData(), positions.GetCount());
    const float g = m_tunables.m_fTrackSupportBoundsIncrease;
    bounds.Grow(KeVector4(g, 0.0f, g, 0.0f));
}

void TrackGenerator::CreateHeightMap(const TrackGenAABB& bounds, const TrackGenParameters& params,
                                     KeCoreRefPtr<GenericMap<float> >& trackHeightMap,
                                     KeCoreRefPtr<GenericMap<float> >& terrainHeightMap, float& minHeight,
                                     float& maxHeight, float samplesPerMetre, Spline& centreSpline) const
{
    const float minX = bounds.m_vMin.x, minZ = bounds.m_vMin.z;
    const float extentX = bounds.m_vMax.x - bounds.m_vMin.x;
    const float extentZ = bounds.m_vMax.z - bounds.m_vMin.z;

    if (params.m_pHeightMap)
    {
        const GenericMap<float>& given = *params.m_pHeightMap;
        trackHeightMap = params.m_pHeightMap;
        terrainHeightMap = params.m_pHeightMap;
        minHeight = k_bigFloat;
        maxHeight = -k_bigFloat;
        WidenOver(given, minHeight, maxHeight);
        const unsigned int w = given.m_uWidth / 10;
        const unsigned int h = given.m_uHeight / 10;
        if (given.m_uHeight < 10 || w == 0)
            return;
        KeCoreRefPtr<GenericMap<float> > coarse(KeCoreAllocator::New<GenericMap<float> >(w, h));
        if (!coarse)
            return;
        // A coarse copy one sample wide or high samples the given map's
        // first column or row rather than dividing by zero.
        const float invW = w > 1 ? 1.0f / float(w - 1) : 0.0f;
        const float invH = h > 1 ? 1.0f / float(h - 1) : 0.0f;
        for (unsigned int y = 0; y < h; ++y)
            for (unsigned int x = 0; x < w; ++x)
                coarse->SetValue(x, y, given.GetValueByFractionInterpolate(float(x) * invW, float(y) * invH, 1));
        trackHeightMap = coarse;
        return;
    }

    const unsigned int width = TruncateToUnsigned(extentX * samplesPerMetre);
    const unsigned int height = TruncateToUnsigned(extentZ * samplesPerMetre);
    trackHeightMap = KeCoreAllocator::New<GenericMap<float> >(width, height);
    terrainHeightMap = KeCoreAllocator::New<GenericMap<float> >(width, height);
    if (!trackHeightMap || !terrainHeightMap)
        return;
    GenericMap<float>& track = *trackHeightMap;
    GenericMap<float>& terrain = *terrainHeightMap;

    const float p = Clamp(params.m_fTrackHeightOffset, 0.0f, 1.0f);
    const float b = 1.0f - 2.0f * p;

    const NoiseGenerator noise;
    if (params.m_bNewGeneration)
        noise.GenerateNoiseMap(params.m_uHeightSeed, track, params.m_fHeightMapScale, params.m_fHeightBumpScale);
    else
        noise.GenerateNoiseMap(params.m_uHeightSeed, track, 4.0f, 0.0f);

    float lo = k_bigFloat;
    float hi = -k_bigFloat;
    WidenOver(track, lo, hi);

    bool heightsWritten = false;
    if (params.m_points.GetCount() > 0)
    {
        // Follow the authored line: its heights, box-blurred on a coarse grid
        // with a random radius, become the base of both maps.
        // The centre spline has no widths yet: every entry gets 1 m a side.
        KeCoreRefPtr<KeAITrackSplineResource> ai =
            CreateAISplineFromPoints(centreSpline.m_interpolatedPoints, nullptr, 0, 0);
        if (ai && ai->m_uNumEntries > 0)
        {
            const unsigned int C = (unsigned int)std::ceil(extentX / 20.0f);
            const unsigned int R = (unsigned int)std::ceil(extentZ / 20.0f);
            GenericMap<float> D(C, R);
            GenericMap<float> F(C, R);
            const float invC = C > 1 ? 1.0f / float(C - 1) : 0.0f;
            const float invR = R > 1 ? 1.0f / float(R - 1) : 0.0f;
            for (unsigned int r = 0; r < R; ++r)
                for (unsigned int c = 0; c < C; ++c)
                {
                    const KeVector4 q(minX + extentX * float(c) * invC, 0.0f, minZ + extentZ * float(r) * invR, 0.0f);
                    const unsigned int e = ai->GetClosestEntry(q);
                    D.SetValue(c, r, ai->m_pEntries[e].m_mCentreLine.Pos().y);
                }
            KeCoreRandom S;
            S.init_genrand(params.m_uHeightSeed);
            for (unsigned int r = 0; r < R; ++r)
                for (unsigned int c = 0; c < C; ++c)
                {
                    const int k = int(S.genrand_u32() & 3u);
                    const int radius = 3 + k;
                    float sum = 0.0f;
                    unsigned int count = 0;
                    for (int rr = int(r) - radius; rr <= int(r) + radius; ++rr)
                        for (int cc = int(c) - radius; cc <= int(c) + radius; ++cc)
                            if (rr >= 0 && cc >= 0 && rr < int(R) && cc < int(C))
                            {
                                sum += D.m_values[unsigned(rr) * C + unsigned(cc)];
                                ++count;
                            }
                    F.SetValue(c, r, count ? sum / float(count) : 0.0f);
                }
            const float offset = b > 0.0f ? -(params.m_fTerrainHeight * lo) : params.m_fTerrainHeight * hi;
            const float invW = width > 1 ? 1.0f / float(width - 1) : 0.0f;
            const float invH = height > 1 ? 1.0f / float(height - 1) : 0.0f;
            for (unsigned int y = 0; y < height; ++y)
                for (unsigned int x = 0; x < width; ++x)
                {
                    const unsigned int i = y * width + x;
                    const float n = track.m_values[i];
                    const float base = F.GetValueByFractionInterpolate(float(x) * invW, float(y) * invH, 1);
                    track.m_values[i] = base + params.m_fTrackHeight * n;
                    terrain.m_values[i] = base + b * offset + params.m_fTerrainHeight * n;
                }
            heightsWritten = true;
        }
        // Without an AI spline the authored line gives no base heights: fall
        // back to the plain scaling below (no bias, no tilt), so the terrain
        // map is never left unwritten.
        if (!heightsWritten)
        {
            for (unsigned int i = 0; i < track.m_values.GetCount(); ++i)
            {
                const float n = track.m_values[i];
                terrain.m_values[i] = params.m_fTerrainHeight * n;
                track.m_values[i] = params.m_fTrackHeight * n;
            }
            heightsWritten = true;
        }
    }
    else
    {
        const float shift = params.m_bNewGeneration ? b * (b > 0.0f ? -lo : hi) : 0.0f;
        for (unsigned int i = 0; i < track.m_values.GetCount(); ++i)
        {
            const float n = track.m_values[i] + shift;
            terrain.m_values[i] = params.m_fTerrainHeight * n;
            track.m_values[i] = params.m_fTrackHeight * n;
        }
        if (params.m_fGradientMul != 0.0f)
        {
            const float theta = params.m_fGradientAngle * k_degToRad;
            const float ct = std::cos(theta);
            const float st = std::sin(theta);
            const KeVector4 d(ct, 0.0f, -st, 0.0f);
            KeVector4 corner = bounds.GetCornerPoint(0);
            float best = d.Dot3(corner);
            for (unsigned int i = 1; i < 4; ++i)
            {
                const KeVector4 c = bounds.GetCornerPoint(i);
                const float v = d.Dot3(c);
                if (v < best)
                {
                    best = v;
                    corner = c;
                }
            }
            const float invW = width > 1 ? 1.0f / float(width - 1) : 0.0f;
            const float invH = height > 1 ? 1.0f / float(height - 1) : 0.0f;
            for (unsigned int y = 0; y < height; ++y)
            {
                const float wz = minZ + extentZ * float(y) * invH;
                for (unsigned int x = 0; x < width; ++x)
                {
                    const float wx = minX + extentX * float(x) * invW;
                    const float add = params.m_fGradientMul * (ct * (wx - corner.x) - st * (wz - corner.z));
                    track.m_values[y * width + x] += add;
                    terrain.m_values[y * width + x] += add;
                }
            }
        }
    }

    minHeight = k_bigFloat;
    maxHeight = -k_bigFloat;
    WidenOver(track, minHeight, maxHeight);
    WidenOver(terrain, minHeight, maxHeight);
    if (params.m_fTerrainHeight == params.m_fTrackHeight && params.m_points.GetCount() == 0)
        terrainHeightMap = trackHeightMap;
}

// ---------------------------------------------------------------------------
// Heights of the centre line and the terrain

KeCoreRefPtr<TrackSpline> TrackGenerator::CreateTrackSplineWithHeight(const Spline& centreSpline,
                                                                      const TrackGenAABB& bounds,
                                                                      GenericMap<float>& trackHeightMap,
                                                                      const TrackGenParameters& params,
                                                                      float& lowestControlPointHeight) const
{
    lowestControlPointHeight = 0.0f;
    KeCoreRandom G;
    G.init_genrand(params.m_uSeed);

    SplineDescriptionCreationParameters creation;
    creation.m_controlPoints = centreSpline.m_pDescription->m_controlPoints;
    creation.m_fControlPointLength = centreSpline.m_pDescription->m_fControlPointLength;
    creation.m_bClosed = centreSpline.m_pDescription->m_bClosed;
    KeCoreArray<SplineControlPoint>& cp = creation.m_controlPoints;
    const unsigned int n = cp.GetCount();

    const bool setHeights = params.m_points.GetCount() == 0 || params.m_pHeightMap;
    if (setHeights)
    {
        const float gmax = params.m_fGradientMax;
        const float gsteep = gmax * params.m_fGradientMaxScale;
        KeCoreRefPtr<KeAITrackSplineResource> ai;
        if (params.m_bNewGeneration && gsteep != gmax)
        {
            KeCoreArray<KeAITrackSplineResource::CreateEntry> entries;
            entries.GrowTo(n);
            for (unsigned int i = 0; i < n; ++i)
            {
                KeAITrackSplineResource::CreateEntry entry;
                entry.m_vPosition = cp[i].m_vPosition;
                entry.m_fWidthLeft = 1.0f;
                entry.m_fWidthRight = 1.0f;
                entries.Add(entry);
            }
            ai = KeCoreAllocator::New<KeAITrackSplineResource>();
            if (ai)
                ai->CreateFromPoints(entries, 1, 0.1f, 20.0f);
        }

        const float extentX = bounds.m_vMax.x - bounds.m_vMin.x;
        const float extentZ = bounds.m_vMax.z - bounds.m_vMin.z;
        for (unsigned int i = 0; i < n; ++i)
        {
            KeVector4& p = cp[i].m_vPosition;
            const float fx = extentX > 0.0f ? Clamp((p.x - bounds.m_vMin.x) / extentX, 0.0f, 1.0f) : 0.0f;
            const float fz = extentZ > 0.0f ? Clamp((p.z - bounds.m_vMin.z) / extentZ, 0.0f, 1.0f) : 0.0f;
            float y = trackHeightMap.GetValueByFractionInterpolate(fx, fz, 1);
            if (!params.m_pHeightMap)
            {
                if (params.m_fGullyMinOffset > 0.0f || params.m_fGullyMaxOffset > 0.0f)
                {
                    const float lo = params.m_fGullyMinOffset;
                    const float hi = params.m_fGullyMaxOffset;
                    const float g = lo < hi ? lo + (hi - lo) * Rand01(G) : lo;
                    y -= g;
                }
                lowestControlPointHeight = (i == 0 || y < lowestControlPointHeight) ? y : lowestControlPointHeight;
            }
            p.y = y;
        }

        if (gmax > 0.0f && n >= 2 && params.m_bNewGeneration)
        {
            for (unsigned int i = 1; i < n; ++i)
            {
                float L = gmax;
                if (ai && ai->m_uNumEntries > 0)
                {
                    KeVector4 q = cp[i].m_vPosition;
                    q.y = 0.0f;
                    const unsigned int e = ai->GetClosestEntry(q);
                    const float a = std::fabs(ai->m_pEntries[e].m_fCornerAngle) * k_radToDeg;
                    const float f = a <= 30.0f ? 0.0f : (a <= 60.0f ? (a - 30.0f) / 30.0f : 1.0f);
                    L = gsteep * f + gmax * (1.0f - f);
                }
                const KeVector4& a = cp[i - 1].m_vPosition;
                KeVector4& b = cp[i].m_vPosition;
                const float dx = b.x - a.x;
                const float dz = b.z - a.z;
                const float h = std::sqrt(dx * dx + dz * dz);
                const float slope = h > 0.0f ? (b.y - a.y) / h : k_bigFloat;
                if (std::fabs(slope) > L)
                    b.y = a.y + L * h * (slope < 0.0f ? -1.0f : 1.0f);
            }
        }
    }

    KeCoreRefPtr<SplineDescription> description(KeCoreAllocator::New<SplineDescription>(creation));
    KeCoreRefPtr<Spline> spline =
        CreateTrackSpline(description, centreSpline.m_pFunction->GetType(), params.m_fSplineStepsScale,
                          params.m_bNewGeneration);
    if (spline && params.m_pHeightMap)
    {
        // Over an authored height map the road follows a smoothed profile: a
        // cubic through a point every 50 m gives every point its height.
        KeCoreArray<SplineInterpolatedPoint>& pts = spline->m_interpolatedPoints;
        const unsigned int count = pts.GetCount();
        if (count >= 2)
        {
            KeCubicSpline smooth;
            smooth.AddPoint(pts[0].m_vPosition);
            float accumulated = 0.0f;
            for (unsigned int k = 0; k + 2 < count; ++k)
            {
                accumulated += (pts[k + 1].m_vPosition - pts[k].m_vPosition).Length3();
                if (accumulated > 50.0f)
                {
                    smooth.AddPoint(pts[k + 1].m_vPosition);
                    accumulated -= 50.0f;
                }
            }
            smooth.AddPoint(pts[count - 1].m_vPosition);
            smooth.Finalise();
            for (unsigned int k = 0; k < count; ++k)
            {
                KeVector4 position;
                smooth.GetPositionFromRatio(position, pts[k].m_fLengthFraction);
                pts[k].m_vPosition.y = position.y;
            }
        }
    }
    KeCoreRefPtr<TrackSpline> trackSpline(KeCoreAllocator::New<TrackSpline>());
    if (trackSpline)
        trackSpline->SetSpline(spline);
    return trackSpline;
}

void TrackGenerator::AdjustTerrainHeightFromSpline(const TrackGenParameters& params,
                                                   KeCoreRefPtr<KeAITrackSplineResource> aiSpline,
                                                   const TrackSpline& trackSpline,
                                                   const GenericMap<float>& trackHeightMap,
                                                   GenericMap<float>& terrainHeightMap, const TrackGenAABB& bounds,
                                                   float& minHeight, float& maxHeight) const
{
    if (params.m_pHeightMap || !aiSpline || aiSpline->m_uNumEntries == 0)
        return;
    const KeAITrackSplineResource& ai = *aiSpline;
    const KeCoreArray<TrackWidth>& widths = trackSpline.GetInterpolatedWidths();
    const unsigned int width = terrainHeightMap.m_uWidth;
    const unsigned int height = terrainHeightMap.m_uHeight;
    const float extentX = bounds.m_vMax.x - bounds.m_vMin.x;
    const float extentZ = bounds.m_vMax.z - bounds.m_vMin.z;
    const float invW = width > 1 ? 1.0f / float(width - 1) : 0.0f;
    const float invH = height > 1 ? 1.0f / float(height - 1) : 0.0f;
    KeCoreArray<unsigned int> cache;
    cache.SetCount(width);

    unsigned int hint = 0;
    bool hasHint = false;
    for (unsigned int y = 0; y < height; ++y)
    {
        const float wz = bounds.m_vMin.z + extentZ * float(y) * invH;
        unsigned int latest = 0;
        for (unsigned int x = 0; x < width; ++x)
        {
            const float wx = bounds.m_vMin.x + extentX * float(x) * invW;
            const KeVector4 q(wx, 0.0f, wz, 0.0f);
            unsigned int e;
            if ((y & 3u) == 0)
            {
                // Neighbouring blocks share their nearest entry almost
                // always: searching from the last answer prunes the k-d
                // tree early without changing which entry is nearest.
                if ((x & 3u) == 0)
                    latest = hasHint ? ai.GetClosestEntryFromHint(q, hint) : ai.GetClosestEntry(q);
                hint = latest;
                hasHint = true;
                cache[x] = latest;
                e = latest;
            }
            else
            {
                e = cache[x];
            }
            const KeAITrackSplineResourceEntry& entry = ai.m_pEntries[e];
            const KeVector4 X = entry.m_mCentreLine.XAxis();
            const bool left = X.Dot3(q - entry.m_vLeftEdge) >= 0.0f || X.Dot3(q - entry.m_vRightEdge) > 0.0f;
            float h = terrainHeightMap.m_values[y * width + x];
            const float w = e < widths.GetCount() ? widths[e].m_fFallOffSide : 0.0f;
            if ((left && w < 0.0f) || (!left && w > 0.0f))
            {
                const float t = trackHeightMap.GetValue(int(x), int(y));
                const float aw = std::fabs(w);
                h = aw * (params.m_fFallOffOffset + t + (t - h)) + (1.0f - aw) * h;
            }
            h += left ? params.m_fFallOffLeftOffset : params.m_fFallOffRightOffset;
            terrainHeightMap.m_values[y * width + x] = h;
            minHeight = h < minHeight ? h : minHeight;
            maxHeight = h > maxHeight ? h : maxHeight;
        }
    }
}

// ---------------------------------------------------------------------------
// Road-style blend

void TrackGenerator::GenerateRoadChangeBlend(const TrackGenParameters& params,
                                             const KeCoreArray<SplineInterpolatedPoint>& points, float length,
                                             KeCoreArray<float>& blend) const
{
    unsigned int n = params.m_uSurfaceChanges;
    if (params.m_bLooped && (n & 1u))
        n += 1;
    KeCoreRandom random;
    random.init_genrand(params.m_uSeed);
    KeCoreArray<float> places;
    if (n > 0)
    {
        places.GrowTo(n);
        const float spacing = length / float(n + 1);
        const float jitter = 0.25f * spacing;
        for (unsigned int k = 0; k < n; ++k)
            places.Add(spacing * float(k + 1) + 2.0f * jitter * Rand01(random) - jitter);
    }

    blend.SetCount(points.GetCount());
    float d = 0.0f;
    unsigned int style = 0;
    unsigned int k = 0;
    for (unsigned int i = 0; i < points.GetCount(); ++i)
    {
        if (i > 0)
        {
            d += (points[i].m_vPosition - points[i - 1].m_vPosition).Length3();
            // Every place passed since the previous point flips the style,
            // also when two fall between the same two points: later changes
            // must never be lost behind the running distance.
            while (k < places.GetCount() && places[k] <= d)
            {
                style ^= 1u;
                ++k;
            }
        }
        blend[i] = style ? 1.0f : 0.0f;
    }
}

void TrackGenerator::ApplyRoadChangeBlend(const TrackMeshParams& meshParams, const KeCoreArray<float>& blend,
                                          Mesh<TrackMeshVertex>& mesh) const
{
    const unsigned int C = meshParams.GetNumWidthSegments() + 1;
    KeCoreArray<SplineInterpolatedPoint>& points = *meshParams.m_pTrackSpline->GetInterpolatedPointsPtr();
    for (unsigned int i = 0; i < points.GetCount() && i < blend.GetCount(); ++i)
    {
        points[i].m_fRoadChangeBlend = blend[i];
        for (unsigned int c = 0; c < C; ++c)
            if (i * C + c < mesh.m_vertices.GetCount())
                mesh.m_vertices[i * C + c].m_fRoadChangeBlend = blend[i];
    }
}

// ---------------------------------------------------------------------------
// Widths

void TrackGenerator::GenerateRandomTrackWidthsFromSpline(const TrackGenParameters& params, TrackSpline& spline,
                                                         const KeCoreArray<float>& roadChangeBlend,
                                                         RunOffBorderData& rightRunOff,
                                                         RunOffBorderData& leftRunOff) const
{
    const KeCoreArray<SplineInterpolatedPoint>& points = spline.GetInterpolatedPoints();
    const unsigned int N = points.GetCount();
    if (N == 0)
        return;
    const TrackGenRoadStyle& style1 = params.m_roadStyle1;
    const TrackGenRoadStyle& style2 = params.m_roadStyle2;

    KeCoreRandom P, W, F;
    P.init_genrand(params.m_uSeed);
    W.init_genrand(params.m_uSeed);
    F.init_genrand(params.m_uFallOffSeed);

    // 1-2. Width control points.
    KeCoreArray<unsigned int> indices;
    KeCoreArray<float> givenRight;
    KeCoreArray<float> givenLeft;
    const KeCoreArray<TrackGenSplinePoint>& authored = params.m_points;
    if (authored.GetCount() > 0)
    {
        const unsigned int lastAuthored = authored.GetCount() - 1;
        indices.Add(0);
        givenRight.Add(authored[0].m_fWidthRight);
        givenLeft.Add(authored[0].m_fWidthLeft);
        float T = params.m_fCPMinGap + (params.m_fCPMaxGap - params.m_fCPMinGap) * Rand01(P);
        float D = 0.0f;
        unsigned int c = 0;
        float t0 = 0.0f;
        if (N - 1 >= 2)
        {
            for (unsigned int i = 0; i + 2 < N - 1; ++i)
            {
                const float t = points[i + 1].m_fSegmentT;
                if (t >= 1.0f || t < t0)
                {
                    ++c;
                    t0 = 0.0f;
                }
                else
                {
                    t0 = t;
                }
                D += (points[i + 1].m_vPosition - points[i].m_vPosition).Length3();
                if (D > T)
                {
                    // The counter follows the authored points through the
                    // spline's segments; it never reads past the last one.
                    const TrackGenSplinePoint& a = authored[c < lastAuthored ? c : lastAuthored];
                    indices.Add(i + 1);
                    givenRight.Add(a.m_fWidthRight - style1.m_fBorderWidth);
                    givenLeft.Add(a.m_fWidthLeft - style1.m_fBorderWidth);
                    D -= T;
                    T = params.m_fCPMinGap + (params.m_fCPMaxGap - params.m_fCPMinGap) * Rand01(P);
                }
            }
        }
        indices.Add(N - 1);
        givenRight.Add(authored[lastAuthored].m_fWidthRight);
        givenLeft.Add(authored[lastAuthored].m_fWidthLeft);
    }
    else
    {
        for (unsigned int i = 0; i < N; ++i)
            if (points[i].m_fSegmentT == 0.0f || points[i].m_fSegmentT == 1.0f)
                indices.Add(i);
        // The spline always starts on a control point, but a width list must
        // never be empty.
        if (indices.GetCount() == 0 || indices[0] != 0)
        {
            KeCoreArray<unsigned int> fixed;
            fixed.Add(0);
            for (unsigned int i = 0; i < indices.GetCount(); ++i)
                fixed.Add(indices[i]);
            indices = fixed;
        }
    }
    const unsigned int K = indices.GetCount();
    const bool given = givenRight.GetCount() == K && givenLeft.GetCount() == K;

    // 3. Fall-off change places.
    const int n = params.m_iFallOffNumChanges;
    const unsigned int absN = n < 0 ? unsigned(-(long long)n) : unsigned(n);
    KeCoreArray<unsigned int> places;
    if (n != 0)
    {
        const float spacing = float(K) / float(absN + 1);
        const float jitter = spacing * 0.25f;
        places.GrowTo(absN < 4096 ? absN : 4096u);
        for (unsigned int j = 0; j < absN; ++j)
        {
            const float v = std::floor(spacing * float(j + 1) + jitter * 2.0f * Rand01(F) - jitter);
            places.Add(TruncateToUnsigned(v));
        }
    }
    const float sign = n < 0 ? -1.0f : 1.0f;
    const unsigned int firstSide = F.genrand_u32();
    float side = n == 0 ? 0.0f : sign * ((firstSide & 1u) ? 1.0f : 0.0f);
    unsigned int nextChange = 0;

    // 4. Control widths, first pass.
    KeCoreArray<TrackWidth>& control = spline.GetControlWidths();
    control.RemoveAll();
    control.GrowTo(K);
    for (unsigned int k = 0; k < K; ++k)
    {
        TrackWidth w;
        const unsigned int r = W.genrand_u32();
        if (given)
        {
            w.m_afRight[0] = givenRight[k];
            w.m_afLeft[0] = givenLeft[k];
        }
        else
        {
            const float H = params.m_fTrackWidth * 0.5f;
            const float Rr = params.m_fWidthRandom;
            if ((r & 1u) == 0)
            {
                w.m_afRight[0] = H;
                w.m_afLeft[0] = H;
            }
            else
            {
                const float a = Rr * Rand01(W);
                w.m_afRight[0] = H - a;
                const float b = Rand01(W) * (Rr - a);
                w.m_afLeft[0] = H - b;
            }
        }
        w.m_afRight[1] = w.m_afLeft[1] = style1.m_fBorderWidth;
        w.m_afRight[2] = w.m_afLeft[2] = style1.m_fCornerRunoffWidth;
        w.m_afTerrainHeightDistanceMix[0] = w.m_afTerrainHeightDistanceMix[1] = 1.0f;
        w.m_afTrackHeightDistanceMix[0] = w.m_afTrackHeightDistanceMix[1] = 1.0f;
        w.m_afGullyBlendDistance[0] = w.m_afGullyBlendDistance[1] = params.m_fGullyBlendDistance;
        if (params.m_bNewGeneration)
        {
            w.m_afTerrainHeightDistanceMix[0] = Rand01(W);
            w.m_afTerrainHeightDistanceMix[1] = Rand01(W);
            w.m_afTrackHeightDistanceMix[0] = Rand01(W);
            w.m_afTrackHeightDistanceMix[1] = Rand01(W);
            const float G = params.m_fGullyBlendDistance;
            const float low = 0.25f * G > 1.0f ? 0.25f * G : 1.0f;
            w.m_afGullyBlendDistance[0] = low + Rand01(W) * (G - low);
            w.m_afGullyBlendDistance[1] = low + Rand01(W) * (G - low);
        }
        w.m_fFallOffSide = side;
        if (nextChange < absN && k >= places[nextChange])
        {
            const unsigned int rr = F.genrand_u32();
            side = sign * ((rr & 1u) ? 1.0f : 0.0f);
            ++nextChange;
        }
        control.Add(w);
    }

    // 5. Second pass: hill border and clearing.
    const float interpolatedLength = spline.GetInterpolatedLength();
    const float controlLength = spline.GetControlPointLength();
    for (unsigned int k = 0; k < K; ++k)
    {
        TrackWidth& w = control[k];
        if (params.m_bNewGeneration)
        {
            const float r3 = params.m_fHillBorderWidth + params.m_fHillBorderWidthDelta * Rand01(W);
            w.m_afRight[3] = r3 > 0.1f ? r3 : 0.1f;
            const float l3 = params.m_fHillBorderWidth + params.m_fHillBorderWidthDelta * Rand01(W);
            w.m_afLeft[3] = l3 > 0.1f ? l3 : 0.1f;
            const float d = points[indices[k] < N ? indices[k] : N - 1].m_fLengthFraction * interpolatedLength;
            float clearing = params.m_fClearingWidth < 1.0f ? params.m_fClearingWidth : 1.0f;
            for (unsigned int c = 0; c < params.m_clearingRanges.GetCount(); ++c)
            {
                const TrackGenClearingRange& range = params.m_clearingRanges[c];
                if (std::fabs(d - range.m_fDistance) < range.m_fRange ||
                    std::fabs(d - (range.m_fDistance + controlLength)) < range.m_fRange)
                {
                    clearing = params.m_fClearingWidth;
                    break;
                }
            }
            w.m_afRight[4] = clearing;
            w.m_afLeft[4] = clearing;
        }
        else
        {
            const float H2 = params.m_fHillBorderWidth * 0.5f;
            const float delta = params.m_fHillBorderWidthDelta;
            const unsigned int r = W.genrand_u32();
            if ((r & 1u) == 0)
            {
                w.m_afRight[3] = H2;
                w.m_afLeft[3] = H2;
            }
            else
            {
                const float a = delta * Rand01(W);
                w.m_afRight[3] = H2 + a;
                const float b = Rand01(W) * (delta - a);
                w.m_afLeft[3] = H2 + b;
            }
            w.m_afRight[4] = 0.0f;
            w.m_afLeft[4] = 0.0f;
        }
    }

    // 6. A loop joins without a step.
    if (params.m_bLooped && K > 0)
        control[K - 1] = control[0];

    // 7. Interpolated widths.
    KeCoreArray<TrackWidth>& interpolated = spline.GetInterpolatedWidths();
    interpolated.RemoveAll();
    interpolated.GrowTo(N);
    for (unsigned int k = 1; k < K; ++k)
    {
        const TrackWidth& A = control[k - 1];
        const TrackWidth& B = control[k];
        const unsigned int m = indices[k] > indices[k - 1] ? indices[k] - indices[k - 1] : 0u;
        for (unsigned int s = 0; s < m; ++s)
        {
            const float f = float(s) / float(m);
            const float c = (std::cos((1.0f - f) * k_pi) + 1.0f) * 0.5f;
            TrackWidth w;
            for (unsigned int l = 0; l < 5; ++l)
            {
                w.m_afRight[l] = A.m_afRight[l] * (1.0f - f) + B.m_afRight[l] * f;
                w.m_afLeft[l] = A.m_afLeft[l] * (1.0f - f) + B.m_afLeft[l] * f;
            }
            for (unsigned int l = 0; l < 2; ++l)
            {
                w.m_afTerrainHeightDistanceMix[l] =
                    A.m_afTerrainHeightDistanceMix[l] * (1.0f - c) + B.m_afTerrainHeightDistanceMix[l] * c;
                w.m_afTrackHeightDistanceMix[l] =
                    A.m_afTrackHeightDistanceMix[l] * (1.0f - c) + B.m_afTrackHeightDistanceMix[l] * c;
                w.m_afGullyBlendDistance[l] = A.m_afGullyBlendDistance[l] * (1.0f - c) + B.m_afGullyBlendDistance[l] * c;
            }
            w.m_fFallOffSide = A.m_fFallOffSide * (1.0f - c) + B.m_fFallOffSide * c;
            interpolated.Add(w);
        }
    }
    if (K > 0)
        interpolated.Add(control[K - 1]);
    // Every point must own a width: pad (or cut) to the point count so no
    // later step reads past the array.
    interpolated.SetCount(N);

    // 8. AI spine and corner run-off.
    KeCoreRefPtr<KeAITrackSplineResource> ai =
        CreateAISplineFromPoints(spline.GetInterpolatedPoints(), &interpolated, 1, 1);
    const unsigned int E = ai ? ai->m_uNumEntries : 0u;
    const float maxRunoff = style1.m_fCornerRunoffWidth > style2.m_fCornerRunoffWidth ? style1.m_fCornerRunoffWidth
                                                                                      : style2.m_fCornerRunoffWidth;
    if (E > 0 && params.m_bNewGeneration && maxRunoff > 0.0f && E <= interpolated.GetCount())
    {
        rightRunOff.m_afWidth.SetCount(E);
        leftRunOff.m_afWidth.SetCount(E);
        for (unsigned int e = 0; e < E; ++e)
        {
            if (!(ai->m_pEntries[e].m_uFlags & KeAITrackSplineResource::k_APEX_FLAG))
                continue;
            if (ai->m_pEntries[e].m_fCornerAngle > 0.0f)
                GenerateRunOffBorder(rightRunOff, params, interpolated, ai, int(e), 1);
            else
                GenerateRunOffBorder(leftRunOff, params, interpolated, ai, int(e), 0);
        }
        for (unsigned int i = 0; i < interpolated.GetCount(); ++i)
        {
            const float r = rightRunOff.m_afWidth[i % E];
            const float l = leftRunOff.m_afWidth[i % E];
            interpolated[i].m_afRight[3] = r > interpolated[i].m_afRight[3] ? r : interpolated[i].m_afRight[3];
            interpolated[i].m_afLeft[3] = l > interpolated[i].m_afLeft[3] ? l : interpolated[i].m_afLeft[3];
        }
    }

    // 9-10. Narrowing where the road passes near itself, then smoothing.
    if (E > 0 && E <= interpolated.GetCount() && interpolated.GetCount() >= 1)
    {
        GenerateWidthsNarrowing(spline, *ai);
        const unsigned int M = interpolated.GetCount();
        for (unsigned int i = 0; i < M; ++i)
        {
            for (unsigned int sideIndex = 0; sideIndex < 2; ++sideIndex)
            {
                float sum = 0.0f;
                for (int o = -3; o <= 3; ++o)
                {
                    const unsigned int j = unsigned((int(i) + o) % int(M) + int(M)) % M;
                    sum += sideIndex == 0 ? interpolated[j].m_afRight[3] : interpolated[j].m_afLeft[3];
                }
                (sideIndex == 0 ? interpolated[i].m_afRight[3] : interpolated[i].m_afLeft[3]) = sum / 7.0f;
            }
        }
    }

    // 11. Road-style blend of the border lanes.
    for (unsigned int i = 0; i < roadChangeBlend.GetCount() && i < interpolated.GetCount(); ++i)
    {
        const float b = roadChangeBlend[i];
        const float border = style2.m_fBorderWidth * b + style1.m_fBorderWidth * (1.0f - b);
        const float runoff = style2.m_fCornerRunoffWidth * b + style1.m_fCornerRunoffWidth * (1.0f - b);
        TrackWidth& w = interpolated[i];
        w.m_afRight[1] = w.m_afLeft[1] = border;
        w.m_afRight[2] = w.m_afLeft[2] = runoff;
        w.m_afRight[0] -= border - style1.m_fBorderWidth;
        w.m_afLeft[0] -= border - style1.m_fBorderWidth;
    }

    // 12. Fold limiting.
    GenerateWidthsFoldLimit(spline);
}

void TrackGenerator::GenerateWidthsNarrowing(TrackSpline& spline, const KeAITrackSplineResource& ai) const
{
    KeCoreArray<TrackWidth>& widths = spline.GetInterpolatedWidths();
    const unsigned int E = ai.m_uNumEntries;
    for (unsigned int i = 0; i < widths.GetCount(); ++i)
    {
        const unsigned int e = i % E;
        const KeVector4 C = ai.m_pEntries[e].m_mCentreLine.Pos();
        const KeVector4 X = ai.m_pEntries[e].m_mCentreLine.XAxis();
        for (unsigned int pass = 0; pass < 2; ++pass)
        {
            const unsigned int side = pass == 0 ? 1u : 0u;
            TrackWidth& w = widths[i];
            const KeVector4 P = side ? C - X * w.GetFullRight() : C + X * w.GetFullLeft();
            const unsigned int c = ai.GetClosestEntry(P);
            if (c == e || c == (e + 1) % E)
                continue;
            float sum = 0.0f;
            unsigned int j = (e + 1) % E;
            for (;;)
            {
                sum += ai.m_pEntries[j].m_fLength;
                j = (j + 1) % E;
                if (j == c || sum >= 50.0f)
                    break;
            }
            if (sum < 50.0f)
                continue;
            sum = 0.0f;
            j = e;
            for (;;)
            {
                sum += ai.m_pEntries[j].m_fLength;
                j = j == 0 ? E - 1 : j - 1;
                if (j == c || sum >= 50.0f)
                    break;
            }
            if (sum < 50.0f)
                continue;
            const float* lanes = Lanes(w, side);
            float limit = 0.4f * (C - ai.m_pEntries[c].m_mCentreLine.Pos()).Length3() - (lanes[3] + lanes[4]);
            limit = limit > 0.1f ? limit : 0.1f;
            w.SetMaxWidth(side, limit, 3, 5, 0.01f);
        }
    }
}

void TrackGenerator::GenerateWidthsFoldLimit(TrackSpline& spline) const
{
    const KeCoreArray<SplineInterpolatedPoint>& points = spline.GetInterpolatedPoints();
    KeCoreArray<TrackWidth>& widths = spline.GetInterpolatedWidths();
    const unsigned int N = points.GetCount() < widths.GetCount() ? points.GetCount() : widths.GetCount();
    const bool closed = spline.IsSplineClosed() != 0;
    for (unsigned int pass = 0; pass < 2; ++pass)
    {
        const unsigned int side = pass == 0 ? 1u : 0u;
        float L = -1.0f;
        int lastHit = -1;
        float sinceHit = 0.0f;
        bool runActive = false;
        LineSegment2D previousSegment;
        for (unsigned int i = 0; i < N; ++i)
        {
            const KeVector4& pi = points[i].m_vPosition;
            const KeVector4& prev = points[i == 0 ? 0 : i - 1].m_vPosition;
            const KeVector4& next = points[i + 1 < N ? i + 1 : (closed ? 0 : N - 1)].m_vPosition;
            KeVector4 S;
            LineSegment2DUtil::FindNormal(prev, next, S);
            const float Wd = side ? widths[i].GetFullRight() : -widths[i].GetFullLeft();
            const LineSegment2D segment{pi, pi + S * (1.5f * Wd)};
            LineSegmentIntersection result;
            if (i > 0)
                LineSegment2DUtil::LineSegmentsIntersect(segment, previousSegment, result, 0.001f);
            if (i > 0 && result.m_eType == LineSegmentIntersection::Intersecting)
            {
                const float h = (result.m_vPoint - pi).Length3();
                const float w = (S * Wd).Length3();
                const float* lanes = Lanes(widths[i], side);
                float shortfall = h - w;
                shortfall = shortfall < 0.0f ? shortfall : 0.0f;
                float m = shortfall + 0.25f * (lanes[3] + lanes[4]);
                m = m > 1.0f ? m : 1.0f;
                const float newLimit = L == -1.0f ? m : (L < m ? L : m);
                widths[i].SetMaxWidth(side, newLimit, 3, 5, 0.01f);
                if (!(newLimit == L && runActive))
                {
                    float budget = 60.0f;
                    unsigned int j = i;
                    while (j > 0)
                    {
                        budget -= (points[j].m_vPosition - points[j - 1].m_vPosition).Length3();
                        const float t = budget > 48.0f ? 1.0f : (budget > 0.0f ? budget / 48.0f : 0.0f);
                        const float* lj = Lanes(widths[j], side);
                        widths[j].SetMaxWidth(side, newLimit * t + (1.0f - t) * (lj[3] + lj[4]), 3, 5, 0.01f);
                        if (!(budget > 0.0f) || j - 1 == 0)
                            break;
                        --j;
                    }
                }
                L = newLimit;
                lastHit = int(i);
                sinceHit = 0.0f;
                runActive = true;
            }
            else if (lastHit >= 0)
            {
                sinceHit += (pi - prev).Length3();
                const float t = sinceHit <= 12.0f ? 0.0f : (sinceHit - 12.0f) / 48.0f;
                if (sinceHit > 60.0f || (sinceHit > 12.0f && t >= 1.0f))
                {
                    L = -1.0f;
                    lastHit = -1;
                    runActive = false;
                }
                else
                {
                    const float* lanes = Lanes(widths[i], side);
                    widths[i].SetMaxWidth(side, L * (1.0f - t) + t * (lanes[3] + lanes[4]), 3, 5, 0.01f);
                    runActive = false;
                }
            }
            previousSegment = segment;
        }
    }
}

// ---------------------------------------------------------------------------
// Corner run-off

void TrackGenerator::GenerateRunOffBorder(RunOffBorderData& data, const TrackGenParameters& params,
                                          const KeCoreArray<TrackWidth>& widths,
                                          KeCoreRefPtr<KeAITrackSplineResource> spline, int apex,
                                          unsigned int side) const
{
    if (!spline || spline->m_uNumEntries == 0 || apex < 0 || unsigned(apex) >= spline->m_uNumEntries)
        return;
    const KeAITrackSplineResource& ai = *spline;
    const unsigned int E = ai.m_uNumEntries;
    const unsigned int e = unsigned(apex);
    const bool closed = ai.m_bClosed != 0;
    const float a = std::fabs(ai.m_pEntries[e].m_fCornerAngle);
    if (a < 0.34906584f)
        return;
    const float f = a > 1.0471976f ? 1.0f : (a - 0.34906584f) / 0.6981317f;
    const float L = 200.0f * f + 20.0f * (1.0f - f);
    const float ahead = 0.6f * L;
    const float behind = L - ahead;

    unsigned int fwd = 0;
    float sum = 0.0f;
    for (unsigned int k = 1; k <= E; ++k)
    {
        unsigned int j = e + k;
        if (!closed && j >= E)
        {
            fwd = k;
            break;
        }
        j %= E;
        sum += (ai.m_pEntries[j].m_mCentreLine.Pos() - ai.m_pEntries[(j + E - 1) % E].m_mCentreLine.Pos()).Length3();
        fwd = k;
        if (sum >= ahead)
            break;
    }
    unsigned int back = 0;
    sum = 0.0f;
    for (unsigned int k = 1; k <= E; ++k)
    {
        if (!closed && k > e)
        {
            back = e;
            break;
        }
        const unsigned int j = (e + E - (k % E)) % E;
        sum += (ai.m_pEntries[j].m_mRacingLine.Pos() - ai.m_pEntries[(j + 1) % E].m_mRacingLine.Pos()).Length3();
        back = k;
        if (sum >= behind)
            break;
    }
    const unsigned int first = (e + E - (back % E)) % E;
    const unsigned int end = (e + fwd) % E;
    RunOffRange range;
    range.m_uFirst = first;
    range.m_uEnd = end;
    data.m_aRanges.Add(range);
    if (first == end || data.m_afWidth.GetCount() < E)
        return;

    float total = 0.0f;
    float before = 0.0f;
    bool passedApex = false;
    for (unsigned int i = first; i != end; i = (i + 1) % E)
    {
        total += ai.m_pEntries[i].m_fLength;
        if (!passedApex)
            before += ai.m_pEntries[i].m_fLength;
        if (i == e)
            passedApex = true;
    }
    auto sideSum = [&](unsigned int i) {
        if (i >= widths.GetCount())
            return 0.0f;
        return LaneSum(side ? widths[i].m_afRight : widths[i].m_afLeft, 4);
    };
    const KeVector4 X0 = ai.m_pEntries[first].m_mCentreLine.XAxis();
    const KeVector4 C0 = ai.m_pEntries[first].m_mCentreLine.Pos();
    const KeVector4 E0 = C0 + X0 * sideSum(first);
    const float up = 0.6f * before;
    const float down = 0.6f * (total - before);
    const float peak = params.m_fCornerRunoffDist * (f + 0.35f * (1.0f - f));
    float d = 0.0f;
    passedApex = false;
    for (unsigned int i = first; i != end; i = (i + 1) % E)
    {
        float ramp;
        if (!passedApex)
            ramp = d > up ? 1.0f : ((d > 0.0f && up > 0.0f) ? d / up : 0.0f);
        else
        {
            const float rest = total - d;
            ramp = rest > down ? 1.0f : ((rest > 0.0f && down > 0.0f) ? rest / down : 0.0f);
        }
        if (i == e)
            passedApex = true;
        float r = peak * ramp;
        const KeVector4 Ci = ai.m_pEntries[i].m_mCentreLine.Pos();
        const KeVector4 Xi = ai.m_pEntries[i].m_mCentreLine.XAxis();
        const KeVector4 P = Ci + Xi * (r + sideSum(i));
        const float g = X0.Dot3(P - E0);
        if (g > 0.0f)
        {
            const KeVector4 nrm = (Ci - P).Normalised3();
            const float denom = X0.Dot3(nrm);
            float r2 = denom != 0.0f ? r + g / denom : r;
            r2 = r2 < r ? r2 : r;
            r = 0.25f * r + 0.75f * r2;
        }
        data.m_afWidth[i] = data.m_afWidth[i] > r ? data.m_afWidth[i] : r;
        d += ai.m_pEntries[i].m_fLength;
    }
}

void TrackGenerator::ApplyCornerRunoff(const TrackMeshParams& meshParams, Mesh<TrackMeshVertex>& mesh,
                                       const RunOffBorderData& right, const RunOffBorderData& left) const
{
    const unsigned int C = meshParams.GetNumWidthSegments() + 1;
    const unsigned int H = C / 2;
    const unsigned int N = meshParams.m_pTrackSpline->GetInterpolatedPoints().GetCount();
    if (N == 0)
        return;
    unsigned int id = 1;
    auto tag = [&](const RunOffBorderData& data, unsigned int c0, unsigned int c1) {
        for (unsigned int r = 0; r < data.m_aRanges.GetCount(); ++r, ++id)
        {
            const RunOffRange& range = data.m_aRanges[r];
            if (range.m_uFirst == range.m_uEnd)
                continue;
            const unsigned int lastRow = range.m_uEnd == 0 ? N - 1 : range.m_uEnd - 1;
            unsigned int guard = 0;
            for (unsigned int i = range.m_uFirst % N; i != range.m_uEnd % N && guard < N; i = (i + 1) % N, ++guard)
            {
                for (unsigned int c = c0; c < c1; ++c)
                {
                    if (i * C + c >= mesh.m_vertices.GetCount())
                        continue;
                    TrackMeshVertex& v = mesh.m_vertices[i * C + c];
                    v.m_uRunOffSection = id;
                    if (i == range.m_uFirst || i == lastRow)
                        v.m_uRunOffSectionEnd = 1;
                }
            }
        }
    };
    tag(right, 0, H);
    tag(left, H, C);
}

// ---------------------------------------------------------------------------
// AI spine

KeCoreRefPtr<KeAITrackSplineResource> TrackGenerator::CreateAISplineFromTrackSpine(KeCoreRefPtr<TrackSpline> spline,
                                                                                   unsigned int flatten,
                                                                                   unsigned int roadOnly) const
{
    if (!spline || !spline->GetSpline())
        return KeCoreRefPtr<KeAITrackSplineResource>(KeCoreAllocator::New<KeAITrackSplineResource>());
    return CreateAISplineFromPoints(spline->GetInterpolatedPoints(), &spline->GetInterpolatedWidths(), flatten,
                                    roadOnly);
}

KeCoreRefPtr<KeAITrackSplineResource> TrackGenerator::CreateAISplineFromPoints(
    const KeCoreArray<SplineInterpolatedPoint>& points, const KeCoreArray<TrackWidth>* widths, unsigned int flatten,
    unsigned int roadOnly) const
{
    KeCoreRefPtr<KeAITrackSplineResource> ai(KeCoreAllocator::New<KeAITrackSplineResource>());
    if (!ai)
        return ai;
    const bool useWidths = widths && widths->GetCount() == points.GetCount();
    const unsigned int lanes = roadOnly ? 1u : 5u;
    KeCoreArray<KeAITrackSplineResource::CreateEntry> entries;
    entries.GrowTo(points.GetCount());
    for (unsigned int i = 0; i < points.GetCount(); ++i)
    {
        KeAITrackSplineResource::CreateEntry entry;
        entry.m_vPosition = points[i].m_vPosition;
        if (flatten)
            entry.m_vPosition.y = 0.0f;
        entry.m_fWidthRight = useWidths ? LaneSum((*widths)[i].m_afRight, lanes) : 1.0f;
        entry.m_fWidthLeft = useWidths ? LaneSum((*widths)[i].m_afLeft, lanes) : 1.0f;
        entries.Add(entry);
    }
    ai->CreateFromPoints(entries, roadOnly, 0.1f, 20.0f);
    return ai;
}

float TrackGenerator::GetTrackInfluenceTest(const TrackMeshSupport& root, KeCoreRefPtr<KeAITrackSplineResource> spline,
                                            const KeVector4& point, float width, float range, float& edgeHeight,
                                            float& edgeDistance) const
{
    unsigned int entry = 0;
    return GetTrackInfluenceTestWithEntry(root, spline.Get(), point, width, range, edgeHeight, edgeDistance, entry);
}

float TrackGenerator::GetTrackInfluenceTestWithEntry(const TrackMeshSupport& root, const KeAITrackSplineResource* spline,
                                                     const KeVector4& point, float width, float range,
                                                     float& edgeHeight, float& edgeDistance,
                                                     unsigned int& outEntry) const
{
    const KeVector4 q(point.x, 0.0f, point.z, 0.0f);
    edgeHeight = 0.0f;
    edgeDistance = 0.0f;
    outEntry = 0xFFFFFFFFu;
    if (!spline || spline->m_uNumEntries == 0)
        return 0.0f;
    const unsigned int e = spline->GetClosestEntry(q);
    outEntry = e;
    const float D = (q - spline->m_pEntries[e].m_mCentreLine.Pos()).Length3();
    edgeDistance = D;
    if (range != 0.0f && D > 0.5f * width + range + 0.075f * width)
        return 0.0f;

    float distanceSquared = k_bigFloat;
    EdgeListLookup lookup;
    KeVector4 position;
    root.FindClosestEdgeListPositionRecursive(point, distanceSquared, lookup, position, 1);
    // No road edge found (an empty tree): the point is treated as far away.
    if (!(distanceSquared < k_bigFloat) || lookup.m_uEdgeList >= root.m_edgeLists.GetCount())
        return 0.0f;
    const KeCoreArray<KeVector4>& p = root.m_edgeLists[lookup.m_uEdgeList].m_positions;
    const unsigned int n = p.GetCount();
    if (n == 0 || lookup.m_uIndex >= n)
        return 0.0f;
    const unsigned int k = lookup.m_uIndex;
    const KeVector4 previous = p[k == 0 ? n - 1 : k - 1];
    const KeVector4 next = p[(k + 1) % n];
    const KeVector4 here = p[k];
    auto flat = [](const KeVector4& v) { return KeVector4(v.x, 0.0f, v.z, 0.0f); };
    float tA = 0.0f, tB = 0.0f;
    const float dA = LineSegment2DUtil::GetDistanceToLineSegment(LineSegment2D{flat(previous), flat(here)}, q, tA);
    const float dB = LineSegment2DUtil::GetDistanceToLineSegment(LineSegment2D{flat(here), flat(next)}, q, tB);
    tA = Clamp(tA, 0.0f, 1.0f);
    tB = Clamp(tB, 0.0f, 1.0f);
    if (dA < dB)
    {
        edgeHeight = previous.y + (here.y - previous.y) * tA;
        edgeDistance = dA;
    }
    else
    {
        edgeHeight = here.y + (next.y - here.y) * tB;
        edgeDistance = dB;
    }
    const float x = range > 0.0f ? edgeDistance / range : edgeDistance;
    return m_tunables.m_distanceToTrackHeightInfluence.LinearLookup(x);
}

// ---------------------------------------------------------------------------
// Road mesh

void TrackGenerator::SetTrackMeshParameters(const TrackGenParameters& params, TrackMeshParams& mp) const
{
    const float sw = m_tunables.m_fTrackMeshSegmentTargetWidth * params.m_fSegmentWidthScale;
    const float bw = sw * params.m_fBorderSegmentWidthScale;
    auto segmentsFor = [](float width, float segmentWidth) {
        const unsigned int s = segmentWidth > 0.0f ? TruncateToUnsigned(std::ceil(width / segmentWidth)) : 0u;
        return s == 0 ? 1u : s;
    };
    mp.m_fTrackWidth = params.m_fTrackWidth;
    mp.m_uNumTrackSegments = segmentsFor(mp.m_fTrackWidth, sw);
    mp.m_bLooped = params.m_bLooped;
    mp.m_fCamberFrequency = params.m_fCamberFrequency;
    mp.m_fCamberHeight = params.m_fCamberHeight;
    mp.m_fBumpFrequency = params.m_fBumpFrequency;
    mp.m_fBumpHeight = params.m_fBumpHeight;
    mp.m_uSeed = params.m_uSeed;
    mp.m_uTrackMeshLodFlag = params.m_uTrackMeshLodFlag;
    mp.m_bNewGeneration = params.m_bNewGeneration;
    mp.m_fBumpForceLength = params.m_fBumpForceLength;
    const TrackGenRoadStyle* in[2] = {&params.m_roadStyle1, &params.m_roadStyle2};
    TrackMeshRoadStyle* out[2] = {&mp.m_roadStyle1, &mp.m_roadStyle2};
    for (unsigned int i = 0; i < 2; ++i)
    {
        out[i]->m_uStretchUV = in[i]->m_uStretchUV;
        out[i]->m_fCrossSectionMul = in[i]->m_fCrossSectionMul;
        out[i]->m_uCrossSectionIndex = in[i]->m_uCrossSectionIndex;
        out[i]->m_fLengthBump = in[i]->m_fLengthBump;
        out[i]->m_fJaggyEdgeSide = in[i]->m_fJaggyEdgeSide;
        out[i]->m_fJaggyEdgeMain = in[i]->m_fJaggyEdgeMain;
        out[i]->m_fTrackBumpScale = in[i]->m_fTrackBumpScale;
    }
    mp.m_borders.RemoveAll();
    mp.m_borders.GrowTo(3);
    TrackMeshBorder border;
    border.m_fWidth = params.m_roadStyle1.m_fBorderWidth > params.m_roadStyle2.m_fBorderWidth
                          ? params.m_roadStyle1.m_fBorderWidth
                          : params.m_roadStyle2.m_fBorderWidth;
    border.m_uNumSegments = segmentsFor(border.m_fWidth, bw);
    border.m_fExponent = 1.0f;
    mp.m_borders.Add(border);
    TrackMeshBorder runoff;
    runoff.m_fWidth = params.m_roadStyle1.m_fCornerRunoffWidth > params.m_roadStyle2.m_fCornerRunoffWidth
                          ? params.m_roadStyle1.m_fCornerRunoffWidth
                          : params.m_roadStyle2.m_fCornerRunoffWidth;
    runoff.m_uNumSegments = 2;
    runoff.m_fExponent = 3.0f;
    mp.m_borders.Add(runoff);
    TrackMeshBorder hill;
    hill.m_fWidth = params.m_fHillBorderWidth;
    hill.m_uNumSegments = segmentsFor(hill.m_fWidth, bw);
    hill.m_fExponent = 1.0f;
    mp.m_borders.Add(hill);
    TrackMeshBorder clearing;
    clearing.m_fWidth = params.m_bNewGeneration ? params.m_fClearingWidth : 0.0f;
    clearing.m_uNumSegments = 1;
    clearing.m_fExponent = 1.0f;
    mp.m_borders.Add(clearing);
}

KeCoreRefPtr<Mesh<TrackMeshVertex> > TrackGenerator::CreateTrackMesh(const TrackMeshParams& mp,
                                                                     unsigned int blendEnds) const
{
    const TrackMeshGenerator generator(m_tunables);
    KeCoreRefPtr<Mesh<TrackMeshVertex> > mesh = generator.GenerateTrackMesh(mp);
    if (!mesh)
        return mesh;
    KeCoreArray<TrackMeshVertex>& vertices = mesh->m_vertices;
    if (blendEnds)
        generator.BlendStartAndEndTrackUVsIntoTerrain(vertices, mp, m_tunables.m_uNumSegmentsToBlendUVsIntoTerrain);
    for (unsigned int i = 0; i < vertices.GetCount(); ++i)
        vertices[i].m_uIsTrack = 1;

    // Column flags, built for the right half and mirrored.
    const unsigned int W = mp.GetNumWidthSegments();
    const unsigned int columns = W + 1;
    const unsigned int H = columns / 2;
    KeCoreArray<unsigned int> m;
    m.SetCount(H);
    for (unsigned int c = 0; c < H; ++c)
    {
        unsigned int q = 0;
        for (unsigned int e = mp.m_borders.GetCount(); e-- > 0;)
        {
            const TrackMeshBorder& band = mp.m_borders[e];
            if (!(band.m_fWidth > 0.0f) || band.m_uNumSegments == 0)
                continue;
            for (unsigned int s = 0; s < band.m_uNumSegments; ++s)
                if (q + s == c || q + s + 1 == c)
                    m[c] |= 1u << (e + 1);
            q += band.m_uNumSegments;
        }
    }
    unsigned int p = 0;
    for (unsigned int c = H; c-- > 0;)
    {
        const unsigned int before = m[c];
        if (p == 0)
            m[c] |= 1u;
        p = before;
    }
    for (unsigned int i = 0; i < vertices.GetCount(); ++i)
    {
        const unsigned int c = i % columns;
        unsigned int flags;
        if (c < H)
            flags = m[c];
        else if (W - c < H)
            flags = m[W - c];
        else
            flags = 1u;
        if ((columns & 1u) && c == W / 2)
            flags = 1u;
        vertices[i].m_uCrossSectionFlags = flags;
    }
    return mesh;
}

void TrackGenerator::GenerateTrackBorderVerts(const TrackMeshParams& mp, TrackGenOutput& output,
                                              const Mesh<TrackMeshVertex>& roadMesh) const
{
    const unsigned int n = mp.m_pTrackSpline->GetInterpolatedPoints().GetCount();
    output.m_rightBorderVerts.SetCount(n);
    output.m_leftBorderVerts.SetCount(n);
    const unsigned int b = (mp.m_borders.GetCount() > 3 && mp.m_borders[3].m_fWidth > 0.0f) ? 1u : 0u;
    const unsigned int W = mp.GetNumWidthSegments();
    const unsigned int C = W + 1;
    for (unsigned int r = 0; r < n; ++r)
    {
        const unsigned int ri = r * C + b;
        const unsigned int li = r * C + (W - b);
        if (li >= roadMesh.m_vertices.GetCount())
            break;
        output.m_rightBorderVerts[r] = roadMesh.m_vertices[ri].m_vPosition.Xyz0();
        output.m_leftBorderVerts[r] = roadMesh.m_vertices[li].m_vPosition.Xyz0();
    }
}

// ---------------------------------------------------------------------------
// The pipeline (road part)

eTrackGenResult TrackGenerator::GenerateMesh(const TrackGenParameters& params, TrackGenOutput& output,
                                             TrackGenDebugOutput* debug) const
{
    eTrackGenResult result = params.Validate(m_tunables);
    if (result != TRACKGEN_OK)
        return result;

    KeCoreRefPtr<Spline> spline = GenerateSpline(params, &result);
    if (!spline)
        return result;

    TrackGenAABB bounds;
    CreateWorldBounds(spline->m_pDescription->m_controlPoints, bounds, params);
    const float samplesPerMetre = 1.0f / m_tunables.m_fHeightResolution;
    if (!params.m_pHeightMap)
    {
        const double w = double(bounds.m_vMax.x - bounds.m_vMin.x) * samplesPerMetre;
        const double h = double(bounds.m_vMax.z - bounds.m_vMin.z) * samplesPerMetre;
        if (!(w * h <= k_maxHeightMapSamples))
            return TRACKGEN_ERROR_TOO_LARGE;
    }

    KeCoreRefPtr<GenericMap<float> > trackHeightMap;
    KeCoreRefPtr<GenericMap<float> > terrainHeightMap;
    float minHeight = 0.0f;
    float maxHeight = 0.0f;
    CreateHeightMap(bounds, params, trackHeightMap, terrainHeightMap, minHeight, maxHeight, samplesPerMetre, *spline);
    if (!trackHeightMap || !terrainHeightMap)
        return TRACKGEN_ERROR_TOO_LARGE;

    float lowest = 0.0f;
    KeCoreRefPtr<TrackSpline> trackSpline = CreateTrackSplineWithHeight(*spline, bounds, *trackHeightMap, params, lowest);
    if (!trackSpline || !trackSpline->GetSpline() || trackSpline->GetInterpolatedPoints().GetCount() < 2)
        return TRACKGEN_ERROR_EMPTY_SPLINE;

    KeCoreArray<float> blend;
    GenerateRoadChangeBlend(params, trackSpline->GetInterpolatedPoints(), trackSpline->GetInterpolatedLength(), blend);

    RunOffBorderData rightRunOff;
    RunOffBorderData leftRunOff;
    GenerateRandomTrackWidthsFromSpline(params, *trackSpline, blend, rightRunOff, leftRunOff);

    KeCoreRefPtr<KeAITrackSplineResource> ai = CreateAISplineFromTrackSpine(trackSpline, 1, 0);
    if (params.m_bNewGeneration)
        AdjustTerrainHeightFromSpline(params, ai, *trackSpline, *trackHeightMap, *terrainHeightMap, bounds, minHeight,
                                      maxHeight);

    TrackMeshParams meshParams;
    meshParams.m_pTrackSpline = trackSpline.Get();
    SetTrackMeshParameters(params, meshParams);
    meshParams.m_pRoadChangeBlend = &blend;

    KeCoreRefPtr<Mesh<TrackMeshVertex> > roadMesh = CreateTrackMesh(meshParams, params.m_bLooped ? 0u : 1u);
    if (!roadMesh || roadMesh->m_indices.GetCount() == 0)
        return TRACKGEN_ERROR_EMPTY_SPLINE;

    TrackMeshUndulator undulator(m_tunables);
    undulator.AddUndulation(meshParams, *roadMesh);
    ApplyRoadChangeBlend(meshParams, blend, *roadMesh);
    ApplyCornerRunoff(meshParams, *roadMesh, rightRunOff, leftRunOff);

    // Terrain: cells around the road, one small mesh per cell, welded into one
    // strip, lifted onto the height maps and joined with the road.
    KeCollisionResourceMesh* roadCollision = TrackCollisionMeshBuilder::CreateTrackCollisionMesh(*roadMesh);
    KeCoreRefPtr<TrackVertexHelper> helper(KeCoreAllocator::New<TrackVertexHelper>());
    TrackMeshSupportGenerator supportGenerator(m_tunables, k_supportPoolSize);
    KeCorePtrArray<TrackMeshSupport> supports;
    supports.GrowTo(k_supportArrayReserve);
    const unsigned int verticesPerRow = meshParams.GetNumWidthSegments() + 1;
    TrackMeshSupport* root = helper ? supportGenerator.GenerateTrackMeshSupports(
                                          roadMesh->m_vertices, verticesPerRow, bounds, roadCollision, minHeight,
                                          maxHeight, ai, supports, params.m_fGullyBlendDistance, params.m_bLooped)
                                    : nullptr;
    if (roadCollision)
        KeCoreAllocator::Delete(roadCollision);
    if (!root)
        return TRACKGEN_ERROR_TOO_LARGE;

    KeCoreArray<KeCoreRefPtr<Mesh<TrackMeshVertex> > > supportMeshes;
    KeCoreArray<TrackMeshSupportMeshVertexMappings> mappings;
    TriangulateMeshSupports(supports, supportMeshes, mappings);
    FillUntriangulatedSupports(supports, supportMeshes, *roadMesh);

    KeCoreArray<TrackMeshSupport*> supportList;
    supportList.SetCount(supports.GetCount());
    for (unsigned int i = 0; i < supports.GetCount(); ++i)
        supportList[i] = supports[i];
    TrackMeshGenerator meshGenerator(m_tunables);
    unsigned int vertexCounter = 0;
    unsigned int indexCounter = 0;
    KeCoreRefPtr<Mesh<TrackMeshVertex> > terrain =
        meshGenerator.GenerateTerrainMesh(supportMeshes, supportList, *helper, vertexCounter, indexCounter);
    if (!terrain)
        return TRACKGEN_ERROR_TOO_LARGE;

    const float styleBorder = params.m_roadStyle1.m_fBorderWidth > params.m_roadStyle2.m_fBorderWidth
                                  ? params.m_roadStyle1.m_fBorderWidth
                                  : params.m_roadStyle2.m_fBorderWidth;
    const float corridorWidth = params.m_fTrackWidth + 2.0f * (styleBorder + params.m_fHillBorderWidth);
    AddHeightToTerrainMesh(params, *terrain, *root, *terrainHeightMap, *trackHeightMap, bounds, corridorWidth,
                           trackSpline, ai);
    RandomlyAdjustGullyHeights(*terrain, params);
    {
        KeCoreArray<TrackGenFace> faces;
        KeCoreArray<KeCoreArray<unsigned int> > facesPerVertex;
        GenerateFaces(*terrain, nullptr, faces, facesPerVertex);
        SmoothHeightOnTerrain(*terrain, faces, facesPerVertex, params.m_bNewGeneration);
    }

    GenerateTrackBorderVerts(meshParams, output, *roadMesh);
    meshGenerator.AddToMesh(*terrain, *roadMesh, *helper, vertexCounter, indexCounter);

    {
        KeCoreArray<TrackGenVertexNormal> normals;
        KeCoreArray<TrackGenFace> faces;
        KeCoreArray<KeCoreArray<unsigned int> > facesPerVertex;
        GenerateFaces(*terrain, &normals, faces, facesPerVertex);
        GenerateNormals(*terrain, normals, faces, facesPerVertex);
        SetNormalForTerrainVertsConnectedToTrackWithoutTrackFace(*terrain, *helper, *root);
        AddAdditionTextureBlendToVerticesWithWallLikeNormals(*terrain, faces, facesPerVertex, params);
    }

    const unsigned int tile = m_tunables.m_uTerrainTileTextureSize;
    TrackMeshSupportUVGenerator::GenerateUVSimple(*terrain, bounds, KeCoreRect(0, 0, tile, tile),
                                                  m_tunables.m_uUVGenerationTexelsPerUnit);

    if (debug)
    {
        debug->m_pTrackSpline = trackSpline;
        debug->m_supportMeshes.SetCount(0);
        debug->m_supportMeshes.GrowTo(supportMeshes.GetCount());
        for (unsigned int i = 0; i < supportMeshes.GetCount(); ++i)
        {
            KeCoreRefPtr<Mesh<TrackMeshVertex> > copy(KeCoreAllocator::New<Mesh<TrackMeshVertex> >(0, 0));
            if (copy && supportMeshes[i])
            {
                copy->m_vertices = supportMeshes[i]->m_vertices;
                copy->m_indices = supportMeshes[i]->m_indices;
            }
            debug->m_supportMeshes.Add(copy);
        }
        debug->m_supports.SetCount(0);
        if (debug->m_supports.SetCount(supports.GetCount()))
        {
            for (unsigned int i = 0; i < supports.GetCount(); ++i)
            {
                TrackMeshSupport& copy = debug->m_supports[i];
                if (supports[i])
                    copy = *supports[i];
                // The pool holding the tree is freed when this call returns.
                for (unsigned int d = 0; d < 4; ++d)
                    copy.m_neighbours[d] = nullptr;
                copy.m_children.RemoveAll();
            }
        }
        debug->m_pTrackMesh = roadMesh;
        debug->m_pVertexHelper = helper;
        debug->m_pHeightMap = terrainHeightMap;
    }

    output.m_pTrackSpline = trackSpline;
    output.m_pMesh = terrain;
    return TRACKGEN_OK;
}

namespace
{
double Cross2(const KeVector4& o, const KeVector4& a, const KeVector4& b)
{
    return (double(a.x) - o.x) * (double(b.z) - o.z) - (double(a.z) - o.z) * (double(b.x) - o.x);
}

bool InTriangle2(const KeVector4& p, const KeVector4& a, const KeVector4& b, const KeVector4& c)
{
    const double d1 = Cross2(a, b, p), d2 = Cross2(b, c, p), d3 = Cross2(c, a, p);
    return (d1 >= 0.0 && d2 >= 0.0 && d3 >= 0.0) || (d1 <= 0.0 && d2 <= 0.0 && d3 <= 0.0);
}

// Ear clipping of a simple polygon in x-z; appends index triples into poly.
// Stops (keeping what it has) when no ear is left, e.g. on a degenerate polygon.
void EarClip(const KeCoreArray<KeVector4>& poly, KeCoreArray<unsigned int>& outTriangles)
{
    KeCoreArray<unsigned int> left;
    for (unsigned int i = 0; i < poly.GetCount(); ++i)
        left.Add(i);
    double area = 0.0;
    for (unsigned int i = 0; i < poly.GetCount(); ++i)
        area += Cross2(KeVector4(0, 0, 0, 0), poly[i], poly[(i + 1) % poly.GetCount()]);
    const double sign = area >= 0.0 ? 1.0 : -1.0;
    while (left.GetCount() > 3)
    {
        const unsigned int n = left.GetCount();
        bool clipped = false;
        for (unsigned int k = 0; k < n && !clipped; ++k)
        {
            const unsigned int a = left[(k + n - 1) % n], b = left[k], c = left[(k + 1) % n];
            if (!(sign * Cross2(poly[a], poly[b], poly[c]) > 1e-9))
                continue;
            bool inside = false;
            for (unsigned int q = 0; q < n && !inside; ++q)
            {
                const unsigned int v = left[q];
                if (v != a && v != b && v != c && InTriangle2(poly[v], poly[a], poly[b], poly[c]))
                    inside = true;
            }
            if (inside)
                continue;
            outTriangles.Add(a);
            outTriangles.Add(b);
            outTriangles.Add(c);
            for (unsigned int q = k; q + 1 < n; ++q)
                left[q] = left[q + 1];
            left.SetCount(n - 1);
            clipped = true;
        }
        if (!clipped)
            return;
    }
    if (left.GetCount() == 3 && std::fabs(Cross2(poly[left[0]], poly[left[1]], poly[left[2]])) > 1e-9)
    {
        outTriangles.Add(left[0]);
        outTriangles.Add(left[1]);
        outTriangles.Add(left[2]);
    }
}

// Distance along the closed walk to p, or -1 when p is not on it.
double PerimeterParameter(const KeCoreArray<KeVector4>& walk, const KeCoreArray<double>& start, const KeVector4& p)
{
    const unsigned int m = walk.GetCount();
    for (unsigned int j = 0; j < m; ++j)
    {
        const KeVector4& a = walk[j];
        const KeVector4& b = walk[(j + 1) % m];
        const double ex = double(b.x) - a.x, ez = double(b.z) - a.z;
        const double len2 = ex * ex + ez * ez;
        const double px = double(p.x) - a.x, pz = double(p.z) - a.z;
        double t = len2 > 0.0 ? (px * ex + pz * ez) / len2 : 0.0;
        t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
        const double dx = px - t * ex, dz = pz - t * ez;
        if (dx * dx + dz * dz <= 1e-6)
            return start[j] + t * std::sqrt(len2);
    }
    return -1.0;
}

double RoadCoveredArea(const KeCoreArray<KeVector4>& poly, const KeCoreArray<unsigned int>& triangles,
                       const Mesh<TrackMeshVertex>& road, const TrackGenAABB& box)
{
    double covered = 0.0;
    for (unsigned int t = 0; t + 2 < triangles.GetCount(); t += 3)
    {
        const KeVector4& a = poly[triangles[t]];
        const KeVector4& b = poly[triangles[t + 1]];
        const KeVector4& c = poly[triangles[t + 2]];
        const KeVector4 centroid((a.x + b.x + c.x) / 3.0f, 0.0f, (a.z + b.z + c.z) / 3.0f, 0.0f);
        for (unsigned int k = 0; k + 2 < road.m_indices.GetCount(); ++k)
        {
            const KeVector4& ra = road.m_vertices[road.m_indices[k]].m_vPosition;
            const KeVector4& rb = road.m_vertices[road.m_indices[k + 1]].m_vPosition;
            const KeVector4& rc = road.m_vertices[road.m_indices[k + 2]].m_vPosition;
            if (ra.x < box.m_vMin.x && rb.x < box.m_vMin.x && rc.x < box.m_vMin.x)
                continue;
            if (ra.x > box.m_vMax.x && rb.x > box.m_vMax.x && rc.x > box.m_vMax.x)
                continue;
            if (ra.z < box.m_vMin.z && rb.z < box.m_vMin.z && rc.z < box.m_vMin.z)
                continue;
            if (ra.z > box.m_vMax.z && rb.z > box.m_vMax.z && rc.z > box.m_vMax.z)
                continue;
            if (std::fabs(Cross2(ra, rb, rc)) > 0.0 && InTriangle2(centroid, ra, rb, rc))
            {
                covered += std::fabs(Cross2(a, b, c)) * 0.5;
                break;
            }
        }
    }
    return covered;
}
// A cell whose piece of road edge enters and leaves through one side and that
// had no boundary position to zip with is fanned from the piece alone; the
// closing chord then runs along the side past the corners that finer
// neighbours put there. Those T-junctions hold while the ground is flat, but
// the road-edge snap later moves the piece's ends onto road vertices and not
// the corners, which opens a hole beside the road.
bool FanLeavesATJunctionOnItsChord(const TrackMeshSupport& support, const Mesh<TrackMeshVertex>& mesh,
                                   const KeCoreArray<KeVector4>& walk)
{
    const TrackEdgeList& list = support.m_edgeLists[0];
    const unsigned int nL = list.m_positions.GetCount();
    if (support.m_uCentreVertexIndex != 0xFFFFFFFFu || mesh.m_vertices.GetCount() != nL || nL < 3)
        return false;
    const KeVector4& a = list.m_positions[0];
    const KeVector4& b = list.m_positions[nL - 1];
    const double ex = double(b.x) - a.x, ez = double(b.z) - a.z;
    const double len2 = ex * ex + ez * ez;
    if (!(len2 > 0.0))
        return false;
    const double len = std::sqrt(len2);
    for (unsigned int j = 0; j < walk.GetCount(); ++j)
    {
        const double px = double(walk[j].x) - a.x, pz = double(walk[j].z) - a.z;
        const double along = (px * ex + pz * ez) / len;
        const double across = std::fabs(px * ez - pz * ex) / len;
        if (across <= 1e-4 && along > 1e-3 && along < len - 1e-3)
            return true;
    }
    return false;
}
} // namespace

void TrackGenerator::FillUntriangulatedSupports(KeCorePtrArray<TrackMeshSupport>& supports,
                                                KeCoreArray<KeCoreRefPtr<Mesh<TrackMeshVertex> > >& meshes,
                                                const Mesh<TrackMeshVertex>& road) const
{
    for (unsigned int i = 0; i < supports.GetCount() && i < meshes.GetCount(); ++i)
    {
        TrackMeshSupport* support = supports[i];
        Mesh<TrackMeshVertex>* mesh = meshes[i].Get();
        if (!support || !mesh || support->m_edgeLists.GetCount() != 1)
            continue;
        const TrackEdgeList& list = support->m_edgeLists[0];
        const unsigned int nL = list.m_positions.GetCount();
        if (nL < 2 || list.m_bClosed)
            continue;
        KeCoreArray<KeVector4> walk;
        support->GetAllBoundsPositions(walk);
        const unsigned int m = walk.GetCount();
        if (m < 3)
            continue;
        // Fewer than three indices make no triangle (a two-position piece
        // without boundary positions to zip with).
        if (mesh->m_indices.GetCount() >= 3 && !FanLeavesATJunctionOnItsChord(*support, *mesh, walk))
            continue;
        KeCoreArray<double> start;
        double perimeter = 0.0;
        for (unsigned int j = 0; j < m; ++j)
        {
            start.Add(perimeter);
            perimeter += double((walk[(j + 1) % m] - walk[j]).Length3());
        }
        const double sEntry = PerimeterParameter(walk, start, list.m_positions[0]);
        const double sExit = PerimeterParameter(walk, start, list.m_positions[nL - 1]);
        if (sEntry < 0.0 || sExit < 0.0 || !(perimeter > 0.0))
            continue;

        // The two ways round the cell from the exit back to the entry; the one
        // the road does not cover is the terrain.
        KeCoreArray<KeVector4> best;
        KeCoreArray<unsigned int> bestTriangles;
        double bestCovered = 0.0, bestArea = 0.0;
        for (int direction = 0; direction < 2; ++direction)
        {
            KeCoreArray<KeVector4> poly;
            for (unsigned int k = 0; k < nL; ++k)
                poly.Add(list.m_positions[k]);
            const double span = direction == 0 ? std::fmod(sEntry - sExit + perimeter, perimeter)
                                               : std::fmod(sExit - sEntry + perimeter, perimeter);
            for (unsigned int k = 0; k < m; ++k)
            {
                const unsigned int j = direction == 0 ? k : (m - k) % m;
                const double along = direction == 0 ? std::fmod(start[j] - sExit + perimeter, perimeter)
                                                    : std::fmod(sExit - start[j] + perimeter, perimeter);
                if (along > 1e-4 && along < span - 1e-4)
                    poly.Add(walk[j]);
            }
            // Boundary corners were added in walk order; sort them by distance
            // along the chosen direction from the exit.
            KeCoreArray<KeVector4> ordered;
            for (unsigned int k = 0; k < nL; ++k)
                ordered.Add(poly[k]);
            KeCoreArray<double> keys;
            KeCoreArray<KeVector4> corners;
            for (unsigned int k = nL; k < poly.GetCount(); ++k)
            {
                const double sp = PerimeterParameter(walk, start, poly[k]);
                keys.Add(direction == 0 ? std::fmod(sp - sExit + perimeter, perimeter)
                                        : std::fmod(sExit - sp + perimeter, perimeter));
                corners.Add(poly[k]);
            }
            for (unsigned int a = 0; a < corners.GetCount(); ++a)
                for (unsigned int b = a + 1; b < corners.GetCount(); ++b)
                    if (keys[b] < keys[a])
                    {
                        const double tk = keys[a];
                        keys[a] = keys[b];
                        keys[b] = tk;
                        const KeVector4 tc = corners[a];
                        corners[a] = corners[b];
                        corners[b] = tc;
                    }
            for (unsigned int a = 0; a < corners.GetCount(); ++a)
                ordered.Add(corners[a]);
            KeCoreArray<unsigned int> triangles;
            EarClip(ordered, triangles);
            double area = 0.0;
            for (unsigned int t = 0; t + 2 < triangles.GetCount(); t += 3)
                area += std::fabs(Cross2(ordered[triangles[t]], ordered[triangles[t + 1]], ordered[triangles[t + 2]])) * 0.5;
            const double covered = RoadCoveredArea(ordered, triangles, road, support->m_bounds);
            if (triangles.GetCount() == 0)
                continue;
            if (best.GetCount() == 0 || covered < bestCovered || (covered == bestCovered && area > bestArea))
            {
                best = ordered;
                bestTriangles = triangles;
                bestCovered = covered;
                bestArea = area;
            }
        }
        if (bestTriangles.GetCount() == 0)
            continue;
        mesh->m_vertices.RemoveAll();
        mesh->m_indices.RemoveAll();
        TrackMeshSupportTriangulator::AddSupportMeshVertices(mesh->m_vertices, best);
        // One strip: every triangle starts on an even index, joined by
        // degenerate triangles.
        for (unsigned int t = 0; t + 2 < bestTriangles.GetCount(); t += 3)
        {
            if (mesh->m_indices.GetCount() > 0)
            {
                mesh->m_indices.Add(mesh->m_indices[mesh->m_indices.GetCount() - 1]);
                mesh->m_indices.Add(bestTriangles[t]);
                if (mesh->m_indices.GetCount() % 2 != 0)
                    mesh->m_indices.Add(bestTriangles[t]);
            }
            mesh->m_indices.Add(bestTriangles[t]);
            mesh->m_indices.Add(bestTriangles[t + 1]);
            mesh->m_indices.Add(bestTriangles[t + 2]);
        }
    }
}

void TrackGenerator::TriangulateMeshSupports(KeCorePtrArray<TrackMeshSupport>& supports,
                                             KeCoreArray<KeCoreRefPtr<Mesh<TrackMeshVertex> > >& meshes,
                                             KeCoreArray<TrackMeshSupportMeshVertexMappings>& mappings) const
{
    TrackMeshSupportTriangulator triangulator(m_tunables);
    meshes.SetCount(0);
    meshes.GrowTo(supports.GetCount());
    mappings.SetCount(0);
    mappings.GrowTo(supports.GetCount());
    for (unsigned int i = 0; i < supports.GetCount(); ++i)
    {
        meshes.Add(KeCoreRefPtr<Mesh<TrackMeshVertex> >(KeCoreAllocator::New<Mesh<TrackMeshVertex> >(0, 0)));
        mappings.Add(TrackMeshSupportMeshVertexMappings());
        if (supports[i] && meshes[i])
            triangulator.TriangulateSupport(*supports[i], *meshes[i], mappings[i]);
    }
}

// ---------------------------------------------------------------------------
// Terrain heights, normals and texture blends

void TrackGenerator::AddHeightToTerrainMesh(const TrackGenParameters& params, Mesh<TrackMeshVertex>& terrain,
                                            const TrackMeshSupport& root, const GenericMap<float>& terrainHeightMap,
                                            const GenericMap<float>& trackHeightMap, const TrackGenAABB& bounds,
                                            float corridorWidth, KeCoreRefPtr<TrackSpline> trackSpline,
                                            KeCoreRefPtr<KeAITrackSplineResource> aiSpline) const
{
    const bool gully = aiSpline && aiSpline->m_uNumEntries > 0 && params.m_bNewGeneration;
    const float range = gully ? 0.0f : params.m_fGullyBlendDistance;
    const float extentX = bounds.m_vMax.x - bounds.m_vMin.x;
    const float extentZ = bounds.m_vMax.z - bounds.m_vMin.z;
    const KeCoreArray<TrackWidth>* widths = trackSpline ? &trackSpline->GetInterpolatedWidths() : nullptr;
    for (unsigned int i = 0; i < terrain.m_vertices.GetCount(); ++i)
    {
        TrackMeshVertex& v = terrain.m_vertices[i];
        v.m_vPosition.y = 0.0f;
        const float fx = extentX > 0.0f ? Clamp((v.m_vPosition.x - bounds.m_vMin.x) / extentX, 0.0f, 1.0f) : 0.0f;
        const float fz = extentZ > 0.0f ? Clamp((v.m_vPosition.z - bounds.m_vMin.z) / extentZ, 0.0f, 1.0f) : 0.0f;
        const float T = terrainHeightMap.GetValueByFractionInterpolate(fx, fz, 1);
        float edgeHeight = 0.0f, edgeDistance = 0.0f;
        unsigned int nearestEntry = 0xFFFFFFFFu;
        const float influence = GetTrackInfluenceTestWithEntry(root, aiSpline.Get(), v.m_vPosition, corridorWidth, range,
                                                               edgeHeight, edgeDistance, nearestEntry);
        v.m_fGullyBlend = 0.0f;
        if (!gully)
        {
            v.m_vPosition.y = T * (1.0f - influence) + influence * edgeHeight;
        }
        else
        {
            // The influence test searched from the same flattened point (the
            // search reads x, y and z only).
            const unsigned int e =
                nearestEntry != 0xFFFFFFFFu ? nearestEntry : aiSpline->GetClosestEntry(v.m_vPosition);
            const KeAITrackSplineResourceEntry& entry = aiSpline->m_pEntries[e];
            const KeVector4 X = entry.m_mCentreLine.XAxis();
            float d;
            unsigned int j;
            if (X.Dot3(v.m_vPosition - entry.m_vLeftEdge) >= 0.0f)
            {
                d = (v.m_vPosition - entry.m_vLeftEdge).Length3();
                j = 0;
            }
            else if (X.Dot3(v.m_vPosition - entry.m_vRightEdge) > 0.0f)
            {
                d = 0.0f;
                j = 0;
            }
            else
            {
                d = (v.m_vPosition - entry.m_vRightEdge).Length3();
                j = 1;
            }
            float mixA = 1.0f, mixB = 1.0f, fall = params.m_fGullyBlendDistance;
            if (widths && e < widths->GetCount())
            {
                mixA = (*widths)[e].m_afTerrainHeightDistanceMix[j];
                mixB = (*widths)[e].m_afTrackHeightDistanceMix[j];
                fall = (*widths)[e].m_afGullyBlendDistance[j];
            }
            const float dA = params.m_fDistTrackHeightMin * (1.0f - mixB) + params.m_fDistTrackHeightMax * mixB;
            const float dB =
                params.m_fDistanceTerrainHeightMin * (1.0f - mixA) + params.m_fDistanceTerrainHeightMax * mixA;
            const float G = params.m_pHeightMap ? edgeHeight : trackHeightMap.GetValueByFractionInterpolate(fx, fz, 1);
            const bool inBand =
                edgeHeight <= G && G <= edgeHeight + params.m_fGullyMaxOffset + params.m_fGullyHeightVariance;
            const float F = inBand ? fall : 8.0f * fall;
            float r;
            if (edgeDistance > F)
                r = 1.0f;
            else
                r = (F <= 0.0f || edgeDistance <= 0.0f) ? 0.0f : edgeDistance / F;
            const float w = inBand ? r : r * r;
            const float N = G * w + edgeHeight * (1.0f - w);
            auto blendT = [&](float b) {
                if (d > dA + b)
                    return 1.0f;
                if (d > dA && b > 0.0f)
                    return (d - dA) / b;
                return 0.0f;
            };
            const float t = blendT(dB);
            v.m_vPosition.y = T * t + N * (1.0f - t);
            v.m_fGullyBlend = 0.85f * blendT(1.8f * dB);
        }
        v.m_fTrackHeight = edgeHeight;
        v.m_fDistanceToTrack = edgeDistance;
    }
}

void TrackGenerator::RandomlyAdjustGullyHeights(Mesh<TrackMeshVertex>& terrain, const TrackGenParameters& params) const
{
    if (!params.m_bNewGeneration)
        return;
    KeCoreRefPtr<GenericMap<float> > noiseMap(KeCoreAllocator::New<GenericMap<float> >(256u, 256u));
    if (!noiseMap)
        return;
    NoiseGenerator().GenerateNoiseMap(params.m_uGullyNoiseSeed, *noiseMap, 3.0f, 0.0f);
    float lo = k_bigFloat, hi = -k_bigFloat;
    WidenOver(*noiseMap, lo, hi);
    const float k = hi > lo ? 1.0f / (hi - lo) : 0.0f;
    const float R = 2.25f * params.m_fGullyBlendDistance;
    const float scale = params.m_fGullyNoiseScale;
    for (unsigned int i = 0; i < terrain.m_vertices.GetCount(); ++i)
    {
        TrackMeshVertex& v = terrain.m_vertices[i];
        const float d = v.m_fDistanceToTrack;
        if (!(d <= R && R > 0.1f && d > 0.1f))
            continue;
        const float s = (d - 0.1f) / (R - 0.1f);
        if (!(s > 0.0f && s < 1.0f) || scale == 0.0f)
            continue;
        const float ux = v.m_vPosition.x / scale;
        const float uz = v.m_vPosition.z / scale;
        const float fx = ux - std::trunc(ux);
        const float fz = uz - std::trunc(uz);
        const float n = noiseMap->GetValueByFractionInterpolate(fx, fz, 1);
        v.m_vPosition.y += s * k * params.m_fGullyHeightVariance * n;
    }
}

void TrackGenerator::GenerateFaces(const Mesh<TrackMeshVertex>& mesh, KeCoreArray<TrackGenVertexNormal>* normals,
                                   KeCoreArray<TrackGenFace>& faces,
                                   KeCoreArray<KeCoreArray<unsigned int> >& facesPerVertex) const
{
    const unsigned int nv = mesh.m_vertices.GetCount();
    const unsigned int ni = mesh.m_indices.GetCount();
    facesPerVertex.RemoveAll();
    facesPerVertex.SetCount(nv);
    if (normals)
    {
        normals->RemoveAll();
        normals->SetCount(nv);
    }
    faces.RemoveAll();
    if (ni <= 2 || nv <= 2)
        return;
    faces.GrowTo(ni - 2);
    for (unsigned int i = 0; i + 2 < ni; ++i)
    {
        const unsigned int a = mesh.m_indices[i], b = mesh.m_indices[i + 1], c = mesh.m_indices[i + 2];
        if (a == b || b == c || a == c || a >= nv || b >= nv || c >= nv)
            continue;
        const KeVector4& pa = mesh.m_vertices[a].m_vPosition;
        KeVector4 n = (mesh.m_vertices[b].m_vPosition - pa).Cross3(mesh.m_vertices[c].m_vPosition - pa).Normalised3();
        n.w = 0.0f;
        if (n.y <= 0.0f)
            n = n * -1.0f;
        TrackGenFace face;
        face.m_indices[0] = a;
        face.m_indices[1] = b;
        face.m_indices[2] = c;
        face.m_vNormal = n;
        const unsigned int index = faces.Add(face);
        if (normals)
            for (unsigned int k : {a, b, c})
                (*normals)[k].m_vNormal += n;
        for (unsigned int k : {a, b, c})
            facesPerVertex[k].Add(index);
    }
}

void TrackGenerator::SmoothHeightOnTerrain(Mesh<TrackMeshVertex>& mesh, const KeCoreArray<TrackGenFace>& faces,
                                           const KeCoreArray<KeCoreArray<unsigned int> >& facesPerVertex,
                                           unsigned int gullyFlag) const
{
    const unsigned int nv = mesh.m_vertices.GetCount();
    KeCoreArray<float> heights;
    heights.SetCount(nv);
    KeCoreArray<KeVector4> seen;
    for (unsigned int v = 0; v < nv; ++v)
    {
        const TrackMeshVertex& vertex = mesh.m_vertices[v];
        seen.RemoveAll();
        float sum = 0.0f;
        auto addPosition = [&](const KeVector4& p) {
            for (unsigned int s = 0; s < seen.GetCount(); ++s)
                if (seen[s].x == p.x && std::fabs(seen[s].y - p.y) <= 0.001f && std::fabs(seen[s].z - p.z) <= 0.001f)
                    return;
            seen.Add(p);
            sum += p.y;
        };
        if (v < facesPerVertex.GetCount())
        {
            const KeCoreArray<unsigned int>& list = facesPerVertex[v];
            if (list.GetCount() > 0)
                addPosition(vertex.m_vPosition);
            for (unsigned int f = 0; f < list.GetCount(); ++f)
                for (unsigned int k = 0; k < 3; ++k)
                    addPosition(mesh.m_vertices[faces[list[f]].m_indices[k]].m_vPosition);
        }
        const unsigned int c = seen.GetCount();
        const float w0 = gullyFlag ? 1.0f - vertex.m_fGullyBlend : 1.0f;
        const float d = vertex.m_fDistanceToTrack;
        const float ramp = d > 1.0f ? 1.0f : (d <= 0.25f ? 0.0f : (d - 0.25f) / 0.75f);
        const float w = w0 * ramp;
        const float y = vertex.m_vPosition.y;
        if (c == 0 || w <= 0.0f)
            heights[v] = d < 0.25f ? vertex.m_fTrackHeight : y;
        else
            heights[v] = w * (sum / float(c)) + (1.0f - w) * y;
    }
    for (unsigned int v = 0; v < nv; ++v)
        mesh.m_vertices[v].m_vPosition.y = heights[v];
}

void TrackGenerator::GenerateNormals(Mesh<TrackMeshVertex>& mesh, const KeCoreArray<TrackGenVertexNormal>& normals,
                                     const KeCoreArray<TrackGenFace>& faces,
                                     const KeCoreArray<KeCoreArray<unsigned int> >& facesPerVertex) const
{
    const unsigned int nv = mesh.m_vertices.GetCount();
    KeCoreArray<KeVector4> unit;
    unit.SetCount(nv);
    for (unsigned int v = 0; v < nv && v < normals.GetCount(); ++v)
        unit[v] = normals[v].m_vNormal.Normalised3();
    for (unsigned int v = 0; v < nv; ++v)
    {
        KeVector4 s = unit[v];
        if (v < facesPerVertex.GetCount())
        {
            const KeCoreArray<unsigned int>& list = facesPerVertex[v];
            for (unsigned int f = 0; f < list.GetCount(); ++f)
            {
                const TrackGenFace& face = faces[list[f]];
                const KeVector4& pa = mesh.m_vertices[face.m_indices[0]].m_vPosition;
                const float area = (mesh.m_vertices[face.m_indices[1]].m_vPosition - pa)
                                       .Cross3(mesh.m_vertices[face.m_indices[2]].m_vPosition - pa)
                                       .Length3();
                for (unsigned int k = 0; k < 3; ++k)
                    if (face.m_indices[k] != v)
                        s += unit[face.m_indices[k]] * area;
            }
        }
        KeVector4 n = s.Normalised3();
        n.w = 0.0f;
        mesh.m_vertices[v].m_vNormal = n;
    }
}

void TrackGenerator::SetNormalForTerrainVertsConnectedToTrackWithoutTrackFace(Mesh<TrackMeshVertex>& mesh,
                                                                              const TrackVertexHelper& helper,
                                                                              const TrackMeshSupport& root) const
{
    auto findRoadVertex = [&](const KeVector4& p) -> int {
        unsigned int first = 0, end = 0;
        helper.m_positionMap.FindRange(p.x, first, end);
        for (unsigned int i = first; i < end; ++i)
        {
            const unsigned int index = helper.m_positionMap[i].m_value;
            if (index >= mesh.m_vertices.GetCount())
                continue;
            const TrackMeshVertex& u = mesh.m_vertices[index];
            if (u.m_uIsTrack && std::fabs(u.m_vPosition.x - p.x) <= 0.001f &&
                std::fabs(u.m_vPosition.y - p.y) <= 0.001f && std::fabs(u.m_vPosition.z - p.z) <= 0.001f)
                return int(index);
        }
        return -1;
    };
    for (unsigned int i = 0; i < mesh.m_vertices.GetCount(); ++i)
    {
        TrackMeshVertex& v = mesh.m_vertices[i];
        if (v.m_uIsTrack)
            continue;
        float distanceSquared = k_bigFloat;
        EdgeListLookup lookup;
        KeVector4 position;
        root.FindClosestEdgeListPositionRecursive(v.m_vPosition, distanceSquared, lookup, position, 1);
        if (!(distanceSquared < 0.5f) || lookup.m_uEdgeList >= root.m_edgeLists.GetCount())
            continue;
        const KeCoreArray<KeVector4>& list = root.m_edgeLists[lookup.m_uEdgeList].m_positions;
        if (lookup.m_uIndex >= list.GetCount())
            continue;
        const KeVector4 p1 = list[lookup.m_uIndex];
        const KeVector4 p2 = lookup.m_uIndex + 1 < list.GetCount() ? list[lookup.m_uIndex + 1] : p1;
        const int A = findRoadVertex(p1);
        const int B = findRoadVertex(p2);
        if (A < 0 || B < 0)
            continue;
        const TrackMeshVertex& C = mesh.m_vertices[unsigned(lookup.m_fFraction <= 0.5f ? A : B)];
        v.m_vPosition = C.m_vPosition;
        v.m_vNormal = C.m_vNormal;
    }
}

void TrackGenerator::AddAdditionTextureBlendToVerticesWithWallLikeNormals(
    Mesh<TrackMeshVertex>& mesh, const KeCoreArray<TrackGenFace>& faces,
    const KeCoreArray<KeCoreArray<unsigned int> >& facesPerVertex, const TrackGenParameters& params) const
{
    const float a0 = params.m_fSteepTextureStartAngle;
    const float a1 = a0 + params.m_fSteepTextureAngleRange;
    const unsigned int nv = mesh.m_vertices.GetCount();
    KeCoreArray<float> B;
    B.SetCount(nv);
    for (unsigned int v = 0; v < nv; ++v)
    {
        TrackMeshVertex& vertex = mesh.m_vertices[v];
        if (!(vertex.m_fTerrainBlend >= 1.0f))
            continue;
        const float theta = ClampedAcos(vertex.m_vNormal.y) * k_radToDeg;
        float s = 0.0f;
        if (theta > a1)
            s = 1.0f;
        else if (theta > a0 && a1 > a0)
            s = (theta - a0) / (a1 - a0);
        const float d = vertex.m_fDistanceToTrack;
        const float far = d > 200.0f ? 1.0f : (d <= 100.0f ? 0.0f : (d - 100.0f) / 100.0f);
        const float blend = Clamp(s * (1.0f + far), 0.0f, 1.0f);
        vertex.m_fAdditionBlend = blend;
        B[v] = blend;
    }
    for (unsigned int v = 0; v < nv; ++v)
    {
        TrackMeshVertex& vertex = mesh.m_vertices[v];
        if (!(vertex.m_fTerrainBlend >= 1.0f))
            continue;
        const float d = vertex.m_fDistanceToTrack;
        float value = B[v];
        float c = 1.0f;
        if (d < 2.0f && v < facesPerVertex.GetCount())
        {
            const float q = d > 0.0f ? 0.5f * d : 0.0f;
            const KeCoreArray<unsigned int>& list = facesPerVertex[v];
            for (unsigned int f = 0; f < list.GetCount(); ++f)
                for (unsigned int k = 0; k < 3; ++k)
                {
                    const unsigned int u = faces[list[f]].m_indices[k];
                    if (u != v && mesh.m_vertices[u].m_fTerrainBlend >= 1.0f)
                    {
                        value += q * B[u];
                        c += 1.0f;
                    }
                }
        }
        const float mean = value / c;
        vertex.m_fAdditionBlend = vertex.m_fAdditionBlend < mean ? vertex.m_fAdditionBlend : mean;
    }
}
