#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderPrimitive.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexStream.h"
#include "engine/scene/KeSceneNodeRenderable.h"

#include <atomic>

class KeRenderRuntimePrimitive;
class Track;

// The minimap scene's one drawing node: the road ribbon (rebuilt on the render
// thread whenever "Width" or "Track Colour" changes) and, after it, the icons
// the Minimap writes into the node's double-buffered icon geometry each
// frame. Owned through counted references by the Minimap and its private
// scene; game thread for Create and OnUpdate, render thread for the rest.
class MinimapNode : public KeSceneNodeRenderable
{
public:
    // Ribbon pass: no culling, blended by source alpha, no depth test or write.
    static constexpr uint64_t k_STATE_WORD = 0x0002A054003E664Eull;

    MinimapNode();
    ~MinimapNode() override;

    // Keeps the track, forgets the built ribbon and makes new icon geometry
    // (queued creation with room for 1000 vertices).
    void Create(const Track& track);
    // Queues the ribbon's rebuild when Width or Track Colour differs from what
    // was last built (so also on the first frame). Not the base update.
    void OnUpdate() override;
    void RenderThreadCreate(KeRenderContext& context);
    void RenderThreadGatherRenderables(KeRenderContext& context,
                                       const KeSceneNodeRenderContext& renderContext) const override;
    void RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& renderContext,
                            unsigned int data) const override;

    // The icon geometry the Minimap writes into (null before Create).
    KeRenderRuntimePrimitive* GetIconGeometry() const { return m_pIcons; }
    // Render thread: the ribbon's vertex count as last built (0 before).
    unsigned int GetRibbonVertexCount() const { return m_ribbonVertices; }

private:
    KeCoreRefPtr<KeRenderVertexDeclaration> m_declaration;
    KeCoreRefPtr<KeRenderVertexStream> m_vertexStream;
    KeCoreRefPtr<KeRenderMaterial> m_material;
    KeCoreRefPtr<KeRenderPrimitive> m_ribbon;
    // The width and colour of the last queued build (game thread): a change
    // queues one rebuild, not one per frame until the render thread runs it.
    float m_fBuiltWidth;
    unsigned int m_builtColour;
    const Track* m_pTrack;
    KeRenderRuntimePrimitive* m_pIcons;
    unsigned int m_ribbonVertices;
};
