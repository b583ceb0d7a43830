#include "engine/core/KeCoreAllocator.h"

#include "engine/core/KeCoreMemory.h"

// Constant-initialised, so allocations made by other files' static initialisers
// already find the hooks in place.
KeCoreAllocator::AllocateFunc KeCoreAllocator::ms_pAllocateFunc = &KeCoreAllocator::InternalAlloc;
KeCoreAllocator::FreeFunc KeCoreAllocator::ms_pFreeFunc = &KeCoreAllocator::InternalFree;

void* KeCoreAllocator::InternalAlloc(unsigned int size, unsigned int alignment)
{
    return g_KeMem.m_pAllocFunc(size, alignment, 0, 0);
}

void KeCoreAllocator::InternalFree(void* pMemory)
{
    g_KeMem.m_pFreeFunc(pMemory, 0);
}
