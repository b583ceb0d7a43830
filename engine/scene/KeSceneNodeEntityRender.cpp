// The render-thread half of KeSceneNodeEntity: gathering its placements into a
// scene task's render lists, drawing the items, and the material swaps.
#include "engine/scene/KeSceneNodeEntity.h"

#include "engine/render/KeModelResourceModel.h"
#include "engine/render/KeModelResourceModelInstance.h"
#include "engine/render/KeRenderBlendState.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/scene/KeSceneEntityGather.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeWindow.h"

#include <cstring>

namespace
{
using namespace KeSceneEntityGather;

// A render item in the render context's scratch buffer. It holds no address
// inside the buffer: the node pointers follow the item, found from the item's
// offset when it is drawn, so a buffer that moves cannot leave it dangling.
struct Item
{
    // Packed word: the segment index sits in the bits from k_itemSegmentShift up, the node count
    // in its own field, and flags such as k_itemBackdrop and k_itemReceives in others. It must
    // stay the first member, because SetNodeCount patches it at the item's own offset.
    uint32_t m_uHeader;
    uint32_t m_pad;
    // A plain pointer that holds no reference, so the model instance has to outlive the draw of
    // this item.
    KeModelResourceModelInstance* m_pInstance;
};
constexpr uint32_t k_itemSize = sizeof(Item);
static_assert(k_itemSize % 8 == 0, "node pointers follow the item aligned");

// An item's header counts its nodes in 15 bits: placements beyond that many are
// left out of a view rather than wrapping the count.
constexpr uint32_t k_maxVisible = k_itemCountMask;

const KeSceneNodeCamera* WindowCamera(const KeSceneNodeRenderContext& rc)
{
    return rc.m_pWindow ? rc.m_pWindow->GetCamera() : nullptr;
}

// Only pass 0 decides. A missing material or pass counts as opaque.
uint32_t IsBlended(const KeRenderMaterial* material)
{
    const KeRenderMaterial::Pass* pass = material ? material->GetPass(0) : nullptr;
    return pass ? pass->m_state.GetBlendEnable() : 0u;
}

// Null without a render manager; the callers then skip their frustum tests and treat everything as
// visible.
const KeRenderCullPlanes* CullPlanes()
{
    return g_pRenderManager ? &g_pRenderManager->GetCullPlanes() : nullptr;
}

// Appends an item with room for capacity nodes; returns its offset, or ~0 when
// the scratch buffer is full (the item is then left out).
uint32_t AppendItem(const KeSceneNodeRenderContext& rc, uint32_t header, KeModelResourceModelInstance* instance,
                    uint32_t capacity)
{
    // With 8-byte pointers the item takes 16 bytes, so room for three nodes makes 16 + 3 * 8 = 40.
    // The node slots are left unwritten here; the caller fills them.
    void* memory = rc.AllocScratch(k_itemSize + capacity * uint32_t(sizeof(void*)));
    if (!memory)
        return 0xFFFFFFFFu;
    Item item;
    item.m_uHeader = header;
    item.m_pad = 0;
    item.m_pInstance = instance;
    std::memcpy(memory, &item, sizeof(item));
    // An offset from the buffer's start, which is what the list entries store and
    // RenderThreadRender later receives.
    return uint32_t(static_cast<unsigned char*>(memory) - rc.m_pScratch);
}

// Rewrites just the count field of an item already in the buffer and keeps the segment and flag
// bits. The header goes through memcpy because the buffer is raw bytes.
void SetNodeCount(const KeSceneNodeRenderContext& rc, uint32_t offset, uint32_t count)
{
    uint32_t header;
    std::memcpy(&header, rc.m_pScratch + offset, sizeof(header));
    header = (header & ~(k_itemCountMask << k_itemCountShift)) | ((count & k_itemCountMask) << k_itemCountShift);
    std::memcpy(rc.m_pScratch + offset, &header, sizeof(header));
}
} // namespace

// Narrows down in stages: the whole entity's sphere, then each placement's sphere and limits, then
// each segment per render list. Results go into the context's lists and scratch buffer; the
// mutable m_rt arrays are working space that the next gather overwrites, so two gathers of one
// entity must not overlap.
void KeSceneNodeEntity::RenderThreadGatherRenderables(KeRenderContext& context,
                                                      const KeSceneNodeRenderContext& rc) const
{
    // Comes before the early returns, so an entity that is culled in this view still flips its
    // query.
    if (m_uRenderFlags & k_flagOcclusionTest)
        m_occlusionQuery.Flip(context, 0);
    const KeRenderCullPlanes* planes = CullPlanes();
    if (planes && planes->IsCulled(m_renderSphere))
        return;
    const KeSceneNodeDefEntity* definition = GetEntityDefinition();
    if (!definition || !rc.m_pScratch)
        return;
    const uint32_t records = definition->GetRecordCount();
    const uint32_t variants = definition->GetVariantCount();

    // Step 1: the placements this view sees (variant 0; further variants are
    // carried but never drawn).
    const KeSceneNodeCamera* camera = WindowCamera(rc);
    const KeSceneNodeCamera::Data* view = camera ? &camera->GetRenderData() : nullptr;
    // Without a camera the view values are placeholders, and the view != nullptr argument tells
    // ComputeLimits so. The culling switch is read once here, so one gather applies the same
    // setting to all its placements even if the switch changes meanwhile.
    const Limits limits = ComputeLimits(rc.m_uPass, view != nullptr, view ? view->m_fFov : 0.0f,
                                        view ? view->m_fAspect : 0.0f, view ? view->m_uPerspective : 1u,
                                        view ? view->m_fFar : 0.0f, m_fSizeTestDistance, m_fMinimumScreenSize,
                                        m_fMaximumDistance, m_fCubeMapDistanceScale, ms_ignoreCulling.load() ? 1u : 0u);
    const KeVector4 eye = rc.m_camera.r[3];
    const uint32_t placements = m_renderInstances.GetCount() < k_maxVisible ? m_renderInstances.GetCount() : k_maxVisible;
    // Sized for the worst case of every placement being visible. The tested and culled arrays are
    // indexed by placement number, not by position in m_rtVisible, so they need the full count
    // too. If an array cannot grow, the entity is left out of this view.
    if (!m_rtVisible.GrowTo(placements) || !m_rtTested.SetCount(placements) || !m_rtCulled.SetCount(placements))
        return;
    m_rtVisible.RemoveAll();
    for (uint32_t i = 0; i < placements; ++i)
    {
        const KeVector4& sphere = m_renderInstances[i].m_sphere;
        if (planes && planes->IsCulled(sphere))
            continue;
        // Distance to the sphere's near surface, not its centre: an eye 30 units from the centre
        // of a sphere of radius 5 gives 25. It is negative when the eye is inside the sphere.
        const float distance = (eye - sphere).Length3() - sphere.w;
        if (PassesLimits(limits, distance, sphere.w))
            m_rtVisible.Add(i);
    }
    if (m_rtVisible.GetCount() == 0)
        return;

    // Step 2: every segment of every model record, into each list that takes it.
    const uint32_t maskOut = (m_uRenderFlags & k_flagMotionBlurMaskOut) ? 1u : 0u;
    for (uint32_t v = 0; v < variants && v < 1; ++v)
    {
        for (uint32_t r = 0; r < records; ++r)
        {
            // Model instances are stored variant after variant: with 5 records, record 2 of
            // variant 1 would be slot 7. Records without a model give null here and are skipped.
            KeModelResourceModelInstance* instance = GetModelInstance(r + v * records);
            const KeModelResourceModel* model = instance ? instance->GetModel() : nullptr;
            if (!model || model->GetMaterialCount() == 0)
                continue;
            const uint32_t kind = definition->GetReference(r, v).m_uKind;
            for (uint32_t s = 0; s < model->GetMaterialCount(); ++s)
            {
                const KeModelResourceModelSegment& segment = model->GetSegment(s);
                const uint32_t flags = model->GetMaterialFlags(segment.m_materialIndex);
                // Read from the instance's material, not the model's, so a material swapped in at
                // run time also changes which lists the segment goes to.
                const uint32_t blended = IsBlended(instance->GetMaterial(segment.m_materialIndex));
                // Several placements: their spheres decided; one: test the segment too.
                const uint8_t tested = m_renderInstances.GetCount() > 1 ? 1 : 0;
                for (uint32_t i = 0; i < placements; ++i)
                {
                    // Reset for each segment, since a cached result holds for one segment's sphere
                    // only. The lists below then share it, so a node is tested at most once per
                    // segment however many lists take it.
                    m_rtTested[i] = tested;
                    m_rtCulled[i] = 0;
                }
                for (uint32_t l = 0; l < rc.GetListCount(); ++l)
                {
                    // Each list is routed separately, so one segment can enter several lists,
                    // sorted in one and unsorted in another.
                    const uint32_t mask = rc.m_lists[l].m_uPassMask;
                    const eRoute route = Route(mask, rc.m_uPass, flags, blended, m_uCustomPass, maskOut, kind);
                    if (route == ROUTE_NONE)
                        continue;
                    GatherSegment(rc, l, route, ItemHeader(s, kind, flags, route), instance, segment, r, mask);
                }
            }
        }
    }
}

// Answers from the m_rtTested and m_rtCulled cache when it can and fills it otherwise. The enabled
// flag is checked first and is not cached.
uint32_t KeSceneNodeEntity::IsNodeDrawn(uint32_t placement, uint32_t record,
                                        const KeModelResourceModelSegment& segment) const
{
    // A placement's nodes are contiguous and in record order: with first node 20, record 3 is node
    // 23.
    const RenderThreadNode& node = m_renderNodes[m_renderInstances[placement].m_uFirstNode + record];
    if (!node.m_uEnabled)
        return 0;
    if (!m_rtTested[placement])
    {
        // The segment's sphere is in the node's space, so the world matrix goes along with it.
        // Without planes nothing is culled.
        const KeRenderCullPlanes* planes = CullPlanes();
        m_rtCulled[placement] = planes && planes->IsCulled(segment.m_boundingSphere, node.m_world) ? 1 : 0;
        m_rtTested[placement] = 1;
    }
    return m_rtCulled[placement] ? 0u : 1u;
}

// An unsorted route makes one item that carries the nodes of all drawn placements, so they go out
// in a single draw call. The sorted route makes one item per placement, because each needs its own
// depth key.
void KeSceneNodeEntity::GatherSegment(const KeSceneNodeRenderContext& rc, uint32_t list, uint32_t route,
                                      uint32_t header, KeModelResourceModelInstance* instance,
                                      const KeModelResourceModelSegment& segment, uint32_t record,
                                      uint32_t mask) const
{
    KeSceneNodeRenderContext::RenderList& target = rc.m_lists[list];
    if (route == ROUTE_UNSORTED)
    {
        // Reserved for all visible placements, as the number actually drawn is known only after
        // the loop below. Slots of nodes that are not drawn stay unused at the item's end.
        const uint32_t offset = AppendItem(rc, header, instance, m_rtVisible.GetCount());
        if (offset == 0xFFFFFFFFu)
            return;
        KeSceneSortData entry;
        entry.m_uData = offset;
        entry.m_pRenderable = this;
        if (header & k_itemBackdrop)
        {
            // Backdrops draw first, before whatever the list already holds.
            const uint32_t count = target.m_drawOrder.GetCount();
            if (!target.m_drawOrder.SetCount(count + 1))
                return;
            // Moves entries from the end so that none is overwritten before it is copied: A, B
            // becomes A, A, B, and then the new entry replaces the first. A backdrop gathered
            // later therefore draws before an earlier one.
            for (uint32_t i = count; i > 0; --i)
                target.m_drawOrder[i] = target.m_drawOrder[i - 1];
            target.m_drawOrder[0] = entry;
        }
        else if (target.m_drawOrder.Add(entry) == 0xFFFFFFFFu)
        {
            return;
        }
        // The nodes go in behind the item; its count is written once at the end.
        unsigned char* nodes = rc.m_pScratch + offset + k_itemSize;
        uint32_t count = 0;
        for (uint32_t n = 0; n < m_rtVisible.GetCount(); ++n)
        {
            const uint32_t placement = m_rtVisible[n];
            if (!IsNodeDrawn(placement, record, segment))
                continue;
            const RenderThreadNode* node = &m_renderNodes[m_renderInstances[placement].m_uFirstNode + record];
            // Stores the node's address, not its matrix. m_renderNodes must therefore not be
            // reallocated between this gather and the draw.
            std::memcpy(nodes + count * sizeof(node), &node, sizeof(node));
            ++count;
        }
        // The count can be 0 when every node is disabled or culled. The entry stays in the list
        // and RenderThreadRender skips it.
        SetNodeCount(rc, offset, count);
        return;
    }
    for (uint32_t n = 0; n < m_rtVisible.GetCount(); ++n)
    {
        const uint32_t placement = m_rtVisible[n];
        if (!IsNodeDrawn(placement, record, segment))
            continue;
        const RenderThreadNode* node = &m_renderNodes[m_renderInstances[placement].m_uFirstNode + record];
        // The sphere's w is its radius, so the point is rebuilt with w = 1 to pick up the matrix's
        // translation.
        const KeVector4 world = node->m_world.TransformPoint(
            KeVector4(segment.m_boundingSphere.x, segment.m_boundingSphere.y, segment.m_boundingSphere.z, 1.0f));
        const float z = rc.m_view.TransformPoint(world).z;
        KeSceneSortKey key;
        // All nodes of a segment share this layer; among themselves they differ only in depth.
        key.m_iLayer = segment.m_sortKey;
        // A right-handed view looks down -z: negating it sorts front to back.
        key.m_fDepth = (mask & k_maskBackToFront) ? z : -z;
        // SetNodeCount is not called on this path, so the count already in header is the one the
        // draw will use; it has to be 1 to match the single node stored here. When the buffer is
        // full, the remaining placements are left out of this list.
        const uint32_t offset = AppendItem(rc, header, instance, 1);
        if (offset == 0xFFFFFFFFu)
            return;
        std::memcpy(rc.m_pScratch + offset + k_itemSize, &node, sizeof(node));
        KeSceneSortData value;
        value.m_uData = offset;
        value.m_pRenderable = this;
        target.m_sorted.Insert(key, value);
    }
}

// Draws one item written by GatherSegment, found through its offset. Everything specific to the
// item is read back from the scratch buffer; the entity supplies its flags, bounds and occlusion
// query.
void KeSceneNodeEntity::RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& rc,
                                           unsigned int offset) const
{
    // Added in 64 bits, because an offset near the 32-bit limit would wrap and pass the check.
    if (!rc.m_pScratch || uint64_t(offset) + k_itemSize > rc.m_uScratchUsed)
        return;
    Item item;
    std::memcpy(&item, rc.m_pScratch + offset, sizeof(item));
    const uint32_t count = (item.m_uHeader >> k_itemCountShift) & k_itemCountMask;
    if (!item.m_pInstance || count == 0 || uint64_t(offset) + k_itemSize + count * sizeof(void*) > rc.m_uScratchUsed)
        return;

    // Shadow distance and the shader pass.
    const KeVector4 eye = rc.m_camera.r[3];
    // Handed to GetShaderPass: 0 when the context has no shadow distance, -1 when this entity does
    // not receive shadows, otherwise the distance to the bounding sphere's surface.
    float argument = 0.0f;
    uint32_t inRange = 0;
    if (rc.m_fShadowDistance > 0.0f)
    {
        if (m_uRenderFlags & k_flagShadowReceive)
        {
            // The render thread's copy of the bounds: the game thread
            // rewrites the box itself while this frame draws.
            const KeVector4& sphere = GetRenderBoundingSphere();
            const KeVector4 centre(sphere.x, sphere.y, sphere.z, 0.0f);
            float d = (eye - centre).Length3() - sphere.w;
            // An eye inside the sphere gives a negative distance, which would look like the -1 of
            // an entity that receives no shadows. With the centre 50 away and radius 10, d is 40,
            // in range for a shadow distance of 60.
            d = d > 0.0f ? d : 0.0f;
            inRange = d <= rc.m_fShadowDistance;
            argument = d;
        }
        else
        {
            argument = -1.0f;
        }
    }
    uint32_t pass = rc.GetShaderPass(argument);
    // Items with this flag bypass GetShaderPass in these passes. inRange is still 0 if the entity
    // does not receive shadows or the shadow distance is 0, so they then take pass 0.
    if ((item.m_uHeader & k_itemReceives) && (rc.m_uPass == 0 || rc.m_uPass == 3 || rc.m_uPass > 5))
        pass = inRange ? 16u : 0u;

    const KeSceneNodeCamera* camera = WindowCamera(rc);
    // Without a camera or render manager a backdrop item draws like any other, at its own
    // position.
    const uint32_t backdrop = (item.m_uHeader & k_itemBackdrop) && camera && g_pRenderManager;
    KeMatrix4 savedProjection;
    if (backdrop)
    {
        // A distant projection of the view's own shape; depth writes off, so
        // everything else draws over the backdrop.
        savedProjection = g_pRenderManager->GetProjectionMatrix();
        KeSceneNodeCamera::Data distant = camera->GetRenderData();
        distant.m_fNear = 100.0f;
        distant.m_fFar = 100000.0f;
        g_pRenderManager->RenderThreadSetProjectionMatrix(context, KeSceneNodeCamera::BuildProjection(distant));
        g_pRenderManager->RenderThreadSetBlendState(context, KeRenderBlendState(0x0002A001003E6740ull), 0);
        g_pRenderManager->PushBlendMask(0xFFFFFFFDu);
    }

    if (!m_rtMatrices.SetCount(count))
        return;
    for (uint32_t n = 0; n < count; ++n)
    {
        const RenderThreadNode* node;
        std::memcpy(&node, rc.m_pScratch + offset + k_itemSize + n * sizeof(void*), sizeof(node));
        // Gathers the scattered node matrices into one contiguous array, which the segment draw
        // takes as a pointer and a count.
        m_rtMatrices[n] = node->m_world;
        // Only the translation is replaced, so the backdrop keeps its rotation and scale but stays
        // centred on the eye and cannot be approached.
        if (backdrop)
            m_rtMatrices[n].r[3] = KeVector4(eye.x, eye.y, eye.z, 1.0f);
    }
    const uint32_t segment = item.m_uHeader >> k_itemSegmentShift;
    // 0 means no query was started, either because the flag is off or because Start returned 0;
    // End must then not be called.
    const uint32_t query = (m_uRenderFlags & k_flagOcclusionTest) ? m_occlusionQuery.Start(context) : 0u;
    item.m_pInstance->RenderThreadRenderSegment(context, &m_rtMatrices[0], count, segment, pass);
    if (query)
        m_occlusionQuery.End(context);

    if (backdrop)
    {
        // Undoes the projection and blend mask set above, so that later items draw with the view's
        // own.
        g_pRenderManager->RenderThreadSetProjectionMatrix(context, savedProjection);
        g_pRenderManager->PopBlendMask();
    }
}

// Visits the model instances of all variants, not just the drawn one. An empty material slot has
// no name to match and stays empty.
void KeSceneNodeEntity::RenderThreadSwapMaterial(KeRenderContext&, unsigned int nameHash, KeRenderMaterial* material)
{
    for (uint32_t i = 0; i < m_modelInstances.GetCount(); ++i)
    {
        KeModelResourceModelInstance* instance = m_modelInstances[i].Get();
        if (!instance)
            continue;
        for (uint32_t m = 0; m < instance->GetMaterialCount(); ++m)
        {
            KeRenderMaterial* current = instance->GetMaterial(m);
            if (current && current->GetSecondName().GetHash() == nameHash)
                instance->SetMaterial(m, material);
        }
    }
}

// Writes into the material itself, so anything else that uses the same material object shows the
// new texture too.
void KeSceneNodeEntity::RenderThreadSwapTextureOnMaterial(KeRenderContext&, unsigned int materialHash,
                                                          unsigned int textureHash, KeRenderTexture* texture)
{
    for (uint32_t i = 0; i < m_modelInstances.GetCount(); ++i)
    {
        KeModelResourceModelInstance* instance = m_modelInstances[i].Get();
        if (!instance)
            continue;
        for (uint32_t m = 0; m < instance->GetMaterialCount(); ++m)
        {
            KeRenderMaterial* material = instance->GetMaterial(m);
            if (!material || (materialHash != 0xFFFFFFFFu && material->GetSecondName().GetHash() != materialHash))
                continue;
            for (uint32_t slot = 0; slot < KeRenderMaterial::k_textureCount; ++slot)
            {
                KeRenderTexture* current = material->GetTexture(slot);
                // The scan ends at the first empty slot, so textures are expected to fill the
                // slots from 0 without gaps.
                if (!current)
                    break;
                if (current->m_secondName.GetHash() == textureHash)
                    material->SetTexture(slot, texture);
            }
        }
    }
}

// Lifts the material filter, so every material on the entity is searched. The name is compared by
// hash with each texture's second name.
void KeSceneNodeEntity::RenderThreadSwapTexture(KeRenderContext& context, const KeStringT<char>& name,
                                                KeRenderTexture* texture)
{
    RenderThreadSwapTextureOnMaterial(context, 0xFFFFFFFFu, name.GetHash(), texture);
}
