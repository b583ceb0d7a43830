#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/scene/KeSceneNodeRenderable.h"
#include "game/trackgen/debug/DebugTrackVert.h"
#include "game/trackgen/road/Mesh.h"
#include "game/trackgen/road/TrackMeshVertex.h"

class KeRenderIndexStream;
class KeRenderMaterial;
class KeRenderPrimitive;
class KeRenderVertexDeclaration;
class KeRenderVertexStream;

// A scene node that draws one of the generator's meshes (a terrain cell's
// mesh or the road) as a white triangle strip, for the debug view.
//
// Made by TrackDebugRenderable on the render thread; every RenderThread...
// function runs there. Streams hold 16-bit indices, so one renderable draws at
// most k_maxVertices vertices: a bigger mesh is refused here and split by the
// caller (TrackDebugMeshSplitter) into pieces that fit.
class TrackMeshSupportRenderable : public KeSceneNodeRenderable
{
public:
    static constexpr unsigned int k_maxVertices = 65536;
    // The render lists a debug mesh joins: both bits must be in a list's pass mask.
    static constexpr unsigned int k_passBits = 0x04u | 0x10u;

    TrackMeshSupportRenderable();
    ~TrackMeshSupportRenderable() override;

    // Material over "shaderposcol.shader", then RenderThreadCreateDynamic.
    // Returns its result.
    unsigned int RenderThreadCreate(KeRenderContext& context, const Mesh<TrackMeshVertex>& mesh);
    // Declaration, streams filled from the mesh and the strip primitive.
    // Returns 1, or 0 (nothing drawn) for an empty mesh, one past
    // k_maxVertices, an index outside the vertices, or a stream or primitive
    // that could not be made.
    unsigned int RenderThreadCreateDynamic(KeRenderContext& context, const Mesh<TrackMeshVertex>& mesh);
    // Converts the vertices and writes both streams. Returns 1, or 0 on the
    // refusals above or a refused lock.
    unsigned int RenderThreadCreateVertexIndexStreams(KeRenderContext& context,
                                                      const KeCoreArray<TrackMeshVertex>& vertices,
                                                      const KeCoreArray<unsigned int>& indices);
    // See DebugTrackVert::CopyVertices.
    static unsigned int CopyVertices(const KeCoreArray<TrackMeshVertex>& in, KeCoreArray<DebugTrackVert>& out);

    // One entry (data 0) in every list whose pass mask holds k_passBits.
    void RenderThreadGatherRenderables(KeRenderContext& context,
                                       const KeSceneNodeRenderContext& renderContext) const override;
    // The node's render-thread world matrix, then the strip.
    void RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& renderContext,
                            unsigned int sortData) const override;

    KeRenderPrimitive* GetPrimitive() const { return m_pPrimitive.Get(); }
    KeRenderMaterial* GetMaterial() const { return m_pMaterial.Get(); }

private:
    KeCoreRefPtr<KeRenderMaterial> m_pMaterial;
    KeCoreRefPtr<KeRenderVertexStream> m_pVertexStream;
    KeCoreRefPtr<KeRenderIndexStream> m_pIndexStream;
    KeCoreRefPtr<KeRenderVertexDeclaration> m_pDeclaration;
    KeCoreRefPtr<KeRenderPrimitive> m_pPrimitive;
};
