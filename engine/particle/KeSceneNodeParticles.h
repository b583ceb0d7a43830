#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/scene/KeSceneNodeRenderable.h"
#include "engine/scene/KeSceneRTTI.h"

#include <cstdint>

class KeParticleEmitter;

// Puts particles into a view. Once a frame, for the window it is bound to, it
// asks the particle manager for the emitters its camera sees and sends their
// list to the render thread; there it enters each into the view's alpha list
// (bloom emitters into the bloom list too), sorted by the emitter's depth, and
// draws its render buffer. Drawn at layer 1000, over everything else blended.
//
// Owned by its scene through counted references. Threads: OnUpdateFromWindow on
// the game thread (the visible list is the game thread's); the render list and
// the RenderThread... functions on the render thread. The depth key and the
// bloom and self-lit switches come from each emitter's render-thread copy,
// written by the emitter's own update messages.
class KeSceneNodeParticles : public KeSceneNodeRenderable
{
public:
    static constexpr int k_renderLayer = 1000;

    KeSceneNodeParticles();
    explicit KeSceneNodeParticles(const KeSceneRTTIInit& init);
    ~KeSceneNodeParticles() override;

    void OnUpdateFromWindow(KeSceneNodeCamera* camera) override;
    unsigned int GetDerivedFrom(const KeSceneRTTI& type) const override { return ms_RTTI.GetDerivedFrom(type); }
    const KeSceneRTTI* GetActualClassRTTI() const override { return &ms_RTTI; }
    // As the renderable's, with half of every directional light's intensity
    // moved into the ambient colour: sprites have no normals worth lighting by.
    void RenderThreadSetLights(KeRenderContext& context, unsigned int& lightCount,
                               unsigned int& type1Count) const override;
    void RenderThreadGatherRenderables(KeRenderContext& context,
                                       const KeSceneNodeRenderContext& renderContext) const override;
    void RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& renderContext,
                            unsigned int index) const override;

    // The material pass an emitter draws with: the lit pass the light counts
    // give, or 0 for a self-lit emitter outside the shadow, depth, bloom and
    // motion-blur passes.
    static unsigned int ChoosePass(const KeSceneNodeRenderContext& renderContext, unsigned int selfLit);
    // Message: u32 n, then n emitter pointers (held by the visible list until
    // the next window update, so alive when the task runs).
    void RenderThreadUpdateRenderList(KeRenderContext& context, void* message);

    unsigned int GetVisibleCount() const { return m_visible.GetCount(); }
    unsigned int GetRenderListCount() const { return m_renderList.GetCount(); }
    KeParticleEmitter* GetRenderListEntry(unsigned int index) const { return m_renderList[index].Get(); }

    static KeSceneRTTI ms_RTTI;

private:
    void Init();

    KeCoreArray<KeCoreRefPtr<KeParticleEmitter>> m_visible;    // game thread
    KeCoreArray<KeCoreRefPtr<KeParticleEmitter>> m_renderList; // render thread
    KeCoreArray<uint8_t> m_messageScratch;                     // game thread
};

void* new_KeSceneNodeParticles();
