#include "engine/core/KeMemoryReserve.h"

#include "engine/core/linux/KeMemoryReserve_Platform.h"

#include <atomic>
#include <new>

// A block's header; the two free-list links lie in a free block's payload.
// A block carved from a run has its run where the physical predecessor would
// be, and bit 1 set: it is never on a free list and never merged.
struct KeMemoryReserve::Block
{
    Block* m_prevPhysical;
    size_t m_sizeAndFree;  // bytes including the header; bit 0 set while free, bit 1 when carved
    Block* m_nextFree;
    Block* m_prevFree;

    size_t Size() const { return m_sizeAndFree & ~size_t(15); }
    bool IsFree() const { return (m_sizeAndFree & 1u) != 0; }
    bool IsCarved() const { return (m_sizeAndFree & 2u) != 0; }
    Block* Next() const { return (Block*)((unsigned char*)this + Size()); }
};

namespace
{
constexpr size_t k_header = 16;
// A free block must hold its header and both links.
constexpr size_t k_minBlock = 32;

unsigned int HighestBit(size_t value)
{
    return 63u - (unsigned int)__builtin_clzll((unsigned long long)value);
}

unsigned int LowestBit(uint32_t value)
{
    return (unsigned int)__builtin_ctz(value);
}

// A run starts with the count of its carved blocks still alive; the carved
// blocks follow it.
constexpr size_t k_runHead = 16;
static_assert(sizeof(std::atomic<long long>) <= k_runHead, "a run's count fits before its first block");

// A scoped thread's state: its scope depth and the run it carves from. Plain
// zero-initialised data, so reaching it costs no initialisation check.
struct ThreadState
{
    unsigned int m_scopeDepth;
    unsigned char* m_run;
    unsigned char* m_cursor;
    unsigned char* m_end;
    long long m_carved;
};
thread_local ThreadState t_state;
std::atomic<KeMemoryReserve*> s_pProcess{nullptr};

std::atomic<long long>& RunLiveCount(void* run)
{
    return *(std::atomic<long long>*)((unsigned char*)run + k_header);
}
}  // namespace

KeMemoryReserve::KeMemoryReserve()
    : m_base(0), m_span(0), m_bytesInUse(0), m_highWater(0), m_firstMap(0), m_secondMap(), m_free()
{
}

void KeMemoryReserve::Mapping(size_t size, unsigned int& outFirst, unsigned int& outSecond)
{
    if (size < (size_t(1) << k_firstShift))
    {
        outFirst = 0;
        outSecond = (unsigned int)(size >> 4);
        return;
    }
    const unsigned int top = HighestBit(size);
    outSecond = (unsigned int)(size >> (top - k_secondLog2)) ^ k_secondCount;
    outFirst = top - (k_firstShift - 1);
}

KeMemoryReserve::Block* KeMemoryReserve::FindFree(unsigned int& ioFirst, unsigned int& ioSecond) const
{
    uint32_t seconds = ioSecond < k_secondCount ? m_secondMap[ioFirst] & (~0u << ioSecond) : 0u;
    if (seconds == 0)
    {
        const uint32_t firsts = ioFirst + 1 < 32 ? m_firstMap & (~0u << (ioFirst + 1)) : 0u;
        if (firsts == 0)
            return nullptr;
        ioFirst = LowestBit(firsts);
        seconds = m_secondMap[ioFirst];
    }
    ioSecond = LowestBit(seconds);
    return m_free[ioFirst][ioSecond];
}

void KeMemoryReserve::InsertFree(Block* block)
{
    unsigned int first, second;
    Mapping(block->Size(), first, second);
    block->m_sizeAndFree |= 1u;
    block->m_prevFree = nullptr;
    block->m_nextFree = m_free[first][second];
    if (block->m_nextFree)
        block->m_nextFree->m_prevFree = block;
    m_free[first][second] = block;
    m_firstMap |= 1u << first;
    m_secondMap[first] |= 1u << second;
}

void KeMemoryReserve::RemoveFree(Block* block)
{
    unsigned int first, second;
    Mapping(block->Size(), first, second);
    if (block->m_prevFree)
        block->m_prevFree->m_nextFree = block->m_nextFree;
    else
        m_free[first][second] = block->m_nextFree;
    if (block->m_nextFree)
        block->m_nextFree->m_prevFree = block->m_prevFree;
    if (m_free[first][second] == nullptr)
    {
        m_secondMap[first] &= ~(1u << second);
        if (m_secondMap[first] == 0)
            m_firstMap &= ~(1u << first);
    }
    block->m_sizeAndFree &= ~size_t(1);
}

unsigned int KeMemoryReserve::Bind(void* memory, size_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const uintptr_t start = ((uintptr_t)memory + 15) & ~uintptr_t(15);
    if (m_span != 0 || memory == nullptr || bytes < start - (uintptr_t)memory + k_minBlock + k_header)
        return 0;
    size_t usable = (bytes - (start - (uintptr_t)memory)) & ~size_t(15);
    // The classes end at 2^40 bytes.
    const size_t limit = (size_t(1) << (k_firstCount + k_firstShift - 1)) - 16;
    if (usable > limit)
        usable = limit;
    Block* first = (Block*)start;
    first->m_prevPhysical = nullptr;
    first->m_sizeAndFree = usable - k_header;
    Block* end = first->Next();
    end->m_prevPhysical = first;
    end->m_sizeAndFree = 0;
    m_base = start;
    m_span = usable;
    InsertFree(first);
    return 1;
}

void* KeMemoryReserve::Alloc(size_t size, size_t alignment)
{
    if (size > (size_t(1) << 38) || alignment > (size_t(1) << 20) || (alignment & (alignment - 1)) != 0)
        return nullptr;
    if (alignment < 16)
        alignment = 16;
    size_t need = ((size + 15) & ~size_t(15)) + k_header;
    if (need < k_minBlock)
        need = k_minBlock;
    if (alignment == 16 && need <= k_carvedLargest && t_state.m_scopeDepth != 0 &&
        this == s_pProcess.load(std::memory_order_relaxed))
    {
        if (void* carved = Carve(need))
            return carved;
    }
    return AllocShared(need, alignment);
}

void* KeMemoryReserve::AllocShared(size_t need, size_t alignment)
{
    // A wider alignment is met by giving the block's front back as a free block
    // of its own, which must be able to hold one.
    size_t search = alignment > 16 ? need + alignment + k_minBlock : need;
    // Rounded up to the next class, every block of the class found fits.
    if (search >= (size_t(1) << k_firstShift))
        search += (size_t(1) << (HighestBit(search) - k_secondLog2)) - 1;
    unsigned int first, second;
    Mapping(search, first, second);

    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_span == 0 || first >= k_firstCount)
        return nullptr;
    // The search skips the request's own class, whose blocks may be smaller; a
    // few of them are looked at first, or a block freed and asked for again at
    // the same size would go unused while the search cut fresh memory.
    Block* block = nullptr;
    if (alignment == 16)
    {
        unsigned int ownFirst, ownSecond;
        Mapping(need, ownFirst, ownSecond);
        Block* candidate = m_free[ownFirst][ownSecond];
        for (unsigned int looked = 0; candidate && looked < 8; ++looked, candidate = candidate->m_nextFree)
        {
            if (candidate->Size() >= need)
            {
                block = candidate;
                break;
            }
        }
    }
    if (block == nullptr)
        block = FindFree(first, second);
    if (block == nullptr)
        return nullptr;
    RemoveFree(block);
    const uintptr_t payload = (uintptr_t)block + k_header;
    uintptr_t aligned = (payload + alignment - 1) & ~uintptr_t(alignment - 1);
    if (aligned != payload && aligned - payload < k_minBlock)
        aligned = (payload + k_minBlock + alignment - 1) & ~uintptr_t(alignment - 1);
    if (aligned != payload)
    {
        // The front stays free; its predecessor is in use, as a free block's
        // always is (free neighbours merge).
        const size_t gap = aligned - payload;
        Block* moved = (Block*)((unsigned char*)block + gap);
        moved->m_prevPhysical = block;
        moved->m_sizeAndFree = block->Size() - gap;
        moved->Next()->m_prevPhysical = moved;
        block->m_sizeAndFree = gap;
        InsertFree(block);
        block = moved;
    }
    const size_t size0 = block->Size();
    if (size0 - need >= k_minBlock)
    {
        Block* rest = (Block*)((unsigned char*)block + need);
        rest->m_prevPhysical = block;
        rest->m_sizeAndFree = size0 - need;
        rest->Next()->m_prevPhysical = rest;
        block->m_sizeAndFree = need;
        InsertFree(rest);
    }
    m_bytesInUse += block->Size();
    const size_t reach = (uintptr_t)block->Next() - m_base;
    if (reach > m_highWater)
        m_highWater = reach;
    return (unsigned char*)block + k_header;
}

void* KeMemoryReserve::Carve(size_t need)
{
    ThreadState& state = t_state;
    if (state.m_cursor == nullptr || need > (size_t)(state.m_end - state.m_cursor))
    {
        RetireRun();
        unsigned char* payload = (unsigned char*)AllocShared(k_runBytes, 16);
        if (payload == nullptr)
            return nullptr;
        new (payload) std::atomic<long long>(0);
        Block* run = (Block*)(payload - k_header);
        state.m_run = (unsigned char*)run;
        state.m_cursor = payload + k_runHead;
        state.m_end = (unsigned char*)run->Next();
        state.m_carved = 0;
    }
    Block* block = (Block*)state.m_cursor;
    block->m_prevPhysical = (Block*)state.m_run;
    block->m_sizeAndFree = need | 2u;
    state.m_cursor += need;
    ++state.m_carved;
    return (unsigned char*)block + k_header;
}

void KeMemoryReserve::RetireRun()
{
    ThreadState& state = t_state;
    if (state.m_run == nullptr)
        return;
    Block* run = (Block*)state.m_run;
    const long long carved = state.m_carved;
    state.m_run = state.m_cursor = state.m_end = nullptr;
    state.m_carved = 0;
    ReleaseFromRun(run, carved);
}

void KeMemoryReserve::ReleaseFromRun(Block* run, long long count)
{
    // Frees count down from zero while the run is carved from, so the count
    // first comes back to zero after the carving thread has added the blocks
    // it carved: whichever thread brings it there gives the run back. The
    // acquire-release order makes every thread's last use of the run's blocks
    // happen before that.
    if (RunLiveCount(run).fetch_add(count, std::memory_order_acq_rel) + count == 0)
        FreeShared(run);
}

void KeMemoryReserve::Free(void* memory)
{
    if (!Owns(memory))
        return;
    Block* block = (Block*)((unsigned char*)memory - k_header);
    if (block->IsCarved())
    {
        ReleaseFromRun(block->m_prevPhysical, -1);
        return;
    }
    FreeShared(block);
}

void KeMemoryReserve::FreeShared(Block* block)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bytesInUse -= block->Size();
    Block* prev = block->m_prevPhysical;
    if (prev && prev->IsFree())
    {
        RemoveFree(prev);
        prev->m_sizeAndFree += block->Size();
        block = prev;
        block->Next()->m_prevPhysical = block;
    }
    Block* next = block->Next();
    if (next->IsFree())
    {
        RemoveFree(next);
        block->m_sizeAndFree += next->Size();
        block->Next()->m_prevPhysical = block;
    }
    InsertFree(block);
}

size_t KeMemoryReserve::GetBytesInUse() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytesInUse;
}

size_t KeMemoryReserve::GetHighWater() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_highWater;
}

size_t KeMemoryReserve::GetLargestFree() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_firstMap == 0)
        return 0;
    const unsigned int first = HighestBit(m_firstMap);
    size_t largest = 0;
    for (unsigned int second = 0; second < k_secondCount; ++second)
        for (const Block* block = m_free[first][second]; block; block = block->m_nextFree)
            largest = block->Size() > largest ? block->Size() : largest;
    return largest - k_header;
}

KeMemoryReserve* KeMemoryReserve::Process()
{
    // Never unmapped: blocks may be freed by any thread until the process ends.
    static KeMemoryReserve* s_reserve = [] {
        static KeMemoryReserve reserve;
        void* memory = KeMemoryReserve_Platform::MapAddressSpace(k_processBytes);
        KeMemoryReserve* bound = memory && reserve.Bind(memory, k_processBytes) ? &reserve : nullptr;
        s_pProcess.store(bound, std::memory_order_release);
        return bound;
    }();
    return s_reserve;
}

KeMemoryReserve* KeMemoryReserve::ProcessIfMapped()
{
    return s_pProcess.load(std::memory_order_acquire);
}

KeMemoryReserve::ThreadScope::ThreadScope() : m_counted(0)
{
#if KE_MEMORY_RESERVE_SCOPES
    // Mapped here, on the thread that opens a scope, so the heap back end never
    // maps it from inside an allocation.
    if (Process())
    {
        ++t_state.m_scopeDepth;
        m_counted = 1;
    }
#endif
}

KeMemoryReserve::ThreadScope::~ThreadScope()
{
    if (m_counted && --t_state.m_scopeDepth == 0)
        ProcessIfMapped()->RetireRun();
}

KeMemoryReserve* KeMemoryReserve::ForThisThread()
{
    // A counted scope mapped the process reserve before it counted.
    return t_state.m_scopeDepth ? ProcessIfMapped() : nullptr;
}
