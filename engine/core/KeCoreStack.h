#pragma once

#include "engine/core/KeCoreArrayBase.h"

// Array-backed stack: slot count-1 is the top, slot 0 the bottom. Every slot up to
// the capacity holds a constructed T, as in KeCoreArray. Growth starts at 32 slots
// and doubles. Not synchronised.
template <class T>
class KeCoreStack : public KeCoreArrayBase<T>
{
public:
    KeCoreStack() {}
    KeCoreStack(const KeCoreStack& source) { *this = source; }
    // Takes the source's block; the source is left empty with no block.
    KeCoreStack(KeCoreStack&& source) noexcept { this->IntTakeBlock(source, true); }
    ~KeCoreStack() { this->IntDestroyAllSlots(); }

    // Releases everything, then takes the source's block.
    KeCoreStack& operator=(KeCoreStack&& source) noexcept
    {
        this->IntTakeBlock(source, true);
        return *this;
    }

    KeCoreStack& operator=(const KeCoreStack& source)
    {
        if (&source == this)
            return *this;
        for (unsigned int i = 0; i < this->m_uCount; ++i)
            this->IntResetSlot(i);
        this->m_uCount = 0;
        if (!GrowTo(source.m_uCount))
            return *this;
        for (unsigned int i = 0; i < source.m_uCount; ++i)
            this->m_pData[i] = source.m_pData[i];
        this->m_uCount = source.m_uCount;
        return *this;
    }

    // Copy-assigns the value on top. Returns 1, or 0 when the block could not grow.
    unsigned int Push(const T& value)
    {
        if (this->m_uCount >= this->m_uCapacity)
        {
            const T copy = value;  // value may live in the block about to move
            if (!IntGrowForNext())
                return 0;
            this->m_pData[this->m_uCount++] = copy;
            return 1;
        }
        this->m_pData[this->m_uCount++] = value;
        return 1;
    }

    // Inserts the value at the bottom, moving every element up one place. Grows one
    // step earlier than Push (when count + 1 reaches the capacity).
    // Returns 1, or 0 when the block could not grow.
    unsigned int PushBottom(const T& value)
    {
        const T copy = value;
        if (this->m_uCount + 1 >= this->m_uCapacity && !IntGrowForNext())
            return 0;
        for (unsigned int i = this->m_uCount; i > 0; --i)
            this->m_pData[i] = this->m_pData[i - 1];
        this->m_pData[0] = copy;
        ++this->m_uCount;
        return 1;
    }

    // Lowers the count and returns the former top slot, which stays valid until
    // the next push. An empty stack returns a default element.
    T Pop()
    {
        if (this->m_uCount == 0)
            return T();
        --this->m_uCount;
        return this->m_pData[this->m_uCount];
    }

    // The top element; the stack must not be empty.
    T& Top() { return this->m_pData[this->m_uCount - 1]; }
    const T& Top() const { return this->m_pData[this->m_uCount - 1]; }

    void RemoveAll()
    {
        for (unsigned int i = 0; i < this->m_uCount; ++i)
            this->IntResetSlot(i);
        this->m_uCount = 0;
    }

    unsigned int GrowTo(unsigned int slotCount) { return this->IntGrowBlock(slotCount, true); }
    void IntDeleteAll() { this->IntDestroyAllSlots(); }

private:
    unsigned int IntGrowForNext()
    {
        const unsigned int next = this->IntNextCapacity(this->m_uCapacity, 32);
        return next != 0 && this->IntGrowBlock(next, true);
    }
};
