/*
 * Decides where along the track the road changes between its two styles and stores the choice per
 * point as 0 or 1. GenerateRoadChangeBlend makes the list from the seed and the point distances
 * alone, so it can run before there is a mesh. ApplyRoadChangeBlend later copies the list to the
 * spline points and to the mesh row of each point.
 */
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

#include <cmath>

using namespace TrackGeneratorMaths;

void TrackGenerator::GenerateRoadChangeBlend(const TrackGenParameters& params,
                                             const KeCoreArray<SplineInterpolatedPoint>& points, float length,
                                             KeCoreArray<float>& blend) const
{
    // An even number of changes brings a loop back to the style it started with, so three changes
    // become four.
    unsigned int n = params.m_uSurfaceChanges;
    if (params.m_bLooped && (n & 1u))
        n += 1;
    KeCoreRandom random;
    random.init_genrand(params.m_uSeed);
    KeCoreArray<float> places;
    if (n > 0)
    {
        places.GrowTo(n);
        // Each place moves at most a quarter of the spacing either way, which keeps the list in
        // ascending order as the walk below needs. For length 400 and three changes the places
        // fall in 75-125, 175-225 and 275-325.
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
        // The blend is a hard step with no ramp, and the first point is 0 because changes are only
        // tested from the second point on.
        blend[i] = style ? 1.0f : 0.0f;
    }
}

void TrackGenerator::ApplyRoadChangeBlend(const TrackMeshParams& meshParams, const KeCoreArray<float>& blend,
                                          Mesh<TrackMeshVertex>& mesh) const
{
    const unsigned int C = meshParams.GetNumWidthSegments() + 1;
    KeCoreArray<SplineInterpolatedPoint>& points = *meshParams.m_pTrackSpline->GetInterpolatedPointsPtr();
    // Row i of the mesh belongs to point i and is C vertices long, so the whole row takes one
    // value.
    for (unsigned int i = 0; i < points.GetCount() && i < blend.GetCount(); ++i)
    {
        points[i].m_fRoadChangeBlend = blend[i];
        for (unsigned int c = 0; c < C; ++c)
            if (i * C + c < mesh.m_vertices.GetCount())
                mesh.m_vertices[i * C + c].m_fRoadChangeBlend = blend[i];
    }
}
