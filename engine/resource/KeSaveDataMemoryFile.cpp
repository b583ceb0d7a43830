/*
 * Keeps one contiguous buffer with a write position and a written size. The constructor and Write
 * get their room from Reserve, which alone replaces the storage, and Seek stops at the written
 * size. So position <= size <= capacity holds between calls, also after a failed allocation.
 */
#include "engine/resource/KeSaveDataMemoryFile.h"

#include "engine/core/KeCoreAllocator.h"

#include <cstring>

namespace
{
constexpr uint32_t k_InitialCapacity = 0x200000;
constexpr uint32_t k_GrowthStep = 0x100000;
}  // namespace

KeSaveDataMemoryFile::KeSaveDataMemoryFile() : m_pData(nullptr), m_position(0), m_capacity(0), m_size(0)
{
    Reserve(k_InitialCapacity);
}

KeSaveDataMemoryFile::~KeSaveDataMemoryFile()
{
    if (m_pData)
    {
        KeCoreAllocator::ms_pFreeFunc(m_pData);
    }
}

uint32_t KeSaveDataMemoryFile::Reserve(uint64_t needed)
{
    if (needed <= m_capacity)
    {
        return 1;
    }
    // Rounds up to whole steps: 0x200001 needed bytes give 0x300000. The limit below is the last
    // multiple that still fits 32 bits.
    const uint64_t capacity = (needed + k_GrowthStep - 1) / k_GrowthStep * k_GrowthStep;
    if (capacity > 0xFFF00000ull)
    {
        return 0;
    }
    uint8_t* data = static_cast<uint8_t*>(KeCoreAllocator::ms_pAllocateFunc(uint32_t(capacity), 16));
    if (!data)
    {
        return 0;
    }
    std::memset(data, 0, size_t(capacity));
    if (m_pData)
    {
        std::memcpy(data, m_pData, m_size);
        KeCoreAllocator::ms_pFreeFunc(m_pData);
    }
    // The old buffer goes only once the new one exists; a pointer taken from GetData before this
    // is stale.
    m_pData = data;
    m_capacity = uint32_t(capacity);
    return 1;
}

uint32_t KeSaveDataMemoryFile::Write(const void* bytes, uint32_t size)
{
    if (!Reserve(uint64_t(m_position) + size))
    {
        return 0;
    }
    if (size)
    {
        std::memcpy(m_pData + m_position, bytes, size);
    }
    m_position += size;
    if (m_position > m_size)
    {
        m_size = m_position;
    }
    return 1;
}

void KeSaveDataMemoryFile::Seek(int64_t offset, eSeekMode mode)
{
    int64_t target = offset;
    if (mode == SEEKMODE_CURRENT)
    {
        target = int64_t(m_position) + offset;
    }
    else if (mode == SEEKMODE_END)
    {
        // The offset counts back from the end: size 100 and offset 10 give 90.
        target = int64_t(m_size) - offset;
    }
    if (target < 0)
    {
        target = 0;
    }
    if (target > int64_t(m_size))
    {
        target = m_size;
    }
    m_position = uint32_t(target);
}
