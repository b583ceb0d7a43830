#pragma once

#include <cstdint>

class KeRenderContext;
class KeRenderIndexStream;

// The GL ES half of a primitive: no state, only the draw calls.
class KeRenderPrimitive_Platform
{
public:
    // glDrawArrays(mode of type, 0, count). Unknown types draw nothing.
    static void RenderThreadDrawArrays(KeRenderContext& context, uint32_t type, uint32_t count);
    // glDrawElements from index startIndex of the stream (already bound), 16-bit
    // or 8-bit indices by the stream's type; client-memory streams pass their CPU
    // copy. Unknown types draw nothing.
    static void RenderThreadDrawElements(KeRenderContext& context, uint32_t type, uint32_t count, uint32_t startIndex,
                                         const KeRenderIndexStream& indexStream);
};
