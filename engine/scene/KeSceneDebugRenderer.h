#pragma once

#include "engine/collision/KeCollisionDebugRenderer.h"
#include "engine/core/KeCoreRefPtr.h"

class KeSceneNodeBase;
class KeSceneNodeRuntimePrims;

// The collision debug renderer that draws. Every shape the debug overlays hand
// it (light spheres, camera frustums, entity boxes, billboard markers) is
// tessellated into the runtime primitive of a runtime-primitives node it hangs
// under a scene, so the scene's windows draw it in their overlay, in world
// space, one hand-shake after it was written. Shapes take the render manager's
// 3-D debug material; their colour's alpha makes them translucent. Whoever
// shows a scene for developers (the viewer) makes one and installs it as
// KeCollisionDebugRenderer::ms_renderer while it lives.
//
// Game thread only, like the interface it implements.
class KeSceneDebugRenderer : public KeCollisionDebugRenderer
{
public:
    // Vertices per half of the runtime primitive: a frame's worth of shapes.
    static constexpr unsigned int k_defaultCapacity = 65536;

    KeSceneDebugRenderer();
    // Uninstalls itself (if installed) and unlinks its node.
    ~KeSceneDebugRenderer() override;
    KeSceneDebugRenderer(const KeSceneDebugRenderer&) = delete;
    KeSceneDebugRenderer& operator=(const KeSceneDebugRenderer&) = delete;

    // Makes the node with capacity vertices (and indices) per half and hangs it
    // under parent. Returns 1, or 0 when the node or its primitive could not be
    // made (shapes then draw nothing).
    unsigned int Create(KeSceneNodeBase* parent, unsigned int capacity = k_defaultCapacity);
    // Becomes ms_renderer; Uninstall puts back what was installed before (only
    // while this one is still the installed renderer).
    void Install();
    void Uninstall();
    unsigned int IsInstalled() const { return m_uInstalled; }
    KeSceneNodeRuntimePrims* GetNode() const { return m_node.Get(); }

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

private:
    KeCoreRefPtr<KeSceneNodeRuntimePrims> m_node;
    KeCollisionDebugRenderer* m_pPrevious;
    unsigned int m_uInstalled;
    unsigned int m_uMaterialDepth;
};
