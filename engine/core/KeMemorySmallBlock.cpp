/*
 * Serves small requests from fixed-size pools cut out of one block, and falls back to the general
 * heap when no pool can serve. Bind lays out the pools and their descriptors, and each pool then
 * keeps its free elements in a list threaded through the elements themselves. In builds without
 * poisoning, a thread that owns a slot allocates and frees through its own cache of elements and
 * takes the shared mutex to refill, to spill or to reach an uncached pool. Threads without a slot,
 * and poisoning builds, work on the pools under that mutex for each call. The free lists belong to
 * the mutex, while pool bounds stay fixed after Bind and are read without it, so Bind must finish
 * before other threads use the allocator.
 */
#include "engine/core/KeMemorySmallBlock.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreMemory.h"
#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCoreMutexLock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#if KE_SMALL_BLOCK_POISON
#include <sanitizer/asan_interface.h>
#endif

// Element size and count of each pool, in ascending size because Align takes the first pool in
// table order that fits. Bind makes no pool for the 4-byte entry, as a free element must hold a
// pointer, yet GetMemoryUsage still counts its 80000 bytes.
const KeMemorySmallBlockSize k_SMALL_BLOCK_SIZES[8] = {
    {4, 20000}, {8, 20000}, {16, 20000}, {32, 20000}, {64, 60000}, {128, 10000}, {256, 7500}, {512, 10000},
};

namespace {

// A leaf lock: nothing else is taken while it is held.
KeCoreMutex& GetMutex()
{
    // Built at the first call, so allocations made during static initialization find it ready. One
    // mutex serves all allocators of this class.
    static KeCoreMutex s_mutex;
    return s_mutex;
}

inline bool IsPowerOfTwo(unsigned int value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

// Marks the bytes as unusable to the sanitizer. Without poisoning it does nothing, so callers need
// no conditionals.
inline void Poison(void* p, size_t bytes)
{
#if KE_SMALL_BLOCK_POISON
    ASAN_POISON_MEMORY_REGION(p, bytes);
#else
    (void)p;
    (void)bytes;
#endif
}

inline void Unpoison(void* p, size_t bytes)
{
#if KE_SMALL_BLOCK_POISON
    ASAN_UNPOISON_MEMORY_REGION(p, bytes);
#else
    (void)p;
    (void)bytes;
#endif
}

#if !KE_SMALL_BLOCK_POISON
// Cache slots, one per thread that uses the locked front end, shared by every
// allocator (each keeps its caches by slot). A slot is handed to the next
// thread when its thread ends; the cached elements go with it, still the
// allocator's. No lock here: allocation may run during any thread's exit.
std::atomic<unsigned long long> s_slotsTaken{0};
static_assert(KeMemorySmallBlock::k_CACHE_THREADS == 64, "one bit per slot");

// 0: no slot asked for yet; k + 1: slot k; ~0u: none (all taken, or this
// thread is ending and gave its slot back).
thread_local unsigned int t_uSlot = 0;

// Gives the slot back when the thread ends. Later frees and allocations in the same exit see ~0u
// and take the mutex, so they cannot touch a cache the next owner may already be using.
struct SlotRelease
{
    bool m_bArmed = false;
    ~SlotRelease()
    {
        const unsigned int slot = t_uSlot;
        t_uSlot = ~0u;
        // Must come before the bit is cleared below: once the slot is free, another thread may own
        // the cache this offset pointed at.
        KeMemorySmallBlock::ms_uCacheByte = KeMemorySmallBlock::k_NO_CACHE_BYTE;
        // The release order pairs with the acquire in AcquireSlot, so the next owner sees the
        // counts and elements this thread left behind. A slot value of 0 wraps to a huge number
        // and fails the range test.
        if (m_bArmed && slot - 1u < KeMemorySmallBlock::k_CACHE_THREADS)
            s_slotsTaken.fetch_and(~(1ull << (slot - 1u)), std::memory_order_release);
    }
};
thread_local SlotRelease t_release;

// Claims the lowest clear bit of s_slotsTaken: with bits 0, 1 and 3 set, the thread gets slot 2.
// When all 64 are set it records ~0u, and this thread does not ask again.
unsigned int AcquireSlot()
{
    unsigned long long taken = s_slotsTaken.load(std::memory_order_relaxed);
    while (~taken != 0)
    {
        const unsigned int slot = (unsigned int)__builtin_ctzll(~taken);
        // A failed exchange reloads taken with the current mask, so the loop picks a new bit from
        // fresh data. The loop condition also keeps the bit scan from seeing zero, for which its
        // result is undefined.
        if (s_slotsTaken.compare_exchange_weak(taken, taken | (1ull << slot), std::memory_order_acquire))
        {
            t_uSlot = slot + 1u;
            KeMemorySmallBlock::ms_uCacheByte = slot * (unsigned int)sizeof(KeMemorySmallBlock::ThreadCache);
            // Using t_release here also makes the thread run its destructor at exit; without that
            // the slot would stay taken.
            t_release.m_bArmed = true;
            return slot;
        }
    }
    t_uSlot = ~0u;
    return ~0u;
}

// This thread's cache slot, or ~0u when it has none.
inline unsigned int ThreadSlot()
{
    const unsigned int s = t_uSlot;
    // One unsigned comparison rejects both special values: 0 wraps to 0xFFFFFFFF and ~0u becomes
    // 0xFFFFFFFE, both far above 64.
    if (s - 1u < KeMemorySmallBlock::k_CACHE_THREADS)
        return s - 1u;
    return s == 0 ? AcquireSlot() : ~0u;
}

// Smallest b >= 1 with 2^b >= value (value >= 1). Pools are 8 bytes or more,
// so 1 and 2 share their pool.
inline unsigned int CeilLog2(unsigned int value)
{
    // The "| 1" keeps the count of leading zeros defined for a value of 1. For example 24 gives
    // 23, which has 27 leading zeros, so the result is 5 and the class is 32 bytes; 32 itself also
    // gives 5.
    return 32u - (unsigned int)__builtin_clz((value - 1u) | 1u);
}

// The m_firstPool entry of a request: the power of two its size and alignment
// round up to, or 32 for a zero-byte request (the heap's, as for Align).
inline unsigned int RequestClass(unsigned int size, unsigned int alignment)
{
    // An element is aligned to its own size, so covering the larger of the two values meets both:
    // 20 bytes at alignment 64 land in class 6. Class 32 has no pool, as Bind fills classes 0 to
    // 31.
    const unsigned int need = size > alignment ? size : alignment;
    return size == 0 ? 32u : CeilLog2(need);
}
#endif

}  // namespace

// Makes every element of the pool free again, whatever was handed out before. For three elements
// of 16 bytes the links run 0 to 16 to 32 to null, with the head at 0. Elements too small for a
// pointer leave the list empty.
void KeMemorySmallBlockElement::Clear()
{
    // Link from the top down so the head ends up at the lowest address.
    void* pNext = nullptr;
    if (m_uSize >= sizeof(void*))
    {
        const size_t count = (size_t)(m_pEnd - m_pStart) / m_uSize;
        for (size_t i = count; i > 0; --i)
        {
            unsigned char* pElement = m_pStart + (i - 1) * m_uSize;
            // Copied bytewise because an element size such as 12 does not keep elements on pointer
            // boundaries.
            std::memcpy(pElement, &pNext, sizeof(pNext));
            pNext = pElement;
        }
    }
    m_pFreeHead = pNext;
}

KeMemorySmallBlock::KeMemorySmallBlock()
    :
#if KE_SMALL_BLOCK_POISON
      m_quarantine(), m_uQuarantineNext(0), m_uQuarantineCount(0),
#endif
      m_uBlockBytes(0), m_uPoolCount(0), m_pPoolsBegin(nullptr), m_pPoolsEnd(nullptr)
{
#if !KE_SMALL_BLOCK_POISON
    ResetCaches();
#endif
}

#if !KE_SMALL_BLOCK_POISON
// Empties the lookup tables and all thread caches. Cached elements are forgotten, not returned to
// their pools, so this suits a block about to be laid out again and must not run while threads use
// the allocator.
void KeMemorySmallBlock::ResetCaches()
{
    for (signed char& pool : m_firstPool)
        pool = -1;
    // k_CACHE_POOLS is one past the last cached pool. The top at that index is set to k_TOP_NONE
    // below, so a class without a pool leads to an empty cache and needs no test of its own.
    for (unsigned char& pool : m_fastPool)
        pool = (unsigned char)k_CACHE_POOLS;
    m_pBlockLow = nullptr;
    // A zero span means there is no chunk map; it stays so unless BindFreeChunks succeeds.
    m_uFreeSpan = 0;
    m_uChunkShift = 0;
    for (FreeChunk& chunk : m_freeChunks)
        chunk = FreeChunk{~0u, 0, 0};
    static_assert(offsetof(CacheArea, m_noCacheTops) == k_NO_CACHE_BYTE, "the no-cache tops follow the caches");
    static_assert(offsetof(ThreadCache, m_top) == 0, "a cache byte leads to the tops as well");
    for (ThreadCache& cache : m_caches.m_threads)
    {
        for (unsigned int pool = 0; pool < k_CACHE_POOLS; ++pool)
            SetCachedCount(cache, pool, 0);
        cache.m_top[k_CACHE_POOLS] = k_TOP_NONE;
    }
    for (unsigned int& top : m_caches.m_noCacheTops)
        top = k_TOP_NONE;
}

// Walks the pool bounds, which do not change after Bind, so no lock is needed. The result is the
// descriptor index, or -1 for memory of the heap.
inline int KeMemorySmallBlock::PoolOf(const void* pMemory) const
{
    const unsigned char* p = (const unsigned char*)pMemory;
    for (const KeMemorySmallBlockElement* pPool = m_pPoolsBegin; pPool != m_pPoolsEnd; ++pPool)
        if (p >= pPool->m_pStart && p < pPool->m_pEnd)
            return (int)(pPool - m_pPoolsBegin);
    return -1;
}

// Takes the most recently cached element of the request's first fitting pool. No lock is needed
// because the cache belongs to the calling thread's slot; an empty cache or a class without a
// cached pool goes to CachedAllocSlow.
inline void* KeMemorySmallBlock::CachedAlloc(ThreadCache& cache, unsigned int size, unsigned int alignment)
{
    const int pool = m_firstPool[RequestClass(size, alignment)];
    if (pool >= 0)
    {
        const unsigned int count = CachedCount(cache, (unsigned int)pool);
        if (count != 0)
        {
            SetCachedCount(cache, (unsigned int)pool, count - 1);
            return cache.m_elements[pool][count - 1];
        }
    }
    return CachedAllocSlow(cache, size, alignment);
}

// Refills the cache from the pool, then tries larger pools. A nullptr result means that neither
// this thread's caches nor the pools it may use have an element, and the caller turns to the heap;
// elements cached by other threads are not searched.
__attribute__((noinline)) void* KeMemorySmallBlock::CachedAllocSlow(ThreadCache& cache, unsigned int size,
                                                                    unsigned int alignment)
{
    const unsigned int need = size > alignment ? size : alignment;
    const unsigned int b = RequestClass(size, alignment);
    // Covers zero-byte requests, requests above the largest pool and pools whose index is beyond
    // the cached ones. Align decides each of them under the mutex.
    if (m_firstPool[b] < 0)
    {
        KeCoreMutexLock lock(GetMutex());
        return Align(size, alignment);
    }
    const unsigned int pool = (unsigned int)m_firstPool[b];
    void** elements = cache.m_elements[pool];
    unsigned int count = CachedCount(cache, pool);
    if (count != 0)
    {
        SetCachedCount(cache, pool, count - 1);
        return elements[count - 1];
    }

    KeCoreMutexLock lock(GetMutex());
    KeMemorySmallBlockElement& descriptor = m_pPoolsBegin[pool];
    // Half a cache from the head of the free list, the head on top, so the
    // thread takes them in the pool's own order.
    unsigned int taken = 0;
    // The cache is empty here, so filling starts at index 0. Stopping at half leaves room for
    // frees to follow without spilling at once.
    while (taken < k_CACHE_DEPTH / 2 && descriptor.m_pFreeHead != nullptr)
    {
        void* pElement = descriptor.m_pFreeHead;
        std::memcpy(&descriptor.m_pFreeHead, pElement, sizeof(void*));
        elements[taken++] = pElement;
    }
    // The cache is used from its end, so the order is reversed: elements taken as A B C D become D
    // C B A, and A is returned first.
    for (unsigned int i = 0; i < taken / 2; ++i)
    {
        void* pSwap = elements[i];
        elements[i] = elements[taken - 1 - i];
        elements[taken - 1 - i] = pSwap;
    }
    if (taken != 0)
    {
        SetCachedCount(cache, pool, taken - 1);
        return elements[taken - 1];
    }
    // The first pool is out: the larger ones in Align's order, this thread's
    // cached elements of each before its free list.
    for (unsigned int next = pool + 1; next < m_uPoolCount; ++next)
    {
        KeMemorySmallBlockElement& larger = m_pPoolsBegin[next];
        // The same filter as Align, which keeps the choice of pool equal to what the locked path
        // would make.
        if (!IsPowerOfTwo(larger.m_uSize) || larger.m_uSize < need)
            continue;
        const unsigned int cached = next < k_CACHE_POOLS ? CachedCount(cache, next) : 0;
        if (cached != 0)
        {
            SetCachedCount(cache, next, cached - 1);
            return cache.m_elements[next][cached - 1];
        }
        void* pElement = larger.m_pFreeHead;
        if (pElement != nullptr)
        {
            std::memcpy(&larger.m_pFreeHead, pElement, sizeof(void*));
            return pElement;
        }
    }
    return nullptr;
}

// Puts the element on top of the calling thread's cache, whichever thread allocated it. The
// pointer must be the start of an element, since a later allocation hands out the same address
// unchanged.
inline void KeMemorySmallBlock::CachedFree(ThreadCache& cache, void* pMemory, int pool)
{
    if ((unsigned int)pool < k_CACHE_POOLS)
    {
        const unsigned int count = CachedCount(cache, (unsigned int)pool);
        if (count != k_CACHE_DEPTH)
        {
            cache.m_elements[pool][count] = pMemory;
            SetCachedCount(cache, (unsigned int)pool, count + 1);
            return;
        }
    }
    CachedFreeSlow(cache, pMemory, pool);
}

// Handles a pool without a cache through the shared Free, and a full cache by spilling half of it
// to the pool.
__attribute__((noinline)) void KeMemorySmallBlock::CachedFreeSlow(ThreadCache& cache, void* pMemory, int pool)
{
    if ((unsigned int)pool >= k_CACHE_POOLS)
    {
        KeCoreMutexLock lock(GetMutex());
        Free(pMemory);
        return;
    }
    unsigned int count = CachedCount(cache, (unsigned int)pool);
    void** elements = cache.m_elements[pool];
    if (count == k_CACHE_DEPTH)
    {
        // The older half goes back to the pool.
        KeCoreMutexLock lock(GetMutex());
        KeMemorySmallBlockElement& descriptor = m_pPoolsBegin[pool];
        // Spilling half rather than all keeps a thread that alternates frees and allocations off
        // the mutex. With a depth of 8, for instance, elements 0 to 3 go back, 4 to 7 move down to
        // 0 to 3, and the new element lands at index 4.
        for (unsigned int i = 0; i < k_CACHE_DEPTH / 2; ++i)
        {
            std::memcpy(elements[i], &descriptor.m_pFreeHead, sizeof(void*));
            descriptor.m_pFreeHead = elements[i];
        }
        for (unsigned int i = k_CACHE_DEPTH / 2; i < k_CACHE_DEPTH; ++i)
            elements[i - k_CACHE_DEPTH / 2] = elements[i];
        count = k_CACHE_DEPTH - k_CACHE_DEPTH / 2;
    }
    elements[count] = pMemory;
    SetCachedCount(cache, (unsigned int)pool, count + 1);
}
#endif

#if !KE_SMALL_BLOCK_POISON
// Builds a table that leads from an offset in the block to its pool without walking the pools. The
// block is split into chunks of 2^shift bytes, each naming the pool at its start and, if a pool
// ends inside it, that end and the next pool. The fields that switch the table on are written
// last, so each early return leaves it off.
void KeMemorySmallBlock::BindFreeChunks(const unsigned char* pBlock, unsigned long long span)
{
    // The span limit keeps every offset below ~0u, the value that marks a chunk with no boundary.
    if (m_uPoolCount > k_CACHE_POOLS || span == 0 || span > 0xFFFFFFFFull)
        return;
    // Pools that own an address, by offset from the block's start.
    unsigned long long smallest = span;
    for (const KeMemorySmallBlockElement* pPool = m_pPoolsBegin; pPool != m_pPoolsEnd; ++pPool)
        if (pPool->m_pEnd != pPool->m_pStart && (unsigned long long)(pPool->m_pEnd - pPool->m_pStart) < smallest)
            smallest = (unsigned long long)(pPool->m_pEnd - pPool->m_pStart);
    // A chunk no larger than the smallest pool can cross at most one boundary, which is all a
    // FreeChunk can record. In the default table the 8-byte pool is smallest with 160000 bytes, so
    // shift is 17 and a chunk has 131072 bytes.
    unsigned int shift = 0;
    while (shift < 31 && (2ull << shift) <= smallest)
        ++shift;
    if (((span - 1) >> shift) >= k_FREE_CHUNKS)
        return;
    auto poolAt = [&](unsigned long long offset) -> int {
        for (const KeMemorySmallBlockElement* pPool = m_pPoolsBegin; pPool != m_pPoolsEnd; ++pPool)
            if (offset >= (unsigned long long)(pPool->m_pStart - pBlock) && offset < (unsigned long long)(pPool->m_pEnd - pBlock))
                return (int)(pPool - m_pPoolsBegin);
        return -1;
    };
    for (unsigned long long c = 0; c <= ((span - 1) >> shift); ++c)
    {
        const unsigned long long begin = c << shift;
        const int low = poolAt(begin);
        if (low < 0)
            return;  // the pools do not cover the block: keep the slow path
        FreeChunk chunk{~0u, (unsigned char)low, (unsigned char)low};
        const unsigned long long lowEnd = (unsigned long long)(m_pPoolsBegin[low].m_pEnd - pBlock);
        // A boundary exactly at the chunk's end belongs to the next chunk, and the last pool has
        // no successor. In the default layout chunk 39 starts at 5111808 and the 512-byte pool
        // ends at 5120000, so it records that offset with pools 6 and 5.
        if (lowEnd < span && lowEnd < begin + (1ull << shift))
        {
            const int high = poolAt(lowEnd);
            if (high < 0)
                return;
            chunk = FreeChunk{(unsigned int)lowEnd, (unsigned char)low, (unsigned char)high};
        }
        m_freeChunks[c] = chunk;
    }
    m_pBlockLow = pBlock;
    m_uChunkShift = shift;
    m_uFreeSpan = span;
}
#endif

// Sums in 64 bits and saturates, so 0xFFFFFFFF tells Bind and CreateBound that the table does not
// fit. Each entry also pays for a descriptor, including entries below 8 bytes that get no pool.
unsigned int KeMemorySmallBlock::GetMemoryUsage(const KeMemorySmallBlockSize* pTable, unsigned int entries) const
{
    unsigned long long bytes = 0;
    for (unsigned int i = 0; i < entries; ++i)
        bytes += (unsigned long long)pTable[i].m_uSize * pTable[i].m_uCount + sizeof(KeMemorySmallBlockElement);
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : (unsigned int)bytes;
}

// Lays pools from the start of the block and descriptors at its end. The old state is dropped
// first, so a failed call leaves an allocator with no pools. The block remains the caller's and
// must outlive the use of the allocator.
unsigned int KeMemorySmallBlock::Bind(void* pMemory, unsigned int bytes, const KeMemorySmallBlockSize* pTable, unsigned int entries)
{
    m_uBlockBytes = 0;
    m_uPoolCount = 0;
    m_pPoolsBegin = nullptr;
    m_pPoolsEnd = nullptr;
#if !KE_SMALL_BLOCK_POISON
    ResetCaches();
#endif
    const unsigned int needed = GetMemoryUsage(pTable, entries);
    if (pMemory == nullptr || needed == 0xFFFFFFFFu || bytes < needed)
        return 0;

    unsigned int pools = 0;
    for (unsigned int i = 0; i < entries; ++i)
        if (pTable[i].m_uSize >= 8)
            ++pools;

    unsigned long long poolBytes = 0;
    for (unsigned int i = 0; i < entries; ++i)
        if (pTable[i].m_uSize >= 8)
            poolBytes += (unsigned long long)pTable[i].m_uSize * pTable[i].m_uCount;
    // The descriptors sit at the block's end, on a pointer boundary.
    const uintptr_t descriptorStart =
        ((uintptr_t)pMemory + bytes - (size_t)pools * sizeof(KeMemorySmallBlockElement)) & ~(uintptr_t)(alignof(KeMemorySmallBlockElement) - 1);
    // Rounding the descriptors down to their alignment may push them into the last pool, even
    // though the byte count was sufficient.
    if (descriptorStart < (uintptr_t)pMemory + poolBytes)
        return 0;
    unsigned char* pBlock = (unsigned char*)pMemory;
    KeMemorySmallBlockElement* pDescriptors = (KeMemorySmallBlockElement*)descriptorStart;

    // Descriptor slot of each qualifying entry, in table order.
    unsigned int slot = 0;
    unsigned char* pCursor = pBlock;
    // Powers of two come first and from the last entry back, so with an ascending table and a
    // block aligned to the largest size every such element sits at a multiple of its own size.
    // Align relies on this to meet alignments; other sizes follow, where they cannot shift it.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (unsigned int i = entries; i > 0; --i)
        {
            const KeMemorySmallBlockSize& entry = pTable[i - 1];
            if (entry.m_uSize < 8 || IsPowerOfTwo(entry.m_uSize) != (pass == 0))
                continue;
            // Descriptors keep table order although memory is laid out in reverse. In the default
            // table the 16-byte entry gets slot 1, as the 4-byte entry does not count.
            slot = 0;
            for (unsigned int j = 0; j < i - 1; ++j)
                if (pTable[j].m_uSize >= 8)
                    ++slot;
            KeMemorySmallBlockElement* pPool = new (pDescriptors + slot) KeMemorySmallBlockElement;
            pPool->m_pStart = pCursor;
            pPool->m_pEnd = pCursor + (size_t)entry.m_uSize * entry.m_uCount;
            pPool->m_uSize = entry.m_uSize;
            // Clear writes the links into the elements, so it has to run before they are poisoned.
            pPool->Clear();
            Poison(pPool->m_pStart, (size_t)(pPool->m_pEnd - pPool->m_pStart));
            pCursor = pPool->m_pEnd;
        }
    }

    m_uBlockBytes = bytes;
    m_uPoolCount = pools;
    m_pPoolsBegin = pDescriptors;
    m_pPoolsEnd = pDescriptors + pools;
#if !KE_SMALL_BLOCK_POISON
    // The span ends at the last pool, leaving out the slack and the descriptors. It needs the pool
    // count and bounds set just above.
    BindFreeChunks(pBlock, (unsigned long long)(pCursor - pBlock));
    // Finds for each power of two the first pool that holds it, as Align would. In the default
    // table class 5 gives pool 2, and classes from 10 up find none and keep -1. m_fastPool holds
    // the same index one entry lower.
    for (unsigned int b = 0; b < 32; ++b)
    {
        for (unsigned int i = 0; i < pools; ++i)
        {
            const unsigned int size = pDescriptors[i].m_uSize;
            if (IsPowerOfTwo(size) && size >= (1u << b))
            {
                m_firstPool[b] = i < k_CACHE_POOLS ? (signed char)i : (signed char)-1;
                if (b > 0 && i < k_CACHE_POOLS)
                    m_fastPool[b - 1] = (unsigned char)i;
                break;
            }
        }
    }
#endif
    return 1;
}

// Takes the head of the first fitting pool's list and moves on to larger pools when one is empty.
// The caller must hold the mutex. A zero size gives nullptr, which sends the request to the heap.
void* KeMemorySmallBlock::Align(unsigned int size, unsigned int alignment)
{
    for (KeMemorySmallBlockElement* pPool = m_pPoolsBegin; pPool != m_pPoolsEnd; ++pPool)
    {
        const unsigned int elementSize = pPool->m_uSize;
        if (!IsPowerOfTwo(elementSize) || elementSize < alignment || elementSize < size)
            continue;
        if (size == 0)
            return nullptr;
        void* pElement = pPool->m_pFreeHead;
        if (pElement == nullptr)
            continue;
        // The link is readable just long enough to advance the head. Afterwards only the requested
        // bytes are opened: 20 bytes from a 32-byte element leave the last 12 poisoned, so an
        // overrun within the element is reported.
        Unpoison(pElement, sizeof(void*));
        std::memcpy(&pPool->m_pFreeHead, pElement, sizeof(void*));
        Poison(pElement, elementSize);
        Unpoison(pElement, size);
        return pElement;
    }
    return nullptr;
}

// Finds the pool by address and pushes the element at its head, so it is the next one handed out.
// The caller holds the mutex and passes the start of an element; 0 means the address lies in no
// pool and nothing was changed.
unsigned int KeMemorySmallBlock::Free(void* pMemory)
{
    unsigned char* p = (unsigned char*)pMemory;
    for (KeMemorySmallBlockElement* pPool = m_pPoolsBegin; pPool != m_pPoolsEnd; ++pPool)
    {
        if (p >= pPool->m_pStart && p < pPool->m_pEnd)
        {
            Unpoison(p, sizeof(void*));
            std::memcpy(p, &pPool->m_pFreeHead, sizeof(void*));
            Poison(p, pPool->m_uSize);
            pPool->m_pFreeHead = p;
            return 1;
        }
    }
    return 0;
}

unsigned int KeMemorySmallBlock::Owns(const void* pMemory) const
{
    const unsigned char* p = (const unsigned char*)pMemory;
    for (const KeMemorySmallBlockElement* pPool = m_pPoolsBegin; pPool != m_pPoolsEnd; ++pPool)
        if (p >= pPool->m_pStart && p < pPool->m_pEnd)
            return 1;
    return 0;
}

// In poisoning builds a freed element waits in a ring of k_QUARANTINE entries before reuse, so
// that a late access still hits poisoned memory. The caller holds the mutex and has checked
// ownership.
void KeMemorySmallBlock::FreeFromFrontEnd(void* pMemory)
{
#if KE_SMALL_BLOCK_POISON
    // A live element is unpoisoned from its start; a poisoned start means it
    // was freed already. Reading it lets the sanitizer report the double free
    // where it happens instead of letting the free list cross itself.
    if (__asan_address_is_poisoned(pMemory))
    {
        volatile unsigned char first = *(volatile unsigned char*)pMemory;
        (void)first;
        return;
    }
    const unsigned char* p = (const unsigned char*)pMemory;
    for (KeMemorySmallBlockElement* pPool = m_pPoolsBegin; pPool != m_pPoolsEnd; ++pPool)
        if (p >= pPool->m_pStart && p < pPool->m_pEnd)
            Poison(pMemory, pPool->m_uSize);
    // In a full ring the next slot to write is also the oldest entry, so that element must go back
    // to its pool before it is overwritten.
    if (m_uQuarantineCount == k_QUARANTINE)
    {
        Free(m_quarantine[m_uQuarantineNext]);
        --m_uQuarantineCount;
    }
    m_quarantine[m_uQuarantineNext] = pMemory;
    m_uQuarantineNext = (m_uQuarantineNext + 1) % k_QUARANTINE;
    ++m_uQuarantineCount;
#else
    Free(pMemory);
#endif
}

// Creates an allocator together with its block and returns nullptr if either step fails, with what
// was obtained given back.
KeMemorySmallBlock* KeMemorySmallBlock::CreateBound(const KeMemorySmallBlockSize* pTable, unsigned int entries)
{
    KeMemorySmallBlock* pAllocator = KeCoreAllocator::New<KeMemorySmallBlock>();
    if (pAllocator == nullptr)
        return nullptr;
    const unsigned int bytes = pAllocator->GetMemoryUsage(pTable, entries);
    // The 512-byte alignment matches the largest default element, from which the smaller pools get
    // theirs. A saturated size is not requested at all.
    void* pBlock = bytes == 0xFFFFFFFFu ? nullptr : KeCoreAllocator::ms_pAllocateFunc(bytes, 512);
    if (pBlock == nullptr || !pAllocator->Bind(pBlock, bytes, pTable, entries))
    {
        KeCoreAllocator::ms_pFreeFunc(pBlock);
        KeCoreAllocator::Delete(pAllocator);
        return nullptr;
    }
    return pAllocator;
}

__attribute__((noinline)) void* KeMemorySmallBlock::LockedAllocSlow(KeMemorySmallBlock* pAllocator, unsigned int size,
                                                                    unsigned int alignment, unsigned int flags, int unused)
{
    if (pAllocator != nullptr)
    {
        void* pElement;
#if !KE_SMALL_BLOCK_POISON
        const unsigned int slot = ThreadSlot();
        if (slot < k_CACHE_THREADS)
        {
            pElement = pAllocator->CachedAlloc(pAllocator->m_caches.m_threads[slot], size, alignment);
            if (pElement != nullptr)
                return pElement;
            // CachedAlloc has already tried the larger pools under the mutex, so the heap is the
            // one place left.
            return KeCoreMemoryInternalAlloc(size, alignment, flags, unused);
        }
#endif
        {
            // The inner scope releases the mutex before the heap is called, which keeps it a leaf
            // lock.
            KeCoreMutexLock lock(GetMutex());
            pElement = pAllocator->Align(size, alignment);
        }
        if (pElement != nullptr)
            return pElement;
    }
    return KeCoreMemoryInternalAlloc(size, alignment, flags, unused);
}

// Routes memory by address: pool elements go to the cache or the pool, the rest to the heap. A
// null allocator sends everything to the heap, matching LockedAllocSlow.
__attribute__((noinline)) void KeMemorySmallBlock::LockedFreeSlow(KeMemorySmallBlock* pAllocator, void* pMemory,
                                                                  unsigned int unused)
{
    if (pMemory == nullptr)
        return;
    if (pAllocator != nullptr)
    {
#if !KE_SMALL_BLOCK_POISON
        const unsigned int slot = ThreadSlot();
        if (slot < k_CACHE_THREADS)
        {
            const int pool = pAllocator->PoolOf(pMemory);
            if (pool >= 0)
                pAllocator->CachedFree(pAllocator->m_caches.m_threads[slot], pMemory, pool);
            else
                KeCoreMemoryInternalFree(pMemory, unused);
            return;
        }
#endif
        unsigned int taken;
        {
            // The ownership result is carried out of the scope so that the heap's free runs
            // without the mutex.
            KeCoreMutexLock lock(GetMutex());
            taken = pAllocator->Owns(pMemory);
            if (taken != 0)
                pAllocator->FreeFromFrontEnd(pMemory);
        }
        if (taken != 0)
            return;
    }
    KeCoreMemoryInternalFree(pMemory, unused);
}
