/*
 * Turns one generator mesh into a material, vertex layout, two streams and a strip primitive, then
 * queues and draws that primitive. The first build goes through RenderThreadCreate, which makes
 * the material; later meshes can go straight to RenderThreadCreateDynamic, which reuses the
 * material and layout and replaces the rest. Gathering and drawing both key off m_pPrimitive,
 * which is set last, so a build that stops partway leaves the node undrawn.
 */
#include "game/trackgen/debug/TrackMeshSupportRenderable.h"

#include "engine/render/KeRenderIndexStream.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderPrimitive.h"
#include "engine/render/KeRenderPrimitivePacket.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexStream.h"
#include "engine/scene/KeSceneNodeRenderContext.h"
#include "game/trackgen/debug/RenderUtil.h"


namespace
{
// The renderer's packed pass state the debug meshes have always drawn with.
constexpr unsigned long long k_meshPassState = 0x0002A001003E67C2ull;
}

TrackMeshSupportRenderable::TrackMeshSupportRenderable() {}

// Defined here because the header only forward-declares the classes its reference pointers hold,
// and releasing them needs the full types included above.
TrackMeshSupportRenderable::~TrackMeshSupportRenderable() {}

unsigned int TrackMeshSupportRenderable::RenderThreadCreate(KeRenderContext& context, const Mesh<TrackMeshVertex>& mesh)
{
    m_pMaterial = RenderUtil::CreateMaterial("shaderposcol.shader");
    RenderUtil::SetFirstPassState(m_pMaterial.Get(), k_meshPassState);
    return RenderThreadCreateDynamic(context, mesh);
}

unsigned int TrackMeshSupportRenderable::RenderThreadCreateDynamic(KeRenderContext& context,
                                                                   const Mesh<TrackMeshVertex>& mesh)
{
    // Dropped before anything can fail, so a refused mesh shows nothing rather than the previous
    // one.
    m_pPrimitive = nullptr;
    m_pVertexStream = nullptr;
    m_pIndexStream = nullptr;
    // The layout does not depend on the mesh, so it is made once and kept across rebuilds.
    if (m_pDeclaration == nullptr)
        m_pDeclaration = DebugTrackVert::RenderThreadCreateVertexDeclaration(context);
    if (m_pDeclaration == nullptr)
        return 0;
    if (!RenderThreadCreateVertexIndexStreams(context, mesh.m_vertices, mesh.m_indices))
        return 0;

    KeRenderPrimitivePacket packet;
    packet.m_material = m_pMaterial;
    packet.m_declaration = m_pDeclaration;
    packet.m_vertexStreams[0] = m_pVertexStream;
    packet.m_indexStream = m_pIndexStream;
    // Received in a local, so the member changes only on success.
    KeCoreRefPtr<KeRenderPrimitive> primitive;
    if (!packet.RenderThreadCreatePrimitive(context, eKeRenderPrimitiveType_TriangleStrip, mesh.m_vertices.GetCount(),
                                            mesh.m_indices.GetCount(), primitive))
        return 0;
    m_pPrimitive = primitive;
    return 1;
}

unsigned int TrackMeshSupportRenderable::RenderThreadCreateVertexIndexStreams(
    KeRenderContext& context, const KeCoreArray<TrackMeshVertex>& vertices, const KeCoreArray<unsigned int>& indices)
{
    const unsigned int vertexCount = vertices.GetCount();
    const unsigned int indexCount = indices.GetCount();
    // At the limit of 65536 vertices the highest valid index is 65535, the largest a 16-bit stream
    // holds. The index check below therefore needs only the vertex count to cover both dangers.
    if (vertexCount == 0 || vertexCount > k_maxVertices || indexCount == 0)
        return 0;
    // An index the 16-bit stream cannot hold, or one past the vertices, would
    // draw the wrong vertex or read past the stream: refuse the mesh instead.
    for (unsigned int i = 0; i < indexCount; ++i)
    {
        if (indices[i] >= vertexCount)
            return 0;
    }

    KeCoreArray<DebugTrackVert> converted;
    if (!CopyVertices(vertices, converted))
        return 0;

    KeRenderPrimitivePacket packet;
    if (!packet.RenderThreadCreateFilledStreams(context, converted.GetData(), sizeof(DebugTrackVert), vertexCount,
                                                indices.GetData(), indexCount))
        return 0;
    // The packet is local; these references keep the filled streams for the caller's own packet.
    m_pVertexStream = packet.m_vertexStreams[0];
    m_pIndexStream = packet.m_indexStream;
    return 1;
}

unsigned int TrackMeshSupportRenderable::CopyVertices(const KeCoreArray<TrackMeshVertex>& in,
                                                      KeCoreArray<DebugTrackVert>& out)
{
    return DebugTrackVert::CopyVertices(in, out);
}

void TrackMeshSupportRenderable::RenderThreadGatherRenderables(KeRenderContext&,
                                                               const KeSceneNodeRenderContext& renderContext) const
{
    if (m_pPrimitive == nullptr)
        return;
    KeSceneSortKey key;
    key.m_iLayer = GetRenderLayer();
    // Every debug mesh gets the same depth, so depth never orders them within a layer.
    key.m_fDepth = 0.0f;
    // The gather hands the context in as const; the lists are the one thing it
    // is there to fill.
    const_cast<KeSceneNodeRenderContext&>(renderContext).AddToListsWithAllBits(k_passBits, key, 0, this);
}

void TrackMeshSupportRenderable::RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext&,
                                                    unsigned int) const
{
    // The list entry refers to this node, not its primitive, so the primitive is tested again at
    // draw time.
    if (m_pPrimitive == nullptr || g_pRenderManager == nullptr)
        return;
    g_pRenderManager->RenderThreadSetWorldMatrix(context, GetRenderWorldTransform());
    m_pPrimitive->RenderThreadRender(context, 0);
}
