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
#include "game/trackgen/centreline/TrackNearestEntryGrid.h"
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
#include "engine/collision/KeCollisionShapeMesh.h"
#include "engine/core/KeCorePtrArray.h"
#include "game/trackgen/TrackGeneratorMaths.h"
#include "game/trackgen/TrackGenWorkers.h"

#include <atomic>
#include <cmath>

using namespace TrackGeneratorMaths;

eTrackGenResult TrackGenerator::GenerateMesh(const TrackGenParameters& params, TrackGenOutput& output,
                                             TrackGenDebugOutput* debug) const
{
    eTrackGenResult result = params.Validate(m_tunables);
    if (result != TRACKGEN_OK)
        return result;

    KeCoreRefPtr<Spline> spline = GenerateSpline(params, params.GetLegClearance(), &result);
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
    // The widths take the road's racing line, one long chain of dependent
    // steps that keeps a single processor busy: a worker makes the gully
    // noise meanwhile (its map taken on this thread).
    KeCoreRefPtr<GenericMap<float> > gullyNoise;
    if (params.m_bNewGeneration)
        gullyNoise = KeCoreAllocator::New<GenericMap<float> >(k_gullyNoiseSize, k_gullyNoiseSize);
    TrackGenWorkers::RunBeside(
        [&]() { GenerateRandomTrackWidthsFromSpline(params, *trackSpline, blend, rightRunOff, leftRunOff); },
        [&]() {
            if (gullyNoise)
                MakeGullyNoise(params, *gullyNoise);
        });

    KeCoreRefPtr<KeAITrackSplineResource> ai = CreateAISplineFromTrackSpine(trackSpline, 1, 0);

    TrackMeshParams meshParams;
    meshParams.m_pTrackSpline = trackSpline.Get();
    SetTrackMeshParameters(params, meshParams);
    meshParams.m_pRoadChangeBlend = &blend;

    // The terrain passes below ask the AI spline for the entry nearest to
    // every height-map block and every terrain vertex: a grid answers them.
    // The grid reads the spline alone, and the road mesh with its collision
    // cells the track spline and its widths alone, so a worker fills the grid
    // while this thread makes the meshes (the grid's memory is taken here
    // first). The collision cells' trees are built on this thread until the
    // grid is done and then on every worker: beside the grid they would all
    // be built on this thread alone.
    TrackNearestEntryGrid nearestEntries;
    if (ai)
        nearestEntries.Prepare(*ai, bounds);
    KeCoreRefPtr<Mesh<TrackMeshVertex> > roadMesh;
    TrackCollisionMeshBuilder collisionBuilder;
    std::atomic<bool> gridFilled{false};
    TrackGenWorkers::RunBeside(
        [&]() {
            roadMesh = CreateTrackMesh(meshParams, params.m_bLooped ? 0u : 1u);
            if (!roadMesh || roadMesh->m_indices.GetCount() == 0)
                return;
            TrackMeshUndulator undulator(m_tunables);
            undulator.AddUndulation(meshParams, *roadMesh);
            ApplyRoadChangeBlend(meshParams, blend, *roadMesh);
            ApplyCornerRunoff(meshParams, *roadMesh, rightRunOff, leftRunOff);
            if (collisionBuilder.Divide(*roadMesh))
                collisionBuilder.BuildTreesUntil(gridFilled);
        },
        [&]() {
            nearestEntries.Fill();
            gridFilled.store(true, std::memory_order_release);
        });
    KeCollisionResourceMesh* roadCollision = collisionBuilder.BuildTrees();
    if (!roadMesh || roadMesh->m_indices.GetCount() == 0)
    {
        if (roadCollision)
            KeCoreAllocator::Delete(roadCollision);
        return TRACKGEN_ERROR_EMPTY_SPLINE;
    }

    // Terrain: cells around the road, one small mesh per cell, welded into one
    // strip, lifted onto the height maps and joined with the road. The cells'
    // division reads neither the height maps nor the collision mesh, so a
    // worker builds the collision mesh's query shape and lowers the terrain
    // along the road meanwhile; the heights' range that pass leaves and the
    // collision shape then decide which cells stay.
    KeCoreRefPtr<TrackVertexHelper> helper(KeCoreAllocator::New<TrackVertexHelper>());
    TrackMeshSupportGenerator supportGenerator(m_tunables, k_supportPoolSize);
    supportGenerator.SetNearestEntries(&nearestEntries);
    KeCorePtrArray<TrackMeshSupport> supports;
    supports.GrowTo(k_supportArrayReserve);
    const unsigned int verticesPerRow = meshParams.GetNumWidthSegments() + 1;
    KeCorePtrArray<TrackMeshSupport> divided;
    TrackMeshSupport* root = nullptr;
    KeCollisionShapeMesh* roadShape = nullptr;
    TrackGenWorkers::RunBeside(
        [&]() {
            if (helper)
                root = supportGenerator.DivideTrackMeshSupports(roadMesh->m_vertices, verticesPerRow, bounds, ai,
                                                                divided, params.m_fGullyBlendDistance,
                                                                params.m_bLooped);
        },
        [&]() {
            if (roadCollision)
                roadShape = KeCollisionShapeMesh::Create(roadCollision);
            if (params.m_bNewGeneration)
                AdjustTerrainHeightFromSpline(params, ai, *trackSpline, *trackHeightMap, *terrainHeightMap, bounds,
                                              minHeight, maxHeight, &nearestEntries);
        });
    if (root)
        supportGenerator.KeepTrackMeshSupports(divided, roadMesh->m_vertices, roadCollision, minHeight, maxHeight,
                                               supports, roadShape);
    else
        delete roadShape;
    if (roadCollision)
        KeCoreAllocator::Delete(roadCollision);
    if (!root)
        return !helper ? TRACKGEN_ERROR_OUT_OF_MEMORY
                       : (supportGenerator.IsPoolExhausted() ? TRACKGEN_ERROR_SUPPORT_POOL : TRACKGEN_ERROR_EMPTY_SPLINE);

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
    TrackMeshGenerator::DeferredPositions weldPositions;
    KeCoreRefPtr<Mesh<TrackMeshVertex> > terrain = meshGenerator.GenerateTerrainMesh(
        supportMeshes, supportList, *helper, vertexCounter, indexCounter, &weldPositions);
    if (!terrain)
        return TRACKGEN_ERROR_OUT_OF_MEMORY;

    const float styleBorder = params.m_roadStyle1.m_fBorderWidth > params.m_roadStyle2.m_fBorderWidth
                                  ? params.m_roadStyle1.m_fBorderWidth
                                  : params.m_roadStyle2.m_fBorderWidth;
    const float corridorWidth = params.m_fTrackWidth + 2.0f * (styleBorder + params.m_fHillBorderWidth);
    // The normal pass below searches the road edges again from the same x-z
    // points; it takes these answers. Meanwhile this thread puts the weld's
    // new vertices into the helper's map (read again only when the road
    // joins the terrain) and, the cells' own meshes being welded into the
    // terrain now, gives their thousands of blocks back, and then joins the
    // workers (the debug output keeps copies of the meshes, so they stay
    // until then).
    KeCoreArray<EdgeListSearchRecord> edgeSearches;
    TrackGenWorkers::RunBeside(
        [&]() {
            weldPositions.Merge();
            if (debug)
                return;
            supportMeshes.RemoveAll();
            mappings.RemoveAll();
        },
        [&]() {
            AddHeightToTerrainMesh(params, *terrain, *root, *terrainHeightMap, *trackHeightMap, bounds, corridorWidth,
                                   trackSpline, ai, &edgeSearches, &nearestEntries);
        });
    RandomlyAdjustGullyHeights(*terrain, params, gullyNoise.Get());
    {
        KeCoreArray<TrackGenFace> faces;
        TrackGenVertexFaces facesPerVertex;
        GenerateFaces(*terrain, nullptr, faces, facesPerVertex);
        SmoothHeightOnTerrain(*terrain, faces, facesPerVertex, params.m_bNewGeneration);
    }

    GenerateTrackBorderVerts(meshParams, output, *roadMesh);
    meshGenerator.AddToMesh(*terrain, *roadMesh, *helper, vertexCounter, indexCounter);

    {
        KeCoreArray<TrackGenVertexNormal> normals;
        KeCoreArray<TrackGenFace> faces;
        TrackGenVertexFaces facesPerVertex;
        GenerateFaces(*terrain, &normals, faces, facesPerVertex);
        GenerateNormals(*terrain, normals, faces, facesPerVertex);
        SetNormalForTerrainVertsConnectedToTrackWithoutTrackFace(*terrain, *helper, *root, &edgeSearches, &faces,
                                                                 &facesPerVertex);
        // Nothing reads the support cells after the normals (the debug output
        // copies them at the end): this thread ends them, thousands of small
        // blocks, while the workers blend the steep texture, and then joins
        // them.
        TrackGenWorkers::RunBeside(
            [&]() {
                if (debug)
                    return;
                root = nullptr;
                supports.RemoveAll();
                divided.RemoveAll();
                supportList.RemoveAll();
                supportGenerator.ReleaseSupports();
            },
            [&]() { AddAdditionTextureBlendToVerticesWithWallLikeNormals(*terrain, faces, facesPerVertex, params); });
    }
    DropZeroAreaTriangles(*terrain);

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
