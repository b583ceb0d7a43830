#include "engine/core/KeMemoryReserve.h"

#include "engine/core/KeCoreMemory.h"
#include "engine/core/KeCoreRandom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KE_TEST_SANITIZED 1
// The sanitizers' allocator interface: 1 for the start of a block of theirs.
extern "C" int __sanitizer_get_ownership(const volatile void* p);
#else
#define KE_TEST_SANITIZED 0
#endif

namespace
{
// A reserve over a block of its own, with the blocks it handed out kept
// beside it as a brute-force record: every block's bytes hold a pattern of
// its own, so an overlap or a header written over a payload shows.
class ReserveFixture
{
public:
    explicit ReserveFixture(size_t bytes) : m_memory(new unsigned char[bytes + 16]), m_bytes(bytes)
    {
        // Off the 16-byte grid on purpose: Bind rounds the start up.
        m_bound = m_reserve.Bind(m_memory.get() + 8, bytes);
    }

    void* Take(size_t size, size_t alignment)
    {
        unsigned char* p = (unsigned char*)m_reserve.Alloc(size, alignment);
        if (!p)
            return nullptr;
        std::memset(p, Pattern(p), size);
        m_live[p] = size;
        return p;
    }

    void Give(void* memory)
    {
        unsigned char* p = (unsigned char*)memory;
        const size_t size = m_live[p];
        for (size_t i = 0; i < size; ++i)
            if (p[i] != Pattern(p))
                ADD_FAILURE() << "block at " << (void*)p << " lost its byte " << i;
        m_live.erase(p);
        m_reserve.Free(p);
    }

    // No two live blocks share a byte, and all lie in the bound block.
    void ExpectDisjoint() const
    {
        const unsigned char* end = nullptr;
        for (const auto& [p, size] : m_live)
        {
            EXPECT_TRUE(end == nullptr || p >= end) << "blocks overlap at " << (const void*)p;
            EXPECT_TRUE(m_reserve.Owns(p) && m_reserve.Owns(p + (size ? size - 1 : 0)));
            end = p + size;
        }
    }

    static unsigned char Pattern(const unsigned char* p) { return (unsigned char)(((uintptr_t)p >> 4) * 37u + 1u); }

    std::unique_ptr<unsigned char[]> m_memory;
    size_t m_bytes;
    KeMemoryReserve m_reserve;
    unsigned int m_bound = 0;
    std::map<unsigned char*, size_t> m_live;
};
}  // namespace

TEST(KeMemoryReserveTest, RandomAllocationsStayApartAlignedAndMergeBackIntoOneBlock)
{
    ReserveFixture fixture(1u << 20);
    ASSERT_EQ(fixture.m_bound, 1u);
    const size_t whole = fixture.m_reserve.GetLargestFree();
    EXPECT_GT(whole, (1u << 20) - 64);
    static const size_t k_sizes[] = {0, 1, 15, 16, 17, 100, 255, 256, 257, 1000, 4096, 20000, 70000};
    static const size_t k_alignments[] = {0, 1, 16, 32, 64, 4096};
    KeCoreRandom random;
    random.init_genrand(7);
    std::vector<void*> order;
    for (unsigned int step = 0; step < 4000; ++step)
    {
        if (!order.empty() && (random.genrand_u32() % 5u < 2u))
        {
            const unsigned int at = random.genrand_u32() % (unsigned int)order.size();
            fixture.Give(order[at]);
            order[at] = order.back();
            order.pop_back();
            continue;
        }
        const size_t size = k_sizes[random.genrand_u32() % (sizeof(k_sizes) / sizeof(k_sizes[0]))];
        const size_t alignment = k_alignments[random.genrand_u32() % (sizeof(k_alignments) / sizeof(k_alignments[0]))];
        void* p = fixture.Take(size, alignment);
        if (!p)
            continue;
        EXPECT_EQ((uintptr_t)p % (alignment > 16 ? alignment : 16), 0u) << "size " << size << " alignment " << alignment;
        order.push_back(p);
    }
    fixture.ExpectDisjoint();
    EXPECT_GT(fixture.m_reserve.GetBytesInUse(), 0u);
    for (void* p : order)
        fixture.Give(p);
    EXPECT_EQ(fixture.m_reserve.GetBytesInUse(), 0u);
    EXPECT_EQ(fixture.m_reserve.GetLargestFree(), whole) << "free neighbours were not merged";
}

TEST(KeMemoryReserveTest, ALoadRepeatedReusesThePagesTheFirstTouched)
{
    // A load's pattern: arrays that grow by doubling, scratch freed as it
    // goes, and results kept until the load's output is released.
    ReserveFixture fixture(8u << 20);
    auto load = [&fixture] {
        std::vector<void*> kept;
        for (unsigned int array = 0; array < 24; ++array)
        {
            void* grown = nullptr;
            for (size_t size = 256; size <= 64u * 1024u; size *= 2)
            {
                void* next = fixture.Take(size + array * 48, 16);
                ASSERT_NE(next, nullptr);
                if (grown)
                    fixture.Give(grown);
                grown = next;
            }
            void* scratch = fixture.Take(100000, 32);
            ASSERT_NE(scratch, nullptr);
            fixture.Give(scratch);
            kept.push_back(grown);
        }
        for (void* p : kept)
            fixture.Give(p);
    };
    load();
    const size_t touched = fixture.m_reserve.GetHighWater();
    EXPECT_GT(touched, 0u);
    for (unsigned int again = 0; again < 3; ++again)
        load();
    EXPECT_EQ(fixture.m_reserve.GetHighWater(), touched);
    EXPECT_EQ(fixture.m_reserve.GetBytesInUse(), 0u);
}

TEST(KeMemoryReserveTest, RequestsItCannotServeGetNothing)
{
    ReserveFixture fixture(64u * 1024u);
    KeMemoryReserve& reserve = fixture.m_reserve;
    struct Case
    {
        const char* what;
        size_t size;
        size_t alignment;
    };
    static const Case k_cases[] = {
        {"larger than the block", 65u * 1024u, 16},
        {"alignment not a power of two", 64, 48},
        {"alignment over 1 MiB", 64, size_t(2) << 20},
        {"a size near the address space", ~size_t(0) - 8, 16},
    };
    for (const Case& c : k_cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(reserve.Alloc(c.size, c.alignment), nullptr);
    }
    // Full: the next request fails until a block comes back.
    std::vector<void*> blocks;
    while (void* p = fixture.Take(4000, 16))
        blocks.push_back(p);
    ASSERT_GT(blocks.size(), 10u);
    EXPECT_EQ(reserve.Alloc(4000, 16), nullptr);
    fixture.Give(blocks[3]);
    EXPECT_NE(fixture.Take(4000, 16), nullptr);

    // Addresses it does not own are left alone.
    int outside = 0;
    const size_t inUse = reserve.GetBytesInUse();
    reserve.Free(&outside);
    reserve.Free(nullptr);
    EXPECT_EQ(reserve.GetBytesInUse(), inUse);

    KeMemoryReserve unbound;
    EXPECT_EQ(unbound.Alloc(16, 16), nullptr);
    EXPECT_EQ(unbound.Owns(&outside), 0u);
    unsigned char tiny[40];
    EXPECT_EQ(unbound.Bind(tiny, sizeof(tiny)), 0u);
    EXPECT_EQ(reserve.Bind(tiny, sizeof(tiny)), 0u) << "bound twice";
}

// A sanitizer build keeps a scoped thread's heap the sanitizer's. A block the
// reserve served is one whose free the sanitizer never sees: ThreadSanitizer
// would not report a thread still reading a load's output after another
// thread gave it back, nor AddressSanitizer an overrun of it.
TEST(KeMemoryReserveTest, ASanitizerBuildKeepsAScopedThreadsBlocksItsOwn)
{
#if KE_TEST_SANITIZED
    std::vector<int>* vector = nullptr;
    void* engineBlock = nullptr;
    std::thread loader([&] {
        KeMemoryReserve::ThreadScope scope;
        vector = new std::vector<int>(50000, 3);
        engineBlock = KeCoreMemoryInternalAlloc(100000, 64, 0, 0);
    });
    loader.join();
    ASSERT_NE(vector, nullptr);
    ASSERT_NE(engineBlock, nullptr);
    EXPECT_EQ(__sanitizer_get_ownership(vector), 1);
    EXPECT_EQ(__sanitizer_get_ownership(vector->data()), 1);
    const KeMemoryReserve* reserve = KeMemoryReserve::ProcessIfMapped();
    EXPECT_FALSE(reserve && reserve->Owns(engineBlock));
    KeCoreMemoryInternalFree(engineBlock, 0);
    delete vector;
#else
    GTEST_SKIP() << "a build without a sanitizer serves a scoped thread from the reserve";
#endif
}

TEST(KeMemoryReserveTest, AThreadInAScopeTakesItsHeapFromTheProcessReserveAndAnyThreadGivesItBack)
{
    if (!KE_MEMORY_RESERVE_SCOPES)
        GTEST_SKIP() << "sanitizer builds keep every block the sanitizer's";
    void* engineBlock = nullptr;
    std::vector<int>* vector = nullptr;
    void* outsideBlock = nullptr;
    std::thread loader([&] {
        {
            KeMemoryReserve::ThreadScope scope;
            engineBlock = KeCoreMemoryInternalAlloc(100000, 64, 0, 0);
            vector = new std::vector<int>(50000, 3);
        }
        outsideBlock = KeCoreMemoryInternalAlloc(100000, 16, 0, 0);
    });
    loader.join();
    KeMemoryReserve* reserve = KeMemoryReserve::ProcessIfMapped();
    ASSERT_NE(reserve, nullptr);
    EXPECT_TRUE(reserve->Owns(engineBlock));
    EXPECT_EQ((uintptr_t)engineBlock % 64u, 0u);
    EXPECT_TRUE(reserve->Owns(vector) && reserve->Owns(vector->data()));
    EXPECT_FALSE(reserve->Owns(outsideBlock)) << "the scope ended with its thread's request";
    const void* outsideMain = KeCoreMemoryInternalAlloc(64, 16, 0, 0);
    EXPECT_FALSE(reserve->Owns(outsideMain));
    KeCoreMemoryInternalFree((void*)outsideMain, 0);

    // Given back from this thread, as a finished load's output is.
    const size_t inUse = reserve->GetBytesInUse();
    KeCoreMemoryInternalFree(engineBlock, 0);
    EXPECT_EQ(vector->at(49999), 3);
    delete vector;
    KeCoreMemoryInternalFree(outsideBlock, 0);
    EXPECT_LE(reserve->GetBytesInUse() + 100000 + 200000, inUse);
}

namespace
{
// A scoped thread's small blocks, each filled with a pattern of its own so
// that two sharing a byte, or a header written over a payload, shows.
struct CarvedBlock
{
    unsigned char* m_p;
    size_t m_size;
};

std::vector<CarvedBlock> CarveMany(KeMemoryReserve& reserve, unsigned int count, unsigned int seed)
{
    std::vector<CarvedBlock> blocks;
    for (unsigned int i = 0; i < count; ++i)
    {
        // Mostly small, now and then one past the carved sizes.
        const size_t size = (i + seed) % 97u == 0 ? 3000 + i % 500 : (i * 7919u + seed) % 1009u;
        unsigned char* p = (unsigned char*)reserve.Alloc(size);
        if (!p)
            break;
        std::memset(p, ReserveFixture::Pattern(p), size);
        blocks.push_back(CarvedBlock{p, size});
    }
    return blocks;
}

unsigned int CountDamaged(const std::vector<CarvedBlock>& blocks)
{
    unsigned int damaged = 0;
    for (const CarvedBlock& block : blocks)
        for (size_t i = 0; i < block.m_size; ++i)
            if (block.m_p[i] != ReserveFixture::Pattern(block.m_p))
            {
                ++damaged;
                break;
            }
    return damaged;
}
}  // namespace

// A scoped thread's small blocks come from runs it carves alone; the runs go
// back whole once their last block is freed, by whichever thread, before or
// after the carving thread's scope ended.
TEST(KeMemoryReserveTest, ScopedSmallBlocksGoBackWithTheirRunsWhicheverThreadFreesThem)
{
    if (!KE_MEMORY_RESERVE_SCOPES)
        GTEST_SKIP() << "sanitizer builds keep every block the sanitizer's";
    KeMemoryReserve* reserve = KeMemoryReserve::Process();
    ASSERT_NE(reserve, nullptr);
    enum Freer
    {
        k_carverInScope,
        k_otherThreadAfterScope,
        k_otherScopedThreadDuringScope,
    };
    struct Case
    {
        const char* what;
        // Every n-th block is freed by the carving thread inside its scope (0: none).
        unsigned int carverFreesEvery;
        Freer rest;
    };
    static const Case k_cases[] = {
        {"all by the carving thread inside its scope", 1, k_carverInScope},
        {"all by another thread once the scope ended", 0, k_otherThreadAfterScope},
        {"every third by the carver, the rest by a scoped thread while it carves on", 3, k_otherScopedThreadDuringScope},
    };
    for (const Case& c : k_cases)
    {
        SCOPED_TRACE(c.what);
        const size_t before = reserve->GetBytesInUse();
        // Outside the scope: the record is not one of the blocks counted.
        std::vector<CarvedBlock> handed;
        handed.reserve(4000);
        unsigned int damaged = 0;
        std::thread carver([&] {
            KeMemoryReserve::ThreadScope scope;
            std::vector<CarvedBlock> blocks = CarveMany(*reserve, 4000, 11);
            damaged += CountDamaged(blocks);
            for (size_t i = 0; i < blocks.size(); ++i)
            {
                EXPECT_TRUE(reserve->Owns(blocks[i].m_p));
                EXPECT_EQ((uintptr_t)blocks[i].m_p % 16u, 0u);
                if (c.carverFreesEvery && i % c.carverFreesEvery == 0)
                    reserve->Free(blocks[i].m_p);
                else
                    handed.push_back(blocks[i]);
            }
            if (c.rest == k_otherScopedThreadDuringScope)
            {
                std::thread freer([&] {
                    KeMemoryReserve::ThreadScope other;
                    for (const CarvedBlock& block : handed)
                        reserve->Free(block.m_p);
                });
                // Carving on while the other thread frees into the same runs.
                std::vector<CarvedBlock> more = CarveMany(*reserve, 1000, 5);
                freer.join();
                damaged += CountDamaged(more);
                for (const CarvedBlock& block : more)
                    reserve->Free(block.m_p);
                handed.clear();
            }
        });
        carver.join();
        EXPECT_EQ(damaged, 0u);
        if (c.rest == k_otherThreadAfterScope)
        {
            EXPECT_GT(reserve->GetBytesInUse(), before) << "the ended scope kept its live blocks' runs";
            EXPECT_EQ(CountDamaged(handed), 0u);
            for (const CarvedBlock& block : handed)
                reserve->Free(block.m_p);
        }
        EXPECT_EQ(reserve->GetBytesInUse(), before) << "a run stayed out after its last block came back";
    }
}

// Loads in a row on new threads, as a stage load's helpers are: runs given
// back merge into the free lists again, so the next load reaches no further
// into the reserve than the first did.
TEST(KeMemoryReserveTest, RepeatedScopedLoadsReuseTheFirstLoadsPages)
{
    if (!KE_MEMORY_RESERVE_SCOPES)
        GTEST_SKIP() << "sanitizer builds keep every block the sanitizer's";
    KeMemoryReserve* reserve = KeMemoryReserve::Process();
    ASSERT_NE(reserve, nullptr);
    const size_t before = reserve->GetBytesInUse();
    auto load = [reserve] {
        std::vector<CarvedBlock> output;
        output.reserve(6 * 1500);
        std::thread loader([&] {
            KeMemoryReserve::ThreadScope scope;
            // Scratch freed as the load goes, output kept past its end.
            for (unsigned int pass = 0; pass < 6; ++pass)
            {
                std::vector<CarvedBlock> scratch = CarveMany(*reserve, 1500, pass);
                for (size_t i = 0; i < scratch.size(); ++i)
                {
                    if (i % 4 == 0)
                        output.push_back(scratch[i]);
                    else
                        reserve->Free(scratch[i].m_p);
                }
            }
        });
        loader.join();
        EXPECT_EQ(CountDamaged(output), 0u);
        for (const CarvedBlock& block : output)
            reserve->Free(block.m_p);
    };
    load();
    const size_t touched = reserve->GetHighWater();
    for (unsigned int again = 0; again < 3; ++again)
        load();
    EXPECT_EQ(reserve->GetHighWater(), touched);
    EXPECT_EQ(reserve->GetBytesInUse(), before);
}
