#pragma once

#include "engine/core/KeCoreArrayBase.h"

// Array with N inline slots that never touches the heap: small bounded lists
// (event details, corner points, a face's three indices) stay inside their owner.
// All N slots are constructed with the object and destroyed with it, the last
// first. Adding to a full array is ignored. Not synchronised.
//
// The header's data pointer points at the object's own slots, so a byte copy of
// the object (a record holding one that lives in a growable KeCoreArray, which
// relocates its elements by copying bytes) leaves that pointer aimed at the old
// place. The accessors below therefore find the slots from the object itself and
// put the pointer right again on every change; KeCoreArray also fixes it when it
// relocates fixed arrays that are its own elements. Only a KeCoreArrayBase view
// taken of a byte-moved record that has not been changed since would still see
// the old pointer.
template <class T, unsigned int N>
class KeCoreArrayFixedSize : public KeCoreArrayBase<T>
{
public:
    KeCoreArrayFixedSize()
    {
        this->m_pData = Slots();
        this->m_uCapacity = N;
        for (unsigned int i = 0; i < N; ++i)
            new (Slots() + i) T;
    }
    KeCoreArrayFixedSize(const KeCoreArrayFixedSize& source) : KeCoreArrayFixedSize() { *this = source; }
    ~KeCoreArrayFixedSize()
    {
        for (unsigned int i = N; i > 0; --i)
            Slots()[i - 1].~T();
        this->m_pData = nullptr;
        this->m_uCount = 0;
        this->m_uCapacity = 0;
    }

    KeCoreArrayFixedSize& operator=(const KeCoreArrayFixedSize& source)
    {
        if (&source == this)
            return *this;
        RemoveAll();
        for (unsigned int i = 0; i < source.m_uCount; ++i)
            Slots()[i] = source.Slots()[i];
        this->m_uCount = source.m_uCount;
        return *this;
    }

    // Copy-assigns into slot count; returns its index, or 0xFFFFFFFF when full.
    unsigned int Add(const T& element)
    {
        IntRelocated();
        if (this->m_uCount >= N)
            return 0xFFFFFFFFu;
        Slots()[this->m_uCount] = element;
        return this->m_uCount++;
    }

    void RemoveAll()
    {
        IntRelocated();
        for (unsigned int i = 0; i < this->m_uCount; ++i)
            this->IntResetSlot(i);
        this->m_uCount = 0;
    }

    // No bounds test: i must be below the count.
    T& operator[](unsigned int i)
    {
        IntRelocated();
        return Slots()[i];
    }
    const T& operator[](unsigned int i) const { return Slots()[i]; }
    T* GetData()
    {
        IntRelocated();
        return Slots();
    }
    const T* GetData() const { return Slots(); }
    T* begin() { return GetData(); }
    T* end() { return GetData() + this->m_uCount; }
    const T* begin() const { return Slots(); }
    const T* end() const { return Slots() + this->m_uCount; }

    // Aims the header's data pointer at this object's slots again (after a byte move).
    void IntRelocated() { this->m_pData = Slots(); }

private:
    T* Slots() { return (T*)m_storage; }
    const T* Slots() const { return (const T*)m_storage; }

    alignas(T) unsigned char m_storage[N * sizeof(T)];
};
