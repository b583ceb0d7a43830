#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"
#include "engine/render/KeRenderIndexStream.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderPrimitive.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexStream.h"

#include <cstdint>

class KeRenderContext;
class KeSceneNodeRenderContext;

// One static draw call of strip geometry beside the road: a kerb, or one
// strip of a fence, with its 44-byte vertices and 16-bit indices, culled by
// the sphere around its points. Owned by the rumble-strip and fence nodes;
// created, drawn and destroyed on the render thread.
class TrackRumbleStripPrimitive
{
public:
    struct Vert
    {
        float m_afPosition[4];
        float m_afNormal[4];  // w 0
        float m_afUV[2];
        uint32_t m_colour;    // RGBA8, opaque white on every strip
        // Position (float4), normal (float4), texture coordinates (float2),
        // colour (4 normalised bytes), in this order, one stream.
        static KeCoreRefPtr<KeRenderVertexDeclaration> RenderThreadCreateVertexDeclaration(KeRenderContext& context);
    };
    static_assert(sizeof(Vert) == 44, "the strip vertex is 44 bytes");

    TrackRumbleStripPrimitive();
    ~TrackRumbleStripPrimitive();
    TrackRumbleStripPrimitive(const TrackRumbleStripPrimitive&) = delete;
    TrackRumbleStripPrimitive& operator=(const TrackRumbleStripPrimitive&) = delete;

    // Nothing for an empty vertex list or an index past the vertices;
    // otherwise the streams, the primitive and the sphere around the points.
    void RenderThreadCreate(KeRenderContext& context, KeRenderMaterial* material, KeRenderVertexDeclaration* declaration,
                            const KeCoreArray<Vert>& vertices, const KeCoreArray<unsigned short>& indices,
                            unsigned int primitiveType, const KeMatrix4& world);
    // Draws at its own matrix with the lit pass of the context, shadowed when
    // receiveShadows is set.
    void RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& renderContext,
                            unsigned int receiveShadows) const;

    const KeVector4& GetSphere() const { return m_sphere; }
    KeRenderPrimitive* GetPrimitive() const { return m_primitive.Get(); }

private:
    KeCoreRefPtr<KeRenderVertexDeclaration> m_declaration;
    KeCoreRefPtr<KeRenderVertexStream> m_vertexStream;
    KeCoreRefPtr<KeRenderIndexStream> m_indexStream;
    KeCoreRefPtr<KeRenderMaterial> m_material;
    KeCoreRefPtr<KeRenderPrimitive> m_primitive;
    KeVector4 m_sphere;
    KeMatrix4 m_world;
};
