#pragma once

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/collision/KeCollisionMeshBuilder.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCorePtrArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeVector4.h"
#include "engine/render/KeRenderMaterial.h"
#include "game/track/TrackStripSceneryNode.h"

#include <vector>

class KeCollisionRay;
class Track;

// The low kerbs laid beside the road through the corners: one strip on the
// inside of every apex, and a shorter one on the outside where the racing
// line swings across the road before or after the corner. Each strip is a
// four-point raised cross section per spline entry, dropped onto the track's
// collision mesh; all strips together make one collision mesh with the
// track's "RumbleStrip" surface, which the wheels feel, and each strip one
// draw call.
//
// Owned by the Track, which constructs it when the stage's rumble-strip
// style has a chance above 0. Create runs once on the track-load thread and
// queues RenderThreadCreate; the Track keeps the node and its styles alive
// until that task has run. The scene and enable hooks, gathering and drawing
// are those of every strip node (TrackStripSceneryNode).
class TrackRumbleStripNode : public TrackStripSceneryNode
{
public:
    // The four profile points across a strip, from the road edge outwards:
    // lateral position as a share of the width, and height (metres) before tapering.
    static constexpr float k_SHAPE[4] = {0.0f, 0.2f, 0.6f, 1.0f};
    static constexpr float k_HEIGHTS[4] = {0.0f, 0.03f, 0.02f, 0.0f};
    // Collision object type of the kerbs, read by the physics and the cars.
    static constexpr unsigned int k_OBJECT_TYPE = 14;

    enum eStripFlags : unsigned int
    {
        TAPER_START = 0x01,
        TAPER_END = 0x02,
        FORWARDS = 0x04,
        BACKWARDS = 0x08,
        FOLLOW_SHARP = 0x10,  // keep going while the corner stays at least Angle No Strip sharp
    };

    // The "Game/Track/Rumble Strip/" tunables.
    struct Settings
    {
        unsigned int m_disableGather = 0;
        unsigned int m_disableDraw = 0;
        float m_fCollisionSplit = 100.0f;     // collision cell size, metres
        float m_fAngleNoStrip = 14.0f;        // degrees
        float m_fMinStripDistance = 25.0f;    // metres each way from the apex
        float m_fMinOuterStripDistance = 20.0f; // metres each way from an outer strip's centre
    };
    static Settings ms_settings;

    // One strip as the load thread builds it: four points per cross section.
    struct CreationStrip
    {
        KeCoreArray<KeVector4> m_points;
        float m_fProfileLength = 0.0f;
    };

    TrackRumbleStripNode();
    ~TrackRumbleStripNode() override;

    // Track-load thread: every strip, the collision mesh, and the queued
    // render-thread creation.
    void Create(const Track& track);
    // Appends one strip along spline around entry index (see the .cpp) and
    // returns its point count, 0 when the road styles forbid a strip there or
    // it has fewer than two cross sections. start/end (one past the last
    // entry) and length are written before the road-style test.
    unsigned int CreateStrip(const Track& track, const KeAITrackSplineResource* spline, int index, float side,
                             int* outStart, int* outEnd, float* outLength, float minDistance, unsigned int flags);
    // Bands of a strip of the given point count as one triangle strip:
    // b, b+4, b+1, b+5, b+2, b+6, b+3, b+7, b+7, b+4 per band.
    static void BuildIndices(unsigned int pointCount, KeCoreArray<unsigned short>& outIndices);

    void RenderThreadCreate(KeRenderContext& context);

    unsigned int GetStripCount() const { return (unsigned int)m_strips.size(); }
    const CreationStrip& GetStrip(unsigned int i) const { return m_strips[i]; }
    const KeCoreArray<KeCollisionMeshBuilder::Tri>& GetTriangles() const { return m_triangles; }
    const KeCoreArray<KeVector4>& GetVertices() const { return m_vertices; }

private:
    void BuildCollision(const Track& track);

    KeCoreRefPtr<KeRenderMaterial> m_material;
    KeCollisionRay* m_pProbeRay;  // while Create runs
    std::vector<CreationStrip> m_strips;
    KeCoreArray<KeVector4> m_vertices;  // all strips' points, for the collision mesh
    KeCoreArray<KeCollisionMeshBuilder::Tri> m_triangles;
    float m_fWidth;
    float m_fTexScale;
    float m_fTaperLength;
    float m_fTaperMin;
    float m_fRumbleOffset;
};
