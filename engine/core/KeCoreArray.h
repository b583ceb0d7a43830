#pragma once

#include "engine/core/KeCoreArrayBase.h"

// Growable array. Every slot up to the capacity always holds a constructed T
// (slots past the count hold default elements), so adding is an assignment into
// an existing slot and removing resets a slot instead of freeing storage. Growth
// starts at 16 slots and doubles; explicit GrowTo and copies grow to exactly the
// size asked for. Capacity never shrinks until IntDeleteAll or destruction.
// Owned by whoever embeds it; not synchronised.
template <class T>
class KeCoreArray : public KeCoreArrayBase<T>
{
public:
    KeCoreArray() {}
    KeCoreArray(const KeCoreArray& source);
    // Takes the source's block; the source is left with none (count and capacity 0).
    KeCoreArray(KeCoreArray&& source) noexcept { this->IntTakeBlock(source, true); }
    ~KeCoreArray() { this->IntDestroyAllSlots(); }

    // Becomes a copy of source: used slots are reset, the block grows to exactly
    // the source count when smaller, elements are copy-assigned. Capacity never shrinks.
    KeCoreArray& operator=(const KeCoreArray& source);
    // Destroys this array's slots and frees its block, then takes the source's.
    KeCoreArray& operator=(KeCoreArray&& source) noexcept
    {
        this->IntTakeBlock(source, true);
        return *this;
    }

    // Copy-assigns the element into slot count; returns its index, or 0xFFFFFFFF
    // when the block could not grow (the array is then unchanged).
    unsigned int Add(const T& element);

    // Removes element i by moving the last element into its place (order is not
    // kept); the freed last slot is reset at once. Out-of-range indexes do nothing.
    void RemoveAtIndex(unsigned int index);

    // Resets every used slot and sets the count to 0; the block is kept.
    void RemoveAll();

    // Sets the count to n. A larger count first grows the block to exactly n when
    // it is smaller; the newly counted elements are default ones (plain records
    // zero-filled);
    // a smaller count resets the dropped slots. Returns 1, or 0 when the block
    // could not grow (unchanged).
    unsigned int SetCount(unsigned int n);

    // SetCount for plain records that the caller writes, every new one, before
    // any is read: the newly counted slots keep whatever bytes the block holds.
    // A map of millions of samples is then written once, not zero-filled
    // first, and its fresh pages are first touched by the thread that writes
    // them. Dropped slots are reset as SetCount resets them. Returns 1, or 0
    // when the block could not grow (unchanged).
    unsigned int SetCountForOverwrite(unsigned int n)
        requires(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);

    // Makes the capacity at least slotCount. Returns 1, or 0 when the allocation
    // failed (unchanged).
    unsigned int GrowTo(unsigned int slotCount) { return this->IntGrowBlock(slotCount, true); }

    // Destroys every slot, frees the block, count and capacity 0.
    void IntDeleteAll() { this->IntDestroyAllSlots(); }

private:
    unsigned int IntAddGrowing(const T& element);
};

template <class T>
KeCoreArray<T>::KeCoreArray(const KeCoreArray& source)
{
    if (source.m_uCount == 0 || !GrowTo(source.m_uCount))
        return;
    for (unsigned int i = 0; i < source.m_uCount; ++i)
        this->m_pData[i] = source.m_pData[i];
    this->m_uCount = source.m_uCount;
}

template <class T>
KeCoreArray<T>& KeCoreArray<T>::operator=(const KeCoreArray& source)
{
    if (&source == this)
        return *this;
    RemoveAll();
    if (!GrowTo(source.m_uCount))
        return *this;
    for (unsigned int i = 0; i < source.m_uCount; ++i)
        this->m_pData[i] = source.m_pData[i];
    this->m_uCount = source.m_uCount;
    return *this;
}

template <class T>
unsigned int KeCoreArray<T>::Add(const T& element)
{
    const unsigned int count = this->m_uCount;
    if (count < this->m_uCapacity)
    {
        this->m_pData[count] = element;
        this->m_uCount = count + 1;
        return count;
    }
    return IntAddGrowing(element);
}

template <class T>
unsigned int KeCoreArray<T>::IntAddGrowing(const T& element)
{
    // The element may live in this array's own block; find it again after the move.
    const T* pSource = &element;
    const bool inside = this->m_pData != nullptr && pSource >= this->m_pData && pSource < this->m_pData + this->m_uCapacity;
    const unsigned int sourceIndex = inside ? (unsigned int)(pSource - this->m_pData) : 0;
    const unsigned int next = this->IntNextCapacity(this->m_uCapacity, 16);
    if (next == 0 || !this->IntGrowBlock(next, true))
        return 0xFFFFFFFFu;
    if (inside)
        pSource = this->m_pData + sourceIndex;
    const unsigned int count = this->m_uCount;
    this->m_pData[count] = *pSource;
    this->m_uCount = count + 1;
    return count;
}

template <class T>
void KeCoreArray<T>::RemoveAtIndex(unsigned int index)
{
    if (index >= this->m_uCount)
        return;
    const unsigned int last = this->m_uCount - 1;
    if (index != last)
    {
        T removed = this->m_pData[index];
        this->m_pData[index] = this->m_pData[last];
        this->m_pData[last] = removed;
    }
    this->IntResetSlot(last);
    this->m_uCount = last;
}

template <class T>
unsigned int KeCoreArray<T>::SetCount(unsigned int n)
{
    if (n > this->m_uCapacity && !GrowTo(n))
        return 0;
    for (unsigned int i = n; i < this->m_uCount; ++i)
        this->IntResetSlot(i);
    if constexpr (std::is_trivially_default_constructible_v<T>)
    {
        for (unsigned int i = this->m_uCount; i < n; ++i)
            this->m_pData[i] = T();
    }
    this->m_uCount = n;
    return 1;
}

template <class T>
unsigned int KeCoreArray<T>::SetCountForOverwrite(unsigned int n)
    requires(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>)
{
    if (n > this->m_uCapacity && !GrowTo(n))
        return 0;
    for (unsigned int i = n; i < this->m_uCount; ++i)
        this->IntResetSlot(i);
    this->m_uCount = n;
    return 1;
}

template <class T>
void KeCoreArray<T>::RemoveAll()
{
    for (unsigned int i = 0; i < this->m_uCount; ++i)
        this->IntResetSlot(i);
    this->m_uCount = 0;
}
