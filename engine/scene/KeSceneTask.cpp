#include "engine/scene/KeSceneTask.h"

#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeRenderable.h"
#include "engine/scene/KeSceneNodeScene.h"

KeSceneTask::KeSceneTask() : m_uShaderLevel(1)
{
    m_clear.m_flags = 0x3F;
    m_renderContext.m_uPass = KeSceneNodeRenderContext::PASS_VIEW;
}

KeSceneTask::~KeSceneTask()
{
}

const KeRenderTarget* KeSceneTask::RenderThreadResolveTarget() const
{
    if (!g_pRenderManager)
        return nullptr;
    // Off-screen colour textures need framebuffers of their own, which this
    // platform's render manager does not build yet: only the display is drawable.
    if (m_colour[0].m_texture)
        return nullptr;
    return g_pRenderManager->GetBackBufferTarget();
}

void KeSceneTask::GetTargetSize(unsigned int& width, unsigned int& height) const
{
    width = height = 0;
    if (m_colour[0].m_texture)
    {
        width = m_colour[0].m_texture->GetWidth();
        height = m_colour[0].m_texture->GetHeight();
    }
    else if (g_pRenderManager)
    {
        width = g_pRenderManager->GetBackBufferTarget()->m_width;
        height = g_pRenderManager->GetBackBufferTarget()->m_height;
    }
}

unsigned int KeSceneTask::RenderThreadBegin(KeRenderContext& context)
{
    const KeRenderTarget* target = RenderThreadResolveTarget();
    if (!target)
        return 0;
    unsigned int flags = m_clear.m_flags;
    const unsigned int cleared = g_pRenderManager->RenderThreadSetRenderTarget(context, target, &flags);
    g_pRenderManager->RenderThreadSetViewport(context, m_viewport);
    if (!cleared && m_clear.m_flags)
        g_pRenderManager->RenderThreadClearRenderTarget(context, &m_clear);
    return 1;
}

void KeSceneTask::RenderThreadGatherRenderables(KeRenderContext& context, KeSceneNodeScene& scene,
                                                KeSceneNodeCamera& camera, unsigned int bucketCount,
                                                const unsigned int* masks, unsigned int listKind)
{
    m_renderContext.m_view = camera.GetRenderData().m_view;
    m_renderContext.m_camera = camera.GetRenderData().m_camera;
    m_renderContext.SetLists(bucketCount, masks);
    const unsigned int parity = g_pRenderManager ? (g_pRenderManager->GetParity() & 1u) : 0u;
    m_renderContext.RenderThreadGather(context, scene, parity, listKind);
}

void KeSceneTask::RenderInternal(KeRenderContext& context, KeSceneNodeRenderContext& renderContext,
                                 const KeSceneNodeRenderable*& last, const KeSceneSortData& entry,
                                 unsigned int setLights)
{
    if (!entry.m_pRenderable)
        return;
    if (setLights && entry.m_pRenderable != last)
        entry.m_pRenderable->RenderThreadSetLights(context, renderContext.m_uLightCount,
                                                   renderContext.m_uType1LightCount);
    entry.m_pRenderable->RenderThreadRender(context, renderContext, entry.m_uData);
    last = entry.m_pRenderable;
}

unsigned int KeSceneTask::RenderThreadRenderPasses(KeRenderContext& context, unsigned int mask, const char*)
{
    KeSceneNodeRenderContext& rc = m_renderContext;
    if (rc.m_uListCount == 0)
        return 0;
    const unsigned int setLights =
        (rc.m_uPass == KeSceneNodeRenderContext::PASS_SHADOW_MAP ||
         rc.m_uPass == KeSceneNodeRenderContext::PASS_DEPTH_PREPASS) ? 0u : 1u;
    unsigned int drawn = 0;
    for (unsigned int b = 0; b < rc.m_uListCount; ++b)
    {
        const KeSceneNodeRenderable* last = nullptr;
        rc.m_uLightCount = 0;
        const KeSceneNodeRenderContext::RenderList& list = rc.m_lists[b];
        if (!(list.m_uPassMask & mask))
            continue;
        for (unsigned int i = 0; i < list.m_drawOrder.GetCount(); ++i, ++drawn)
            RenderInternal(context, rc, last, list.m_drawOrder[i], setLights);
        for (unsigned int i = 0; i < list.m_sorted.GetCount(); ++i, ++drawn)
            RenderInternal(context, rc, last, list.m_sorted[i].m_value, setLights);
    }
    return drawn;
}

unsigned int KeSceneTask::RenderThreadHasStuffToRender(KeRenderContext&, unsigned int mask) const
{
    const KeSceneNodeRenderContext& rc = m_renderContext;
    for (unsigned int b = 0; b < rc.m_uListCount; ++b)
    {
        const KeSceneNodeRenderContext::RenderList& list = rc.m_lists[b];
        if ((list.m_uPassMask & mask) && (list.m_sorted.GetCount() || list.m_drawOrder.GetCount()))
            return 1;
    }
    return 0;
}

void KeSceneTask::RenderThreadClearRenderables(KeRenderContext&, unsigned int count)
{
    if (count == 0 || count > KeSceneNodeRenderContext::k_maxLists)
        count = KeSceneNodeRenderContext::k_maxLists;
    for (unsigned int b = 0; b < count; ++b)
    {
        m_renderContext.m_lists[b].m_sorted.m_uCount = 0;
        m_renderContext.m_lists[b].m_drawOrder.RemoveAll();
    }
    m_renderContext.m_uScratchUsed = 0;
}

unsigned int KeSceneTask::RenderThreadRenderFromCamera(KeRenderContext& context, KeSceneNodeScene& scene,
                                                       KeSceneNodeCamera& camera, unsigned int bucketCount,
                                                       const unsigned int* masks, unsigned int listKind,
                                                       const char* label)
{
    camera.RenderThreadSet(context);
    RenderThreadGatherRenderables(context, scene, camera, bucketCount, masks, listKind);
    const unsigned int drawn = RenderThreadRenderPasses(context, 0xFFFFFFFFu, label);
    RenderThreadClearRenderables(context, bucketCount < KeSceneNodeRenderContext::k_maxLists ? bucketCount : 0u);
    return drawn;
}
