/*
 * Converts generated track mesh vertices into the debug vertex format and describes that format to
 * the renderer. CopyVertices sizes the output once and runs FromMeshVertex on each input vertex,
 * while the declaration table is handed to RenderUtil on the render thread. The table and the
 * struct must change together, since the table is what tells the renderer where each field lies.
 */
#include "game/trackgen/debug/DebugTrackVert.h"

#include "engine/core/KeCoreColourStatic.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "game/trackgen/debug/RenderUtil.h"

#include <cstddef>

// Offsets come from the struct itself: 0, 16, 28, 36 and 44, with the four colour bytes ending at
// 48. Type, component count and usage are written by hand, so a changed field needs its row
// changed too.
const VertexDeclarationStreamInfo DebugTrackVert::k_declaration[DebugTrackVert::k_declarationCount] = {
    {0, offsetof(DebugTrackVert, m_afPosition), VertexDeclarationStreamInfo::k_TYPE_FLOAT, 4,
     VertexDeclarationStreamInfo::k_USAGE_POSITION, 0},
    {0, offsetof(DebugTrackVert, m_afNormal), VertexDeclarationStreamInfo::k_TYPE_FLOAT, 3,
     VertexDeclarationStreamInfo::k_USAGE_NORMAL, 0},
    {0, offsetof(DebugTrackVert, m_afUV0), VertexDeclarationStreamInfo::k_TYPE_FLOAT, 2,
     VertexDeclarationStreamInfo::k_USAGE_TEXCOORD, 0},
    {0, offsetof(DebugTrackVert, m_afUV1), VertexDeclarationStreamInfo::k_TYPE_FLOAT, 2,
     VertexDeclarationStreamInfo::k_USAGE_TEXCOORD, 1},
    {0, offsetof(DebugTrackVert, m_colour), VertexDeclarationStreamInfo::k_TYPE_UBYTE, 4,
     VertexDeclarationStreamInfo::k_USAGE_COLOUR, 0},
};

DebugTrackVert DebugTrackVert::FromMeshVertex(const TrackMeshVertex& vertex)
{
    DebugTrackVert out;
    out.m_afPosition[0] = vertex.m_vPosition.x;
    out.m_afPosition[1] = vertex.m_vPosition.y;
    out.m_afPosition[2] = vertex.m_vPosition.z;
    out.m_afPosition[3] = vertex.m_fTerrainBlend;
    out.m_afNormal[0] = vertex.m_vNormal.x;
    out.m_afNormal[1] = vertex.m_vNormal.y;
    out.m_afNormal[2] = vertex.m_vNormal.z;
    out.m_afUV0[0] = vertex.m_fTrackU;
    // A track v of 0.25 becomes 1.0 here; the terrain pair below is copied unscaled.
    out.m_afUV0[1] = vertex.m_fTrackV * 4.0f;
    out.m_afUV1[0] = vertex.m_fTerrainU;
    out.m_afUV1[1] = vertex.m_fTerrainV;
    out.m_colour = KeCoreColourStatic<KeCoreColourU8T<0, 1, 2, 3> >::WHITE;
    return out;
}

unsigned int DebugTrackVert::CopyVertices(const KeCoreArray<TrackMeshVertex>& in, KeCoreArray<DebugTrackVert>& out)
{
    const unsigned int count = in.GetCount();
    if (!out.SetCount(count))
    {
        out.RemoveAll();
        return 0;
    }
    // Once out is sized, an empty input skips this loop and still counts as success.
    for (unsigned int i = 0; i < count; ++i)
        out[i] = FromMeshVertex(in[i]);
    return 1;
}

KeCoreRefPtr<KeRenderVertexDeclaration> DebugTrackVert::RenderThreadCreateVertexDeclaration(KeRenderContext& context)
{
    return RenderUtil::CreateVertexDeclaration(context, k_declaration, k_declarationCount);
}
