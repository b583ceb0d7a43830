#pragma once

#include "engine/collision/KeCollisionMeshBuilder.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCorePtrArray.h"
#include "engine/core/KeCoreRandom.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeVector4.h"
#include "game/track/StyleDatabase.h"
#include "game/track/TrackStripSceneryNode.h"

#include <vector>

class KeAITrackSplineResource;
class Track;

// Walls, fences, netting and banners along both terrain borders of a stage.
// Each border is cut into sections of random length; a section takes one
// definition of the stage's fence/border style (a stack of strips, each a box
// with a width or a thin panel that may lean over at the top), and the
// section holding the finish line takes a start/finish definition. All strips
// make one collision mesh that stops the car, and each strip one draw call,
// opaque or alpha-tested by its texture.
//
// Owned by the Track, which constructs it when the fence/border style has a
// definition. Create runs once on the track-load thread, right after the
// kerbs, and queues RenderThreadCreate; the Track keeps the node alive until
// that task has run. The placement generator is seeded with 0 at
// construction, so a stage's fences are the same on every load. The scene
// and enable hooks, gathering and drawing are those of every strip node
// (TrackStripSceneryNode).
class TrackFenceRenderableNode : public TrackStripSceneryNode
{
public:
    // Collision object type of the fences, and their surface (flags, material id).
    static constexpr unsigned int k_OBJECT_TYPE = 16;
    static constexpr unsigned int k_SURFACE_FLAGS = 0x800;
    static constexpr unsigned int k_MATERIAL_ID = 10;

    // The "Game/Track/Fence/" tunables.
    struct Settings
    {
        unsigned int m_disableGather = 0;
        unsigned int m_disableDraw = 0;
        float m_fCollisionSplit = 100.0f;  // collision cell size in x and z, metres
    };
    static Settings ms_settings;

    // One strip of one section: s points per cross section (6 for a box, 3
    // for a panel), cross sections in order along the border.
    struct CreationStrip
    {
        KeCoreArray<KeVector4> m_points;
        KeCoreArray<float> m_v;            // texture v of each point of a cross section; its count is s
        float m_fSectionLength = 0.0f;     // metres
        unsigned int m_textureRepeats = 0; // section length / texture length, truncated
        unsigned int m_flip = 0;           // right side: winding, normals and u mirrored
        unsigned int m_texture = 0;        // name hash
        unsigned int m_alphaRef = 0;
        unsigned int m_doubleSided = 0;    // the strip definition's width is exactly 0
        unsigned int GetCrossSectionSize() const { return m_v.GetCount(); }
    };

    // What one section of one side became, kept for tests and the tool.
    struct Section
    {
        unsigned int m_side = 0;        // 1 left, 0 right
        unsigned int m_def = 0;         // index into the style's definitions
        unsigned int m_firstEntry = 0;  // border entries from first to last, both included
        unsigned int m_lastEntry = 0;
        float m_fStart = 0.0f;          // metres along the border's line
        float m_fLength = 0.0f;
        unsigned int m_firstStrip = 0;  // its strips in the creation-strip list
        unsigned int m_stripCount = 0;
    };

    TrackFenceRenderableNode();
    ~TrackFenceRenderableNode() override;

    // Track-load thread: both sides (left first), the collision mesh, and
    // the queued render-thread creation.
    void Create(const Track& track);
    // Appends the sections and creation strips of one side: 1 the left
    // terrain border, 0 the right.
    void CreateFenceOnSide(const Track& track, unsigned int side);
    // The strip's vertices (u along, v across, normals from the faces
    // around each point) and its triangle-strip indices with their caps.
    // Nothing for a strip of fewer than two cross sections.
    static void BuildVertices(const CreationStrip& strip, KeCoreArray<TrackRumbleStripPrimitive::Vert>& outVertices);
    static void BuildIndices(const CreationStrip& strip, KeCoreArray<unsigned short>& outIndices);

    void RenderThreadCreate(KeRenderContext& context);

    unsigned int GetStripCount() const { return (unsigned int)m_strips.size(); }
    const CreationStrip& GetStrip(unsigned int i) const { return m_strips[i]; }
    unsigned int GetSectionCount() const { return m_sections.GetCount(); }
    const Section& GetSection(unsigned int i) const { return m_sections[i]; }
    const KeCoreArray<KeCollisionMeshBuilder::Tri>& GetTriangles() const { return m_triangles; }
    const KeCoreArray<KeVector4>& GetVertices() const { return m_vertices; }

private:
    // Walks the border from entry e0 until the section reaches length
    // metres; with outStrips, adds the cross sections of every entry passed.
    // Returns the length reached; outEnd is the last entry and outFinished
    // is set when the side ends inside this section.
    float WalkSection(const KeAITrackSplineResource& border, unsigned int e0, float length,
                      const StyleDatabase::FenceBorderStyle::Def& def, unsigned int side,
                      CreationStrip* outStrips, unsigned int& outEnd, unsigned int& outFinished) const;
    void BuildCollision();

    std::vector<CreationStrip> m_strips;
    KeCoreRandom m_random;
    KeCoreArray<Section> m_sections;
    KeCoreArray<KeVector4> m_vertices;  // all strips' points, for the collision mesh
    KeCoreArray<KeCollisionMeshBuilder::Tri> m_triangles;
};
