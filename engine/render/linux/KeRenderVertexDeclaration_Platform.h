#pragma once

#include <cstdint>

// GL ES has no vertex layout object: the layout is applied attribute by
// attribute when a vertex stream is set. Kept so the declaration image keeps its
// size (8 bytes, zero in chunks).
class KeRenderVertexDeclaration_Platform
{
public:
    uint64_t m_unused = 0;
};
