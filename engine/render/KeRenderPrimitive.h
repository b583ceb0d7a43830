#pragma once

#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/render/KeRenderIndexStream.h"
#include "engine/render/KeRenderVertexArrayObject.h"
#include "engine/render/KeRenderVertexDeclaration.h"
#include "engine/render/KeRenderVertexStream.h"
#include "engine/render/linux/KeRenderPrimitive_Platform.h"

#include <cstdint>

class KeRenderContext;
class KeRenderMaterial;
class KeRenderPrimitivePacket;

// A ready-made draw call: the draw record of a packet plus references on its
// material, declaration, vertex streams and index stream. Built once on the
// render thread (RenderThreadCreate) and drawn any number of times; the streams'
// owners may re-lock them between draws. Counted (KeCoreAllocator::New) or a
// stack object that is built and drawn in one go; destroyed on any thread (it
// owns no GL object of its own).
class KeRenderPrimitive : public KeCoreRefCounted<KeRenderPrimitive>
{
public:
    static constexpr uint32_t k_maxVertexStreams = 8;

    // Triangle list, everything else zero.
    KeRenderPrimitive();
    ~KeRenderPrimitive();
    KeRenderPrimitive(const KeRenderPrimitive&) = delete;
    KeRenderPrimitive& operator=(const KeRenderPrimitive&) = delete;

    // Copies the packet's draw record and takes its references. Without an index
    // stream the draw count is the vertex count, else the index count. A null
    // packet leaves the primitive as it is.
    void RenderThreadCreate(KeRenderContext& context, KeRenderPrimitivePacket* packet);
    // Sets the material's pass, binds the streams and issues the draw. Draws
    // nothing when the vertex count is 0, the type is unknown or the draw would
    // read past its index stream.
    void RenderThreadRender(KeRenderContext& context, unsigned int pass);

    // The declaration a draw uses: the primitive's own, else the material's.
    const KeRenderVertexDeclaration* GetDrawDeclaration() const;

    KeRenderPrimitive_Platform m_platform;
    uint32_t m_type;
    uint32_t m_baseVertex;
    uint32_t m_word;
    uint32_t m_vertexCount;
    uint32_t m_startIndex;
    uint32_t m_drawCount;
    uint32_t m_vertexArray;
    KeCoreRefPtr<KeRenderMaterial> m_material;
    KeCoreRefPtr<KeRenderVertexDeclaration> m_declaration;
    KeCoreRefPtr<KeRenderVertexStream> m_vertexStreams[k_maxVertexStreams];
    KeCoreRefPtr<KeRenderIndexStream> m_indexStream;
    KeRenderVertexArrayObject m_vertexArrayObject;
};
