#pragma once

#include "engine/render/KeRenderBlendState.h"
#include "engine/render/KeRenderSamplerState.h"
#include "engine/scene/KeSceneTask.h"

// The base of the full-screen effect tasks: the pass-state words every screen
// pass shares. The downsample and blur chains join it with the effects that use
// them (luminance, bloom). Render thread, except construction and destruction;
// the shared words may be read from any thread.
class KeSceneTaskSfxBase : public KeSceneTask
{
public:
    // Clamp to edge both ways, linear minification, magnification and mip filter.
    static const KeRenderSamplerState& GetLinearBlend();
    // Clamp to edge both ways, nearest filtering.
    static const KeRenderSamplerState& GetPointBlend();
    // All four channels written, no blending, no depth test or writes, no culling.
    static const KeRenderBlendState& GetNoAlphaNoDepthBlend();
};
