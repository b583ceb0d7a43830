#include "engine/core/KeCoreMemory.h"

#include "engine/core/KeCoreDebugOutput.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

KeCoreMemory g_KeMem = {&KeCoreMemoryInternalAlloc, &KeCoreMemoryInternalFree};

namespace {

std::atomic<unsigned int> s_outOfMemoryReported{0};

// A failing heap tends to fail again on the next request; one line says all
// there is to say and keeps the log readable.
void ReportOutOfMemory()
{
    if (s_outOfMemoryReported.exchange(1) == 0)
        __DebugOutputString("!!!Out of memory, or heap must be fragmented!!!\n");
}

}  // namespace

void* KeCoreMemoryInternalAlloc(unsigned int size, unsigned int alignment, unsigned int flags, int)
{
    if (alignment == 0)
        alignment = 1;
    if ((alignment & (alignment - 1)) != 0)
        return nullptr;

    // The header records total * 2 in 32 bits, so the block must stay below 2 GiB.
    const uint64_t total = (uint64_t)size + alignment + 15;
    if (total * 2 + 1 > 0xFFFFFFFFull)
    {
        ReportOutOfMemory();
        return nullptr;
    }

    unsigned char* pRaw = (unsigned char*)std::malloc((size_t)total);
    if (pRaw == nullptr)
    {
        ReportOutOfMemory();
        return nullptr;
    }

    const uintptr_t aligned = ((uintptr_t)pRaw + alignment + 15) & ~(uintptr_t)(alignment - 1);
    unsigned char* pResult = (unsigned char*)aligned;
    const unsigned int header = (unsigned int)(total * 2) + (flags & 1u);
    std::memcpy(pResult - 16, &header, sizeof(header));
    std::memcpy(pResult - 8, &pRaw, sizeof(pRaw));
    return pResult;
}

void KeCoreMemoryInternalFree(void* pMemory, unsigned int)
{
    if (pMemory == nullptr)
        return;
    void* pRaw;
    std::memcpy(&pRaw, (unsigned char*)pMemory - 8, sizeof(pRaw));
    std::free(pRaw);
}
