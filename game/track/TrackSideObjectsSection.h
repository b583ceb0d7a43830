#pragma once

#include "engine/core/KeAABB.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreColourF32T.h"
#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"
#include "game/track/TrackSideObjectsSectionDecals.h"

class KeCollisionWorld;
class KePhysicsWorld;
class KeRenderContext;
class KeRenderTexture;
class KeSceneNodeCamera;
class KeSceneNodeDefEntity;
class KeSceneNodeEntity;

// A texture swap of one placement: the name hash of the texture to replace on
// the entity's materials and the folded name hash of its replacement
// (0xFFFFFFFF none). Lists are equal when they hold equal pairs in order.
struct TSOTextureReplace
{
    unsigned int m_replaceHash = 0;
    unsigned int m_withHash = 0xFFFFFFFFu;
    bool operator==(const TSOTextureReplace& o) const
    {
        return m_replaceHash == o.m_replaceHash && m_withHash == o.m_withHash;
    }
};

// One grid cell of a stage's side objects: every placement in the cell, one
// entry per distinct entity definition and replacement list (so a row of
// identical trees is one entity node with many placements), the decal boxes
// laid on the road there, one record per texture, and the shadows of its
// objects (baked as decal boxes for objects without physics bodies, live for
// those with).
//
// Owned (counted) by the side-object node, which makes one per cell. Filled on
// the track-load thread by placement and by the race mode's load callback;
// AddObject takes a process-wide recursive lock for both. Finished once
// (GenerateStaticDecals, GenerateRealtimeShadows), then read.
//
// At the end of loading every decal box is laid onto the ground triangles
// under it once and kept as ready triangles; each view then fades them by
// distance and hands the near ones to the shared per-texture buffers
// (TrackSideObjectsSectionDecals). Triangles at full opacity go to the render
// thread without a copy, so a section outlives the view's queued messages
// (its owner releases it behind them).
class TrackSideObjectsSection : public KeCoreRefCounted<TrackSideObjectsSection>
{
public:
    // One instanced entity: all placements of one definition with one
    // replacement list. The first placement's shadow and cube-map settings
    // hold for all.
    struct Entry
    {
        KeSceneNodeDefEntity* m_pDefinition = nullptr;
        KeCoreArray<TSOTextureReplace> m_replacements;
        float m_fShadowMaxAngleUpDeg = -1.0f;
        unsigned int m_centreShadow = 1;
        KeRenderTexture* m_pShadow = nullptr;
        unsigned int m_cubemapRender = 0;
        unsigned int m_hasBody = 0;              // a rigid-body record: live shadows
        KeCoreRefPtr<KeSceneNodeEntity> m_entity; // the placements as a scene node
        KeCoreArray<KeMatrix4> m_matrices;        // one per placement
        KeCoreArray<KeVector4> m_shadowScales;    // one per placement
    };

    // Culling every new entity starts with (placement then gives it its
    // rule's): screen-size test from 200 m at a visible ratio of 0.015, gone
    // at 400 m, cube-map views at 0.3 of those distances.
    static constexpr float k_CULL_VISIBLE_RATIO = 0.015f;
    static constexpr float k_CULL_START = 200.0f;   // m
    static constexpr float k_CULL_END = 400.0f;     // m
    static constexpr float k_CUBE_MAP_DISTANCE_SCALE = 0.3f;

    // Least linear and angular damping (1/s) of the frozen side-object bodies
    // ("Game/Track/TSO Body Damping Min"): a cone knocked over rolls to rest
    // within a car length instead of drifting down the road.
    static float ms_fBodyDampingMin;

    typedef TrackSideObjectsSectionDecals::DecalVertex DecalVertex;

    // One decal box laid on the ground: its triangles' vertices and their
    // bounding sphere (centre, radius in w; radius 0 without vertices).
    struct IndividualEntry
    {
        KeCoreArray<DecalVertex> m_vertices;
        KeVector4 m_sphere;
    };

    // All decal boxes of one texture in the section: as placed (matrix, half
    // size, colour) and, once generated, laid on the ground.
    struct Decal
    {
        KeRenderTexture* m_pTexture = nullptr;
        KeCoreArray<IndividualEntry> m_projected;
        KeCoreArray<KeMatrix4> m_matrices;
        KeCoreArray<KeVector4> m_halfSizes;
        KeCoreArray<KeCoreColourF32T<0, 1, 2, 3>> m_colours;
    };

    // A live shadow of one placement of an entity with physics bodies.
    struct LiveShadow
    {
        KeRenderTexture* m_pTexture = nullptr;
        KeMatrix4 m_matrix;       // centred on the definition's box
        KeVector4 m_halfExtents;
        float m_fMaxAngleUpDeg = -1.0f;
        IndividualEntry m_projected;  // laid on the ground at generation
    };

    // How AddVertsToDecalBuffer handed a batch over.
    enum eSent : unsigned int
    {
        SENT_NOTHING = 0,
        SENT_IN_PLACE,  // the message points at the stored vertices
        SENT_COPIED,    // the message carries faded copies
    };

    // Where the box of a definition comes from (tests give their own).
    typedef void (*EntityBoxFunc)(const void* user, const KeSceneNodeDefEntity& entity, KeVector4& outMin,
                                  KeVector4& outMax);

    TrackSideObjectsSection(const KeAABB_CE& cell, EntityBoxFunc boxFunc, const void* boxUser);
    ~TrackSideObjectsSection();
    TrackSideObjectsSection(const TrackSideObjectsSection&) = delete;
    TrackSideObjectsSection& operator=(const TrackSideObjectsSection&) = delete;

    // Adds one placement of definition at matrix. Returns the entry index of
    // the entity that holds it (0xFFFFFFFF for a null definition, nothing
    // added) and, in outInstance when given, the placement's index in it.
    // A placement with the same definition and replacement list (none and
    // empty are equal) joins the earlier entry and keeps its settings.
    unsigned int AddObject(KeSceneNodeDefEntity* definition, const KeMatrix4& matrix, const KeVector4& shadowScale,
                           KeRenderTexture* shadow, const KeCoreArray<TSOTextureReplace>* replacements,
                           unsigned int centreShadow, unsigned int* outInstance, float shadowMaxAngleUpDeg,
                           unsigned int cubemapRender);
    // Records one decal box to lay at the end of loading; nothing for a null
    // texture. shadowMap 1 adds to the shadow decals instead.
    void AddDecalInternal(KeRenderTexture* texture, const KeMatrix4& matrix, const KeVector4& halfSize,
                          const KeCoreColourF32T<0, 1, 2, 3>& colour, unsigned int shadowMap = 0);
    // Baked shadows of the entries without physics bodies, as shadow decals;
    // then every decal box is laid onto the triangles of ground (none: the
    // boxes get no triangles).
    void GenerateStaticDecals(KeCollisionWorld* ground = nullptr);
    // Live shadows of the entries with physics bodies, laid onto ground.
    void GenerateRealtimeShadows(KeCollisionWorld* ground = nullptr);
    // One decal box to lay and the entry its triangles go to.
    struct DecalToLay
    {
        const KeMatrix4* m_pMatrix;
        KeVector4 m_halfSize;
        KeCoreColourF32T<0, 1, 2, 3> m_colour;
        IndividualEntry* m_pOut;
    };
    // GenerateStaticDecals and then GenerateRealtimeShadows without the
    // laying: the baked shadows join the decals, the live shadows are placed,
    // and every box is appended to toLay in the order those two lay them, for
    // the caller to lay with ProjectDecal, on any threads, before the section
    // changes again (the entries point into it).
    void ListDecalsToLay(KeCoreArray<DecalToLay>& toLay);
    // Half sizes above this (metres) are not laid: no decal spans a section.
    static constexpr float k_MAX_DECAL_HALF_SIZE = 200.0f;
    // Lays one decal box onto ground: the triangles under the box that face
    // up enough, clipped to its footprint, lifted 3 cm, coloured. A box with
    // a part that is not finite, or larger than k_MAX_DECAL_HALF_SIZE, gets
    // no triangles.
    static void ProjectDecal(KeCollisionWorld* ground, const KeMatrix4& matrix, const KeVector4& halfSize,
                             const KeCoreColourF32T<0, 1, 2, 3>& colour, IndividualEntry& out);

    // Per view: fades the section's decals and shadows by their distance from
    // camera and sends the visible ones to decals. Returns 1 when some batch
    // went without a copy (the stored vertices must outlive the queued work).
    unsigned int OnUpdateFromWindow(KeSceneNodeCamera* camera, TrackSideObjectsSectionDecals& decals);
    // Sends vertices to texture's buffer: in place at alpha 1 or more, else
    // copied with every copy's alpha byte (of the first vertex's colour)
    // scaled by alpha. outMessage, when given, receives the vertices the
    // queued message reads (null when nothing was queued).
    static unsigned int AddVertsToDecalBuffer(TrackSideObjectsSectionDecals& decals, KeRenderTexture* texture,
                                              unsigned int capacity, const KeCoreArray<DecalVertex>& vertices,
                                              float alpha, unsigned int passFlag,
                                              const DecalVertex** outMessage = nullptr);
    // Applies every entry's texture replacements to its entity's materials
    // (replacements whose texture is not loaded are skipped). Queued once the
    // section is finished; the task holds the section.
    void RenderThreadFinalise(KeRenderContext& context);
    // Render-thread switches from the race's settings: every entity casts
    // into the shadow map exactly when allow is set, and is drawn into cube
    // maps when allow is set and its placements asked for it.
    void RenderThreadSetAllowShadowMapCast(KeRenderContext& context, unsigned int allow);
    void RenderThreadSetAllowInCubemap(KeRenderContext& context, unsigned int allow);
    // Nothing placed: no entity, decal or shadow.
    unsigned int IsEmpty() const;

    // Fade range of decals and shadows at a detail quality (0, 1, 2) with the
    // given start distance and fade length (metres).
    static void GetFadeRange(unsigned int quality, float maxDist, float fadeDist, float& outStart, float& outEnd);
    // Opacity of something d metres away (nearest surface) with that range:
    // 1 up to the start, falling linearly to 0 at the end; 0 means dropped.
    static float GetFadeAlpha(float d, float start, float end);

    const KeAABB_CE& GetCell() const { return m_cell; }
    unsigned int GetEntryCount() const { return m_entries.GetCount(); }
    const Entry& GetEntry(unsigned int i) const { return m_entries[i]; }
    const KeCoreArray<Decal>& GetDecals() const { return m_decals; }
    const KeCoreArray<Decal>& GetShadowDecals() const { return m_shadowDecals; }
    const KeCoreArray<LiveShadow>& GetLiveShadows() const { return m_liveShadows; }
    const KeVector4& GetContentMin() const { return m_contentMin; }
    const KeVector4& GetContentMax() const { return m_contentMax; }

    // Puts the bodies of every entity, and of those added later, in world,
    // the one the cars drive in, at once and whether or not the section is
    // ever drawn: a race that draws nothing hits the same trees. Null takes
    // them out (back to the physics manager's world while drawn). Game
    // thread.
    void SetPhysicsWorld(KePhysicsWorld* world);

    unsigned int m_detailQuality;  // 0, 1 or 2; scales the fade distances

private:
    static void AddDecalTo(KeCoreArray<Decal>& decals, KeRenderTexture* texture, const KeMatrix4& matrix,
                           const KeVector4& halfSize, const KeCoreColourF32T<0, 1, 2, 3>& colour);
    // The entries without physics bodies cast baked shadows: decal boxes
    // added to the shadow decals.
    void AddBakedShadows();
    // The live shadows of the entries with physics bodies, appended to
    // m_liveShadows not yet laid.
    void AddLiveShadows();
    // Places placement index of entry's entity at matrix.
    void PlaceInstance(Entry& entry, unsigned int index, const KeMatrix4& matrix);

    KeAABB_CE m_cell;
    KeVector4 m_contentMin;
    KeVector4 m_contentMax;
    // Freezes placement index's bodies as side objects stand (sleep state 4,
    // damping raised to ms_fBodyDampingMin).
    void FreezeBodies(Entry& entry, unsigned int index);

    KeCoreArray<Entry> m_entries;
    KePhysicsWorld* m_pPhysicsWorld = nullptr;  // not owned; null: the manager's
    KeCoreArray<Decal> m_decals;        // in texture-pointer order
    KeCoreArray<Decal> m_shadowDecals;  // in texture-pointer order
    KeCoreArray<LiveShadow> m_liveShadows;
    EntityBoxFunc m_boxFunc;
    const void* m_pBoxUser;
};
