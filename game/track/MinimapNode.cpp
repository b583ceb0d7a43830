/*
 * Draws the minimap's road ribbon and its icon quads. On the game thread OnUpdate compares the
 * live settings with those of the last queued build and, when they differ, queues
 * RenderThreadCreate, which turns the track into a vertex stream, a material and a strip
 * primitive. RenderThreadRender then draws the ribbon if there is one, followed by the icon
 * geometry. Create must come before the first OnUpdate, because the queued build hands m_pTrack to
 * Minimap::BuildRibbonVertices.
 */
#include "game/track/MinimapNode.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderPrimitivePacket.h"
#include "engine/render/KeRenderRuntimePrimitive.h"
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexStreamLock.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneNodeRenderContext.h"
#include "game/track/Minimap.h"
#include "game/track/TrackResourceLookup.h"

#include <cstring>

MinimapNode::MinimapNode()
    : m_fBuiltWidth(0.0f), m_builtColour(0), m_pTrack(nullptr), m_pIcons(nullptr), m_ribbonVertices(0)
{
    SetNodeName("MinimapNode");
}

MinimapNode::~MinimapNode()
{
    // m_pIcons is a raw pointer, unlike the counted references beside it, so the node has to give
    // it up itself.
    KeRenderRuntimePrimitive::DestroyAfterQueuedTasks(m_pIcons);
    m_pIcons = nullptr;
}

void MinimapNode::Create(const Track& track)
{
    m_pTrack = &track;
    // Zeroed so that the next OnUpdate sees a difference: the default Width of 12 against 0 queues
    // a build for the new track.
    m_fBuiltWidth = 0.0f;
    m_builtColour = 0;
    KeRenderRuntimePrimitive::DestroyAfterQueuedTasks(m_pIcons);
    m_pIcons = KeCoreAllocator::New<KeRenderRuntimePrimitive>();
    if (m_pIcons && g_pRenderManager)
    {
        KeRenderRuntimePrimitiveCreationParams params;
        params.m_capacity = 1000;
        params.m_grow = 0;
        g_pRenderManager->AddTaskCopy(m_pIcons, &KeRenderRuntimePrimitive::RenderThreadCreate, &params,
                                      sizeof(params));
    }
}

void MinimapNode::OnUpdate()
{
    const Minimap::Settings& s = Minimap::ms_settings;
    if (s.m_fWidth == m_fBuiltWidth && s.m_trackColour == m_builtColour)
        return;
    m_fBuiltWidth = s.m_fWidth;
    m_builtColour = s.m_trackColour;
    if (g_pRenderManager)
        g_pRenderManager->AddTaskRefPtr(this, &MinimapNode::RenderThreadCreate);
}

void MinimapNode::RenderThreadCreate(KeRenderContext& context)
{
    const Minimap::Settings& s = Minimap::ms_settings;
    KeCoreArray<Minimap::RibbonVertex> vertices;
    Minimap::BuildRibbonVertices(m_pTrack, s.m_fWidth, s.m_trackColour, vertices);
    // The old ribbon goes first, so an early return below leaves no ribbon and a count of 0, and
    // RenderThreadRender draws just the icons.
    m_ribbon = nullptr;
    m_ribbonVertices = 0;

    // The offsets 0, 16 and 20 must follow RibbonVertex: four floats of position, four colour
    // bytes, then two floats of texture coordinates, 28 bytes in all.
    static const KeRenderVertexDeclaration::Element k_layout[] = {
        {0, 0, 5, 4, 1, 0}, {0, 16, 2, 4, 3, 0}, {0, 20, 5, 2, 4, 0}};
    m_declaration = KeRenderVertexDeclaration::RenderThreadCreateFromTable(context, k_layout, 3);
    if (!m_declaration)
        return;

    KeRenderShader* shader = g_pKeResourceManager
                                 ? g_pKeResourceManager->GetDatabase()
                                       .FindResourceByName<KeRenderShader>("minimapshader.shader")
                                       .Get()
                                 : nullptr;
    m_material = shader ? KeCoreRefPtr<KeRenderMaterial>(KeCoreAllocator::New<KeRenderMaterial>(shader))
                        : KeCoreRefPtr<KeRenderMaterial>();
    const unsigned int count = vertices.GetCount();
    // A strip of four vertices is two triangles, the shortest piece of road that is drawn.
    if (!m_material || m_material->GetPassCount() == 0 || count < 4)
        return;
    m_material->SetPassState(0, KeRenderBlendState(k_STATE_WORD));
    KeRenderSamplerState sampler;
    sampler.m_packed = 0x5400;
    m_material->SetSamplerState(0, sampler);
    m_material->SetTexture(0, FindTrackResource<KeRenderTexture>("minimap.texture.maptrack"));

    KeRenderPrimitivePacket packet;
    if (!packet.RenderThreadCreateVertexStream(context, sizeof(Minimap::RibbonVertex), 0, count, 0))
        return;
    KeRenderVertexStreamLock lock;
    packet.m_vertexStreams[0]->RenderThreadLock(context, 0, 0, lock);
    if (!lock.m_pData)
        return;
    std::memcpy(lock.m_pData, vertices.GetData(), size_t(count) * sizeof(Minimap::RibbonVertex));
    packet.m_vertexStreams[0]->RenderThreadUnlock(context, count);
    packet.m_material = m_material;
    packet.m_declaration = m_declaration;
    m_vertexStream = packet.m_vertexStreams[0];
    // The count is set after the primitive is made, so GetRibbonVertexCount stays 0 when a step
    // fails.
    if (packet.RenderThreadCreatePrimitive(context, eKeRenderPrimitiveType_TriangleStrip, count, 0, m_ribbon))
        m_ribbonVertices = count;
}

void MinimapNode::RenderThreadGatherRenderables(KeRenderContext& context,
                                                const KeSceneNodeRenderContext& renderContext) const
{
    if (!RenderThreadShouldRenderThis(context, renderContext))
        return;
    renderContext.AddToListsWithAllBits(0x14u, KeSceneSortKey{0, 0.0f}, 0, this);
}

void MinimapNode::RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& renderContext,
                                     unsigned int) const
{
    if (!g_pRenderManager)
        return;
    g_pRenderManager->RenderThreadSetWorldMatrix(context, KeMatrix4());
    const unsigned int pass = renderContext.m_uPass;
    // The ribbon's pass neither tests nor writes depth, so this order is what lays the icons over
    // the road.
    if (m_ribbon)
        m_ribbon->RenderThreadRender(context, pass);
    if (m_pIcons)
        m_pIcons->RenderThreadRender(context, pass);
}
