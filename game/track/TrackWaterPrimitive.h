#pragma once

#include "engine/core/KeAABB.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"
#include "engine/render/KeRenderIndexStream.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderPrimitive.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexStream.h"

class KeRenderContext;

// One water rectangle as a static draw call: four 24-byte vertices at the
// water level, six 16-bit indices, culled by the sphere around the box.
// Owned by the water node; created, drawn and destroyed on the render thread.
class TrackWaterPrimitive
{
public:
    struct Vert
    {
        float m_afPosition[4];  // x, water level, z, 1
        float m_afUV[2];        // 0 to 1 across the rectangle
        // Position (float4, _p) and texture coordinates (float2, _t0), one stream.
        static KeCoreRefPtr<KeRenderVertexDeclaration> RenderThreadCreateVertexDeclaration(KeRenderContext& context);
    };
    static_assert(sizeof(Vert) == 24, "the water vertex is 24 bytes");

    // The corners in drawing order ((min x, min z) first, then round), and
    // the two triangles over them.
    static void BuildQuad(const KeAABB_MinMax& box, Vert (&outVertices)[4]);
    static constexpr unsigned short k_INDICES[6] = {0, 1, 2, 2, 3, 0};

    TrackWaterPrimitive();
    ~TrackWaterPrimitive();
    TrackWaterPrimitive(const TrackWaterPrimitive&) = delete;
    TrackWaterPrimitive& operator=(const TrackWaterPrimitive&) = delete;

    // The streams and the triangle-list primitive of the box's rectangle at
    // its minimum y; nothing is drawn when a stream cannot be made.
    void RenderThreadCreate(KeRenderContext& context, KeRenderMaterial* material, KeRenderVertexDeclaration* declaration,
                            const KeAABB_MinMax& box);
    // Draws with the material's pass at the identity.
    void RenderThreadRender(KeRenderContext& context, unsigned int pass) const;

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
