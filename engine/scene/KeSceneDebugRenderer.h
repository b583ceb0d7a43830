#pragma once

#include "engine/collision/KeCollisionDebugRenderer.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/scene/KeSceneNodeWindow.h"

#include <atomic>

class KeRenderContext;
class KeRenderMaterial;
class KeRenderShader;
class KeRenderRuntimePrimitive;

// The collision debug renderer that draws. Every shape the debug overlays hand
// it (light spheres, camera frustums, entity boxes, billboard markers) is
// tessellated on the game thread into a runtime primitive of its own, which the
// window it is the render callback of draws after the view is complete, in
// world space, in the frame that wrote it (as the views draw the game's debug
// shapes). Shapes take the render manager's 3-D debug shader; their colour's
// alpha makes them translucent, each pixel blended once by the nearest shape
// surface over it, and the view's alpha is left as it was. Whoever shows a scene for
// developers (the viewer) makes one, installs it as
// KeCollisionDebugRenderer::ms_renderer and gives it to its window.
//
// Game thread, like the interface it implements, except the render callback.
// Its window may still call it from tasks already queued, so it is let go of
// through DestroyAfterQueuedTasks once the window no longer names it.
class KeSceneDebugRenderer : public KeCollisionDebugRenderer, public KeSceneNodeWindow::RenderCallback
{
public:
    // Vertices (and indices) per half of the runtime primitive: a frame's worth of shapes.
    static constexpr unsigned int k_defaultCapacity = 65536;

    KeSceneDebugRenderer();
    // Uninstalls itself (if installed); the primitive goes after its queued tasks.
    ~KeSceneDebugRenderer() override;
    KeSceneDebugRenderer(const KeSceneDebugRenderer&) = delete;
    KeSceneDebugRenderer& operator=(const KeSceneDebugRenderer&) = delete;

    // Material passes: the shapes' nearest depth, then their colour on it.
    static constexpr unsigned int k_passNearestDepth = 0;
    static constexpr unsigned int k_passNearestColour = 1;
    static constexpr unsigned int k_passCount = 2;

    // Makes the runtime primitive and queues its creation, and the shapes'
    // material over the render manager's 3-D debug shader (none without that
    // shader). Returns 1, or 0 when the primitive could not be made or queued
    // (shapes then draw nothing).
    unsigned int Create(unsigned int capacity = k_defaultCapacity);
    // Becomes ms_renderer; Uninstall puts back what was installed before (only
    // while this one is still the installed renderer).
    void Install();
    void Uninstall();
    unsigned int IsInstalled() const { return m_uInstalled; }
    KeRenderRuntimePrimitive* GetRuntimePrimitive() const { return m_pPrimitive.load(std::memory_order_acquire); }
    KeRenderMaterial* GetMaterial() const { return m_material.Get(); }

    // How a shape material draws (flags of CreateShapeMaterial).
    static constexpr unsigned int k_shapeOverView = 1;  // not hidden by the view's depth
    static constexpr unsigned int k_shapeOpaque = 2;    // the colours' alpha is ignored
    static constexpr unsigned int k_shapeScreen = 4;    // clip-space shapes: no depth at all
    // A material of k_passCount passes over shader for shapes of a runtime
    // primitive drawn by RenderThreadDrawShapes; every world-space shape drawn
    // with it blends each pixel once. Null when it could not be allocated.
    static KeCoreRefPtr<KeRenderMaterial> CreateShapeMaterial(KeRenderShader* shader, unsigned int flags);
    // Render thread: identity world, then every pass of the primitive's shapes.
    static void RenderThreadDrawShapes(KeRenderContext& context, KeRenderRuntimePrimitive* primitive);

    // Deletes the renderer (uninstalling it now) on the render thread after every
    // task already queued, so a window's view in the ring still finds it.
    static void DestroyAfterQueuedTasks(KeSceneDebugRenderer* renderer);

    // The material stack only counts: every material number draws with the
    // 3-D debug material. Pops below the bottom are ignored.
    void KeCollisionDebugPushMaterial(unsigned int material) override;
    void KeCollisionDebugPopMaterial() override;
    unsigned int GetMaterialDepth() const { return m_uMaterialDepth; }

    void KeCollisionDebugAxis(const KeMatrix4& matrix, const Colour& colour, float size) override;
    void KeCollisionDebugBox(const KeMatrix4& matrix, const KeVector4& halfExtents, const Colour& colour) override;
    void KeCollisionDebugQuad(const KeVector4* fourPoints, const Colour& colour) override;
    // Three circles of the radius in the matrix's X-Z, X-Y and Y-Z planes.
    void KeCollisionDebugSphere(const KeMatrix4& matrix, float radius, const Colour& colour) override;

    // Render thread, after the window's view: identity world, then the shapes.
    void RenderThreadOnRenderComplete(KeRenderContext& context, KeSceneNodeWindow& window) override;

private:
    static void RenderThreadDestroy(KeRenderContext&, KeSceneDebugRenderer** renderer);

    std::atomic<KeRenderRuntimePrimitive*> m_pPrimitive;
    KeCoreRefPtr<KeRenderMaterial> m_material;
    KeCollisionDebugRenderer* m_pPrevious;
    unsigned int m_uInstalled;
    unsigned int m_uMaterialDepth;
};
