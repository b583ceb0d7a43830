/*
 * Turns one strip's vertices and indices into a render primitive and draws it under its own world
 * matrix. RenderThreadCreate checks the input, fills the streams and builds the primitive, then
 * works out the bounding sphere. RenderThreadRender relies on m_primitive alone to tell whether
 * creation finished, so an object whose creation stopped early draws nothing.
 */
#include "game/track/TrackRumbleStripPrimitive.h"

#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderPrimitivePacket.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/scene/KeSceneNodeRenderContext.h"

#include <cmath>

KeCoreRefPtr<KeRenderVertexDeclaration>
TrackRumbleStripPrimitive::Vert::RenderThreadCreateVertexDeclaration(KeRenderContext& context)
{
    // The second number of each row is a byte offset into Vert: 0, 16, 32 and 40. A change to the
    // struct's fields must be matched here.
    static const KeRenderVertexDeclaration::Element k_layout[] = {
        {0, 0, 5, 4, 1, 0}, {0, 16, 5, 4, 2, 0}, {0, 32, 5, 2, 4, 0}, {0, 40, 2, 4, 3, 0}};
    return KeRenderVertexDeclaration::RenderThreadCreateFromTable(context, k_layout, 4);
}

TrackRumbleStripPrimitive::TrackRumbleStripPrimitive() : m_sphere(0.0f, 0.0f, 0.0f, 0.0f)
{
}

TrackRumbleStripPrimitive::~TrackRumbleStripPrimitive()
{
    // The primitive goes first, ahead of the streams and declaration it was built from.
    m_primitive = nullptr;
    m_material = nullptr;
    m_indexStream = nullptr;
    m_vertexStream = nullptr;
    m_declaration = nullptr;
}

void TrackRumbleStripPrimitive::RenderThreadCreate(KeRenderContext& context, KeRenderMaterial* material,
                                                   KeRenderVertexDeclaration* declaration,
                                                   const KeCoreArray<Vert>& vertices,
                                                   const KeCoreArray<unsigned short>& indices,
                                                   unsigned int primitiveType, const KeMatrix4& world)
{
    const unsigned int vertexCount = vertices.GetCount();
    const unsigned int indexCount = indices.GetCount();
    if (vertexCount == 0 || indexCount == 0)
        return;
    // A single index past the vertices rejects the whole strip before any member changes: with 8
    // vertices, index 8 already fails.
    for (unsigned int i = 0; i < indexCount; ++i)
    {
        if (indices[i] >= vertexCount)
            return;
    }
    m_declaration = declaration;
    m_material = material;
    m_world = world;
    KeRenderPrimitivePacket packet;
    if (!packet.RenderThreadCreateFilledStreams(context, vertices.GetData(), sizeof(Vert), vertexCount,
                                                indices.GetData(), indexCount))
        return;
    KeVector4 lo(3.4028235e37f, 3.4028235e37f, 3.4028235e37f, 0.0f);
    // The box starts inside out, so the first point sets both corners.
    KeVector4 hi = -lo;
    for (unsigned int i = 0; i < vertexCount; ++i)
    {
        const KeVector4 p(vertices[i].m_afPosition[0], vertices[i].m_afPosition[1], vertices[i].m_afPosition[2], 0.0f);
        lo = KeMin4(lo, p);
        hi = KeMax4(hi, p);
    }
    packet.m_material = m_material;
    packet.m_declaration = m_declaration;
    KeCoreRefPtr<KeRenderPrimitive> primitive;
    if (!packet.RenderThreadCreatePrimitive(context, eKeRenderPrimitiveType(primitiveType), vertexCount, indexCount,
                                            primitive))
        return;
    // The streams are kept only once the primitive exists; an earlier return leaves m_primitive as
    // it was.
    m_vertexStream = packet.m_vertexStreams[0];
    m_indexStream = packet.m_indexStream;
    m_primitive = primitive;
    const KeVector4 half = (hi - lo) * 0.5f;
    m_sphere = (lo + hi) * 0.5f;
    // The radius is half the box diagonal: a box of 4 by 2 by 4 gives 3. The centre is in the
    // vertices' own space, as m_world is not applied.
    m_sphere.w = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
}

void TrackRumbleStripPrimitive::RenderThreadRender(KeRenderContext& context,
                                                   const KeSceneNodeRenderContext& renderContext,
                                                   unsigned int receiveShadows) const
{
    if (!g_pRenderManager)
        return;
    g_pRenderManager->RenderThreadSetWorldMatrix(context, m_world);
    if (m_primitive)
        m_primitive->RenderThreadRender(context, renderContext.GetShaderPass(receiveShadows ? 0.0f : -1.0f));
}
