/*
 * Hands out raw memory for the engine's allocation hooks and, under KE_MEMORY_RESERVE_SCOPES, for
 * operator new and delete. Both ask the calling thread's reserve first and fall back to the system
 * heap when there is none or it returns null. Releasing picks the owner by address, so the
 * releasing thread's own scope plays no part. Hook blocks carry a header and operator new blocks
 * do not, so the two release paths cannot be mixed.
 */
#include "engine/core/KeCoreMemory.h"

#include "engine/core/KeCoreDebugOutput.h"
#include "engine/core/KeMemoryReserve.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

// Initialised from constant function addresses, so static constructors in other source files can
// already allocate through it.
KeCoreMemory g_KeMem = {&KeCoreMemoryInternalAlloc, &KeCoreMemoryInternalFree};

namespace {

std::atomic<unsigned int> s_outOfMemoryReported{0};

// A failing heap tends to fail again on the next request; one line says all
// there is to say and keeps the log readable.
void ReportOutOfMemory()
{
    // exchange returns the previous value, so when several threads fail together just one sees 0
    // and prints.
    if (s_outOfMemoryReported.exchange(1) == 0)
        __DebugOutputString("!!!Out of memory, or heap must be fragmented!!!\n");
}

}  // namespace

void* KeCoreMemoryInternalAlloc(unsigned int size, unsigned int alignment, unsigned int flags, int)
{
    if (alignment == 0)
        alignment = 1;
    // The rounding mask below works only for powers of two: 24 & 23 leaves 16, so 24 is refused.
    if ((alignment & (alignment - 1)) != 0)
        return nullptr;

    // The header records total * 2 in 32 bits, so the block must stay below 2 GiB.
    const uint64_t total = (uint64_t)size + alignment + 15;
    if (total * 2 + 1 > 0xFFFFFFFFull)
    {
        ReportOutOfMemory();
        return nullptr;
    }

    KeMemoryReserve* pReserve = KeMemoryReserve::ForThisThread();
    unsigned char* pRaw = pReserve ? (unsigned char*)pReserve->Alloc((size_t)total) : nullptr;
    if (pRaw == nullptr)
        pRaw = (unsigned char*)std::malloc((size_t)total);
    if (pRaw == nullptr)
    {
        ReportOutOfMemory();
        return nullptr;
    }

    // Adding alignment + 15 before rounding down leaves 16 to alignment + 15 bytes in front, so
    // the header fits and the caller's size bytes end within total. Size 100, alignment 16 and raw
    // address 0x1000 give total 131, result 0x1010 and header 262 plus the flag bit.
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
    // The padding in front varies with the raw address, so the block's start must be read back,
    // not computed.
    std::memcpy(&pRaw, (unsigned char*)pMemory - 8, sizeof(pRaw));
    KeMemoryReserve* pReserve = KeMemoryReserve::ProcessIfMapped();
    if (pReserve && pReserve->Owns(pRaw))
        pReserve->Free(pRaw);
    else
        std::free(pRaw);
}

#if KE_MEMORY_RESERVE_SCOPES
// The program's operator new and delete: the containers of the standard
// library allocate through them, and a stage load's collision is built in
// those, so a thread in a reserve scope takes them from the reserve as well.
// Everything else is the system heap's, as with the library's own operators.
namespace {

void* NewFromHeap(std::size_t size, std::size_t alignment) noexcept
{
    // malloc(0) may return null, which would pass for failure; operator new owes a non-null
    // pointer even for zero bytes.
    if (size == 0)
        size = 1;
    if (KeMemoryReserve* pReserve = KeMemoryReserve::ForThisThread())
    {
        if (void* p = pReserve->Alloc(size, alignment))
            return p;
    }
    if (alignment <= 16)
        return std::malloc(size);
    // free() accepts posix_memalign blocks too, so DeleteToHeap needs no record of the alignment.
    void* p = nullptr;
    return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}

void* NewOrThrow(std::size_t size, std::size_t alignment)
{
    // A handler that returns may have released memory, so the request is retried; the loop ends
    // with a block, bad_alloc when no handler is installed, or whatever the handler throws.
    for (;;)
    {
        if (void* p = NewFromHeap(size, alignment))
            return p;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
}

void DeleteToHeap(void* p) noexcept
{
    KeMemoryReserve* pReserve = KeMemoryReserve::ProcessIfMapped();
    if (pReserve && pReserve->Owns(p))
        pReserve->Free(p);
    else
        std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return NewOrThrow(size, 0); }
void* operator new[](std::size_t size) { return NewOrThrow(size, 0); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return NewFromHeap(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return NewFromHeap(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment) { return NewOrThrow(size, (std::size_t)alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return NewOrThrow(size, (std::size_t)alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return NewFromHeap(size, (std::size_t)alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return NewFromHeap(size, (std::size_t)alignment);
}
// The size and alignment that some forms below receive go unused, because the address alone
// decides who takes the block back.
void operator delete(void* p) noexcept { DeleteToHeap(p); }
void operator delete[](void* p) noexcept { DeleteToHeap(p); }
void operator delete(void* p, std::size_t) noexcept { DeleteToHeap(p); }
void operator delete[](void* p, std::size_t) noexcept { DeleteToHeap(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { DeleteToHeap(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { DeleteToHeap(p); }
void operator delete(void* p, std::align_val_t) noexcept { DeleteToHeap(p); }
void operator delete[](void* p, std::align_val_t) noexcept { DeleteToHeap(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { DeleteToHeap(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { DeleteToHeap(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { DeleteToHeap(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { DeleteToHeap(p); }
#endif
