#include "engine/core/KeMemorySmallBlock.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// A pool allocator bound to a block of its own, with the application's table or
// a small one whose pools run out quickly.
class KeMemorySmallBlockTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        KeCoreMemoryInternalFree(m_pBlock, 0);
        m_pBlock = nullptr;
    }

    void Bind(const KeMemorySmallBlockSize* pTable, unsigned int entries)
    {
        m_bytes = m_allocator.GetMemoryUsage(pTable, entries);
        m_pBlock = (unsigned char*)KeCoreMemoryInternalAlloc(m_bytes, 512, 0, 0);
        ASSERT_NE(m_pBlock, nullptr);
        ASSERT_EQ(m_allocator.Bind(m_pBlock, m_bytes, pTable, entries), 1u);
    }

    unsigned int PoolSizeOf(void* p) const
    {
        const KeMemorySmallBlockElement* pPools = m_allocator.GetPools();
        for (unsigned int i = 0; i < m_allocator.GetPoolCount(); ++i)
            if ((unsigned char*)p >= pPools[i].m_pStart && (unsigned char*)p < pPools[i].m_pEnd)
                return pPools[i].m_uSize;
        return 0;
    }

    KeMemorySmallBlock m_allocator;
    unsigned char* m_pBlock = nullptr;
    unsigned int m_bytes = 0;
};

}  // namespace

TEST_F(KeMemorySmallBlockTest, LayoutOfTheApplicationTable)
{
    EXPECT_EQ(m_allocator.GetMemoryUsage(k_SMALL_BLOCK_SIZES, 8), 13360000u + 8u * sizeof(KeMemorySmallBlockElement));
    Bind(k_SMALL_BLOCK_SIZES, 8);
    ASSERT_EQ(m_allocator.GetPoolCount(), 7u);
    const KeMemorySmallBlockElement* pPools = m_allocator.GetPools();
    // Descriptors in ascending size, at the end of the block.
    EXPECT_EQ((unsigned char*)(pPools + 7), m_pBlock + m_bytes);
    const unsigned int k_sizes[] = {8, 16, 32, 64, 128, 256, 512};
    for (unsigned int i = 0; i < 7; ++i)
        EXPECT_EQ(pPools[i].m_uSize, k_sizes[i]);
    // Pools from the block's start, largest first, each on its own size.
    EXPECT_EQ(pPools[6].m_pStart, m_pBlock);
    for (unsigned int i = 6; i > 0; --i)
        EXPECT_EQ(pPools[i - 1].m_pStart, pPools[i].m_pEnd);
    for (unsigned int i = 0; i < 7; ++i)
        EXPECT_EQ((size_t)(pPools[i].m_pStart - m_pBlock) % pPools[i].m_uSize, 0u);
    EXPECT_EQ(pPools[0].m_pEnd, m_pBlock + 13280000u);
}

TEST_F(KeMemorySmallBlockTest, PoolChoiceBySizeAndAlignment)
{
    Bind(k_SMALL_BLOCK_SIZES, 8);
    const struct
    {
        unsigned int size;
        unsigned int alignment;
        unsigned int pool;  // 0: not served by the pools
    } k_cases[] = {
        {4, 1, 8}, {4, 16, 16}, {8, 1, 8}, {8, 16, 16}, {9, 1, 16}, {24, 16, 32}, {33, 16, 64},
        {40, 16, 64}, {64, 64, 64}, {100, 16, 128}, {512, 16, 512}, {513, 16, 0}, {0, 16, 0},
        {16, 1024, 0},
    };
    for (const auto& c : k_cases)
    {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, alignment " << c.alignment);
        void* p = m_allocator.Align(c.size, c.alignment);
        if (c.pool == 0)
        {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(PoolSizeOf(p), c.pool);
        EXPECT_EQ((uintptr_t)p % c.alignment, 0u);
        EXPECT_EQ(m_allocator.Free(p), 1u);
    }
}

TEST_F(KeMemorySmallBlockTest, FreshPoolHandsOutAscendingAndReusesLastFreed)
{
    Bind(k_SMALL_BLOCK_SIZES, 8);
    unsigned char* a = (unsigned char*)m_allocator.Align(32, 16);
    unsigned char* b = (unsigned char*)m_allocator.Align(32, 16);
    EXPECT_EQ(b, a + 32);
    EXPECT_EQ(m_allocator.Free(a), 1u);
    EXPECT_EQ(m_allocator.Align(20, 16), a);
    int onStack = 0;
    EXPECT_EQ(m_allocator.Free(&onStack), 0u);
    EXPECT_EQ(m_allocator.Free(nullptr), 0u);
}

TEST_F(KeMemorySmallBlockTest, ExhaustedPoolPassesToNextLarger)
{
    const KeMemorySmallBlockSize k_table[] = {{64, 2}, {128, 1}, {48, 4}};
    Bind(k_table, 3);
    void* a = m_allocator.Align(40, 16);
    void* b = m_allocator.Align(40, 16);
    EXPECT_EQ(PoolSizeOf(a), 64u);
    EXPECT_EQ(PoolSizeOf(b), 64u);
    void* c = m_allocator.Align(40, 16);
    EXPECT_EQ(PoolSizeOf(c), 128u);
    // Every pool from 64 up is exhausted; the 48-byte pool is never handed out.
    EXPECT_EQ(m_allocator.Align(40, 16), nullptr);
    EXPECT_EQ(m_allocator.Align(8, 1), nullptr);
}

TEST_F(KeMemorySmallBlockTest, BindRefusesShortBlock)
{
    const KeMemorySmallBlockSize k_table[] = {{16, 4}};
    unsigned char block[64];
    EXPECT_EQ(m_allocator.Bind(block, sizeof(block), k_table, 1), 0u);
    EXPECT_EQ(m_allocator.GetPoolCount(), 0u);
    EXPECT_EQ(m_allocator.Align(16, 16), nullptr);
}

TEST(KeMemorySmallBlockFrontEndTest, FallsBackToHeapAndFreesEitherKind)
{
    KeMemorySmallBlock* pAllocator = KeMemorySmallBlock::CreateBound(k_SMALL_BLOCK_SIZES, 8);
    ASSERT_NE(pAllocator, nullptr);
    const KeMemorySmallBlockElement* pPools = pAllocator->GetPools();
    auto inPool = [&](void* p) {
        return (unsigned char*)p >= pPools[6].m_pStart && (unsigned char*)p < pPools[0].m_pEnd;
    };
    void* pSmall = KeMemorySmallBlock::LockedAlloc(pAllocator, 48, 16, 0, 0);
    void* pLarge = KeMemorySmallBlock::LockedAlloc(pAllocator, 513, 16, 0, 0);
    void* pEmpty = KeMemorySmallBlock::LockedAlloc(pAllocator, 0, 16, 0, 0);
    void* pBefore = KeCoreMemoryInternalAlloc(32, 16, 0, 0);  // made before the pools existed
    EXPECT_TRUE(inPool(pSmall));
    EXPECT_FALSE(inPool(pLarge));
    ASSERT_NE(pEmpty, nullptr);
    EXPECT_FALSE(inPool(pEmpty));
    KeMemorySmallBlock::LockedFree(pAllocator, pSmall, 0);
    KeMemorySmallBlock::LockedFree(pAllocator, pLarge, 0);
    KeMemorySmallBlock::LockedFree(pAllocator, pEmpty, 0);
    KeMemorySmallBlock::LockedFree(pAllocator, pBefore, 0);
    KeMemorySmallBlock::LockedFree(pAllocator, nullptr, 0);
    // Every element is aligned to its own size.
    void* p512 = KeMemorySmallBlock::LockedAlloc(pAllocator, 300, 256, 0, 0);
    EXPECT_EQ((uintptr_t)p512 % 256, 0u);
    KeMemorySmallBlock::LockedFree(pAllocator, p512, 0);

    // Threads churning through the locked front end never share an element.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([pAllocator, t] {
            std::vector<unsigned char*> live;
            for (int i = 0; i < 2000; ++i)
            {
                unsigned char* p = (unsigned char*)KeMemorySmallBlock::LockedAlloc(pAllocator, 16 + (i % 49), 16, 0, 0);
                std::memset(p, t, 16);
                live.push_back(p);
                if (live.size() > 32)
                {
                    unsigned char* q = live[(size_t)i % live.size()];
                    for (int k = 0; k < 16; ++k)
                        ASSERT_EQ(q[k], (unsigned char)t);
                    live.erase(live.begin() + (long)((size_t)i % live.size()));
                    KeMemorySmallBlock::LockedFree(pAllocator, q, 0);
                }
            }
            for (unsigned char* p : live)
                KeMemorySmallBlock::LockedFree(pAllocator, p, 0);
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    // Tear down by hand: the application keeps its allocator for the whole process.
    KeCoreMemoryInternalFree(pPools[6].m_pStart, 0);
    KeCoreAllocator::Delete(pAllocator);
}

#if !KE_SMALL_BLOCK_POISON
// Through the front end's per-thread cache a thread still gets every element
// of its pools, each once, over and over (refills and returns to the pool
// lose none), then the next pool's, then the heap; frees of the next pool's
// elements and of heap blocks go back where they came from.
TEST_F(KeMemorySmallBlockTest, TheFrontEndsThreadCacheLosesNoElement)
{
    static const KeMemorySmallBlockSize k_table[] = {{64, 40}, {128, 3}};
    Bind(k_table, 2);
    KeMemorySmallBlock* pAllocator = &m_allocator;
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        std::vector<void*> live;
        for (int i = 0; i < 44; ++i)
            live.push_back(KeMemorySmallBlock::LockedAlloc(pAllocator, 48, 16, 0, 0));
        std::vector<void*> sorted(live.begin(), live.begin() + 40);
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(PoolSizeOf(live[(size_t)i]), 64u);
        for (int i = 40; i < 43; ++i)
            EXPECT_EQ(PoolSizeOf(live[(size_t)i]), 128u);
        EXPECT_EQ(PoolSizeOf(live[43]), 0u);
        // Freed out of order, so returns to the pool mix with refills.
        for (int i = 0; i < 44; ++i)
            KeMemorySmallBlock::LockedFree(pAllocator, live[(size_t)((i * 17) % 44)], 0);
    }
}

// Every element the front end hands out from a pool comes back to that pool
// when freed, whatever the table's shape: the free finds the pool from the
// address alone (one table read for up to eight pools, a walk of the
// descriptors for more, or when tiny pools make the table too long). A free
// put in the wrong pool's cache would come back out for the wrong size.
TEST_F(KeMemorySmallBlockTest, EveryFreedElementReturnsToItsOwnPool)
{
    struct Case
    {
        const char* m_name;
        std::vector<KeMemorySmallBlockSize> m_table;
    };
    const Case k_cases[] = {
        // pools a few elements long, so most table chunks hold a pool's end;
        // a 24-byte pool that never hands out, an empty 64-byte entry
        {"tiny pools", {{4, 9}, {8, 5}, {16, 3}, {24, 4}, {32, 2}, {64, 0}, {128, 3}}},
        {"application table", std::vector<KeMemorySmallBlockSize>(k_SMALL_BLOCK_SIZES, k_SMALL_BLOCK_SIZES + 8)},
        {"more pools than the cache covers",
         {{8, 3}, {16, 3}, {32, 3}, {64, 3}, {128, 3}, {256, 3}, {512, 3}, {1024, 3}, {2048, 2}}},
        {"a block too long for the free table", {{8, 2}, {512, 1000}}},
    };
    for (const Case& c : k_cases)
    {
        SCOPED_TRACE(c.m_name);
        KeMemorySmallBlockTest::TearDown();
        Bind(c.m_table.data(), (unsigned int)c.m_table.size());
        KeMemorySmallBlock* pAllocator = &m_allocator;

        // Pools that hand out, largest first so that none spills into another.
        std::vector<unsigned int> sizes;
        for (const KeMemorySmallBlockSize& entry : c.m_table)
            if (entry.m_uSize >= 8 && (entry.m_uSize & (entry.m_uSize - 1)) == 0 && entry.m_uCount != 0)
                sizes.push_back(entry.m_uSize);
        std::sort(sizes.rbegin(), sizes.rend());
        auto countOf = [&](unsigned int size) {
            for (const KeMemorySmallBlockSize& entry : c.m_table)
                if (entry.m_uSize == size)
                    return entry.m_uCount;
            return 0u;
        };
        auto takeAll = [&](std::vector<std::vector<void*>>& taken) {
            taken.assign(sizes.size(), {});
            for (size_t k = 0; k < sizes.size(); ++k)
            {
                for (unsigned int i = 0; i < countOf(sizes[k]); ++i)
                {
                    void* p = KeMemorySmallBlock::LockedAlloc(pAllocator, sizes[k], sizes[k] == 8 ? 1 : 16, 0, 0);
                    ASSERT_EQ(PoolSizeOf(p), sizes[k]) << "request " << i << " of " << sizes[k] << " bytes";
                    taken[k].push_back(p);
                }
                std::sort(taken[k].begin(), taken[k].end());
                EXPECT_EQ(std::unique(taken[k].begin(), taken[k].end()), taken[k].end());
            }
            // Every pool is out: the smallest request goes to the heap.
            void* pHeap = KeMemorySmallBlock::LockedAlloc(pAllocator, 8, 1, 0, 0);
            EXPECT_EQ(PoolSizeOf(pHeap), 0u);
            KeMemorySmallBlock::LockedFree(pAllocator, pHeap, 0);
        };

        std::vector<std::vector<void*>> first;
        takeAll(first);
        // Freed mixed across the pools and out of address order.
        std::vector<void*> all;
        for (const std::vector<void*>& pool : first)
            all.insert(all.end(), pool.begin(), pool.end());
        for (size_t i = 0; i < all.size(); ++i)
            std::swap(all[i], all[(i * 7919u) % all.size()]);
        for (void* p : all)
            KeMemorySmallBlock::LockedFree(pAllocator, p, 0);

        std::vector<std::vector<void*>> second;
        takeAll(second);
        EXPECT_EQ(first, second);
        for (const std::vector<void*>& pool : second)
            for (void* p : pool)
                KeMemorySmallBlock::LockedFree(pAllocator, p, 0);
    }
}

// More threads at once than there are caches: the ones without a cache go
// through the mutex for every request and free, and no element is ever held
// by two threads.
TEST(KeMemorySmallBlockFrontEndTest, ThreadsBeyondTheCachesShareNoElement)
{
    static const KeMemorySmallBlockSize k_table[] = {{32, 400}, {64, 400}};
    KeMemorySmallBlock* pAllocator = KeMemorySmallBlock::CreateBound(k_table, 2);
    ASSERT_NE(pAllocator, nullptr);
    const unsigned int threadCount = KeMemorySmallBlock::k_CACHE_THREADS + 8;
    std::atomic<unsigned int> waiting{threadCount};
    std::atomic<unsigned int> clashes{0};
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < threadCount; ++t)
    {
        threads.emplace_back([&, t] {
            // Every thread holds a cache slot (or has found none) before any
            // of them ends and gives its slot back.
            KeMemorySmallBlock::LockedFree(pAllocator, KeMemorySmallBlock::LockedAlloc(pAllocator, 24, 16, 0, 0), 0);
            waiting.fetch_sub(1);
            while (waiting.load() != 0)
                std::this_thread::yield();
            std::vector<unsigned char*> live;
            for (unsigned int i = 0; i < 300; ++i)
            {
                unsigned char* p = (unsigned char*)KeMemorySmallBlock::LockedAlloc(pAllocator, 20 + i % 40, 16, 0, 0);
                std::memset(p, (int)t, 20);
                live.push_back(p);
                if (live.size() > 4)
                {
                    unsigned char* q = live[i % live.size()];
                    for (int k = 0; k < 20; ++k)
                        if (q[k] != (unsigned char)t)
                            clashes.fetch_add(1);
                    live.erase(live.begin() + (long)(i % live.size()));
                    KeMemorySmallBlock::LockedFree(pAllocator, q, 0);
                }
            }
            for (unsigned char* p : live)
                KeMemorySmallBlock::LockedFree(pAllocator, p, 0);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(clashes.load(), 0u);

    KeCoreMemoryInternalFree(pAllocator->GetPools()[1].m_pStart, 0);
    KeCoreAllocator::Delete(pAllocator);
}
#endif

#if KE_SMALL_BLOCK_POISON
// The pools must not hide memory errors from the sanitizer: each of these ends
// the process with its report, as it would with the plain heap.
TEST(KeMemorySmallBlockSanitizerDeathTest, MisuseOfASmallBlockIsReported)
{
    KeMemorySmallBlock* pAllocator = KeMemorySmallBlock::CreateBound(k_SMALL_BLOCK_SIZES, 8);
    ASSERT_NE(pAllocator, nullptr);
    struct Case
    {
        const char* m_name;
        void (*m_misuse)(KeMemorySmallBlock* pAllocator);
    };
    const Case k_cases[] = {
        {"read after free",
         [](KeMemorySmallBlock* pAllocator) {
             unsigned char* p = (unsigned char*)KeMemorySmallBlock::LockedAlloc(pAllocator, 48, 16, 0, 0);
             KeMemorySmallBlock::LockedFree(pAllocator, p, 0);
             std::printf("%d\n", ((volatile unsigned char*)p)[0]);
         }},
        {"write after free",
         [](KeMemorySmallBlock* pAllocator) {
             unsigned char* p = (unsigned char*)KeMemorySmallBlock::LockedAlloc(pAllocator, 512, 16, 0, 0);
             KeMemorySmallBlock::LockedFree(pAllocator, p, 0);
             ((volatile unsigned char*)p)[100] = 1;
         }},
        {"write past the bytes asked for",
         [](KeMemorySmallBlock* pAllocator) {
             unsigned char* p = (unsigned char*)KeMemorySmallBlock::LockedAlloc(pAllocator, 40, 16, 0, 0);
             ((volatile unsigned char*)p)[40] = 1;
         }},
        {"second free",
         [](KeMemorySmallBlock* pAllocator) {
             void* p = KeMemorySmallBlock::LockedAlloc(pAllocator, 24, 16, 0, 0);
             KeMemorySmallBlock::LockedFree(pAllocator, p, 0);
             KeMemorySmallBlock::LockedFree(pAllocator, p, 0);
         }},
    };
    for (const Case& c : k_cases)
    {
        SCOPED_TRACE(c.m_name);
        EXPECT_DEATH(c.m_misuse(pAllocator), "use-after-poison");
    }

    // A freed element is not handed straight out again, so a stale pointer
    // does not alias the next object.
    void* pFirst = KeMemorySmallBlock::LockedAlloc(pAllocator, 64, 16, 0, 0);
    KeMemorySmallBlock::LockedFree(pAllocator, pFirst, 0);
    void* pSecond = KeMemorySmallBlock::LockedAlloc(pAllocator, 64, 16, 0, 0);
    EXPECT_NE(pFirst, pSecond);
    KeMemorySmallBlock::LockedFree(pAllocator, pSecond, 0);

    KeCoreMemoryInternalFree(pAllocator->GetPools()[6].m_pStart, 0);
    KeCoreAllocator::Delete(pAllocator);
}
#endif
