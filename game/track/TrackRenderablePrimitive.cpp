/*
 * Turns the merged vertices of one section into GPU streams and draws them. RenderThreadCreate
 * checks the counts and indices, repacks each vertex through ToGpu, and fills a packet from which
 * the streams and then the primitive are made. The stored primitive doubles as the success mark:
 * it is set last, and RenderThreadRender draws nothing while it is null.
 */
#include "game/track/TrackRenderablePrimitive.h"

#include "engine/core/KeMatrix4.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderPrimitivePacket.h"

TrackRenderablePrimitive::TrackRenderablePrimitive()
    : m_sphere(0.0f, 0.0f, 0.0f, 0.0f), m_materialType(0), m_receivesShadow(0)
{
}

TrackRenderablePrimitive::~TrackRenderablePrimitive()
{
    // The primitive is let go before the material, streams and declaration it was made from. This
    // is also the reverse of the member order, and stating it here keeps it true if the members
    // are reordered.
    m_primitive = nullptr;
    m_material = nullptr;
    m_indexStream = nullptr;
    m_vertexStream = nullptr;
    m_declaration = nullptr;
}

TrackRenderablePrimitive::GpuVert TrackRenderablePrimitive::ToGpu(const TrackVert& v, unsigned int rockLayout)
{
    GpuVert out;
    out.m_afPosition[0] = v.m_afPosition[0];
    out.m_afPosition[1] = v.m_afPosition[1];
    out.m_afPosition[2] = v.m_afPosition[2];
    // The rock blend is inverted: an addition blend of 0.3 is stored as 0.7.
    out.m_afPosition[3] = rockLayout ? 1.0f - v.m_fAdditionBlend : v.m_fTerrainBlend;
    out.m_afNormal[0] = v.m_afNormal[0];
    out.m_afNormal[1] = v.m_afNormal[1];
    out.m_afNormal[2] = v.m_afNormal[2];
    out.m_afNormal[3] = v.m_fRoadChangeBlend;
    out.m_afUV[0] = rockLayout ? v.m_fTerrainU : v.m_fTrackU;
    out.m_afUV[1] = rockLayout ? v.m_fTerrainV : v.m_fTrackV;
    out.m_afUV[2] = v.m_fTerrainU;
    out.m_afUV[3] = v.m_fTerrainV;
    return out;
}

unsigned int TrackRenderablePrimitive::RenderThreadCreate(KeRenderContext& context, KeRenderMaterial* material,
                                                          KeRenderVertexDeclaration* declaration,
                                                          const KeCoreArray<TrackVert>& vertices,
                                                          const KeCoreArray<unsigned int>& indices,
                                                          const KeVector4& sphere, unsigned int rockLayout,
                                                          unsigned int materialType, unsigned int receivesShadow)
{
    // These are kept before any check, so the getters answer correctly even for a section that
    // ends up with nothing to draw.
    m_declaration = declaration;
    m_material = material;
    m_materialType = materialType;
    m_receivesShadow = receivesShadow;
    m_sphere = sphere;
    const unsigned int vertexCount = vertices.GetCount();
    const unsigned int indexCount = indices.GetCount();
    // With 65536 vertices the highest index is 65535, the last that fits in 16 bits.
    if (vertexCount == 0 || vertexCount > 65536u || indexCount == 0)
        return 0;
    for (unsigned int i = 0; i < indexCount; ++i)
    {
        // A 16-bit index past the vertices would draw a vertex of nowhere.
        if (indices[i] >= vertexCount)
            return 0;
    }

    KeCoreArray<GpuVert> gpu;
    if (!gpu.SetCount(vertexCount))
        return 0;
    for (unsigned int i = 0; i < vertexCount; ++i)
        gpu[i] = ToGpu(vertices[i], rockLayout);
    KeRenderPrimitivePacket packet;
    if (!packet.RenderThreadCreateFilledStreams(context, gpu.GetData(), sizeof(GpuVert), vertexCount,
                                                indices.GetData(), indexCount))
        return 0;

    packet.m_material = m_material;
    packet.m_declaration = m_declaration;
    KeCoreRefPtr<KeRenderPrimitive> primitive;
    if (!packet.RenderThreadCreatePrimitive(context, eKeRenderPrimitiveType_Triangles, vertexCount, indexCount,
                                            primitive))
        return 0;
    // Members take the streams only once everything has succeeded, so a failed creation leaves
    // them as they were and the local packet drops what it made.
    m_vertexStream = packet.m_vertexStreams[0];
    m_indexStream = packet.m_indexStream;
    m_primitive = primitive;
    return 1;
}

void TrackRenderablePrimitive::RenderThreadRender(KeRenderContext& context, unsigned int pass) const
{
    if (!m_primitive || !g_pRenderManager)
        return;
    // Section vertices are already in world space, so the matrix is reset to identity rather than
    // left at whatever was drawn before.
    g_pRenderManager->RenderThreadSetWorldMatrix(context, KeMatrix4());
    m_primitive->RenderThreadRender(context, pass);
}
