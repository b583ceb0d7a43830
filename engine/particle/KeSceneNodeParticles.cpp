/*
 * Carries the particle emitters a camera sees from the window update to the render thread and
 * draws them there. OnUpdateFromWindow fills m_visible, packs the raw pointers into a message and
 * queues it; RenderThreadUpdateRenderList unpacks that into m_renderList.
 * RenderThreadGatherRenderables enters indices into this list with a depth key, and
 * RenderThreadRender draws the emitter at such an index, so the list must stay the same between
 * the two. RenderThreadSetLights works apart from the list, from the node's light record.
 */
#include "engine/particle/KeSceneNodeParticles.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/particle/KeParticleEmitter.h"
#include "engine/particle/KeParticleManager.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/render/KeRenderCullPlanes.h"
#include "engine/render/KeRenderManager.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeLight.h"

#include <cstring>

namespace
{
// Drawn without blending: back faces culled, depth tested (less-or-equal) and written.
constexpr uint64_t k_noAlphaState = 0x0002A001003E67C0ull;
// Materials may then change everything but blend enable.
constexpr unsigned int k_noAlphaBlendMask = 0xFFFFFFF7u;
} // namespace

KeSceneRTTI KeSceneNodeParticles::ms_RTTI("KeSceneNodeParticles", &KeSceneNodeRenderable::ms_RTTI,
                                          &new_KeSceneNodeParticles);

void* new_KeSceneNodeParticles()
{
    // The cast to the base comes before the conversion to void*, so casting the result back to
    // KeSceneNodeBase gives the right address even if that base is not at offset 0.
    return static_cast<KeSceneNodeBase*>(KeCoreAllocator::New<KeSceneNodeParticles>(KeSceneRTTIInit()));
}

KeSceneNodeParticles::KeSceneNodeParticles()
{
    Init();
}

KeSceneNodeParticles::KeSceneNodeParticles(const KeSceneRTTIInit& init) : KeSceneNodeRenderable(init)
{
    Init();
}

void KeSceneNodeParticles::Init()
{
    m_iRenderLayer = k_renderLayer;
    const unsigned int off = k_flagShadowCast | k_flagCubeMapRender | k_flagBloomRender;
    m_uGameRenderFlags &= ~off;
    m_uRenderFlags &= ~off;
    if (!(m_uFlags & k_flagKeepName))
        SetNodeName("KeSceneNodeParticles");
}

KeSceneNodeParticles::~KeSceneNodeParticles()
{
    for (unsigned int i = 0; i < m_visible.GetCount(); ++i)
        m_visible[i] = nullptr;
    for (unsigned int i = 0; i < m_renderList.GetCount(); ++i)
        m_renderList[i] = nullptr;
}

void KeSceneNodeParticles::OnUpdateFromWindow(KeSceneNodeCamera* camera)
{
    OnUpdate();
    // Null assignment gives up each reference here, so the release does not depend on what
    // SetCount does with the entries it cuts off.
    for (unsigned int i = 0; i < m_visible.GetCount(); ++i)
        m_visible[i] = nullptr;
    m_visible.SetCount(0);
    // Without a camera or manager the list stays empty and an empty message still goes out, which
    // clears the render thread's list.
    if (camera && g_pKeParticleManager)
    {
        const KeSceneNodeCamera::Data& data = camera->GetData();
        KeRenderCullPlanes planes;
        planes.CalculateCullingPlanes(data.m_view * data.m_projection);
        // The distance limit grows with the camera's zoom.
        g_pKeParticleManager->UpdateRenderBuffers(planes, camera->GetWorldTransform().r[3],
                                                  1000.0f * data.m_projection.r[0].x, m_visible);
    }
    const uint32_t n = m_visible.GetCount();
    // The count needs 4 bytes but 8 are set aside, which keeps 8-byte pointers at multiples of 8;
    // three emitters make 8 + 24 = 32 bytes.
    const uint32_t size = 8u + n * uint32_t(sizeof(KeParticleEmitter*));
    // When the scratch cannot be sized no message is sent, and the render thread keeps its last
    // list.
    if (!m_messageScratch.SetCount(size))
        return;
    std::memcpy(&m_messageScratch[0], &n, 4);
    for (uint32_t i = 0; i < n; ++i)
    {
        KeParticleEmitter* emitter = m_visible[i].Get();
        std::memcpy(&m_messageScratch[8u + i * sizeof(emitter)], &emitter, sizeof(emitter));
    }
    if (g_pRenderManager)
        g_pRenderManager->AddTaskRefPtr(this, &KeSceneNodeParticles::RenderThreadUpdateRenderList,
                                        static_cast<const void*>(&m_messageScratch[0]), size);
}

void KeSceneNodeParticles::RenderThreadUpdateRenderList(KeRenderContext&, void* message)
{
    for (unsigned int i = 0; i < m_renderList.GetCount(); ++i)
        m_renderList[i] = nullptr;
    m_renderList.SetCount(0);
    if (!message)
        return;
    const uint8_t* bytes = static_cast<const uint8_t*>(message);
    uint32_t n = 0;
    std::memcpy(&n, bytes, 4);
    if (!m_renderList.GrowTo(n))
        return;
    for (uint32_t i = 0; i < n; ++i)
    {
        KeParticleEmitter* emitter = nullptr;
        std::memcpy(&emitter, bytes + 8u + i * sizeof(emitter), sizeof(emitter));
        // Takes a counted reference of its own, so from here on drawing does not depend on
        // m_visible.
        m_renderList.Add(KeCoreRefPtr<KeParticleEmitter>(emitter));
    }
}

void KeSceneNodeParticles::RenderThreadGatherRenderables(KeRenderContext&,
                                                         const KeSceneNodeRenderContext& renderContext) const
{
    if (m_renderList.GetCount() == 0 || renderContext.GetListCount() == 0)
        return;
    const KeRenderCullPlanes* planes = g_pRenderManager ? &g_pRenderManager->GetCullPlanes() : nullptr;
    const KeMatrix4& view = renderContext.m_view;
    for (unsigned int b = 0; b < renderContext.GetListCount(); ++b)
    {
        const unsigned int mask = renderContext.GetList(b).m_uPassMask;
        // Both bits must be set: a mask with 0x10 but not 0x02 fails.
        const bool alphaScene = (mask & 0x12u) == 0x12u;
        const bool bloom = (mask & 0x20u) != 0;
        if (!alphaScene && !bloom)
            continue;
        // Lists with the top mask bit or the bloom bit sort on view z as it is; the others get it
        // negated, which turns the order round.
        const bool sign = (mask & 0x80000000u) || bloom;
        for (unsigned int j = 0; j < m_renderList.GetCount(); ++j)
        {
            const KeParticleEmitter::UpdateMessage& state = m_renderList[j]->GetRenderState();
            // A list that is both alpha and bloom also takes emitters without m_bloom; this test
            // holds for bloom-only lists.
            if (bloom && !alphaScene && !state.m_bloom)
                continue;
            // The list was chosen with the game thread's camera; this second test uses the render
            // manager's planes and the emitter's render-thread sphere. Without a manager nothing
            // is culled.
            if (planes && planes->IsCulled(state.m_sphere))
                continue;
            const KeVector4& p = state.m_position;
            // With row vectors, view z is the position dotted with the matrix's third column plus
            // r[3].z; sorting needs no other coordinate.
            float depth = p.x * view.r[0].z + p.y * view.r[1].z + p.z * view.r[2].z + view.r[3].z;
            if (!sign)
                depth = -depth;
            renderContext.AddToList(b, KeSceneSortKey{m_iRenderLayer, depth}, j, this);
        }
    }
}

unsigned int KeSceneNodeParticles::ChoosePass(const KeSceneNodeRenderContext& renderContext, unsigned int selfLit)
{
    const unsigned int mode = renderContext.m_uPass;
    const bool ownPass = mode == KeSceneNodeRenderContext::PASS_SHADOW_MAP ||
                         mode == KeSceneNodeRenderContext::PASS_DEPTH_PREPASS ||
                         mode == KeSceneNodeRenderContext::PASS_BLOOM ||
                         mode == KeSceneNodeRenderContext::PASS_MOTION_BLUR_MASK;
    return selfLit && !ownPass ? 0u : renderContext.GetShaderPass(-1.0f);
}

void KeSceneNodeParticles::RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& renderContext,
                                              unsigned int index) const
{
    if (index >= m_renderList.GetCount() || !g_pRenderManager)
        return;
    // Read once into a local: the flag could change during the draw, and a second read might then
    // leave a push without its pop.
    const bool noAlpha = KeParticleManager::ms_disableAlpha.load();
    if (noAlpha)
    {
        g_pRenderManager->RenderThreadSetBlendState(context, KeRenderBlendState(k_noAlphaState), 0);
        g_pRenderManager->PushBlendMask(k_noAlphaBlendMask);
    }
    const KeParticleEmitter* emitter = m_renderList[index].Get();
    // A missing buffer skips the draw without returning, since the pushed mask must still be
    // popped below.
    if (emitter->GetRenderBuffer())
    {
        emitter->RenderThreadRender(context, ChoosePass(renderContext, emitter->GetRenderState().m_selfLit));
    }
    if (noAlpha)
        g_pRenderManager->PopBlendMask();
}

void KeSceneNodeParticles::RenderThreadSetLights(KeRenderContext& context, unsigned int& lightCount,
                                                 unsigned int& type1Count) const
{
    lightCount = 0;
    type1Count = 0;
    KeVector4 ambient(0.0f, 0.0f, 0.0f, 0.0f);
    const LightRecord& record = GetLightRecord(GetRenderParity());
    for (unsigned int i = 0; i < record.m_uCount && i < k_maxLights; ++i)
    {
        const KeSceneNodeBase* node = record.m_lights[i].Get();
        if (!node || !node->GetDerivedFrom(KeSceneNodeLight::ms_RTTI))
            continue;
        const KeSceneNodeLight* light = static_cast<const KeSceneNodeLight*>(node);
        // The const is cast away because the intensity is lowered for the RenderThreadSet call and
        // then put back.
        KeModelResourceLight* resource = const_cast<KeModelResourceLight*>(light->GetLightResource());
        if (!resource)
            continue;
        const bool directional = resource->GetType() == eKeLightType_Directional;
        const float intensity = resource->GetIntensity();
        if (directional)
        {
            // An intensity of 2 adds the colour times 1 to the ambient and leaves the light at 1
            // while it is set.
            ambient = ambient + resource->GetColour() * (intensity * 0.5f);
            resource->SetIntensity(intensity - intensity * 0.5f);
        }
        if (light->RenderThreadSet(context, lightCount, ambient))
        {
            // The count doubles as the next slot, so a light that is not set uses none up and the
            // accepted ones stay without gaps.
            ++lightCount;
            if (directional)
                ++type1Count;
        }
        // Restored whether or not the light was set; otherwise repeated calls would keep halving
        // it, from 2 to 1 to 0.5.
        if (directional)
            resource->SetIntensity(intensity);
    }
    // Comes after the loop, once the directional lights have added their halves.
    KeModelResourceLight::RenderThreadSetAmbient(context, ambient);
}
