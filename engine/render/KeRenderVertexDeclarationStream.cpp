/*
 * Fills vertex elements and gives the component sizes from which declarations compute their
 * strides.
 */
#include "engine/render/KeRenderVertexDeclarationStream.h"

static_assert(sizeof(KeRenderVertexDeclarationStream) == 16, "elements are stored 16 bytes apart");

namespace
{
// Indexed by component type: type 3 gives 2 bytes, type 6 gives 4.
const uint32_t k_VERTEX_FORMAT_SIZE[KeRenderVertexDeclarationStream::k_typeCount] = {1, 2, 1, 2, 4, 4, 4};
}

// Leaves the count word alone, so elements of a held array can be filled.
void KeRenderVertexDeclarationStream::Create(unsigned short stream, unsigned short offset, unsigned char type,
                                             unsigned char count, unsigned char usage, unsigned char usageIndex)
{
    m_stream = stream;
    m_offset = offset;
    m_type = type;
    m_count = count;
    m_usage = usage;
    m_usageIndex = usageIndex;
}

uint32_t KeRenderVertexDeclarationStream::GetComponentSize(uint32_t type)
{
    return type < k_typeCount ? k_VERTEX_FORMAT_SIZE[type] : 0u;
}
