/*
 * Collects the draw entries of a pass into sorted lists and plays them back on the render thread.
 * SetLists fixes the number of lists and their masks, RenderThreadGather lets each renderable of
 * the scene add itself to the lists it wants, and RenderThreadRenderList draws one list in sorted
 * order. A scratch block, rewound before each gather, serves temporary data, and GetShaderPass
 * turns the pass and light counts into a shader pass index.
 */
#include "engine/scene/KeSceneNodeRenderContext.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/scene/KeSceneNodeRenderable.h"
#include "engine/scene/KeSceneNodeScene.h"

KeSceneNodeRenderContext::KeSceneNodeRenderContext()
    : m_uPass(PASS_VIEW), m_pCubeMap(nullptr), m_pWindow(nullptr), m_uListCount(0), m_uLightCount(0),
      m_uType1LightCount(0), m_fShadowDistance(0.0f), m_pScratch(nullptr), m_uScratchUsed(0), m_uScratchCapacity(0)
{
    for (RenderList& list : m_lists)
        list.m_uPassMask = 0;
    // If this allocation fails the capacity stays zero and AllocScratch returns null, so the
    // context remains usable without scratch memory.
    m_pScratch = static_cast<unsigned char*>(KeCoreAllocator::ms_pAllocateFunc(k_scratchBytes, 16));
    if (m_pScratch)
        m_uScratchCapacity = k_scratchBytes;
}

KeSceneNodeRenderContext::~KeSceneNodeRenderContext()
{
    if (m_pScratch)
        KeCoreAllocator::ms_pFreeFunc(m_pScratch);
}

// Call this before gathering, since AddToList refuses indices at or above the list count. Masks
// past the count are zeroed, and a null mask array means no lists.
void KeSceneNodeRenderContext::SetLists(unsigned int count, const unsigned int* masks)
{
    ClearLists();
    if (count > k_maxLists)
        count = k_maxLists;
    if (!masks)
        count = 0;
    for (unsigned int i = 0; i < k_maxLists; ++i)
        m_lists[i].m_uPassMask = i < count ? masks[i] : 0u;
    m_uListCount = count;
    // Room for a typical gather up front, so that gathering does not allocate; a
    // failed reservation only means the lists grow while gathering.
    for (unsigned int i = 0; i < count; ++i)
    {
        m_lists[i].m_sorted.GrowTo(k_reservedEntries);
        m_lists[i].m_drawOrder.GrowTo(k_reservedEntries);
    }
}

void KeSceneNodeRenderContext::ClearLists()
{
    for (RenderList& list : m_lists)
    {
        // Storage stays for the next gather; only the entries go.
        list.m_sorted.RemoveAll();
        list.m_drawOrder.RemoveAll();
    }
    m_uScratchUsed = 0;
}

// Rewinds the scratch block but leaves the lists alone, so entries pile up unless SetLists or
// ClearLists ran before. The result counts the renderables asked, not the entries they added.
unsigned int KeSceneNodeRenderContext::RenderThreadGather(KeRenderContext& context, const KeSceneNodeScene& scene,
                                                          unsigned int parity, unsigned int kind)
{
    m_uScratchUsed = 0;
    unsigned int asked = 0;
    const KeCoreArray<KeCoreRefPtr<KeSceneNodeRenderable>>& list = scene.GetRenderList(parity, kind);
    for (unsigned int i = 0; i < list.GetCount(); ++i)
    {
        const KeSceneNodeRenderable* renderable = list[i].Get();
        if (!renderable || !renderable->RenderThreadShouldRenderThis(context, *this))
            continue;
        renderable->RenderThreadGatherRenderables(context, *this);
        ++asked;
    }
    return asked;
}

unsigned int KeSceneNodeRenderContext::AddToList(unsigned int index, const KeSceneSortKey& key, unsigned int data,
                                                 const KeSceneNodeRenderable* renderable) const
{
    if (index >= m_uListCount)
        return 0;
    KeSceneSortData value;
    value.m_uData = data;
    value.m_pRenderable = renderable;
    return m_lists[index].m_sorted.Insert(key, value);
}

unsigned int KeSceneNodeRenderContext::AddToListsWithAllBits(unsigned int bits, const KeSceneSortKey& key,
                                                             unsigned int data, const KeSceneNodeRenderable* renderable) const
{
    unsigned int added = 0;
    for (unsigned int i = 0; i < m_uListCount; ++i)
    {
        // All requested bits must be present: bits 0x12 match mask 0x13 but not 0x10. Bits of zero
        // match every list.
        if ((m_lists[i].m_uPassMask & bits) == bits)
            added += AddToList(i, key, data, renderable);
    }
    return added;
}

unsigned int KeSceneNodeRenderContext::RenderThreadRenderList(KeRenderContext& context, unsigned int index,
                                                              unsigned int lit)
{
    if (index >= m_uListCount)
        return 0;
    const RenderList& list = m_lists[index];
    const KeSceneNodeRenderable* previous = nullptr;
    unsigned int drawn = 0;
    for (const KeSceneSortedList::Entry& sorted : list.m_sorted)
    {
        const KeSceneSortData& entry = sorted.m_value;
        if (!entry.m_pRenderable)
            continue;
        // Lights are set once per run of neighbouring entries of one renderable: the order A, A,
        // B, A sets them three times.
        if (lit && entry.m_pRenderable != previous)
            entry.m_pRenderable->RenderThreadSetLights(context, m_uLightCount, m_uType1LightCount);
        previous = entry.m_pRenderable;
        entry.m_pRenderable->RenderThreadRender(context, *this, entry.m_uData);
        ++drawn;
    }
    return drawn;
}

void* KeSceneNodeRenderContext::AllocScratch(unsigned int size) const
{
    // Rounds up to 16 bytes: with 20 used, the block starts at 32. A wrapped sum ends up below the
    // old value and is refused. The size is checked first so that the subtraction cannot
    // underflow. The memory lasts until the next gather or ClearLists.
    const unsigned int start = (m_uScratchUsed + 15u) & ~15u;
    if (start < m_uScratchUsed || size > m_uScratchCapacity || start > m_uScratchCapacity - size)
        return nullptr;
    m_uScratchUsed = start + size;
    return m_pScratch + start;
}

unsigned int KeSceneNodeRenderContext::GetShaderPass(float distance) const
{
    switch (m_uPass)
    {
    case PASS_SHADOW_MAP: return 34;
    case PASS_DEPTH_PREPASS: return 32;
    case PASS_BLOOM: return 0;
    case PASS_MOTION_BLUR_MASK: return 33;
    default: break;
    }
    // Each light count owns a run of passes ending at its base: two lights use 4 to 6, three use 7
    // to 10. Two lights with one of type 1 give 6 - 1 = 5, or 21 when shadowed.
    static constexpr unsigned int k_base[] = {1, 3, 6, 10, 15};
    const unsigned int base = m_uLightCount < 5 ? k_base[m_uLightCount] : k_base[0];
    // The shadow distance itself still counts as shadowed; a negative distance does not.
    const bool shadowed = m_fShadowDistance > 0.0f && distance >= 0.0f && m_fShadowDistance >= distance;
    const unsigned int pass = base + (shadowed ? 16u : 0u);
    // Each (lights, type-1 lights) pair has its own pass; a type-1 count above the
    // light count would leave the table, so it is held to it.
    const unsigned int type1 = m_uType1LightCount <= m_uLightCount ? m_uType1LightCount : m_uLightCount;
    return pass - (type1 < pass ? type1 : 0u);
}
