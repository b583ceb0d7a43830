#pragma once

#include "engine/collision/KeCollisionObject.h"
#include "engine/collision/KeCollisionRay.h"
#include "engine/collision/KeCollisionRayCastResult.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRandom.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeStringT.h"
#include "engine/core/KeVector4.h"
#include "game/track/TSOObject.h"
#include "game/track/TSOResources.h"
#include "game/track/TSOSignPosts.h"
#include "game/track/TSOTrackCommon.h"
#include "game/track/TrackSideObjectsDrawNode.h"
#include "game/track/TrackSideObjectsSection.h"

class KePhysicsWorld;
class KeAITrackSplineResource;
class KeCollisionResourceMesh;
class KeCollisionShapeMesh;
class KeCoreXMLElement;
class KeSceneNodeEntity;
class Track;
class TrackCollision;
class TrackGen;

// The side objects of one generated stage: trees, rocks, walls, signs and
// their road arrows, the start, checkpoint and finish furniture with the start
// lights, and the decals laid on the road, placed by the XML rules of the
// stage's styles from the stage seed, so that one stage always gets the same
// objects. Everything lands in a grid of sections (TrackSideObjectsSection)
// over the generated track's bounds.
//
// Built by the track on the track-load thread, in this order:
// CreateAABBSections, Create, the race mode's OnCreateThread (which may place
// its own objects through GetSection, RayIntersect, AddObject and
// StoreDecal), PopulateTrack, FinishCreate. SetStartLightSequence comes from
// the game thread afterwards. The node keeps plain pointers to the track's
// splines between Create and FinishCreate only.
//
// Every random placement decision draws from the placement generator, and
// texture and generic-sign choices from the variation generator, both seeded
// with the stage seed, in a fixed order; a draw is never skipped because its
// result turns out not to matter.
class TrackSideObjectsNode
{
public:
    // Default section size (metres); "Track Side Objects Split" replaces it
    // when above 0.
    static constexpr float k_SECTION_SIZE = 350.0f;
    static constexpr float k_BIG = 3.4e37f;

    // What a draw served, for logs of the draw order.
    enum eDraw : unsigned int
    {
        DRAW_CHANCE = 0,       // area step chance
        DRAW_GAP,              // area step gap delta
        DRAW_COUNT,            // cluster count
        DRAW_ROWS,             // rows of a cluster
        DRAW_ROTATION,
        DRAW_SCALE_Y,
        DRAW_SCALE_XZ,
        DRAW_ASPECT,
        DRAW_ALONG,
        DRAW_ACROSS,
        DRAW_HEIGHT_BAND,
        DRAW_ENTITY,
        DRAW_BILL_COLOUR,
        DRAW_BILL_TEXTURE,
        DRAW_BILL_SWAY,
        DRAW_BILL_SWAY_SPEED,
        DRAW_LEVELS,
        DRAW_JITTER,
        DRAW_FLIP,
        DRAW_CORNER_RULE,
        DRAW_CORNER_CHANCE,
        DRAW_GENERIC_CHANCE,
        DRAW_GENERIC_POSITION,
        DRAW_VARIATION,         // variation generator
    };
    struct DrawLogEntry
    {
        unsigned int m_purpose;  // eDraw
        unsigned int m_value;
    };

    // One billboard as placed (the billboard renderer draws these).
    struct Billboard
    {
        KeRenderTexture* m_pTexture = nullptr;
        KeVector4 m_position;
        float m_fHalfWidth = 0.0f;
        float m_fHalfHeight = 0.0f;
        float m_fSway = 0.0f;
        float m_fSwaySpeed = 0.0f;
        unsigned int m_colour = 0xFFFFFFFFu;  // red in the low byte
        float m_fCullMaxDist = 0.0f;
        float m_fFadeDist = 0.0f;
    };

    // Everything Create reads, by role: the stage's values, its lines and the
    // XML it finds its rules in. Create(TrackGen&, Track&, ...) fills one from
    // the track; tests and tools may fill their own.
    struct Setup
    {
        unsigned int m_seed = 0;
        float m_fViewHeadingOffsetDeg = 0.0f;
        float m_fRunoffWidth = 0.0f;
        float m_fCornerRunoff = 0.0f;      // corner run-off on when above 0
        float m_fWaterHeight = -k_BIG;
        unsigned int m_conesAllowed = 1;   // 0 on road-works stages
        float m_fStartDistance = 0.0f;
        float m_fFinishDistance = 0.0f;
        float m_fSplitDistances[3] = {0.0f, 0.0f, 0.0f};
        unsigned int m_numSplits = 0;
        float m_fRoadWidth = 8.0f;         // the first road style's width
        float m_fStageWidths = 0.0f;       // the stage's width values added to the road's
        float m_fLowestHeight = 0.0f;      // the generated vertices' height range
        float m_fHighestHeight = 0.0f;
        unsigned int m_cameraMove = 0;
        // Centre line, left and right road edges, left and right terrain borders.
        const KeAITrackSplineResource* m_pLines[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
        // Corner call per centre-line entry: direction and type (may be null).
        const unsigned int* m_pCornerDirections = nullptr;
        const unsigned int* m_pCornerTypes = nullptr;
        unsigned int m_cornerStride = 1;   // unsigned ints between entries of the two arrays
        // The track's collision mesh, for the ground (may be null: nothing is grounded).
        const KeCollisionResourceMesh* m_pGroundMesh = nullptr;
        // The track's own shape over that mesh, whose walk copy the ground
        // shares (may be null, or over another mesh: the ground makes its own).
        const KeCollisionShapeMesh* m_pGroundShape = nullptr;
        // Rule documents and the style's element names; empty when absent.
        KeStringT<char> m_decalSetNames[2];
        KeStringT<char> m_signSet;
        KeStringT<char> m_cornerSet;
        KeStringT<char> m_terrainObjectSet;
        // Sign, corner and terrain-object set elements (the style database's).
        KeCoreXMLElement* m_pSignSetElement = nullptr;
        KeCoreXMLElement* m_pCornerSetElement = nullptr;
        KeCoreXMLElement* m_pTerrainSetElement = nullptr;
    };

    explicit TrackSideObjectsNode(const TSOResources& resources);
    ~TrackSideObjectsNode();
    TrackSideObjectsNode(const TrackSideObjectsNode&) = delete;
    TrackSideObjectsNode& operator=(const TrackSideObjectsNode&) = delete;

    // The grid of sections over the box (lo, hi); cellSize <= 0 takes
    // k_SECTION_SIZE.
    void CreateAABBSections(const KeVector4& lo, const KeVector4& hi, float cellSize = 0.0f);
    void CreateAABBSections(const TrackGen& gen);
    // Reads the rules, seeds the generators, prepares the lines, flags and
    // ground. Returns 0 when the setup has no centre line (nothing will be placed).
    unsigned int Create(const Setup& setup);
    // The setup of a loaded track (its stage, styles, splines and collision).
    static void MakeSetup(const Track& track, const TrackCollision& collision, Setup& outSetup);
    // Places everything: common furniture, signposts, corners, then the area rules.
    void PopulateTrack();
    // Drops the overlap boxes, the rules and the empty sections, finishes every
    // remaining section (shadows, decals laid on the ground), drops the ground
    // and hands the sections to the draw node.
    void FinishCreate();
    // The scene's part of the side objects (null when it could not be made).
    TrackSideObjectsDrawNode* GetDrawNode() const { return m_drawNode.Get(); }

    // Race modes, from OnCreateThread.
    TrackSideObjectsSection* GetSection(const KeVector4& position) const;
    // Puts position on the ground below (or above) it; 1 on a hit, else 0
    // with position and normal untouched. terrainOnly asks for terrain or
    // rock; skipRoad passes through the road.
    unsigned int RayIntersect(KeVector4& ioPosition, KeVector4& outNormal, unsigned int terrainOnly,
                              unsigned int skipRoad);
    // Marks segments first to first + span (inclusive) as carrying a decal;
    // a span past 0xFFFFFFFF marks nothing.
    void StoreDecal(unsigned int first, unsigned int span);
    // Start lights: 2, 1, 0 show one, two, three red lights; 3 the green
    // alone; 4 none. Nothing without a gantry.
    void SetStartLightSequence(unsigned int step);
    // Model visibility of the start lights (red1, red2, red3, go) as set last;
    // all 0 without a gantry.
    void GetStartLights(unsigned int outVisible[4]) const;
    void SetTrackDetailQuality(unsigned int quality);
    // From the race's settings, through the draw node to every section.
    void SetAllowShadowMapCast(unsigned int allow);
    void SetAllowInCubemap(unsigned int allow);

    // Placement (also called by tests with rules of their own).
    unsigned int PlaceObject(const TSOObject* rule, const KeMatrix4& frame, float lateral, unsigned int textureChoice,
                             unsigned int terrainOnly, float rotation, const KeVector4& scale, float heightOffset,
                             int entityIndex, unsigned int testOverlap, unsigned int leaveOut);
    void PlaceDecal(const KeAITrackSplineResource* line, const TSOObject& rule, float width, float objectLateral,
                    float distance, unsigned int bothSides, float decalLateral, float widthScale,
                    unsigned int placeObjects);
    float PlaceCluster(const KeAITrackSplineResource* line, const TSOObject& rule, float d, float minimum,
                       float maximum, float side, unsigned int flip);
    float PlaceCluster(const KeAITrackSplineResource* line, const TSOObject& rule, float d, float minimum,
                       float maximum, float side, unsigned int count, unsigned int flip);
    void PopulateArea(const TSOObject& rule, float side, const KeAITrackSplineResource* line);
    void PopulateCommonDecals();
    void PopulateSignposts(float offset);
    void PopulateCorners(const KeCoreArray<TSOObject>& rules, const KeAITrackSplineResource* line, unsigned int left);

    // Reads rules from an element set ("TSO" container) into rules, refusing
    // (and reporting) rules that fail TSOObject::Check.
    void CreateAreaPlacements(const KeStringT<char>& prefix, KeCoreArray<TSOObject>& rules, KeCoreXMLElement& set);

    // Draws log into log while it is set (tests of the draw order).
    void SetDrawLog(KeCoreArray<DrawLogEntry>* log) { m_pDrawLog = log; }

    // Puts every section's bodies in world, the one the cars drive in, drawn
    // or not (null: takes them out). Game thread, once loading is done.
    void SetPhysicsWorld(KePhysicsWorld* world);

    // Accessors for tests and tools.
    unsigned int GetSectionCount() const { return m_sections.GetCount(); }
    TrackSideObjectsSection& GetSectionAt(unsigned int i) const { return *m_sections[i]; }
    unsigned int GetCellsX() const { return m_cellsX; }
    unsigned int GetCellsZ() const { return m_cellsZ; }
    float GetCellSizeX() const { return m_fCellSizeX; }
    float GetCellSizeZ() const { return m_fCellSizeZ; }
    const KeVector4& GetViewDirection() const { return m_viewDirection; }
    const KeVector4& GetViewSide() const { return m_viewSide; }
    const KeCoreArray<TSOObject>& GetAreaRules() const { return m_areaRules; }
    const KeCoreArray<TSOObject>& GetCornerRules() const { return m_cornerRules; }
    const TSOSignPosts& GetSignPosts() const { return m_signPosts; }
    const TSOTrackCommon& GetTrackCommon() const { return m_trackCommon; }
    // Race modes may change the common rules from OnCreateThread, before PopulateTrack reads them.
    TSOTrackCommon& EditTrackCommon() { return m_trackCommon; }
    const KeCoreArray<unsigned int>& GetDecalFlags() const { return m_decalFlags; }
    const KeCoreArray<Billboard>& GetBillboards() const { return m_billboards; }
    float GetStartClearance() const { return m_fStartClearance; }
    KeSceneNodeEntity* GetStartLightEntity() const { return m_startLights.Get(); }
    unsigned int GetLightModel(unsigned int i) const { return i < 4 ? m_lightModels[i] : 0xFFFFFFFFu; }
    const KeCoreArray<KeVector4>& GetStartLightCells() const { return m_startLightCells; }
    // A digest of everything placed: sections, entries, matrices, decals,
    // shadows and billboards, in order.
    unsigned int GetDigest() const;
    // Local box of a definition through the resources.
    void GetEntityBox(const KeSceneNodeDefEntity& entity, KeVector4& outMin, KeVector4& outMax) const;

    unsigned int m_populating;
    float m_fStartClearance;

private:
    // Lays every listed box onto ground, the generator's workers sharing them.
    void LayDecals(KeCollisionWorld* ground, const KeCoreArray<TrackSideObjectsSection::DecalToLay>& toLay);
    struct OverlapBox
    {
        KeMatrix4 m_matrix;   // unit axes; translation the centre
        KeVector4 m_half;
        KeVector4 m_min;      // world bounds
        KeVector4 m_max;
    };

    unsigned int Draw(unsigned int purpose);
    float DrawUniform(unsigned int purpose);
    unsigned int DrawVariation();
    // 1 when the box overlaps (or touches) a placed overlap box.
    unsigned int Overlaps(const OverlapBox& box) const;
    void AddOverlapBox(const OverlapBox& box);
    void BoxOrient(const KeMatrix4& frame, KeVector4& ioPosition, KeVector4& outNormal, float width, float depth);
    void ReadRules(const Setup& setup);
    const KeAITrackSplineResource* SideLine(const KeAITrackSplineResource* line, const TSOObject& rule) const;
    KeCoreArray<unsigned int>* FlagsFor(const KeAITrackSplineResource* line);
    float PlacePattern(const KeAITrackSplineResource* line, const TSOObject& rule, float d, float minimum,
                       float range, float side, unsigned int count, float baseRotation, float minLateral,
                       unsigned int seg, unsigned int& ioPlacedAny);
    float PlaceLinePattern(const KeAITrackSplineResource* line, const TSOObject& rule, float d, float x, float side,
                           unsigned int count, float rotation, const KeVector4& scale, unsigned int entity,
                           const KeVector4& extents, float minLateral, unsigned int seg);
    unsigned int RowAllowed(const KeAITrackSplineResource* line, const KeVector4& point, unsigned int seg,
                            const KeCoreArray<unsigned int>* flags, unsigned int typeFlags) const;
    void GetBridgePlacement(float distance, const TSOObject& rule, KeMatrix4& outFrame, KeVector4& outScale) const;
    unsigned int CornerDirection(unsigned int entry) const;
    unsigned int CornerType(unsigned int entry) const;
    unsigned int IsClosed() const;

    const TSOResources& m_resources;
    KeCoreRandom m_placement;
    KeCoreRandom m_variation;
    KeCoreArray<DrawLogEntry>* m_pDrawLog;
    Setup m_setup;
    KeCollisionWorld m_groundWorld;
    KeCollisionObject m_groundObject;
    KeCollisionRay m_ray;
    KeCollisionRayCastResult m_rayResults[20];
    unsigned int m_hasGround;
    KeCoreArray<OverlapBox> m_overlapBoxes;
    KeCoreArray<KeCoreArray<unsigned int>> m_overlapGrid;  // box indices per 16 m cell
    KeVector4 m_viewDirection;
    KeVector4 m_viewSide;
    KeCoreArray<TSOObject> m_areaRules;
    KeCoreArray<TSOObject> m_cornerRules;
    TSOSignPosts m_signPosts;
    TSOTrackCommon m_trackCommon;
    KeCoreArray<unsigned int> m_decalFlags;
    KeCoreArray<unsigned int> m_leftFlags;
    KeCoreArray<unsigned int> m_rightFlags;
    KeVector4 m_boundsMin;
    KeVector4 m_boundsMax;
    KeCoreArray<KeCoreRefPtr<TrackSideObjectsSection>> m_sections;
    unsigned int m_cellsX;
    unsigned int m_cellsZ;
    float m_fCellSizeX;
    float m_fCellSizeZ;
    KeCoreRefPtr<KeSceneNodeEntity> m_startLights;
    unsigned int m_lightModels[4];
    unsigned int m_lightVisible[4];
    unsigned int m_hasStartLights;
    KeCoreArray<KeVector4> m_startLightCells;
    unsigned int m_collect;
    KeCoreArray<unsigned int> m_collected;  // section entry indices placed while collecting
    TrackSideObjectsSection* m_pCollectedSection;
    KeCoreArray<Billboard> m_billboards;
    unsigned int m_created;
    KeCoreRefPtr<TrackSideObjectsDrawNode> m_drawNode;
};
