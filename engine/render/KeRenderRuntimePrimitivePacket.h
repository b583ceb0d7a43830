#pragma once

#include <cstdint>

// The write window KeRenderRuntimePrimitive::GetBuffer hands to its caller: where
// to write the reserved indices and vertices, and the base vertex to add to every
// index (the vertices the draw packet already held, since a packet is drawn from
// its first vertex). Callers zero it before the call and check both pointers after:
// null means the request failed and nothing may be written. The index pointer is
// also null for a request without indices.
template <class V>
struct KeRenderRuntimePrimitivePacket
{
    uint16_t* m_pIndices = nullptr;
    V* m_pVertices = nullptr;
    uint32_t m_baseVertex = 0;
};
