#pragma once

#include "engine/render/KeRenderBlendState.h"
#include "engine/scene/KeSceneTask.h"

// The task that draws a window's scene: underlay, optional depth pre-pass, the
// 3-D scene and the overlay, each a pass over the buckets that the gather filled.
// Buckets are given the masks of the passes whose switch is on, in table order,
// without gaps; the 3-D pass draws opaque, alpha and custom, in that order.
//
// Made by its window on the game thread; used on the render thread only.
class KeSceneTaskForward : public KeSceneTask
{
public:
    // Bucket masks in gather order.
    static constexpr unsigned int k_maskUnderlay = 0x1u;
    static constexpr unsigned int k_maskOpaque = 0x14u;
    static constexpr unsigned int k_maskAlpha = 0x80000012u;
    static constexpr unsigned int k_maskCustom = 0x80000050u;
    static constexpr unsigned int k_maskBloom = 0x20u;
    static constexpr unsigned int k_maskOverlay = 0x8u;
    static constexpr unsigned int k_maskMotionMask = 0x86u;
    static constexpr unsigned int k_passCount = 7;

    // The seven pass switches, in table order (tuning values, default on; the
    // application may publish them as "KestaEngine/KeScene/TaskForward/Enable ...").
    static unsigned int ms_uEnablePass[k_passCount];

    // Fills masks with the masks of the passes switched on; returns their count.
    static unsigned int BuildBucketMasks(unsigned int masks[k_passCount]);

    // Task camera current, then the gather with the current bucket table.
    void RenderThreadGatherAll(KeRenderContext& context, KeSceneNodeScene& scene, unsigned int listKind);
    // Begin, camera current, the passes of mask, end. Returns the entries drawn.
    unsigned int RenderThreadRenderInternal(KeRenderContext& context, unsigned int mask, const char* label);
    // Clears as the window asked.
    void RenderThreadRenderUnderlay(KeRenderContext& context);
    // Never clears; with depthPrePass a depth-only pass over the 3-D buckets first.
    void RenderThreadRender3D(KeRenderContext& context, unsigned int depthPrePass);
    // Clear flags 0, then the overlay buckets.
    void RenderThreadRenderOverlay(KeRenderContext& context);
    // What always glows (bucket 0x20, render mode 4) and what motion blur leaves
    // out (bucket 0x80, mode 5), each drawn into a pooled texture of colour
    // target 0's size and format cleared to (0, 0, 0, 0), depth tested against the
    // scene's depth but not written. The caller returns the texture to the pool.
    KeCoreRefPtr<KeRenderTexture> RenderThreadRenderBloom(KeRenderContext& context);
    KeCoreRefPtr<KeRenderTexture> RenderThreadRenderBlurMask(KeRenderContext& context);
    KeCoreRefPtr<KeRenderTexture> RenderThreadRenderPassOnTexture(KeRenderContext& context, unsigned int pass,
                                                                  const KeRenderBlendState& state,
                                                                  unsigned int blendMask, unsigned int bucketMask,
                                                                  const char* label);
};
