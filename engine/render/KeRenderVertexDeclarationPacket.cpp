/*
 * Allocates the element array that a packet, and later the declarations made from it, hold by
 * reference.
 */
#include "engine/render/KeRenderVertexDeclarationPacket.h"

#include "engine/core/KeCoreAllocator.h"

#include <new>

unsigned int KeRenderVertexDeclarationPacket::Create(unsigned int count)
{
    // Drops the array of an earlier call first, so a failed Create leaves the packet empty.
    m_elements = nullptr;
    m_count = 0;
    if (count == 0)
        return 1;
    // The array is freed through its first element (KeCoreRefCounted::DecRef),
    // which is the start of the allocation.
    if (count > 0xFFFFFFFFu / sizeof(KeRenderVertexDeclarationStream))
        return 0;
    void* memory = KeCoreAllocator::ms_pAllocateFunc(count * unsigned(sizeof(KeRenderVertexDeclarationStream)), 16);
    if (!memory)
        return 0;
    KeRenderVertexDeclarationStream* elements = static_cast<KeRenderVertexDeclarationStream*>(memory);
    for (unsigned int i = 0; i < count; ++i)
        new (&elements[i]) KeRenderVertexDeclarationStream();
    // Taken only after construction, because the reference uses the first element's count word.
    m_elements = elements;
    m_count = count;
    return 1;
}
