#pragma once

#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeStringT.h"
#include "engine/render/KeRenderVertexDeclarationPacket.h"
#include "engine/render/KeRenderVertexDeclarationStream.h"
#include "engine/render/linux/KeRenderVertexDeclaration_Platform.h"

#include <cstdint>

class KeRenderContext;
class KeResourceChunkWriter;

// The layout of the vertices a primitive draws: an array of elements shared
// with the packet it was made from. Element i feeds shader attribute i, so the
// element order must match the attribute order of the shaders that draw with it.
//
// Made at run time (counted, KeCoreAllocator::New) or loaded in place from a
// chunk of the same layout (count 0xFFFFFFFF, elements inside the payload).
// RenderThread... functions on the render thread; the object itself may be
// dropped on any thread (it owns no GL object).
class KeRenderVertexDeclaration : public KeCoreRefCounted<KeRenderVertexDeclaration>
{
public:
    static constexpr uint32_t k_imageSize = 56;

    // One element of a layout written as a table: the arguments of
    // KeRenderVertexDeclarationStream::Create.
    struct Element
    {
        uint16_t m_stream;
        uint16_t m_offset;
        uint8_t m_type;
        uint8_t m_count;
        uint8_t m_usage;
        uint8_t m_usageIndex;
    };

    KeRenderVertexDeclaration() = default;

    // A new counted declaration of the table's count elements, for layouts
    // built in code. Returns it, or null when memory runs out.
    static KeCoreRefPtr<KeRenderVertexDeclaration> RenderThreadCreateFromTable(KeRenderContext& context,
                                                                             const Element* elements,
                                                                             uint32_t count);

    // Shares the packet's element array and copies its count; a null packet
    // leaves the declaration empty.
    void RenderThreadCreate(KeRenderContext& context, KeRenderVertexDeclarationPacket* packet);
    // Bytes of one vertex of the stream: the sum over its elements of component
    // count x component size.
    uint32_t RenderThreadGetStride(KeRenderContext& context, unsigned int stream) const;
    uint32_t GetStride(unsigned int stream) const;
    // Nothing to bind on GL ES; the vertex stream applies the layout.
    void RenderThreadSet(KeRenderContext&) {}

    // Chunk registration (the handler table queues these): nothing on GL ES.
    void RegisterResource(KeRenderContext&, void*) {}
    void UnRegisterResource(KeRenderContext&, void*) {}
    // Checks a relocated chunk image before registration: size, element array
    // inside the payload and not counted, component types 0-6. Returns 1 when
    // sound.
    static uint32_t ValidateResource(const void* payload, uint32_t payloadSize, const void* gpu, uint32_t gpuSize);

    // Writes a declaration chunk named name with a copy of the elements (their
    // count words become the loaded-data mark). Returns the writer's EndChunk
    // result, 0 also for a null element array with a nonzero count.
    static uint32_t WriteChunk(KeResourceChunkWriter& writer, const char* name,
                               const KeRenderVertexDeclarationStream* elements, uint32_t count);

    uint32_t GetElementCount() const { return m_count; }
    const KeRenderVertexDeclarationStream* GetElements() const { return m_elements.Get(); }

    uint32_t m_pad0 = 0;
    KeStringT<char> m_name;
    KeCoreRefPtr<KeRenderVertexDeclarationStream> m_elements;
    uint32_t m_count = 0;
    uint32_t m_pad1 = 0;
    KeRenderVertexDeclaration_Platform m_platform;
};
