#pragma once

#include <cstdint>
#include <vector>

// Reads save data written by KeSaveDataChunkBuilder: relocates a loaded
// buffer in place and indexes its chunks by type id, so each chunk is a ready
// in-memory record. The buffer must outlive the chunk file and is registered
// once (a later sound buffer replaces the index of the earlier one). One
// thread at a time.
//
// The bytes come from files, cloud copies and downloads, so RegisterData
// checks the whole buffer (every header, next offset, relocation count and
// slot) before it changes a byte; malformed data is refused as a whole.
class KeSaveDataChunkFile
{
public:
    KeSaveDataChunkFile();

    // A reference between chunks that names no chunk written before it.
    struct Unresolved
    {
        uint32_t m_found = 0;
        uint32_t m_typeId = 0;       // the chunk that holds the reference
        uint32_t m_name = 0;
        uint32_t m_slot = 0;         // payload offset of the reference
        uint32_t m_targetTypeId = 0; // what it names
        uint32_t m_targetName = 0;
    };

    // Returns 1 when the data was sound and is now relocated and indexed;
    // 0 when it is malformed (the buffer is left unchanged, nothing indexed).
    // A reference that names no chunk written before it reads as null and is
    // reported by GetUnresolved.
    uint32_t RegisterData(uint8_t* data, uint32_t size);
    // The first reference of the last RegisterData that named no chunk
    // (m_found 0 when every one resolved). Save readers refuse such a file:
    // the null would pass for a section the file never held.
    const Unresolved& GetUnresolved() const { return m_unresolved; }

    // Payload of the first indexed chunk (the newest) of that type whose
    // header name equals name, or null.
    template <class T>
    T* GetChunkFromName(uint32_t typeId, uint32_t name) const
    {
        return static_cast<T*>(FindChunk(typeId, name));
    }
    void* FindChunk(uint32_t typeId, uint32_t name) const;
    // Payload bytes of a chunk returned by FindChunk (0 for anything else).
    uint32_t GetChunkSize(const void* payload) const;
    // For a pointer taken from relocated data: 1 when it is exactly the payload
    // of an indexed chunk, with that chunk's type id, name and payload size; 0
    // (outputs untouched) for any other address, so a reader can refuse a
    // reference that a hostile file aimed elsewhere.
    uint32_t GetChunkInfo(const void* payload, uint32_t& outTypeId, uint32_t& outName, uint32_t& outSize) const;

    // Structural check used by RegisterData.
    static uint32_t CheckData(const uint8_t* data, uint32_t size);

private:
    // One slot of the open-addressed index: the newest chunk of a type id and
    // name (m_pHeader null for an empty slot).
    struct Slot
    {
        uint32_t m_typeId;
        uint32_t m_name;
        uint8_t* m_pHeader;
    };
    // Index of the slot that holds, or would hold, that type id and name
    // (m_index must not be empty).
    uint32_t Probe(uint32_t typeId, uint32_t name) const;
    void* Find(uint32_t typeId, uint32_t name) const;

    // A save holds a chunk per record and its readers look up every reference
    // again, so both lookups are direct: chunks by type id and name in a hash
    // index (a reference takes the newest chunk of its name written before
    // its own, which is the one indexed when the index grows in file order),
    // and payload addresses by a bit per 8-byte step of the buffer that marks
    // where a chunk starts.
    std::vector<Slot> m_index;       // size a power of two, at most half full
    std::vector<uint64_t> m_starts;     // bit i: a chunk header at byte 8 * i
    const uint8_t* m_pData = nullptr;
    uint32_t m_uSize = 0;
    Unresolved m_unresolved;
};
