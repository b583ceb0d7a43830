#pragma once

#include "engine/core/KeCoreArrayBase.h"

// Array with N inline slots that never touches the heap: small bounded lists
// (event details, corner points) stay inside their owner. All N slots are
// constructed with the object and destroyed with it, the last first. Adding to a
// full array is ignored. Not synchronised.
template <class T, unsigned int N>
class KeCoreArrayFixedSize : public KeCoreArrayBase<T>
{
public:
    KeCoreArrayFixedSize()
    {
        this->m_pData = (T*)m_storage;
        this->m_uCapacity = N;
        for (unsigned int i = 0; i < N; ++i)
            new (this->m_pData + i) T;
    }
    KeCoreArrayFixedSize(const KeCoreArrayFixedSize& source) : KeCoreArrayFixedSize() { *this = source; }
    ~KeCoreArrayFixedSize()
    {
        for (unsigned int i = N; i > 0; --i)
            this->m_pData[i - 1].~T();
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
            this->m_pData[i] = source.m_pData[i];
        this->m_uCount = source.m_uCount;
        return *this;
    }

    // Copy-assigns into slot count; returns its index, or 0xFFFFFFFF when full.
    unsigned int Add(const T& element)
    {
        if (this->m_uCount >= N)
            return 0xFFFFFFFFu;
        this->m_pData[this->m_uCount] = element;
        return this->m_uCount++;
    }

    void RemoveAll()
    {
        for (unsigned int i = 0; i < this->m_uCount; ++i)
            this->IntResetSlot(i);
        this->m_uCount = 0;
    }

private:
    alignas(T) unsigned char m_storage[N * sizeof(T)];
};
