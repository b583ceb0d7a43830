#pragma once

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/core/KeAABB.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeStringT.h"
#include "game/trackgen/TrackGenParameters.h"
#include "game/trackgen/road/TrackMeshVertex.h"

struct TrackGenTunables;
class Track;

// The render vertex the scenery consumes (19 words, 76 bytes).
struct TrackVert
{
    float m_afPosition[3];
    float m_fTerrainBlend;
    float m_afNormal[3];
    float m_fRoadChangeBlend;
    float m_fTrackU, m_fTrackV;
    float m_fTerrainU, m_fTerrainV;
    float m_fAdditionBlend;
    unsigned int m_uIsTrack;
    unsigned int m_uRunOffSection;
    unsigned int m_uRunOffSectionEnd;
    unsigned int m_uClearing;
    unsigned int m_uCrossSectionFlags;
    float m_fDistanceToTrack;
};
static_assert(sizeof(TrackVert) == 76, "TrackVert is 19 words");

// The generated stage as the track keeps it: the mesh (one LOD), its bounds,
// the AI points and the road-style blend per point. Owned by the track;
// generated on the track-load thread, then only read.
class TrackGen
{
public:
    struct MeshLOD
    {
        KeCoreArray<TrackVert> m_vertices;
        KeCoreArray<unsigned int> m_indices;
    };

    // Segment width scale, spline steps scale, border segment width scale,
    // mesh LOD flag, new generation. Written once at start-up by the product
    // setup, read by every generation.
    struct LodSetup
    {
        float m_fSegmentWidthScale;
        float m_fSplineStepsScale;
        float m_fBorderSegmentWidthScale;
        unsigned int m_uTrackMeshLodFlag;
        unsigned int m_bNewGeneration;
    };
    static LodSetup ms_lodSetup;
    // The values this game's product setup installs.
    static const LodSetup k_productLodSetup;

    TrackGen();
    ~TrackGen();
    TrackGen(const TrackGen&) = delete;
    TrackGen& operator=(const TrackGen&) = delete;

    // Empty box, no mesh entry; the entry and blend arrays keep their contents.
    void Reset();

    // Overwrites the five LOD fields (and the turn-angle curve switch) from
    // ms_lodSetup, as every generation does before it runs.
    static void ApplyLodSetup(TrackGenParameters& ioParams);

    // Generates the stage from filled parameters (the stage row's values):
    // overwrites the five LOD fields from ms_lodSetup, runs the generator with
    // the given tunable snapshot and keeps the results. On a reversed stage the
    // centre entries and blends run backwards and each entry's left and right
    // widths swap with the direction. Returns TRACKGEN_OK, or the reason the
    // row cannot be built; then this object holds no mesh entry.
    eTrackGenResult GenerateTrackFromParameters(const TrackGenParameters& params, unsigned int reversed,
                                                const TrackGenTunables& tunables);

    // Generates the stage of track: its stage record fills the parameters
    // with the track's two road styles and corner run-off style, then as
    // GenerateTrackFromParameters (with a tunable snapshot taken now, or the
    // one given). The name is not used. Defined beside the track (game/track),
    // which owns the stage record.
    eTrackGenResult GenerateTrack(const KeStringT<char>& name, const Track& track);
    eTrackGenResult GenerateTrack(const KeStringT<char>& name, const Track& track, const TrackGenTunables& tunables);
    // Generator debug drawing: draws nothing.
    void RenderDebug() const {}

    // Converts mesh vertices to render vertices, widening box when given.
    void CopyVertices(const KeCoreArray<TrackMeshVertex>& in, KeCoreArray<TrackVert>& out, KeAABB_MinMax* box);

    unsigned int m_ePrimitiveType;
    KeCoreArray<MeshLOD> m_meshLods;
    KeAABB_MinMax m_aabb;
    KeCoreArray<KeAITrackSplineResource::CreateEntry> m_centreEntries;
    KeCoreArray<KeAITrackSplineResource::CreateEntry> m_borderEntries;
    KeCoreArray<float> m_roadChangeBlend;
    // The final control points of the centre line (with heights), kept for
    // the developer tool's dumps.
    KeCoreArray<KeVector4> m_controlPoints;
};
