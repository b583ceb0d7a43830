#pragma once

#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/render/KeRenderTarget.h"
#include "engine/render/KeRenderTargetClear.h"
#include "engine/render/KeRenderViewport.h"
#include "engine/scene/KeSceneNodeRenderContext.h"

class KeRenderContext;
class KeRenderPrimitive;
class KeRenderShader;
class KeRenderTexture;
class KeSceneNodeCamera;
class KeSceneNodeRenderable;
class KeSceneNodeScene;
struct KeSceneSortData;

// The base of every render-thread task that draws part of a view: a target (up to
// four colour textures and a depth texture; no colour texture means the display),
// a clear record, a viewport, a camera and a render context whose twelve render
// lists ("buckets") are keyed by pass masks. Drawing a scene with a task is
// always: gather the scene's renderables into the buckets, draw the buckets whose
// mask matches the pass, empty the buckets.
//
// Made by its owner on either thread and held counted; everything else runs on
// the render thread.
class KeSceneTask : public KeCoreRefCounted<KeSceneTask>
{
public:
    struct ColourSlot
    {
        KeCoreRefPtr<KeRenderTexture> m_texture;
        unsigned int m_uFace = 0;
    };

    KeSceneTask();
    virtual ~KeSceneTask();
    KeSceneTask(const KeSceneTask&) = delete;
    KeSceneTask& operator=(const KeSceneTask&) = delete;

    // Called once by the owner after making the task; the base does nothing.
    virtual void RenderThreadOnCreate(KeRenderContext&) {}

    // Binds the target with the clear flags and sets the viewport; clears with the
    // clear record when the bind did not already clear. Returns 1 when a target is
    // bound, 0 when there is none this platform can draw into (nothing drawn then).
    unsigned int RenderThreadBegin(KeRenderContext& context);
    void RenderThreadEnd(KeRenderContext&) {}

    // Copies the camera's view data, sets up min(bucketCount, 12) buckets with room
    // for 1024 entries each, and lets every renderable of the scene's list (kind
    // listKind, render parity) that agrees gather itself.
    void RenderThreadGatherRenderables(KeRenderContext& context, KeSceneNodeScene& scene, KeSceneNodeCamera& camera,
                                       unsigned int bucketCount, const unsigned int* masks, unsigned int listKind);
    // Draws every bucket sharing a bit with mask, in bucket order: its array in
    // order, then its sorted entries. Lights are set per run of one renderable,
    // except in shadow and depth passes. Returns the entries drawn.
    unsigned int RenderThreadRenderPasses(KeRenderContext& context, unsigned int mask, const char* label);
    // 1 when a bucket in use shares a bit with mask and holds an entry.
    unsigned int RenderThreadHasStuffToRender(KeRenderContext& context, unsigned int mask) const;
    // Empties the first count buckets (all twelve for 0 or more than 12) and the
    // scratch buffer; masks and the bucket count stay.
    void RenderThreadClearRenderables(KeRenderContext& context, unsigned int count);
    // Camera current, gather, draw everything, empty the gathered buckets. The
    // caller binds the target first. Returns the entries drawn.
    unsigned int RenderThreadRenderFromCamera(KeRenderContext& context, KeSceneNodeScene& scene,
                                              KeSceneNodeCamera& camera, unsigned int bucketCount,
                                              const unsigned int* masks, unsigned int listKind, const char* label);
    // One entry: lights when asked and the renderable changed, then its draw.
    static void RenderInternal(KeRenderContext& context, KeSceneNodeRenderContext& renderContext,
                               const KeSceneNodeRenderable*& last, const KeSceneSortData& entry,
                               unsigned int setLights);

    // A quadCount-quad full-screen primitive: a material with one pass per shader
    // (pass 0 in the full-screen state), a position and texture-coordinate
    // declaration and a dynamic vertex stream. Raises the shader level to the
    // largest level word of the shaders' definitions. out is empty on failure.
    void RenderThreadCreate2DQuad(KeRenderContext& context, KeCoreRefPtr<KeRenderPrimitive>& out,
                                  KeRenderShader* shader, unsigned int quadCount);
    void RenderThreadCreate2DQuad(KeRenderContext& context, KeCoreRefPtr<KeRenderPrimitive>& out,
                                  KeRenderShader** shaders, unsigned int shaderCount, unsigned int quadCount);
    // Rewrites the quad over the whole viewport and draws it with the shader pass.
    // uvRect (U, V, dU, dV) is what it samples; null samples the viewport's share
    // of colour target 0.
    void RenderThreadDraw2DQuad(KeRenderContext& context, const KeCoreRefPtr<KeRenderPrimitive>& quad,
                                const float* uvRect, unsigned int pass);
    // The texture rectangle a quad without uvRect samples.
    void GetViewportUV(float outUV[4]) const;

    // Pixel size of colour target 0 (the display's when the slot is empty or holds
    // the display's colour texture).
    void GetTargetSize(unsigned int& width, unsigned int& height) const;
    // 1 when texture is null or the display's colour texture: drawing "into" it
    // draws into the frame.
    static unsigned int IsDisplayColour(const KeRenderTexture* texture);

    KeRenderTargetClear m_clear;
    ColourSlot m_colour[4];
    KeCoreRefPtr<KeRenderTexture> m_depth;
    KeCoreRefPtr<KeSceneNodeCamera> m_camera;
    KeRenderViewport m_viewport;
    KeSceneNodeRenderContext m_renderContext;
    // Largest level word of the shader definitions the task's quads were made with.
    unsigned int m_uShaderLevel;

protected:
    // The render target to bind for the colour and depth slots: the display's own
    // when colour slot 0 names the frame, else a description of the slots (the
    // display's depth texture, which only the display's framebuffer has, is left
    // out of it). Null without a render manager.
    const KeRenderTarget* RenderThreadResolveTarget();

private:
    // The last description bound; the render manager records its address as the
    // current target (compared, never read through).
    KeRenderTarget m_target;
};
