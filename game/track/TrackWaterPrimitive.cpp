/*
 * Turns one box into a flat indexed rectangle on the GPU and keeps what is needed to draw it.
 * RenderThreadCreate gets the corners from BuildQuad, fills the streams and makes the primitive,
 * which RenderThreadRender then draws. If a step fails, m_primitive stays null, and both the water
 * node's gathering and the draw here take that as nothing to draw.
 */
#include "game/track/TrackWaterPrimitive.h"

#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderPrimitivePacket.h"
#include "engine/render/KeRenderVertexDeclaration.h"

#include <cmath>

constexpr unsigned short TrackWaterPrimitive::k_INDICES[6];

KeCoreRefPtr<KeRenderVertexDeclaration>
TrackWaterPrimitive::Vert::RenderThreadCreateVertexDeclaration(KeRenderContext& context)
{
    // The second element starts at byte 16, right after the four position floats, so a change to
    // the fields of Vert must be repeated here.
    static const KeRenderVertexDeclaration::Element k_layout[] = {{0, 0, 5, 4, 1, 0}, {0, 16, 5, 2, 4, 0}};
    return KeRenderVertexDeclaration::RenderThreadCreateFromTable(context, k_layout, 2);
}

void TrackWaterPrimitive::BuildQuad(const KeAABB_MinMax& box, Vert (&out)[4])
{
    const float y = box.min.y;
    // Each row holds x, z, u, v. The third corner, for example, is max x, max z with texture
    // coordinates 1, 1.
    const float corners[4][4] = {{box.min.x, box.min.z, 0.0f, 0.0f},
                                 {box.max.x, box.min.z, 1.0f, 0.0f},
                                 {box.max.x, box.max.z, 1.0f, 1.0f},
                                 {box.min.x, box.max.z, 0.0f, 1.0f}};
    for (unsigned int i = 0; i < 4; ++i)
    {
        out[i].m_afPosition[0] = corners[i][0];
        out[i].m_afPosition[1] = y;
        out[i].m_afPosition[2] = corners[i][1];
        out[i].m_afPosition[3] = 1.0f;
        out[i].m_afUV[0] = corners[i][2];
        out[i].m_afUV[1] = corners[i][3];
    }
}

TrackWaterPrimitive::TrackWaterPrimitive() : m_sphere(0.0f, 0.0f, 0.0f, 0.0f)
{
}

TrackWaterPrimitive::~TrackWaterPrimitive()
{
    // The primitive is released before the material, streams and declaration it was built from.
    m_primitive = nullptr;
    m_material = nullptr;
    m_indexStream = nullptr;
    m_vertexStream = nullptr;
    m_declaration = nullptr;
}

void TrackWaterPrimitive::RenderThreadCreate(KeRenderContext& context, KeRenderMaterial* material,
                                             KeRenderVertexDeclaration* declaration, const KeAABB_MinMax& box)
{
    m_declaration = declaration;
    m_material = material;
    m_world = KeMatrix4();
    Vert vertices[4];
    BuildQuad(box, vertices);
    KeRenderPrimitivePacket packet;
    if (!packet.RenderThreadCreateFilledStreams(context, vertices, sizeof(Vert), 4, k_INDICES, 6))
        return;
    packet.m_material = m_material;
    packet.m_declaration = m_declaration;
    KeCoreRefPtr<KeRenderPrimitive> primitive;
    if (!packet.RenderThreadCreatePrimitive(context, eKeRenderPrimitiveType(2), 4, 6, primitive))
        return;
    // Stored only after both creation steps have succeeded, so a primitive is never kept without
    // its streams.
    m_vertexStream = packet.m_vertexStreams[0];
    m_indexStream = packet.m_indexStream;
    m_primitive = primitive;
    // The radius is half the diagonal: a flat box of 400 by 300 has halves 200 and 150, which
    // gives 250. It is written to w last, because the centre calculation assigns the whole vector.
    const KeVector4 half = (box.max - box.min) * 0.5f;
    m_sphere = (box.min + box.max) * 0.5f;
    m_sphere.w = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
}

void TrackWaterPrimitive::RenderThreadRender(KeRenderContext& context, unsigned int pass) const
{
    if (!g_pRenderManager)
        return;
    g_pRenderManager->RenderThreadSetWorldMatrix(context, m_world);
    if (m_primitive)
        m_primitive->RenderThreadRender(context, pass);
}
