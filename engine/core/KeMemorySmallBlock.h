#pragma once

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
    // nullptr (heap only). Any thread.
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
    static const unsigned int k_CACHE_DEPTH = 32;

    struct ThreadCache
    {
        unsigned int m_count[k_CACHE_POOLS];
        void* m_elements[k_CACHE_POOLS][k_CACHE_DEPTH];
    };

private:
    void ResetCaches();
    // Fills the free table for a block whose pools end span bytes after it.
    void BindFreeChunks(const unsigned char* pBlock, unsigned long long span);
    // Pool index (into the descriptors) of an address in the block, or -1.
    int PoolOf(const void* pMemory) const;
    void* CachedAlloc(ThreadCache& cache, unsigned int size, unsigned int alignment);
    void* CachedAllocSlow(ThreadCache& cache, unsigned int size, unsigned int alignment);
    void CachedFree(ThreadCache& cache, void* pMemory, int pool);
    void CachedFreeSlow(ThreadCache& cache, void* pMemory, int pool);

    // For each b, the pool Align would try first for a request whose size
    // and alignment round up to 2^b: the first descriptor whose power-of-two
    // size is at least it; -1 when there is none or it is beyond the cache.
    // Entry 32 stands for zero-byte requests (the heap's) and stays -1.
    signed char m_firstPool[33];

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

    // A thread without a cache slot (or whose slot is given back) points just
    // past the caches, at counts that fail both fast-path tests (nothing to
    // take, no room to put), so the fast paths need no test of their own.
    struct CacheArea
    {
        ThreadCache m_threads[k_CACHE_THREADS];
        unsigned int m_noCacheCounts[k_CACHE_POOLS];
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
