#pragma once

#include "engine/render/KeRenderGlobalConstants.h"
#include "engine/render/linux/KeRenderContext_Platform.h"

// The render thread's view of the GPU, handed to every render task: the vertex and
// pixel global constant files and the GL binding caches of the platform half. The
// render manager owns the one instance. Render thread only (or the game thread
// while an unthreaded manager runs tasks inline).
class KeRenderContext
{
public:
    KeRenderContext();
    virtual ~KeRenderContext() {}

    // Re-stamps every constant register with the current frame stamp, so every
    // program uploads them again, and forgets the GL binding caches (after a device
    // re-creation nothing bound before is known to be bound).
    virtual void Reset();

    KeRenderGlobalConstants m_vertexConstants;
    KeRenderGlobalConstants m_pixelConstants;
    KeRenderContext_Platform m_platform;
};
