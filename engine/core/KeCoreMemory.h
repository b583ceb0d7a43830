#pragma once

// The replaceable allocation back end behind KeCoreAllocator's hooks. g_KeMem
// starts with the heap functions below; the application object replaces both
// functions with its locked small-block front end (KeMemorySmallBlock) while it
// is still the only thread, and that front end falls back to the heap functions.
struct KeCoreMemory
{
    typedef void* (*AllocFunc)(unsigned int size, unsigned int alignment, unsigned int flags, int unused);
    typedef void (*FreeFunc)(void* pMemory, unsigned int unused);

    AllocFunc m_pAllocFunc;
    FreeFunc m_pFreeFunc;

    // Kept for the callers that ask for an allocation report; this build keeps no
    // per-allocation records, so there is nothing to print.
    void DumpAllocations(unsigned int, unsigned int) const {}
};

extern KeCoreMemory g_KeMem;

// Heap allocation with a 16-byte header in front of the returned address: a u32
// holding (heap block bytes * 2 + bit 0 of flags) and, in its last 8 bytes, the
// raw heap address. The result is a multiple of the alignment (0 counts as 1).
// Returns nullptr when the alignment is not a power of two, when the block would
// be too large for the header (4 GiB and above with the header and alignment
// slack), or when the heap has no memory; the last two print the out-of-memory
// message through __DebugOutputString, once per process.
void* KeCoreMemoryInternalAlloc(unsigned int size, unsigned int alignment, unsigned int flags, int unused);

// Releases a block of KeCoreMemoryInternalAlloc to the heap; nullptr is ignored.
void KeCoreMemoryInternalFree(void* pMemory, unsigned int unused);
