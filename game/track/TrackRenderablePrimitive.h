#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeVector4.h"
#include "engine/render/KeRenderIndexStream.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderPrimitive.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexStream.h"
#include "game/trackgen/TrackGen.h"

class KeRenderContext;

// One drawable section of one material class of the stage's road and terrain:
// a static triangle list of 48-byte vertices with 16-bit indices, culled by
// the sphere around its cell. Owned by TrackRenderableNode; created, drawn
// and destroyed on the render thread.
class TrackRenderablePrimitive
{
public:
    // The GPU vertex: position and terrain blend, normal and road-style blend,
    // road UV then world UV. Rock sections (classes 3 and 4) carry 1 - rock
    // blend in place of the terrain blend and the world UV in place of the
    // road UV, so the rock shaders read their steep textures through the road
    // slots.
    struct GpuVert
    {
        float m_afPosition[4];
        float m_afNormal[4];
        float m_afUV[4];
    };
    static_assert(sizeof(GpuVert) == 48, "the track GPU vertex is 48 bytes");

    TrackRenderablePrimitive();
    ~TrackRenderablePrimitive();
    TrackRenderablePrimitive(const TrackRenderablePrimitive&) = delete;
    TrackRenderablePrimitive& operator=(const TrackRenderablePrimitive&) = delete;

    static GpuVert ToGpu(const TrackVert& vertex, unsigned int rockLayout);

    // Keeps the declaration, material, class and shadow flag, then uploads the
    // vertices and indices (every index below the vertex count and the vertex
    // count at most 65536: the builder splits sections to keep it so). Returns
    // 1, or 0 when there is nothing to draw or a stream could not be made (the
    // primitive then draws nothing).
    unsigned int RenderThreadCreate(KeRenderContext& context, KeRenderMaterial* material,
                                    KeRenderVertexDeclaration* declaration, const KeCoreArray<TrackVert>& vertices,
                                    const KeCoreArray<unsigned int>& indices, const KeVector4& sphere,
                                    unsigned int rockLayout, unsigned int materialType, unsigned int receivesShadow);
    // Draws with the pass at the identity world matrix; nothing without a primitive.
    void RenderThreadRender(KeRenderContext& context, unsigned int pass) const;

    const KeVector4& GetSphere() const { return m_sphere; }
    unsigned int GetMaterialType() const { return m_materialType; }
    unsigned int GetReceivesShadow() const { return m_receivesShadow; }
    KeRenderPrimitive* GetPrimitive() const { return m_primitive.Get(); }

private:
    KeCoreRefPtr<KeRenderVertexDeclaration> m_declaration;
    KeCoreRefPtr<KeRenderVertexStream> m_vertexStream;
    KeCoreRefPtr<KeRenderIndexStream> m_indexStream;
    KeCoreRefPtr<KeRenderMaterial> m_material;
    KeCoreRefPtr<KeRenderPrimitive> m_primitive;
    KeVector4 m_sphere;
    unsigned int m_materialType;
    unsigned int m_receivesShadow;
};
