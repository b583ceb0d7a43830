#pragma once

#include <cstdint>

class KeRenderContext;
class KeRenderIndexStream;

// The GL ES half of a model segment: where its vertices and indices start in the
// model's streams, and the draw call. Part of the segment's chunk image.
class KeModelResourceModelSegment_Platform
{
public:
    // Sees every draw the segments issue (tests count batches with it); null by
    // default. Set before drawing starts, not while the render thread draws.
    typedef void (*DrawObserver)(uint32_t triangleCount, uint32_t firstIndex);
    static DrawObserver ms_drawObserver;

    // Draws triangleCount 16-bit indexed triangles from the first index of the
    // bound index stream. vertexCount is passed on for drivers that want it.
    void RenderThreadRender(KeRenderContext& context, uint32_t vertexCount, uint32_t triangleCount,
                            const KeRenderIndexStream& indexStream) const;

    uint32_t m_baseVertex;
    uint32_t m_firstIndex;
};
static_assert(sizeof(KeModelResourceModelSegment_Platform) == 8, "segment image field");
