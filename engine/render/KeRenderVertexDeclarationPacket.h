#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "engine/render/KeRenderVertexDeclarationStream.h"

#include <cstdint>

// The elements a vertex declaration is made from. The caller fills the array
// element by element (KeRenderVertexDeclarationStream::Create) and hands the
// packet to KeRenderVertexDeclaration::RenderThreadCreate, which shares the
// array. Any thread; one owner at a time.
class KeRenderVertexDeclarationPacket
{
public:
    // Allocates count zeroed elements, held by this packet. Returns 1, or 0 when
    // the array could not be allocated (the packet is then empty). Count 0 gives
    // an empty packet and returns 1.
    unsigned int Create(unsigned int count);

    KeCoreRefPtr<KeRenderVertexDeclarationStream> m_elements;
    uint32_t m_count = 0;
};
