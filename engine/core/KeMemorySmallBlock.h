#pragma once

#include <cstdint>

// Sanitizer builds keep the pools visible to AddressSanitizer (see
// KeMemorySmallBlock); release builds are unchanged.
#if defined(__SANITIZE_ADDRESS__)
#define KE_SMALL_BLOCK_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KE_SMALL_BLOCK_POISON 1
#endif
#endif
#ifndef KE_SMALL_BLOCK_POISON
#define KE_SMALL_BLOCK_POISON 0
#endif

// One entry of a pool size table: count elements of size bytes each.
struct KeMemorySmallBlockSize
{
    unsigned int m_uSize;
    unsigned int m_uCount;
};

// The application's pool table: 4 to 512 bytes (the 4-byte entry gets no pool;
// pools need room for the 8-byte free-list link).
extern const KeMemorySmallBlockSize k_SMALL_BLOCK_SIZES[8];

// One pool: [m_pStart, m_pEnd) carved into elements of m_uSize bytes, the free
// ones linked through their first 8 bytes.
struct KeMemorySmallBlockElement
{
    unsigned char* m_pStart;
    unsigned char* m_pEnd;
    unsigned int m_uSize;
    void* m_pFreeHead;

    // Threads every element onto the free list in ascending address order.
    void Clear();
};

// Pool allocator that carves one large block into fixed-size element pools and
// serves small requests (up to 512 bytes with the application's table) with a
// free-list pop, no system call. It has no lock of its own: the installed front
// end (LockedAlloc / LockedFree) serialises it with one process-wide recursive
// mutex and sends everything the pools cannot serve to the heap back end. The
// application object creates it once (Create) and it lives until the process ends.
//
// Outside sanitizer builds the locked front end keeps a small cache of free
// elements per thread and pool inside the allocator, so most requests and
// frees touch neither the mutex nor another thread's memory; a cache is filled
// from and emptied to its pool in batches under the mutex. Elements are the
// same pools' elements; a cached element counts as taken for the pools.
//
// In AddressSanitizer builds a pool would hide every use after free of a small
// block (and hand the same address to the next request), so there free elements
// are poisoned, an element handed out is unpoisoned for exactly the bytes asked
// for, and the locked front end holds freed elements back for a while before
// they return to their pool, as the sanitizer's own quarantine does. A second
// free of an element is reported as a use of poisoned memory.
class KeMemorySmallBlock
{
public:
    KeMemorySmallBlock();

    // Bytes a block must have for Bind with this table: every entry's size * count
    // plus one pool descriptor per entry.
    unsigned int GetMemoryUsage(const KeMemorySmallBlockSize* pTable, unsigned int entries) const;

    // Lays the pools out in the block: descriptors at its end in table order, pools
    // from its start (power-of-two sizes first, each pass from the last entry to the
    // first). Returns 1, or 0 when the block is smaller than GetMemoryUsage (nothing
    // is bound then and every request falls through to the heap).
    unsigned int Bind(void* pMemory, unsigned int bytes, const KeMemorySmallBlockSize* pTable, unsigned int entries);

    // An element of the first pool whose power-of-two size is at least the size and
    // the alignment and that still has a free element; exhausted pools pass the
    // request to the next larger one. nullptr when no pool fits, every fitting pool
    // is exhausted, or the size is 0 (zero-byte requests belong to the heap).
    void* Align(unsigned int size, unsigned int alignment);

    // Puts a pool element back (last freed, first out). Returns 1, or 0 when the
    // address lies in no pool (nullptr included).
    unsigned int Free(void* pMemory);

    // 1 when the address lies in a pool.
    unsigned int Owns(const void* pMemory) const;

    unsigned int GetPoolCount() const { return m_uPoolCount; }
    const KeMemorySmallBlockElement* GetPools() const { return m_pPoolsBegin; }

    // Installation for the application object: makes the allocator and its pool
    // block through the current hooks (still the heap at that point), binds it to
    // the table and returns it; nullptr when memory ran out. The block is aligned to
    // 512 bytes so that every element is aligned to its own size.
    static KeMemorySmallBlock* CreateBound(const KeMemorySmallBlockSize* pTable, unsigned int entries);

    // The locked front end, shaped as g_KeMem's functions: the pools under the
    // process-wide allocator mutex, the heap back end (KeCoreMemoryInternalAlloc /
    // Free) outside it for everything the pools do not serve. pAllocator may be
    // nullptr (heap only). Any thread. The common case (the thread's cache has
    // an element, or room for one) is inline here so that the application's
    // hooks reach it without a further call; everything else is out of line.
    static void* LockedAlloc(KeMemorySmallBlock* pAllocator, unsigned int size, unsigned int alignment, unsigned int flags, int unused);
    static void LockedFree(KeMemorySmallBlock* pAllocator, void* pMemory, unsigned int unused);

private:
    static void* LockedAllocSlow(KeMemorySmallBlock* pAllocator, unsigned int size, unsigned int alignment, unsigned int flags, int unused);
    static void LockedFreeSlow(KeMemorySmallBlock* pAllocator, void* pMemory, unsigned int unused);

    // The front end's free: straight back to the pool, or (sanitizer builds)
    // through the quarantine. Called under the allocator mutex.
    void FreeFromFrontEnd(void* pMemory);

#if !KE_SMALL_BLOCK_POISON
public:
    // Threads that get a cache of their own (later ones use the mutex for
    // every request), pools a cache covers and elements it holds per pool.
    static const unsigned int k_CACHE_THREADS = 64;
    static const unsigned int k_CACHE_POOLS = 8;
    static const unsigned int k_CACHE_DEPTH = 30;
    // Slots per pool in a cache: a power of two above the depth, so that an
    // entry's byte offset within its pool's slots tells how full it is.
    static const unsigned int k_CACHE_SLOTS = 32;
    static const unsigned int k_SLOT_BYTES = k_CACHE_SLOTS * sizeof(void*);
    static_assert(k_SLOT_BYTES == 256 && k_CACHE_DEPTH * sizeof(void*) < k_SLOT_BYTES - sizeof(void*),
                  "a top's low byte is its pool's fill, with one value above full to spare");

    struct ThreadCache
    {
        // Byte offset into m_elements of each pool's next free slot (pool *
        // k_SLOT_BYTES + count * 8), so that a push or pop is one add and
        // the low byte alone says whether it may go ahead. The entry past the
        // pools is k_TOP_NONE for good: requests no cached pool serves read it.
        unsigned int m_top[k_CACHE_POOLS + 1];
        void* m_elements[k_CACHE_POOLS][k_CACHE_SLOTS];
    };
    // A top whose low byte fails both tests (nothing to take, no room to put).
    static const unsigned int k_TOP_NONE = k_CACHE_DEPTH * sizeof(void*) + sizeof(void*);
    // Where the calling thread's cache lies in an allocator's cache area, in
    // bytes from its start: past the caches (at tops no fast path passes)
    // until the thread has a slot and once it has given it back. The fast
    // paths read only this, so reaching the cache takes no test.
    static const unsigned int k_NO_CACHE_BYTE = (unsigned int)sizeof(ThreadCache) * k_CACHE_THREADS;
    static inline constinit thread_local unsigned int ms_uCacheByte = k_NO_CACHE_BYTE;

private:
    void ResetCaches();
    // Fills the free table for a block whose pools end span bytes after it.
    void BindFreeChunks(const unsigned char* pBlock, unsigned long long span);
    // Pool index (into the descriptors) of an address in the block, or -1.
    int PoolOf(const void* pMemory) const;
    static unsigned int CachedCount(const ThreadCache& cache, unsigned int pool)
    {
        return (cache.m_top[pool] % k_SLOT_BYTES) / (unsigned int)sizeof(void*);
    }
    static void SetCachedCount(ThreadCache& cache, unsigned int pool, unsigned int count)
    {
        cache.m_top[pool] = pool * k_SLOT_BYTES + count * (unsigned int)sizeof(void*);
    }
    void* CachedAlloc(ThreadCache& cache, unsigned int size, unsigned int alignment);
    void* CachedAllocSlow(ThreadCache& cache, unsigned int size, unsigned int alignment);
    void CachedFree(ThreadCache& cache, void* pMemory, int pool);
    void CachedFreeSlow(ThreadCache& cache, void* pMemory, int pool);

    // For each b, the pool Align would try first for a request whose size
    // and alignment round up to 2^b: the first descriptor whose power-of-two
    // size is at least it; -1 when there is none or it is beyond the cache.
    // Entry 32 stands for zero-byte requests (the heap's) and stays -1.
    signed char m_firstPool[33];
    // The same for the fast path, indexed by b - 1 (the bit index of the
    // highest set bit of (size - 1) | (alignment - 1) | 1), with k_CACHE_POOLS
    // (whose top is always k_TOP_NONE) where m_firstPool holds -1.
    unsigned char m_fastPool[32];

    // A free finds its pool with one table read: the pools lie end to end
    // from the block's start, and the block is cut into chunks no larger than
    // its smallest pool, so a chunk meets at most two pools. A chunk's entry
    // names the pool at its start and, from the offset where the next pool
    // begins (~0u when none does), that one. m_uFreeSpan is 0 (no address
    // passes) when the block has more pools than the cache covers or more
    // chunks than the table holds; such frees take the slow path.
    struct FreeChunk
    {
        unsigned int m_uSplit;
        unsigned char m_lowPool;
        unsigned char m_highPool;
    };
    static const unsigned int k_FREE_CHUNKS = 256;
    const unsigned char* m_pBlockLow;
    unsigned long long m_uFreeSpan;
    unsigned int m_uChunkShift;
    FreeChunk m_freeChunks[k_FREE_CHUNKS];

    // The tops of a thread without a cache slot (or whose slot is given back)
    // follow the caches, so that its cache byte leads to them.
    struct CacheArea
    {
        ThreadCache m_threads[k_CACHE_THREADS];
        unsigned int m_noCacheTops[k_CACHE_POOLS + 1];
    };
    CacheArea m_caches;
#endif
#if KE_SMALL_BLOCK_POISON
    // How many freed elements wait before they can be handed out again.
    static const unsigned int k_QUARANTINE = 1024;
    void* m_quarantine[k_QUARANTINE];
    unsigned int m_uQuarantineNext;
    unsigned int m_uQuarantineCount;
#endif
    unsigned int m_uBlockBytes;
    unsigned int m_uPoolCount;
    KeMemorySmallBlockElement* m_pPoolsBegin;
    KeMemorySmallBlockElement* m_pPoolsEnd;
};

inline void* KeMemorySmallBlock::LockedAlloc(KeMemorySmallBlock* pAllocator, unsigned int size, unsigned int alignment,
                                             unsigned int flags, int unused)
{
#if !KE_SMALL_BLOCK_POISON
    const unsigned int cacheByte = ms_uCacheByte;
    if (pAllocator != nullptr)
    {
        // The bit length of (size - 1) | (alignment - 1) is that of
        // max(size, alignment) - 1 for a power-of-two alignment; a zero size
        // (or alignment) sets every bit, whose entry has no pool. The slow
        // half sorts out the rest.
        const unsigned int bits = ((size - 1u) | (alignment - 1u)) | 1u;
        const unsigned int pool = pAllocator->m_fastPool[31u - (unsigned int)__builtin_clz(bits)];
        ThreadCache& cache = *(ThreadCache*)((unsigned char*)&pAllocator->m_caches + cacheByte);
        const unsigned int top = cache.m_top[pool] - (unsigned int)sizeof(void*);
        if ((unsigned char)top < k_CACHE_DEPTH * sizeof(void*))
        {
            cache.m_top[pool] = top;
            return *(void**)((unsigned char*)cache.m_elements + top);
        }
    }
#endif
    return LockedAllocSlow(pAllocator, size, alignment, flags, unused);
}

inline void KeMemorySmallBlock::LockedFree(KeMemorySmallBlock* pAllocator, void* pMemory, unsigned int unused)
{
#if !KE_SMALL_BLOCK_POISON
    const unsigned int cacheByte = ms_uCacheByte;
    if (pAllocator != nullptr)
    {
        // Below the block's start the offset wraps past any span.
        const unsigned long long offset =
            (unsigned long long)((uintptr_t)pMemory - (uintptr_t)pAllocator->m_pBlockLow);
        if (offset < pAllocator->m_uFreeSpan)
        {
            const FreeChunk& chunk = pAllocator->m_freeChunks[offset >> pAllocator->m_uChunkShift];
            const unsigned int pool = offset >= chunk.m_uSplit ? chunk.m_highPool : chunk.m_lowPool;
            ThreadCache& cache = *(ThreadCache*)((unsigned char*)&pAllocator->m_caches + cacheByte);
            const unsigned int top = cache.m_top[pool];
            if ((unsigned char)top < k_CACHE_DEPTH * sizeof(void*))
            {
                *(void**)((unsigned char*)cache.m_elements + top) = pMemory;
                cache.m_top[pool] = top + (unsigned int)sizeof(void*);
                return;
            }
        }
    }
#endif
    LockedFreeSlow(pAllocator, pMemory, unused);
}
