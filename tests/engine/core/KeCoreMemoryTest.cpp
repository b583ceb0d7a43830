/*
 * Checks the aligned heap allocator and the hooks in front of it. Each block keeps a header and
 * the raw heap pointer just below the address handed out, which lets the free call find the
 * original block. Allocator calls go through replaceable function pointers in g_KeMem.
 */
#include "engine/core/KeCoreMemory.h"

#include "engine/core/KeCoreAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

TEST(KeCoreMemoryTest, HeapBlockHeaderAndAlignment)
{
    for (unsigned int alignment : {1u, 4u, 16u, 64u, 4096u})
    {
        SCOPED_TRACE(alignment);
        unsigned char* p = (unsigned char*)KeCoreMemoryInternalAlloc(100, alignment, 1, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((uintptr_t)p % alignment, 0u);
        unsigned int header;
        std::memcpy(&header, p - 16, sizeof(header));
        // The total size is doubled and the low bit is 1 here: for alignment 16, (100 + 16 + 15) *
        // 2 + 1 = 263. The extra alignment + 15 bytes cover the 16 below the block plus the worst
        // shift of alignment - 1.
        EXPECT_EQ(header, (100u + alignment + 15u) * 2u + 1u);
        unsigned char* pRaw;
        std::memcpy(&pRaw, p - 8, sizeof(pRaw));
        EXPECT_GE(p - pRaw, 16);
        EXPECT_LE(p + 100, pRaw + 100 + alignment + 15);
        std::memset(p, 0xAB, 100);
        KeCoreMemoryInternalFree(p, 0);
    }
    KeCoreMemoryInternalFree(nullptr, 0);
}

TEST(KeCoreMemoryTest, BadRequestsReturnNull)
{
    // 24 is not a power of two and is refused, while an alignment of 0 is accepted.
    EXPECT_EQ(KeCoreMemoryInternalAlloc(16, 24, 0, 0), nullptr);
    void* p = KeCoreMemoryInternalAlloc(16, 0, 0, 0);
    EXPECT_NE(p, nullptr);
    KeCoreMemoryInternalFree(p, 0);
}

TEST(KeCoreMemoryTest, FailedAllocationReturnsNullAndReportsOnce)
{
    testing::internal::CaptureStdout();
    // Too large for the block header: the heap cannot supply it.
    void* p1 = KeCoreMemoryInternalAlloc(0x80000000u, 16, 0, 0);
    // Adding 16 + 15 to this size in 32 bits would wrap to 15, so the request must fail and not
    // yield a tiny block.
    void* p2 = KeCoreAllocator::ms_pAllocateFunc(0xFFFFFFF0u, 16);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(p1, nullptr);
    EXPECT_EQ(p2, nullptr);
    const std::string message = "!!!Out of memory, or heap must be fragmented!!!";
    const size_t first = output.find(message);
    ASSERT_NE(first, std::string::npos);
    // Two failures, one message: no second match may follow the first.
    EXPECT_EQ(output.find(message, first + 1), std::string::npos);

    // The engine keeps working after the failure.
    void* p3 = KeCoreAllocator::ms_pAllocateFunc(64, 16);
    EXPECT_NE(p3, nullptr);
    KeCoreAllocator::ms_pFreeFunc(p3);
}

TEST(KeCoreMemoryTest, HooksForwardToReplaceableBackEnd)
{
    // Static, because only lambdas without captures convert to plain function pointers.
    static int s_allocs = 0;
    static int s_frees = 0;
    const KeCoreMemory saved = g_KeMem;
    g_KeMem.m_pAllocFunc = [](unsigned int size, unsigned int alignment, unsigned int flags, int x) -> void* {
        ++s_allocs;
        return KeCoreMemoryInternalAlloc(size, alignment, flags, x);
    };
    g_KeMem.m_pFreeFunc = [](void* p, unsigned int x) {
        ++s_frees;
        KeCoreMemoryInternalFree(p, x);
    };
    void* p = KeCoreAllocator::ms_pAllocateFunc(10, 16);
    KeCoreAllocator::ms_pFreeFunc(p);
    // The block is freed before this, so both calls pass through the counting hooks.
    g_KeMem = saved;
    EXPECT_EQ(s_allocs, 1);
    EXPECT_EQ(s_frees, 1);
}
