#pragma once

#include <cstdint>

// The 32-byte header in front of every chunk of a ".cpu" pack stream. A data
// chunk is always followed by its relocation chunk; both use this header.
// Plain data, read and written in place (little-endian host assumed).
struct KeResourceChunkHeader
{
    uint32_t m_typeId;        // KeNameHash of the payload's class name; relocation chunks: k_RelocationChunkTypeId
    uint32_t m_version;       // handled only when equal to the registered handler's version
    uint32_t m_next;          // bytes from this header to the following chunk, header included
    uint32_t m_payloadSize;   // payload bytes handed to the handlers
    uint32_t m_gpuAdvance;    // how far the .gpu position moves after this chunk
    uint32_t m_gpuSize;       // .gpu bytes handed to the handlers
    uint16_t m_reserved;      // 0
    uint16_t m_fixedUp;       // 0 in the file, 1 once the relocations have been applied
    uint32_t m_namePosition;  // 0: name string at payload offset 8; otherwise at 16 (objects with a vtable)
};
static_assert(sizeof(KeResourceChunkHeader) == 32, "chunk header is 32 bytes in the file");

// Constants of the pack format shared by the reader (KeResourceDatabase), the
// writer (KeResourceChunkWriter) and the save-data chunk files.
namespace KeResourceChunkFormat
{
    // KeNameHash("RelocationChunk").
    constexpr uint32_t k_RelocationChunkTypeId = 0x1821921Cu;
    // Relocation kinds; any other kind is the type id of a referenced object
    // whose name hash sits in the slot's low 32 bits.
    constexpr uint32_t k_RelocLocal = 0xFFFFFFFFu;  // offset from the payload start
    constexpr uint32_t k_RelocGpu = 0xFFFFFFFEu;    // offset from this chunk's .gpu position
    // Chunks are padded to this many bytes (header included) in shipped packs.
    constexpr uint32_t k_ChunkAlignment = 128;
    // The reader accepts any next that keeps payloads 16-aligned (objects hold
    // KeVector4 fields), given a pack buffer that starts 16-aligned.
    constexpr uint32_t k_MinChunkAlignment = 16;
    // Offset of the stored name string inside a payload.
    constexpr uint32_t k_NameOffsetPlain = 8;
    constexpr uint32_t k_NameOffsetVTable = 16;
    // Stored string: 64-bit character pointer, u32 hash, u32 length, u32 capacity.
    constexpr uint32_t k_StoredStringSize = 20;
    // Reference count value of objects that live inside loaded data.
    constexpr uint32_t k_RefCountInPlace = 0xFFFFFFFFu;
    // Chunk types whose payload has no name string: the object's own fields sit
    // where the name would be (GPU vertex and index streams, KeNameHash of
    // "KeRenderVertexStream" and "KeRenderIndexStream"). Such objects are
    // reached through the objects that point at them, never by name.
    constexpr uint32_t k_UnnamedTypeIds[] = {0x20B5DA15u, 0xDA0C3FE9u};
    constexpr bool IsUnnamedType(uint32_t typeId)
    {
        for (uint32_t id : k_UnnamedTypeIds)
        {
            if (id == typeId)
                return true;
        }
        return false;
    }
}
