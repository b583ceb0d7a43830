#include "game/trackgen/TrackGenerator.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreRandom.h"
#include "engine/core/KeCubicSpline.h"
#include "game/trackgen/terrain/LineSegment2DUtil.h"
#include "game/trackgen/heights/NoiseGenerator.h"
#include "game/trackgen/centreline/RandomRange.h"
#include "game/trackgen/centreline/SplineControlPointGenerator.h"
#include "game/trackgen/centreline/SplineFunctionFactory.h"
#include "game/trackgen/TrackGenTunables.h"
#include "game/trackgen/road/TrackMeshGenerator.h"
#include "game/trackgen/terrain/TrackMeshSupport.h"
#include "game/trackgen/terrain/TrackVertexHelper.h"
#include "game/trackgen/road/TrackMeshUndulator.h"
#include "game/trackgen/road/TrackCollisionMeshBuilder.h"
#include "game/trackgen/terrain/TrackMeshSupportGenerator.h"
#include "game/trackgen/terrain/TrackMeshSupportTriangulator.h"
#include "game/trackgen/terrain/TrackMeshSupportUVGenerator.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/core/KeCorePtrArray.h"
#include "game/trackgen/TrackGeneratorMaths.h"
#include "game/trackgen/TrackGenWorkers.h"

#include <algorithm>
#include <cmath>

using namespace TrackGeneratorMaths;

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
    // Every sample of both maps is written below; the noise writes the
    // track map's rows on the workers.
    trackHeightMap = KeCoreAllocator::New<GenericMap<float> >(width, height, GenericMap<float>::ForOverwrite{});
    terrainHeightMap = KeCoreAllocator::New<GenericMap<float> >(width, height, GenericMap<float>::ForOverwrite{});
    if (!trackHeightMap || !terrainHeightMap)
        return;
    GenericMap<float>& track = *trackHeightMap;
    GenericMap<float>& terrain = *terrainHeightMap;
    // When one map could not have its samples (no memory), the rows below
    // are skipped and the other map keeps what it holds: zeros, and the
    // noise in the track map, as when both maps were made zero-filled.
    if (track.m_values.GetCount() != terrain.m_values.GetCount())
    {
        for (GenericMap<float>* map : {&track, &terrain})
            std::fill(map->m_values.GetData(), map->m_values.GetData() + map->m_values.GetCount(), 0.0f);
    }

    // The maps' range, row by row when the rows are made on the workers.
    KeCoreArray<float> rowRanges;
    bool rangesByRow = false;

    const float p = Clamp(params.m_fTrackHeightOffset, 0.0f, 1.0f);
    const float b = 1.0f - 2.0f * p;

    const NoiseGenerator noise;
    float lo = k_bigFloat;
    float hi = -k_bigFloat;
    if (params.m_bNewGeneration)
        noise.GenerateNoiseMap(params.m_uHeightSeed, track, params.m_fHeightMapScale, params.m_fHeightBumpScale, lo,
                               hi);
    else
        noise.GenerateNoiseMap(params.m_uHeightSeed, track, 4.0f, 0.0f, lo, hi);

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
        const bool gradient = params.m_fGradientMul != 0.0f;
        float ct = 0.0f;
        float st = 0.0f;
        KeVector4 corner;
        if (gradient)
        {
            const float theta = params.m_fGradientAngle * k_degToRad;
            ct = std::cos(theta);
            st = std::sin(theta);
            const KeVector4 d(ct, 0.0f, -st, 0.0f);
            corner = bounds.GetCornerPoint(0);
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
        }
        const float invW = width > 1 ? 1.0f / float(width - 1) : 0.0f;
        const float invH = height > 1 ? 1.0f / float(height - 1) : 0.0f;
        // Each sample is scaled and then tilted on its own, so the rows go to
        // the workers, and each row measures its range while it is at hand.
        // Maps left without samples (no memory) get no rows.
        const unsigned long long samples = (unsigned long long)width * height;
        const unsigned int rows =
            track.m_values.GetCount() == samples && terrain.m_values.GetCount() == samples ? height : 0u;
        // Per row: the track's lowest and highest, then the terrain's.
        if (rows && rowRanges.SetCount(4 * rows))
            rangesByRow = true;
        TrackGenWorkers::Run(rows, [&](unsigned int y) {
            float* const trackRow = track.m_values.GetData() + y * width;
            float* const terrainRow = terrain.m_values.GetData() + y * width;
            for (unsigned int x = 0; x < width; ++x)
            {
                const float n = trackRow[x] + shift;
                terrainRow[x] = params.m_fTerrainHeight * n;
                trackRow[x] = params.m_fTrackHeight * n;
            }
            if (gradient)
            {
                const float wz = minZ + extentZ * float(y) * invH;
                for (unsigned int x = 0; x < width; ++x)
                {
                    const float wx = minX + extentX * float(x) * invW;
                    const float add = params.m_fGradientMul * (ct * (wx - corner.x) - st * (wz - corner.z));
                    trackRow[x] += add;
                    terrainRow[x] += add;
                }
            }
            if (rangesByRow)
            {
                float* const range = &rowRanges[4 * y];
                range[0] = range[2] = INFINITY;
                range[1] = range[3] = -INFINITY;
                WidenOver(trackRow, width, range[0], range[1]);
                WidenOver(terrainRow, width, range[2], range[3]);
            }
        });
    }

    minHeight = k_bigFloat;
    maxHeight = -k_bigFloat;
    if (rangesByRow)
    {
        // The track's rows in order, then the terrain's: one scan of the
        // track map and then of the terrain map.
        const unsigned int rows = rowRanges.GetCount() / 4;
        for (unsigned int map = 0; map < 2; ++map)
            for (unsigned int y = 0; y < rows; ++y)
                WidenBy(rowRanges[4 * y + 2 * map], rowRanges[4 * y + 2 * map + 1], minHeight, maxHeight);
    }
    else
    {
        WidenOver(track, minHeight, maxHeight);
        WidenOver(terrain, minHeight, maxHeight);
    }
    if (params.m_fTerrainHeight == params.m_fTrackHeight && params.m_points.GetCount() == 0)
        terrainHeightMap = trackHeightMap;
}
