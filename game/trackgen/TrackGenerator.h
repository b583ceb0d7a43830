#pragma once

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/core/KeAABB.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "game/trackgen/heights/GenericMap.h"
#include "game/trackgen/centreline/ISplineFunction.h"
#include "game/trackgen/road/Mesh.h"
#include "game/trackgen/TrackGenAABB.h"
#include "engine/core/KeCorePtrArray.h"
#include "game/trackgen/debug/TrackGenDebugOutput.h"
#include "game/trackgen/terrain/TrackGenFace.h"
#include "game/trackgen/terrain/TrackMeshSupport.h"
#include "game/trackgen/terrain/TrackMeshSupportTriangulator.h"
#include "game/trackgen/TrackGenOutput.h"
#include "game/trackgen/TrackGenParameters.h"
#include "game/trackgen/road/TrackMeshParams.h"
#include "game/trackgen/road/TrackMeshVertex.h"
#include "game/trackgen/centreline/TrackSpline.h"

class RandomRange;
class TrackMeshSupport;
class TrackNearestEntryGrid;
class TrackVertexHelper;
struct TrackGenTunables;

// The stage generator: a fixed sequence of steps from the parameters (a stage
// row and its seeds) to the centre spline with heights and widths and the road
// mesh. It keeps no state between calls beyond the tunable snapshot it was
// made with, so the track-load thread and the stage-preview thread may each
// run one at the same time. Every random number comes from a KeCoreRandom
// that one step owns and seeds from the parameters, so the same parameters
// and tunables always give the same bits.
class TrackGenerator
{
public:
    // The corner run-off of one side of the road.
    struct RunOffRange
    {
        unsigned int m_uFirst = 0;
        unsigned int m_uEnd = 0;
    };
    struct RunOffBorderData
    {
        KeCoreArray<float> m_afWidth;
        KeCoreArray<RunOffRange> m_aRanges;
    };

    explicit TrackGenerator(const TrackGenTunables& tunables) : m_tunables(tunables) {}

    // The whole pipeline: road, terrain cells, the welded terrain and road
    // mesh. Returns TRACKGEN_OK and fills output (and debug when given), or
    // the reason the row cannot be built (output then left empty; nothing
    // half-built is handed back).
    eTrackGenResult GenerateMesh(const TrackGenParameters& params, TrackGenOutput& output,
                                 TrackGenDebugOutput* debug = nullptr) const;

    // Centre line; null when the row cannot be laid out (outResult says why).
    // A random walk keeps legClearance metres (x-z) between pieces of road
    // that do not belong to one bend; 0 refuses only crossing legs.
    // GenerateMesh passes the row's GetLegClearance(), and so must any other
    // caller that wants the same line as the stage (the stage preview).
    KeCoreRefPtr<Spline> GenerateSpline(const TrackGenSplineParams& params, eTrackGenResult* outResult) const
    {
        return GenerateSpline(params, 0.0f, outResult);
    }
    KeCoreRefPtr<Spline> GenerateSpline(const TrackGenSplineParams& params, float legClearance,
                                        eTrackGenResult* outResult) const;
    KeCoreRefPtr<SplineDescription> CreateRandomTrackSplineDescription(float length, unsigned int seed,
                                                                       const KeCoreArray<float>& wiggliness,
                                                                       float ratioStraight, float ratioSharp,
                                                                       unsigned int looped, float cpMinGap,
                                                                       float cpMaxGap, float clearance = 0.0f) const;
    // The standard turn-angle table: straights, two gentle and two sharp
    // ranges, weighted from the stage's ratios and the range weights.
    void BuildTurnAngleRanges(float ratioStraight, float ratioSharp, RandomRange& outRange) const;
    void CreateTrackSplineInterpolationMap(const Spline& spline, KeCoreArray<unsigned int>& outSteps,
                                           float stepsScale, unsigned int useTurnAngleCurve) const;
    KeCoreRefPtr<Spline> CreateTrackSpline(const KeCoreRefPtr<SplineDescription>& description,
                                           ISplineFunction::SplineFunctionType type, float stepsScale,
                                           unsigned int useTurnAngleCurve) const;

    // Height maps.
    void CreateWorldBounds(const KeCoreArray<SplineControlPoint>& controlPoints, TrackGenAABB& bounds,
                           const TrackGenSplineParams& params) const;
    void CreateHeightMap(const TrackGenAABB& bounds, const TrackGenParameters& params,
                         KeCoreRefPtr<GenericMap<float> >& trackHeightMap,
                         KeCoreRefPtr<GenericMap<float> >& terrainHeightMap, float& minHeight, float& maxHeight,
                         float samplesPerMetre, Spline& centreSpline) const;

    // The stage card's chain (no mesh): bounds, height maps sampled so that
    // the shorter side of the bounds holds `samples` samples, centre-line
    // heights, widths and, with the new generation, the terrain fall-off.
    // Returns the terrain height map (null when the spline is empty, samples
    // is 0 or the map would be too large) and writes the height range, the
    // lowest control point and the bounds.
    KeCoreRefPtr<GenericMap<float> > GenerateTerrainHeightMap(KeCoreRefPtr<Spline> centreSpline,
                                                              const TrackGenParameters& params, float& minHeight,
                                                              float& maxHeight, float& lowestControlPointHeight,
                                                              KeAABB_MinMax& boundsOut, unsigned int samples) const;
    // Samples per metre that give a side of `shorter` metres exactly `samples`
    // whole samples: samples / shorter, raised by the float steps its
    // rounding lost.
    static float SamplesPerMetreForShorterSide(float shorter, unsigned int samples);

    // Heights of the centre line and the terrain beside it.
    KeCoreRefPtr<TrackSpline> CreateTrackSplineWithHeight(const Spline& centreSpline, const TrackGenAABB& bounds,
                                                          GenericMap<float>& trackHeightMap,
                                                          const TrackGenParameters& params,
                                                          float& lowestControlPointHeight) const;
    void AdjustTerrainHeightFromSpline(const TrackGenParameters& params,
                                       KeCoreRefPtr<KeAITrackSplineResource> aiSpline, const TrackSpline& trackSpline,
                                       const GenericMap<float>& trackHeightMap, GenericMap<float>& terrainHeightMap,
                                       const TrackGenAABB& bounds, float& minHeight, float& maxHeight,
                                       const TrackNearestEntryGrid* nearest = nullptr) const;

    // Road styles, widths, run-offs.
    void GenerateRoadChangeBlend(const TrackGenParameters& params, const KeCoreArray<SplineInterpolatedPoint>& points,
                                 float length, KeCoreArray<float>& blend) const;
    void ApplyRoadChangeBlend(const TrackMeshParams& meshParams, const KeCoreArray<float>& blend,
                              Mesh<TrackMeshVertex>& mesh) const;
    void GenerateRandomTrackWidthsFromSpline(const TrackGenParameters& params, TrackSpline& spline,
                                             const KeCoreArray<float>& roadChangeBlend, RunOffBorderData& rightRunOff,
                                             RunOffBorderData& leftRunOff) const;
    void GenerateRunOffBorder(RunOffBorderData& data, const TrackGenParameters& params,
                              const KeCoreArray<TrackWidth>& widths, KeCoreRefPtr<KeAITrackSplineResource> spline,
                              int apex, unsigned int side) const;
    void ApplyCornerRunoff(const TrackMeshParams& meshParams, Mesh<TrackMeshVertex>& mesh,
                           const RunOffBorderData& right, const RunOffBorderData& left) const;

    // AI spine over the track's interpolated points.
    KeCoreRefPtr<KeAITrackSplineResource> CreateAISplineFromTrackSpine(KeCoreRefPtr<TrackSpline> spline,
                                                                       unsigned int flatten,
                                                                       unsigned int roadOnly) const;
    // The same over points and (when they match the points one to one)
    // widths held by the caller; nothing is referenced or released.
    KeCoreRefPtr<KeAITrackSplineResource> CreateAISplineFromPoints(const KeCoreArray<SplineInterpolatedPoint>& points,
                                                                   const KeCoreArray<TrackWidth>* widths,
                                                                   unsigned int flatten, unsigned int roadOnly) const;

    // How strongly the road pulls the terrain at point: the distance to the
    // nearest road edge (edgeDistance), that edge's height (edgeHeight) and the
    // influence curve's value there. root is the root support cell, whose edge
    // lists are the road outline. Far points (beyond 0.575 x width + range of
    // the centre line) return 0 at once.
    float GetTrackInfluenceTest(const TrackMeshSupport& root, KeCoreRefPtr<KeAITrackSplineResource> spline,
                                const KeVector4& point, float width, float range, float& edgeHeight,
                                float& edgeDistance) const;

    // Terrain heights, normals and texture blends (run over the terrain mesh,
    // later over the terrain joined with the road). outSearches, when given,
    // receives each vertex's nearest road-edge search for the normal pass.
    void AddHeightToTerrainMesh(const TrackGenParameters& params, Mesh<TrackMeshVertex>& terrain,
                                const TrackMeshSupport& root, const GenericMap<float>& terrainHeightMap,
                                const GenericMap<float>& trackHeightMap, const TrackGenAABB& bounds,
                                float corridorWidth, KeCoreRefPtr<TrackSpline> trackSpline,
                                KeCoreRefPtr<KeAITrackSplineResource> aiSpline,
                                KeCoreArray<EdgeListSearchRecord>* outSearches = nullptr,
                                const TrackNearestEntryGrid* nearest = nullptr) const;
    void RandomlyAdjustGullyHeights(Mesh<TrackMeshVertex>& terrain, const TrackGenParameters& params) const;
    // The same with the noise made beforehand: a map k_gullyNoiseSize a
    // side filled by MakeGullyNoise. Without one (no memory) the heights are
    // left as they are.
    void RandomlyAdjustGullyHeights(Mesh<TrackMeshVertex>& terrain, const TrackGenParameters& params,
                                    const GenericMap<float>* noiseMap) const;
    // The gully noise reads the stage's gully seed alone, so it can be made
    // while anything else of the stage is.
    static constexpr unsigned int k_gullyNoiseSize = 256;
    void MakeGullyNoise(const TrackGenParameters& params, GenericMap<float>& outNoise) const;
    void GenerateFaces(const Mesh<TrackMeshVertex>& mesh, KeCoreArray<TrackGenVertexNormal>* normals,
                       KeCoreArray<TrackGenFace>& faces, TrackGenVertexFaces& facesPerVertex) const;
    void SmoothHeightOnTerrain(Mesh<TrackMeshVertex>& mesh, const KeCoreArray<TrackGenFace>& faces,
                               const TrackGenVertexFaces& facesPerVertex,
                               unsigned int gullyFlag) const;
    void GenerateNormals(Mesh<TrackMeshVertex>& mesh, const KeCoreArray<TrackGenVertexNormal>& normals,
                         const KeCoreArray<TrackGenFace>& faces,
                         const TrackGenVertexFaces& facesPerVertex) const;
    // searches, when given, are the height pass's road-edge searches over the
    // same root: a vertex still at the x-z point searched from then takes
    // that answer (heights changed since, which the search does not read).
    // With faces given, a vertex off the road edge whose snap would turn one
    // of its triangles over in x-z stays where it is: that triangle would lie
    // across the road. Vertices on the edge always snap, to meet the road.
    void SetNormalForTerrainVertsConnectedToTrackWithoutTrackFace(
        Mesh<TrackMeshVertex>& mesh, const TrackVertexHelper& helper, const TrackMeshSupport& root,
        const KeCoreArray<EdgeListSearchRecord>* searches = nullptr, const KeCoreArray<TrackGenFace>* faces = nullptr,
        const TrackGenVertexFaces* facesPerVertex = nullptr) const;
    void AddAdditionTextureBlendToVerticesWithWallLikeNormals(Mesh<TrackMeshVertex>& mesh,
                                                              const KeCoreArray<TrackGenFace>& faces,
                                                              const TrackGenVertexFaces& facesPerVertex,
                                                              const TrackGenParameters& params) const;

    // One mesh per support, in the supports' order (two or more road edges in
    // a cell leave its mesh empty); one empty mappings record per support.
    void TriangulateMeshSupports(KeCorePtrArray<TrackMeshSupport>& supports,
                                 KeCoreArray<KeCoreRefPtr<Mesh<TrackMeshVertex> > >& meshes,
                                 KeCoreArray<TrackMeshSupportMeshVertexMappings>& mappings) const;

    // A cell crossed by one piece of road edge that the triangulator left
    // empty (its boundary walk gave up) would be a hole: fills it by ear
    // clipping the piece plus the cell boundary on the side the road does
    // not cover. A cell fanned from its piece alone whose closing chord runs
    // past boundary corners is filled again the same way, so those corners
    // are part of its triangles (the road-edge snap would otherwise open a
    // hole there).
    void FillUntriangulatedSupports(KeCorePtrArray<TrackMeshSupport>& supports,
                                    KeCoreArray<KeCoreRefPtr<Mesh<TrackMeshVertex> > >& meshes,
                                    const Mesh<TrackMeshVertex>& road) const;

    // Road mesh.
    void SetTrackMeshParameters(const TrackGenParameters& params, TrackMeshParams& meshParams) const;
    KeCoreRefPtr<Mesh<TrackMeshVertex> > CreateTrackMesh(const TrackMeshParams& meshParams,
                                                         unsigned int blendEnds) const;
    void GenerateTrackBorderVerts(const TrackMeshParams& meshParams, TrackGenOutput& output,
                                  const Mesh<TrackMeshVertex>& roadMesh) const;

    // Removes from the strip every triangle of three distinct indices whose
    // area is (next to) zero: two terrain corners snapped onto one road
    // vertex, or road columns collapsed by the fold repair. The strip is cut
    // there and rejoined with repeated indices, each piece keeping its
    // triangles' winding; joins already in the strip stay as they are, so a
    // strip without such triangles is left untouched.
    void DropZeroAreaTriangles(Mesh<TrackMeshVertex>& mesh) const;

private:
    // GetTrackInfluenceTest that also hands back the centre-line entry
    // nearest to the flattened point (0xFFFFFFFF when the spline is empty)
    // and, when outSearch is given, the road-edge search it made (left
    // unsearched when the point was too far to search). nearest, when given,
    // is a grid over the same spline that answers the entry search.
    float GetTrackInfluenceTestWithEntry(const TrackMeshSupport& root, const KeAITrackSplineResource* spline,
                                         const KeVector4& point, float width, float range, float& edgeHeight,
                                         float& edgeDistance, unsigned int& outEntry,
                                         EdgeListSearchRecord* outSearch = nullptr,
                                         const TrackNearestEntryGrid* nearest = nullptr,
                                         EdgeListSegmentHint* ioHint = nullptr) const;
    void GenerateWidthsNarrowing(TrackSpline& spline, const KeAITrackSplineResource& ai) const;
    void GenerateWidthsFoldLimit(TrackSpline& spline) const;

    const TrackGenTunables& m_tunables;
};
