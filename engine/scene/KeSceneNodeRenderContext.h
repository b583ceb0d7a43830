#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeMatrix4.h"
#include "engine/scene/KeSceneSortData.h"
#include "engine/scene/KeSceneSortKey.h"
#include "engine/scene/KeSceneSortedList.h"

class KeRenderContext;
class KeSceneNodeBase;
class KeSceneNodeScene;
class KeSceneNodeWindow;

// The render context a scene task fills before it gathers a scene: the camera,
// the pass being drawn, up to twelve render lists each keyed by a pass mask, the
// light counters of the renderable being drawn and a per-gather scratch buffer.
// Renderables gather themselves into the lists whose masks they accept
// (AddToListsWithAllBits); each list keeps its entries sorted by (layer, depth)
// ascending, a new entry going in front of entries with an equal key.
//
// Owned by one scene task and used on the render thread only (tests use it on
// one thread). Growth failures of the lists drop the entry; nothing here throws.
class KeSceneNodeRenderContext
{
public:
    static constexpr unsigned int k_maxLists = 12;
    static constexpr unsigned int k_scratchBytes = 131072;
    static constexpr unsigned int k_reservedEntries = 1024;

    enum ePass
    {
        PASS_VIEW = 0,
        PASS_SHADOW_MAP = 1,
        PASS_DEPTH_PREPASS = 2,
        PASS_CUBE_MAP_FACE = 3,
        PASS_BLOOM = 4,
        PASS_MOTION_BLUR_MASK = 5,
    };

    struct RenderList
    {
        unsigned int m_uPassMask;
        KeSceneSortedList m_sorted;
        KeCoreArray<KeSceneSortData> m_drawOrder;
    };

    // Zero lists, shadow distance 0, the scratch buffer reserved (capacity 0 when
    // that allocation failed).
    KeSceneNodeRenderContext();
    ~KeSceneNodeRenderContext();
    KeSceneNodeRenderContext(const KeSceneNodeRenderContext&) = delete;
    KeSceneNodeRenderContext& operator=(const KeSceneNodeRenderContext&) = delete;

    // Uses the first count lists (at most 12; more are ignored) with the given pass
    // masks, emptying them and the scratch buffer, with room for 1024 entries each.
    void SetLists(unsigned int count, const unsigned int* masks);
    // Empties the entries of every list in use and the scratch buffer; masks stay.
    void ClearLists();

    // Gathers the renderables of the scene's render list of the given parity and
    // kind (0 all, 1 shadow casters, 2 cube-map renderers): each one whose
    // RenderThreadShouldRenderThis agrees is asked to gather itself. Returns the
    // number of renderables asked.
    unsigned int RenderThreadGather(KeRenderContext& context, const KeSceneNodeScene& scene, unsigned int parity,
                                    unsigned int kind);

    // Adds one entry to every list in use whose pass mask holds all of bits.
    // Returns the number of lists that took it. Const because renderables gather
    // through the const context they are handed: the lists are the gather's output.
    unsigned int AddToListsWithAllBits(unsigned int bits, const KeSceneSortKey& key, unsigned int data,
                                       const KeSceneNodeRenderable* renderable) const;
    // Adds one entry to list index (sorted). Returns 1, or 0 when the index is out
    // of range or the list could not grow.
    unsigned int AddToList(unsigned int index, const KeSceneSortKey& key, unsigned int data,
                           const KeSceneNodeRenderable* renderable) const;

    // Draws list index in key order: before each entry whose renderable differs from
    // the previous entry's, a lit list sets that renderable's lights into the light
    // counters; then the renderable's RenderThreadRender with the entry's word.
    // Returns the number of entries drawn (0 for an index out of range).
    unsigned int RenderThreadRenderList(KeRenderContext& context, unsigned int index, unsigned int lit);

    // Takes size bytes (16-aligned) from the scratch buffer for this gather; null
    // when they do not fit.
    void* AllocScratch(unsigned int size) const;

    // The shader pass a lit renderable draws with, given its camera distance (0
    // asks for shadows within any positive shadow distance, negative refuses them).
    unsigned int GetShaderPass(float distance) const;

    unsigned int GetListCount() const { return m_uListCount; }
    const RenderList& GetList(unsigned int index) const { return m_lists[index]; }

    // Camera record copied by the task before a gather.
    KeMatrix4 m_view;
    KeMatrix4 m_camera;
    unsigned int m_uPass;
    KeSceneNodeBase* m_pCubeMap;
    KeSceneNodeWindow* m_pWindow;
    unsigned int m_uListCount;
    unsigned int m_uLightCount;
    unsigned int m_uType1LightCount;
    float m_fShadowDistance;
    mutable RenderList m_lists[k_maxLists];
    unsigned char* m_pScratch;
    mutable unsigned int m_uScratchUsed;
    unsigned int m_uScratchCapacity;
};
