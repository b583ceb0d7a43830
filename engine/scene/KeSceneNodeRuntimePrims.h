#pragma once

#include "engine/scene/KeSceneNodeRenderable.h"
#include "engine/scene/KeSceneRTTI.h"

#include <atomic>

class KeRenderRuntimePrimitive;

// A renderable that owns a runtime primitive which game code refills every frame
// (debug and development displays: the track generator's debug view, test
// screens). It draws in the overlay lists of ordinary views only, with an
// identity world transform, so what is written is in world space. The geometry
// itself is double-buffered by the runtime primitive.
//
// The debug-text buffer that OnCreate can ask for is not part of this engine yet:
// withText is accepted and nothing is made for it.
//
// Owned through counted references like every node. Threads: construction,
// OnCreate, GetRuntimePrimitive and the filling on the game thread; the gather
// and the draw on the render thread. The primitive is freed by a render task
// queued after everything already queued, so a draw or creation still in the
// ring never meets it freed; the render thread reads the pointer atomically, and
// a primitive it sees before its creation has run draws nothing.
class KeSceneNodeRuntimePrims : public KeSceneNodeRenderable
{
public:
    // The pass mask bit of the overlay lists.
    static constexpr unsigned int k_overlayListBit = 8;

    KeSceneNodeRuntimePrims();
    // As the ordinary constructor; used by the type factory.
    explicit KeSceneNodeRuntimePrims(const KeSceneRTTIInit&);
    ~KeSceneNodeRuntimePrims() override;

    // Replaces the runtime primitive by a new one of capacity vertices (and as
    // many indices) per half, without growth, and queues its creation; calling it
    // again replaces the old one. Returns 1, or 0 when the primitive could not be
    // made or its creation task could not be queued (the node then draws nothing,
    // and requests on GetRuntimePrimitive fail).
    unsigned int OnCreate(unsigned int capacity, unsigned int withText);

    // What game code fills; null before OnCreate.
    KeRenderRuntimePrimitive* GetRuntimePrimitive() const
    {
        return m_pRuntimePrimitive.load(std::memory_order_acquire);
    }

    // In view passes only, while there is a primitive: one entry in every overlay
    // list, keyed (render layer, 0), data 0.
    void RenderThreadGatherRenderables(KeRenderContext& context,
                                       const KeSceneNodeRenderContext& renderContext) const override;
    // Identity world matrix, then the primitive's read half with the list's pass.
    void RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& renderContext,
                            unsigned int sortData) const override;

    unsigned int GetDerivedFrom(const KeSceneRTTI& type) const override { return ms_RTTI.GetDerivedFrom(type); }
    const KeSceneRTTI* GetActualClassRTTI() const override { return &ms_RTTI; }

    static KeSceneRTTI ms_RTTI;

private:
    std::atomic<KeRenderRuntimePrimitive*> m_pRuntimePrimitive;
};

void* new_KeSceneNodeRuntimePrims();
