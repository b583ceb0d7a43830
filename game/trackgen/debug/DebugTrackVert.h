#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreColourU8T.h"
#include "engine/core/KeCoreRefPtr.h"
#include "game/trackgen/debug/VertexDeclarationStreamInfo.h"
#include "game/trackgen/road/TrackMeshVertex.h"

class KeRenderContext;
class KeRenderVertexDeclaration;

// The render vertex of the generator's debug meshes (road, world and support
// meshes drawn by TrackMeshSupportRenderable): 48 bytes, laid out as
// k_declaration lists. Built from TrackMeshVertex on whichever thread fills
// the vertex stream; a plain value type.
struct DebugTrackVert
{
    // x, y, z of the position; w carries the terrain blend so that a debug
    // shader can tint road against terrain without a fifth element.
    float m_afPosition[4];
    float m_afNormal[3];
    float m_afUV0[2];
    float m_afUV1[2];
    KeCoreColourU8T<0, 1, 2, 3> m_colour;

    static constexpr unsigned int k_declarationCount = 5;
    // Stream 0: position, normal, road uv (index 0), terrain uv (index 1), colour.
    static const VertexDeclarationStreamInfo k_declaration[k_declarationCount];

    // The road v is stretched four times so that the debug texture repeats
    // along the road at a readable scale.
    static DebugTrackVert FromMeshVertex(const TrackMeshVertex& vertex);

    // Sizes out to in's count and converts every vertex. Returns 1, or 0 when
    // out cannot grow (out is then left empty).
    static unsigned int CopyVertices(const KeCoreArray<TrackMeshVertex>& in, KeCoreArray<DebugTrackVert>& out);

    // Render thread: the declaration of k_declaration; null when it cannot be made.
    static KeCoreRefPtr<KeRenderVertexDeclaration> RenderThreadCreateVertexDeclaration(KeRenderContext& context);
};

static_assert(sizeof(DebugTrackVert) == 48, "DebugTrackVert is the 48-byte debug render vertex");
