#include "engine/core/KeMemorySmallBlock.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreMemory.h"
#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCoreMutexLock.h"

#include <cstdint>
#include <cstring>
#include <new>

#if KE_SMALL_BLOCK_POISON
#include <sanitizer/asan_interface.h>
#endif

const KeMemorySmallBlockSize k_SMALL_BLOCK_SIZES[8] = {
    {4, 20000}, {8, 20000}, {16, 20000}, {32, 20000}, {64, 60000}, {128, 10000}, {256, 7500}, {512, 10000},
};

namespace {

// A leaf lock: nothing else is taken while it is held.
KeCoreMutex& GetMutex()
{
    static KeCoreMutex s_mutex;
    return s_mutex;
}

inline bool IsPowerOfTwo(unsigned int value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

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

}  // namespace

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
}

unsigned int KeMemorySmallBlock::GetMemoryUsage(const KeMemorySmallBlockSize* pTable, unsigned int entries) const
{
    unsigned long long bytes = 0;
    for (unsigned int i = 0; i < entries; ++i)
        bytes += (unsigned long long)pTable[i].m_uSize * pTable[i].m_uCount + sizeof(KeMemorySmallBlockElement);
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : (unsigned int)bytes;
}

unsigned int KeMemorySmallBlock::Bind(void* pMemory, unsigned int bytes, const KeMemorySmallBlockSize* pTable, unsigned int entries)
{
    m_uBlockBytes = 0;
    m_uPoolCount = 0;
    m_pPoolsBegin = nullptr;
    m_pPoolsEnd = nullptr;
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
    if (descriptorStart < (uintptr_t)pMemory + poolBytes)
        return 0;
    unsigned char* pBlock = (unsigned char*)pMemory;
    KeMemorySmallBlockElement* pDescriptors = (KeMemorySmallBlockElement*)descriptorStart;

    // Descriptor slot of each qualifying entry, in table order.
    unsigned int slot = 0;
    unsigned char* pCursor = pBlock;
    for (int pass = 0; pass < 2; ++pass)
    {
        for (unsigned int i = entries; i > 0; --i)
        {
            const KeMemorySmallBlockSize& entry = pTable[i - 1];
            if (entry.m_uSize < 8 || IsPowerOfTwo(entry.m_uSize) != (pass == 0))
                continue;
            slot = 0;
            for (unsigned int j = 0; j < i - 1; ++j)
                if (pTable[j].m_uSize >= 8)
                    ++slot;
            KeMemorySmallBlockElement* pPool = new (pDescriptors + slot) KeMemorySmallBlockElement;
            pPool->m_pStart = pCursor;
            pPool->m_pEnd = pCursor + (size_t)entry.m_uSize * entry.m_uCount;
            pPool->m_uSize = entry.m_uSize;
            pPool->Clear();
            Poison(pPool->m_pStart, (size_t)(pPool->m_pEnd - pPool->m_pStart));
            pCursor = pPool->m_pEnd;
        }
    }

    m_uBlockBytes = bytes;
    m_uPoolCount = pools;
    m_pPoolsBegin = pDescriptors;
    m_pPoolsEnd = pDescriptors + pools;
    return 1;
}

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
        Unpoison(pElement, sizeof(void*));
        std::memcpy(&pPool->m_pFreeHead, pElement, sizeof(void*));
        Poison(pElement, elementSize);
        Unpoison(pElement, size);
        return pElement;
    }
    return nullptr;
}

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

KeMemorySmallBlock* KeMemorySmallBlock::CreateBound(const KeMemorySmallBlockSize* pTable, unsigned int entries)
{
    KeMemorySmallBlock* pAllocator = KeCoreAllocator::New<KeMemorySmallBlock>();
    if (pAllocator == nullptr)
        return nullptr;
    const unsigned int bytes = pAllocator->GetMemoryUsage(pTable, entries);
    void* pBlock = bytes == 0xFFFFFFFFu ? nullptr : KeCoreAllocator::ms_pAllocateFunc(bytes, 512);
    if (pBlock == nullptr || !pAllocator->Bind(pBlock, bytes, pTable, entries))
    {
        KeCoreAllocator::ms_pFreeFunc(pBlock);
        KeCoreAllocator::Delete(pAllocator);
        return nullptr;
    }
    return pAllocator;
}

void* KeMemorySmallBlock::LockedAlloc(KeMemorySmallBlock* pAllocator, unsigned int size, unsigned int alignment, unsigned int flags, int unused)
{
    if (pAllocator != nullptr)
    {
        void* pElement;
        {
            KeCoreMutexLock lock(GetMutex());
            pElement = pAllocator->Align(size, alignment);
        }
        if (pElement != nullptr)
            return pElement;
    }
    return KeCoreMemoryInternalAlloc(size, alignment, flags, unused);
}

void KeMemorySmallBlock::LockedFree(KeMemorySmallBlock* pAllocator, void* pMemory, unsigned int unused)
{
    if (pMemory == nullptr)
        return;
    if (pAllocator != nullptr)
    {
        unsigned int taken;
        {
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
