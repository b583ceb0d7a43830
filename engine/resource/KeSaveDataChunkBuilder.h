#pragma once

#include "engine/resource/KeSaveDataMemoryFile.h"

#include <cstdarg>
#include <cstdint>
#include <map>
#include <vector>

// Writes relocatable save data: a sequence of chunks (16-byte header, payload
// padded to 8) each followed by its relocation chunk, so that reading it back
// (KeSaveDataChunkFile) is one pass of pointer fix-ups. Markers and pointers
// are local to one chunk; references to other chunks resolve only to chunks
// written earlier, so children are written first. One builder per save, on
// one thread.
class KeSaveDataChunkBuilder
{
public:
    KeSaveDataChunkBuilder();

    void BeginChunk(uint32_t typeId, uint32_t name);
    // 1 when every pointer of the chunk found its marker, 0 otherwise (the data is still complete).
    uint32_t EndChunk();

    void AddCpu1(uint8_t value);
    void AddCpu2(uint16_t value);
    void AddCpu4(uint32_t value);
    void AddCpu8(uint64_t value);
    void AddCpuRawBytes(const void* bytes, uint32_t size, uint32_t unused = 0);
    void AlignCpu(uint32_t n);
    // Named marker at the (8-aligned) position; names shorter than 1024 characters.
    void MarkCpu(const char* format, ...);
    void SetCpuMarker(const char* name, uint32_t position);
    // Pointer slot to a marker of the same chunk.
    void PointerTo(const char* format, ...);
    // Pointer slot to an earlier chunk of that type and name.
    void PointerToChunk(uint32_t typeId, uint32_t name);
    void AddCpuNullPointer();
    uint32_t FixupPointers();
    void AddRelocationTable(uint32_t withCount, uint32_t countAtEnd);

    const uint8_t* GetData() const { return m_file.GetData(); }
    uint32_t GetDataSize() const { return m_file.GetSize(); }

    // Writes the data to name in the documents directory without ever
    // leaving a half-written file under that name: name + ".temp" is written
    // and flushed, then renamed over the old file. Returns 1 on success; on 0
    // the old file is untouched (and a temporary file may be left behind).
    uint32_t SaveFile(const char* name);
    // The two halves of SaveFile, for callers (and tests) that need to stop between them.
    uint32_t WriteTempFile(const char* name);
    uint32_t CommitTempFile(const char* name);

private:
    struct PointerRequest
    {
        uint32_t m_nameHash;
        uint32_t m_position;
    };
    struct ChunkReference
    {
        uint32_t m_position;
        uint32_t m_typeId;
    };

    uint32_t FormatHash(const char* format, va_list arguments);
    void WriteU32At(uint32_t position, uint32_t value);

    KeSaveDataMemoryFile m_file;
    std::map<uint32_t, uint32_t> m_markers;
    std::vector<PointerRequest> m_pointerRequests;
    std::vector<ChunkReference> m_chunkReferences;
    uint32_t m_chunkStart;
    uint32_t m_payloadStart;
    uint32_t m_inChunk;
};
