#pragma once

#include "engine/core/KeCoreArrayBase.h"

#include <cstring>

// Array of pointers the array does not own: destroying it frees the block and
// nothing else. Slots past the count are not initialised. Growth as KeCoreArray
// (16, then doubling). Not synchronised.
template <class T>
class KeCorePtrArray : public KeCoreArrayBase<T*>
{
public:
    KeCorePtrArray() {}
    KeCorePtrArray(const KeCorePtrArray& source) { *this = source; }
    // Takes the source's block; the source is left with none.
    KeCorePtrArray(KeCorePtrArray&& source) noexcept { this->IntTakeBlock(source, false); }
    ~KeCorePtrArray() { this->IntFreeBlock(); }

    KeCorePtrArray& operator=(KeCorePtrArray&& source) noexcept
    {
        this->IntTakeBlock(source, false);
        return *this;
    }

    KeCorePtrArray& operator=(const KeCorePtrArray& source)
    {
        if (&source == this)
            return *this;
        this->m_uCount = 0;
        if (!GrowTo(source.m_uCount))
            return *this;
        for (unsigned int i = 0; i < source.m_uCount; ++i)
            this->m_pData[i] = source.m_pData[i];
        this->m_uCount = source.m_uCount;
        return *this;
    }

    // Stores the pointer in slot count. Returns 1, or 0 when the block could not grow.
    unsigned int Add(T* pointer)
    {
        if (this->m_uCount >= this->m_uCapacity)
        {
            const unsigned int next = this->IntNextCapacity(this->m_uCapacity, 16);
            if (next == 0 || !this->IntGrowBlock(next, false))
                return 0;
        }
        this->m_pData[this->m_uCount++] = pointer;
        return 1;
    }

    // Removes the first slot holding the pointer by moving the last pointer into it.
    // Returns the pointer, or nullptr when it is absent (nothing changes).
    T* Remove(T* pointer)
    {
        const unsigned int index = Find(pointer);
        if (index == 0xFFFFFFFFu)
            return nullptr;
        --this->m_uCount;
        this->m_pData[index] = this->m_pData[this->m_uCount];
        return pointer;
    }

    // Removes the first slot holding the pointer, moving later pointers down one place.
    void RemovePreserveOrder(T* pointer) { RemoveAtPreserveOrder(Find(pointer)); }

    // Removes slot index, moving later pointers down one place. Out of range: nothing.
    void RemoveAtPreserveOrder(unsigned int index)
    {
        if (index >= this->m_uCount)
            return;
        --this->m_uCount;
        if (index < this->m_uCount)
            std::memmove(static_cast<void*>(this->m_pData + index), this->m_pData + index + 1,
                         sizeof(T*) * (this->m_uCount - index));
    }

    // Index of the first slot holding the pointer, 0xFFFFFFFF when absent.
    unsigned int Find(const T* pointer) const
    {
        for (unsigned int i = 0; i < this->m_uCount; ++i)
            if (this->m_pData[i] == pointer)
                return i;
        return 0xFFFFFFFFu;
    }

    // Forgets every pointer; the block is kept.
    void RemoveAll() { this->m_uCount = 0; }

    // As KeCoreArray::GrowTo; new slots are left uninitialised.
    unsigned int GrowTo(unsigned int slotCount) { return this->IntGrowBlock(slotCount, false); }

    void IntDeleteAll() { this->IntFreeBlock(); }
};
