#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

// Sanitizer builds keep every heap block the sanitizer's own (see the class).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KE_MEMORY_RESERVE_SCOPES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KE_MEMORY_RESERVE_SCOPES 0
#endif
#endif
#ifndef KE_MEMORY_RESERVE_SCOPES
#define KE_MEMORY_RESERVE_SCOPES 1
#endif

// A general allocator over one fixed block of memory that it never gives
// back: blocks of any size are carved from the block and returned to it,
// neighbouring free blocks merging again, so the pages a load touched stay
// mapped for the next load. On the virtual machines the game is measured on,
// every page the kernel maps afresh costs about 20 us at its first touch, and
// a stage load touches tens of MiB of fresh heap: the system heap's trims
// (after pack unloads, and of a thread arena's free top above 4 MiB) gave
// those pages back between loads, so every load paid for them again.
//
// The price is memory: the pages the largest load reached stay resident
// while the program runs (about 41 MiB after the training ground's first
// stage), and the first load of a run still touches them afresh. Repeated
// loads reuse them and do not grow them.
//
// Free blocks are kept in size classes (two levels: the power of two, then 16
// steps within it) with a bitmap over each level, so finding a block that fits
// and freeing one take constant time. Every block starts with a 16-byte header
// (its physical predecessor and its size with the free flag); a zero-sized
// block that is never free closes the block, so a free never reads past it.
//
// Alloc and Free take the object's own mutex: the load thread allocates while
// other threads free what a finished load handed them.
//
// Small requests of a thread holding a ThreadScope (k_carvedLargest bytes and
// less, headers included) are carved from a run of the process reserve that
// the thread takes for itself (k_runBytes), one after another, without the
// mutex: a load makes tens of thousands of them, most kept until late, and the
// shared path's lock, class search, split and merges cost many times a carve.
// A carved block's header names its run instead of a physical neighbour; any
// thread frees it with one atomic count on the run, and the run goes back to
// the free lists once the thread has moved on from it (the run is full or the
// thread's outermost scope ended) and its last block is freed. Space of a
// carved block freed earlier is not carved again: a run holds its space while
// any of its blocks lives, which is how a load's small blocks live anyway.
//
// The process reserve (Process) is the one the heap back ends use (the engine
// allocator's, and the program's operator new and delete): while a thread holds
// a ThreadScope, its heap requests are served from the process reserve first
// and from the system heap when it has no block that fits; whichever thread
// frees a block, the back ends know the reserve's by address. Sanitizer builds
// leave the scopes without effect and operator new the sanitizer's, so the
// sanitizer sees every heap block: AddressSanitizer a load's overruns, and
// ThreadSanitizer the frees of a load's output, which other threads give back
// (a block freed into the reserve is, to it, memory that was never freed).
class KeMemoryReserve
{
public:
    KeMemoryReserve();
    KeMemoryReserve(const KeMemoryReserve&) = delete;
    KeMemoryReserve& operator=(const KeMemoryReserve&) = delete;

    // Lays the allocator over [memory, memory + bytes) (the start is rounded up to
    // 16 bytes). Returns 1, or 0 when the block is too small to hold one block and
    // the closing header, or the allocator is bound already (nothing changes then).
    unsigned int Bind(void* memory, size_t bytes);

    // A block of at least size bytes at a multiple of the alignment (a power of two
    // up to 1 MiB; below 16 counts as 16), or nullptr when no free block is large
    // enough, nothing is bound, or the alignment is not such a power. A size of 0
    // gets the smallest block.
    void* Alloc(size_t size, size_t alignment = 16);

    // Returns a block of Alloc; nullptr and addresses the reserve does not own are
    // ignored.
    void Free(void* memory);

    // 1 when the address lies in the bound block.
    unsigned int Owns(const void* memory) const
    {
        return (uintptr_t)memory - m_base < m_span ? 1u : 0u;
    }

    // Bytes in blocks handed out now, headers included.
    size_t GetBytesInUse() const;
    // How far into the block any block has reached: the pages below it have been
    // touched and stay mapped.
    size_t GetHighWater() const;
    // The largest block Alloc could serve now.
    size_t GetLargestFree() const;

    // The process-wide reserve, mapped on first use (its address space only; pages
    // are mapped as blocks reach them). nullptr when the system refused the mapping.
    static KeMemoryReserve* Process();
    // The process reserve when a scope has mapped it, else nullptr (maps nothing).
    static KeMemoryReserve* ProcessIfMapped();

    // Heap requests of the thread that holds one are served from the process
    // reserve (scopes nest).
    class ThreadScope
    {
    public:
        ThreadScope();
        ~ThreadScope();
        ThreadScope(const ThreadScope&) = delete;
        ThreadScope& operator=(const ThreadScope&) = delete;

    private:
        unsigned int m_counted;
    };

    // The reserve this thread's heap requests go to first, or nullptr.
    static KeMemoryReserve* ForThisThread();

    // Address space of the process reserve: a stage load's live heap at its
    // peak fits with room to spare.
    static constexpr size_t k_processBytes = size_t(192) << 20;
    // Largest block a scoped thread carves from its run, header included (bytes).
    static constexpr size_t k_carvedLargest = 1024;
    // Bytes of a run a scoped thread takes to carve small blocks from.
    static constexpr size_t k_runBytes = size_t(16) << 10;

private:
    struct Block;
    static constexpr unsigned int k_secondLog2 = 4;
    static constexpr unsigned int k_secondCount = 1u << k_secondLog2;
    // Sizes below this are one class per 16 bytes.
    static constexpr unsigned int k_firstShift = k_secondLog2 + 4;
    static constexpr unsigned int k_firstCount = 40 - k_firstShift;

    static void Mapping(size_t size, unsigned int& outFirst, unsigned int& outSecond);
    Block* FindFree(unsigned int& ioFirst, unsigned int& ioSecond) const;
    void InsertFree(Block* block);
    void RemoveFree(Block* block);
    // Alloc under the mutex: a block of need bytes, header included (a
    // multiple of 16, at least k_minBlock), at the alignment (16 or more).
    void* AllocShared(size_t need, size_t alignment);
    // Free under the mutex: the block goes back to the free lists, merged
    // with its free neighbours.
    void FreeShared(Block* block);
    // Carves need bytes from this thread's run, taking a new run when the
    // current one is full; nullptr when the reserve has no run to give.
    void* Carve(size_t need);
    // This thread is done carving from its run: the run goes back once its
    // last carved block is freed (at once when none lives).
    void RetireRun();
    // One fewer carved block of the run lives.
    void ReleaseFromRun(Block* run, long long count);

    mutable std::mutex m_mutex;
    uintptr_t m_base;
    size_t m_span;
    size_t m_bytesInUse;
    size_t m_highWater;
    uint32_t m_firstMap;
    uint32_t m_secondMap[k_firstCount];
    Block* m_free[k_firstCount][k_secondCount];
};
