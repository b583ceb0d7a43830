#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Builds a ".cpu"/".gpu" pack pair in the chunk format that KeResourceDatabase
// reads: per object one data chunk (32-byte header, payload) followed by its
// relocation chunk, each padded to 128 bytes. The object layouts themselves are
// written by the classes that read them (KeResourceBinary::WriteChunk, ...),
// so a layout lives in one place. Used by the pack compiler and by tests; one
// thread at a time.
//
// Usage: BeginObject, then Alloc/Put* to lay out the payload (offsets are from
// the payload start), then EndChunk. Referenced objects must be written before
// the objects that refer to them; EndChunk refuses a reference to a name that
// this pack has not written yet (unless AllowExternalReference was called).
class KeResourceChunkWriter
{
public:
    KeResourceChunkWriter();

    // Starts an object chunk: payload begins with the reference count
    // 0xFFFFFFFF (after an empty 8-byte vtable slot when hasVTable is 1) and
    // the stored name, folded to lower case. A name written as "0x" and eight
    // hex digits is a bare name hash (for objects known only by their hash):
    // it is stored as a null text carrying that hash. Returns 0 when a chunk
    // is open.
    uint32_t BeginObject(uint32_t typeId, uint32_t version, const char* name, uint32_t hasVTable = 0);
    // Closes the chunk and appends the data and relocation chunks to the
    // stream. Returns 0 (and records GetError) on a dangling reference.
    uint32_t EndChunk();

    // Appends size zero bytes aligned to align; returns their payload offset.
    uint32_t Alloc(uint32_t size, uint32_t align = 8);
    uint32_t GetPayloadSize() const { return uint32_t(m_payload.size()); }
    void PutU8(uint32_t offset, uint8_t value);
    void PutU16(uint32_t offset, uint16_t value);
    void PutU32(uint32_t offset, uint32_t value);
    void PutF32(uint32_t offset, float value);
    void PutBytes(uint32_t offset, const void* bytes, uint32_t size);
    // Appends zero-terminated text; returns the payload offset of its first character.
    uint32_t AppendText(const char* text);
    // 64-bit slot at slotOffset -> payload offset targetOffset.
    void PutPointer(uint32_t slotOffset, uint32_t targetOffset);
    // 64-bit slot -> offset into this chunk's .gpu data.
    void PutGpuPointer(uint32_t slotOffset, uint32_t gpuOffset);
    // 64-bit slot -> the object named nameHash (of type typeId) written earlier.
    void PutReference(uint32_t slotOffset, uint32_t typeId, uint32_t nameHash);
    // Stored string at slotOffset (20 bytes): pointer to appended characters,
    // the precomputed KeNameHash of the text as given, length, capacity 0.
    // A null text leaves the 20 bytes zero (a null string).
    void PutStoredString(uint32_t slotOffset, const char* text);
    // Appends bytes to this chunk's .gpu data; returns their offset within it.
    uint32_t AppendGpu(const void* bytes, uint32_t size, uint32_t align = 16);

    // Lets PutReference name objects from other packs (they must be registered first).
    void AllowExternalReference(uint32_t nameHash);

    const std::vector<uint8_t>& GetCpu() const { return m_cpu; }
    const std::vector<uint8_t>& GetGpu() const { return m_gpu; }
    uint32_t GetChunkCount() const { return m_chunkCount; }
    const std::string& GetError() const { return m_error; }

    // Lower-case folding of A to Z used for every stored object name.
    static std::string FoldName(const char* name);
    // 1 and the value when name is a literal "0x" + eight hex digits.
    static uint32_t ParseLiteralHash(const char* name, uint32_t& outHash);

private:
    struct Relocation
    {
        uint32_t m_offset;
        uint32_t m_kind;
    };

    void PutU64(uint32_t offset, uint64_t value);
    void AppendPadded(const void* bytes, uint32_t size);

    std::vector<uint8_t> m_cpu;
    std::vector<uint8_t> m_gpu;
    std::vector<uint8_t> m_payload;
    std::vector<uint8_t> m_chunkGpu;
    std::vector<Relocation> m_relocations;
    std::vector<uint32_t> m_referencedNames;
    std::vector<uint32_t> m_writtenNames;  // sorted
    std::string m_error;
    uint32_t m_typeId;
    uint32_t m_version;
    uint32_t m_namePosition;
    uint32_t m_nameHash;
    std::string m_pendingName;
    uint32_t m_nameOffset;
    uint32_t m_hasPendingName;
    uint32_t m_inChunk;
    uint32_t m_chunkCount;
};
