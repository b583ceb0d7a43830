#pragma once

#include "engine/core/KeCoreAllocator.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

// The header shared by the engine's arrays (data, count, capacity) and the
// read-only view that functions take when they only read an array: a KeCoreArray,
// KeCoreStack or KeCoreArrayFixedSize can be passed as a KeCoreArrayBase.
// Blocks come from KeCoreAllocator with alignment 16. Not synchronised: the owner
// locks when several threads reach it.
//
// Elements are relocated by a byte copy when a block grows (no copy constructor,
// no destructor on the old block), so element types must not point into
// themselves.
template <class T>
class KeCoreArrayBase
{
public:
    unsigned int GetCount() const { return m_uCount; }
    unsigned int GetCapacity() const { return m_uCapacity; }
    bool IsEmpty() const { return m_uCount == 0; }
    T* GetData() { return m_pData; }
    const T* GetData() const { return m_pData; }

    // No bounds test: i must be below the count.
    T& operator[](unsigned int i) { return m_pData[i]; }
    const T& operator[](unsigned int i) const { return m_pData[i]; }

    T* begin() { return m_pData; }
    T* end() { return m_pData + m_uCount; }
    const T* begin() const { return m_pData; }
    const T* end() const { return m_pData + m_uCount; }

    T* m_pData;
    unsigned int m_uCount;
    unsigned int m_uCapacity;

protected:
    KeCoreArrayBase() : m_pData(nullptr), m_uCount(0), m_uCapacity(0) {}
    ~KeCoreArrayBase() = default;
    KeCoreArrayBase(const KeCoreArrayBase&) = delete;
    KeCoreArrayBase& operator=(const KeCoreArrayBase&) = delete;

    // Capacity for the next automatic growth: firstCapacity for an empty block,
    // then doubling. 0 when doubling would leave 32 bits.
    static unsigned int IntNextCapacity(unsigned int capacity, unsigned int firstCapacity)
    {
        if (capacity == 0)
            return firstCapacity;
        if (capacity > 0x7FFFFFFFu)
            return 0;
        return capacity * 2;
    }

    // Grows the block to exactly n slots when it is smaller. With constructTail the
    // new slots are default-constructed, keeping every slot up to the capacity a
    // live T. Returns 1 when the capacity is now at least n, 0 when the allocation
    // failed (the array is then unchanged).
    unsigned int IntGrowBlock(unsigned int n, bool constructTail)
    {
        if (m_uCapacity >= n)
            return 1;
        const uint64_t bytes = (uint64_t)n * sizeof(T);
        if (bytes > 0xFFFFFFFFull)
            return 0;
        T* pNew = (T*)KeCoreAllocator::ms_pAllocateFunc((unsigned int)bytes, 16);
        if (pNew == nullptr)
            return 0;
        if (constructTail)
        {
            // Default-constructed: class types run their constructor; plain records
            // are left as they are until a slot is counted (SetCount zero-fills it).
            for (unsigned int i = m_uCapacity; i < n; ++i)
                new (pNew + i) T;
        }
        if (m_pData != nullptr)
        {
            std::memcpy((void*)pNew, (const void*)m_pData, (size_t)m_uCapacity * sizeof(T));
            KeCoreAllocator::ms_pFreeFunc((void*)m_pData);
            // Elements that point into themselves (fixed-size arrays) are told they moved.
            if constexpr (requires(T& element) { element.IntRelocated(); })
            {
                if (constructTail)
                {
                    for (unsigned int i = 0; i < m_uCapacity; ++i)
                        pNew[i].IntRelocated();
                }
            }
        }
        m_pData = pNew;
        m_uCapacity = n;
        return 1;
    }

    // Destroys every slot up to the capacity, frees the block and clears the header.
    void IntDestroyAllSlots()
    {
        if constexpr (!std::is_trivially_destructible_v<T>)
        {
            for (unsigned int i = 0; i < m_uCapacity; ++i)
                m_pData[i].~T();
        }
        IntFreeBlock();
    }

    // Releases this block (destroying every slot when destroySlots) and takes
    // the source's block, count and capacity; the source is left without a
    // block. Used by the move operations: no element is constructed, copied or
    // destroyed on the source's side.
    void IntTakeBlock(KeCoreArrayBase& source, bool destroySlots)
    {
        if (&source == this)
            return;
        if (destroySlots)
            IntDestroyAllSlots();
        else
            IntFreeBlock();
        m_pData = source.m_pData;
        m_uCount = source.m_uCount;
        m_uCapacity = source.m_uCapacity;
        source.m_pData = nullptr;
        source.m_uCount = 0;
        source.m_uCapacity = 0;
    }

    void IntFreeBlock()
    {
        if (m_pData != nullptr)
            KeCoreAllocator::ms_pFreeFunc((void*)m_pData);
        m_pData = nullptr;
        m_uCount = 0;
        m_uCapacity = 0;
    }

    // Returns slot i to a default element so that whatever it held is released now.
    void IntResetSlot(unsigned int i)
    {
        if constexpr (std::is_trivially_destructible_v<T> && std::is_trivially_default_constructible_v<T> &&
                      std::is_trivially_copy_assignable_v<T>)
        {
            m_pData[i] = T();
        }
        else
        {
            m_pData[i].~T();
            new (m_pData + i) T();
        }
    }
};
