/*
 * Scene node that draws the decals of the side-object sections added to it and takes their
 * entities and the shared billboards as children. The game thread refills one decal buffer object
 * from the sections at each window update, and the render thread later draws that object. The
 * sections are the state both threads use: setting changes travel to them as queued render tasks,
 * and an update can hand over pointers into their vertices. A flag records that such pointers were
 * sent, and the destructor uses it to decide how the sections must be released.
 */
#include "game/track/TrackSideObjectsDrawNode.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderContext.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderVertexDeclarationPacket.h"
#include "engine/scene/KeSceneNodeBillBoardData.h"
#include "engine/scene/KeSceneNodeBillBoardRenderable.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeRenderContext.h"

TrackSideObjectsDrawNode::TrackSideObjectsDrawNode()
    : m_pDecals(KeCoreAllocator::New<TrackSideObjectsSectionDecals>()),
      m_declaration(KeCoreAllocator::New<KeRenderVertexDeclaration>()), m_inPlaceSent(0)
{
    SetNodeName("TrackSideObjectsNode");
    if (m_pDecals)
        m_pDecals->Create(m_declaration.Get());
}

TrackSideObjectsDrawNode::~TrackSideObjectsDrawNode()
{
    // Messages already queued may point into the sections' stored vertices:
    // the sections go only after them.
    if (g_pRenderManager && m_inPlaceSent && m_sections.GetCount())
    {
        // The heap array takes a second reference to each section, so the member can be emptied
        // here while the sections live on until the queued task deletes the array.
        auto* held = KeCoreAllocator::New<KeCoreArray<KeCoreRefPtr<TrackSideObjectsSection>>>();
        if (held)
        {
            *held = m_sections;
            m_sections.RemoveAll();
            if (!g_pRenderManager->AddTaskStatic(&TrackSideObjectsDrawNode::RenderThreadRelease, held))
            {
                // The task was not queued, so nothing else will free the array. The references go
                // back into the member, and the queue is flushed before the member's own
                // destruction drops them.
                m_sections = *held;
                KeCoreAllocator::Delete(held);
                g_pRenderManager->Flush();
            }
        }
        else
            g_pRenderManager->Flush();
    }
    KeCoreAllocator::Delete(m_pDecals);
}

// Receives the address of the queued pointer, hence the double indirection. Deleting the array
// drops its references, which frees the sections that nobody else holds.
void TrackSideObjectsDrawNode::RenderThreadRelease(KeRenderContext&,
                                                   KeCoreArray<KeCoreRefPtr<TrackSideObjectsSection>>** held)
{
    if (held)
        KeCoreAllocator::Delete(*held);
}

void TrackSideObjectsDrawNode::AddSection(TrackSideObjectsSection& section)
{
    // Queued with the first section only, and ahead of that section's finalise task, so the shared
    // declaration is created once.
    if (m_sections.GetCount() == 0 && g_pRenderManager && m_declaration)
        g_pRenderManager->AddTaskRefPtr(this, &TrackSideObjectsDrawNode::RenderThreadCreate);
    m_sections.Add(KeCoreRefPtr<TrackSideObjectsSection>(&section));
    if (g_pRenderManager)
        g_pRenderManager->AddTaskRefPtr(&section, &TrackSideObjectsSection::RenderThreadFinalise);
    for (unsigned int e = 0; e < section.GetEntryCount(); ++e)
    {
        KeSceneNodeEntity* entity = section.GetEntry(e).m_entity.Get();
        // An entity that already has a parent is left where it is, so one shared by several
        // entries is added only once.
        if (entity && !entity->GetParent())
            AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(entity));
    }
}

void TrackSideObjectsDrawNode::SetBillboards(KeSceneNodeBillBoardData& data)
{
    m_billboards = KeCoreRefPtr<KeSceneNodeBillBoardData>(&data);
    m_billboardRenderer = KeCoreRefPtr<KeSceneNodeBillBoardRenderable>(
        KeCoreAllocator::New<KeSceneNodeBillBoardRenderable>());
    AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(&data));
    if (!m_billboardRenderer)
        return;
    m_billboardRenderer->AddBillBoardData(m_billboards);
    // Takes over a window bound earlier, while BindWindow forwards one bound later, so the two
    // calls may come in either order.
    m_billboardRenderer->SetUpdateWindow(GetUpdateWindow());
    AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_billboardRenderer.Get()));
}

void TrackSideObjectsDrawNode::BindWindow(KeSceneNodeWindow* window)
{
    SetUpdateWindow(window);
    if (m_billboardRenderer)
        m_billboardRenderer->SetUpdateWindow(window);
}

void TrackSideObjectsDrawNode::SetAllowShadowMapCast(unsigned int allow)
{
    // Reduces any non-zero value to 1 before it is queued, so the sections receive just 0 or 1.
    unsigned int value = allow ? 1u : 0u;
    if (g_pRenderManager)
    {
        g_pRenderManager->AddTaskRefPtr<TrackSideObjectsDrawNode, unsigned int>(
            this, &TrackSideObjectsDrawNode::RenderThreadSetAllowShadowMapCast, &value, sizeof(value));
        return;
    }
    // With no render manager there is no queue to wait for, so the same handler runs at once on a
    // local context.
    KeRenderContext context;
    RenderThreadSetAllowShadowMapCast(context, &value);
}

void TrackSideObjectsDrawNode::SetAllowInCubemap(unsigned int allow)
{
    unsigned int value = allow ? 1u : 0u;
    if (g_pRenderManager)
    {
        g_pRenderManager->AddTaskRefPtr<TrackSideObjectsDrawNode, unsigned int>(
            this, &TrackSideObjectsDrawNode::RenderThreadSetAllowInCubemap, &value, sizeof(value));
        return;
    }
    KeRenderContext context;
    RenderThreadSetAllowInCubemap(context, &value);
}

void TrackSideObjectsDrawNode::RenderThreadSetAllowShadowMapCast(KeRenderContext& context, unsigned int* allow)
{
    // The null test sits in the loop condition, so a task without a payload changes no section.
    for (unsigned int i = 0; allow && i < m_sections.GetCount(); ++i)
        m_sections[i]->RenderThreadSetAllowShadowMapCast(context, *allow);
}

void TrackSideObjectsDrawNode::RenderThreadSetAllowInCubemap(KeRenderContext& context, unsigned int* allow)
{
    for (unsigned int i = 0; allow && i < m_sections.GetCount(); ++i)
        m_sections[i]->RenderThreadSetAllowInCubemap(context, *allow);
}

void TrackSideObjectsDrawNode::RenderThreadCreate(KeRenderContext& context)
{
    KeRenderVertexDeclarationPacket packet;
    // The four elements exist only once the packet's Create succeeds; on failure the declaration
    // is left uncreated.
    if (!m_declaration || !packet.Create(4))
        return;
    packet.m_elements.Get()[0].Create(0, 0, 5, 4, 1, 0);
    packet.m_elements.Get()[1].Create(0, 16, 5, 4, 2, 0);
    packet.m_elements.Get()[2].Create(0, 32, 5, 2, 4, 0);
    packet.m_elements.Get()[3].Create(0, 40, 2, 4, 3, 0);
    m_declaration->RenderThreadCreate(context, &packet);
}

void TrackSideObjectsDrawNode::OnUpdateFromWindow(KeSceneNodeCamera* camera)
{
    if (!m_pDecals)
        return;
    // The order matters: the buffers are emptied, each section adds what this camera needs, and
    // the result is submitted once at the end.
    m_pDecals->ResetTris();
    // The flag is OR-ed and not assigned, so one view that sent stored vertices keeps it set for
    // the destructor, whatever later views return.
    for (unsigned int i = 0; i < m_sections.GetCount(); ++i)
        m_inPlaceSent |= m_sections[i]->OnUpdateFromWindow(camera, *m_pDecals);
    m_pDecals->SubmitVerts();
}

void TrackSideObjectsDrawNode::RenderThreadGatherRenderables(KeRenderContext&,
                                                             const KeSceneNodeRenderContext& renderContext) const
{
    for (unsigned int i = 0; i < renderContext.GetListCount(); ++i)
    {
        // Both bits of the mask must be set: 0x13 passes, while 0x10 or 0x02 alone does not.
        if ((renderContext.GetList(i).m_uPassMask & 0x12u) == 0x12u)
            renderContext.AddToList(i, KeSceneSortKey{k_SORT_KEY, 0.0f}, 0, this);
    }
}

void TrackSideObjectsDrawNode::RenderThreadRender(KeRenderContext& context,
                                                  const KeSceneNodeRenderContext& renderContext, unsigned int) const
{
    // The node adds itself once to a matching list, so this one call draws the decals of all
    // sections together.
    if (m_pDecals)
        m_pDecals->RenderThreadRender(context, renderContext);
}
