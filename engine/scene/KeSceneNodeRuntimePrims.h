#pragma once

#include "engine/scene/KeSceneNodeRenderable.h"
#include "engine/scene/KeSceneRTTI.h"

#include <atomic>

class KeRenderDebugText;
class KeRenderRuntimePrimitive;

// A renderable that owns a runtime primitive which game code refills every frame
// (debug and development displays: the track generator's debug view, test
// screens). It draws in the overlay lists of ordinary views only, with an
// identity world transform, so what is written is in world space. The geometry
// itself is double-buffered by the runtime primitive.
//
// OnCreate may also give it a debug-text buffer (KeRenderDebugText) that game code
// fills with 2-D and 3-D text each frame; it is drawn after the primitive.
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
    // many indices) per half, without growth, and queues its creation; with
    // withText non-zero also a debug text of 10000 glyph vertices (else none).
    // Calling it again replaces both. Returns 1, or 0 when something asked for
    // could not be made or its creation task could not be queued (the node then
    // draws nothing of it, and requests on it fail).
    unsigned int OnCreate(unsigned int capacity, unsigned int withText);

    // Glyph vertices of the debug text OnCreate makes.
    static constexpr unsigned int k_textCapacity = 10000;

    // What game code fills; null before OnCreate.
    KeRenderRuntimePrimitive* GetRuntimePrimitive() const
    {
        return m_pRuntimePrimitive.load(std::memory_order_acquire);
    }

    // What game code fills with text; null before OnCreate or without text.
    KeRenderDebugText* GetDebugText() const { return m_pDebugText.load(std::memory_order_acquire); }

    // In view passes only, while there is a primitive or text: one entry in every
    // overlay list, keyed (render layer, 0), data 0.
    void RenderThreadGatherRenderables(KeRenderContext& context,
                                       const KeSceneNodeRenderContext& renderContext) const override;
    // Identity world matrix, then the primitive's read half with the list's pass,
    // then the text.
    void RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& renderContext,
                            unsigned int sortData) const override;

    unsigned int GetDerivedFrom(const KeSceneRTTI& type) const override { return ms_RTTI.GetDerivedFrom(type); }
    const KeSceneRTTI* GetActualClassRTTI() const override { return &ms_RTTI; }

    static KeSceneRTTI ms_RTTI;

private:
    std::atomic<KeRenderRuntimePrimitive*> m_pRuntimePrimitive;
    std::atomic<KeRenderDebugText*> m_pDebugText;
};

void* new_KeSceneNodeRuntimePrims();
