#pragma once

#include <cstdint>

// Growable in-memory file that KeSaveDataChunkBuilder writes into. Starts
// with 2 MiB and grows in whole MiB steps; new storage is zeroed. Owned by
// one builder on one thread.
class KeSaveDataMemoryFile
{
public:
    enum eSeekMode : uint32_t
    {
        SEEKMODE_CURRENT = 0,
        SEEKMODE_START = 1,
        SEEKMODE_END = 2,
    };

    KeSaveDataMemoryFile();
    ~KeSaveDataMemoryFile();
    KeSaveDataMemoryFile(const KeSaveDataMemoryFile&) = delete;
    KeSaveDataMemoryFile& operator=(const KeSaveDataMemoryFile&) = delete;

    // Writes at the position and advances it. Returns 0 (writing nothing)
    // when the storage cannot grow.
    uint32_t Write(const void* bytes, uint32_t size);
    void Seek(int64_t offset, eSeekMode mode);

    uint8_t* GetData() const { return m_pData; }
    uint32_t GetPosition() const { return m_position; }
    uint32_t GetSize() const { return m_size; }
    uint32_t GetCapacity() const { return m_capacity; }

private:
    uint32_t Reserve(uint64_t needed);

    uint8_t* m_pData;
    uint32_t m_position;
    uint32_t m_capacity;
    uint32_t m_size;
};
