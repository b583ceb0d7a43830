#pragma once

#include "engine/core/KeStringT.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class KeSaveDataChunkFile;

// What a load refused: one line per chunk, naming its type, its name and the
// reason. A refused chunk counts as missing (its record keeps its defaults);
// the manager treats a file with any refusal as not readable. Game thread.
class GameSaveDataLoadReport
{
public:
    void Refuse(uint32_t typeId, uint32_t name, const char* reason);
    // The line for a file that is no save: the chunk whose reference names no
    // chunk (KeSaveDataChunkFile::GetUnresolved), else "not a chunk file".
    void RefuseFile(const KeSaveDataChunkFile& file);
    uint32_t GetRefusedCount() const { return uint32_t(m_lines.size()); }
    const std::vector<std::string>& GetLines() const { return m_lines; }
    void Clear() { m_lines.clear(); }

    // The struct name of a save chunk type id ("StageChunk"), or its hex value.
    static std::string GetTypeName(uint32_t typeId);

private:
    std::vector<std::string> m_lines;
};

// A checked view of one chunk's payload in a registered (relocated) chunk
// file. Every read names an offset and is answered only when the bytes lie
// inside the payload; pointers must land inside the same payload, references
// must be exactly the payload of an earlier chunk of the expected type, texts
// must end inside the payload. The first failed check refuses the chunk
// (reported once) and every later read answers zero, so a reader can check
// Failed() once before it changes anything.
class GameSaveDataChunk
{
public:
    GameSaveDataChunk();
    // The chunk of that type and name, or an empty (null) view when the file has none.
    static GameSaveDataChunk Find(const KeSaveDataChunkFile& file, uint32_t typeId, uint32_t name,
                                  GameSaveDataLoadReport* report);
    // A view of a chunk given by its payload address, which must be an indexed
    // chunk of typeId (an empty view, reported, otherwise).
    static GameSaveDataChunk FromPayload(const KeSaveDataChunkFile& file, const void* payload, uint32_t typeId,
                                         GameSaveDataLoadReport* report);

    bool IsNull() const { return m_pData == nullptr; }
    bool Failed() const { return m_uFailed != 0; }
    uint32_t GetSize() const { return m_size; }
    uint32_t GetName() const { return m_name; }
    uint32_t GetTypeId() const { return m_typeId; }
    const uint8_t* GetData() const { return m_pData; }

    // Refuses the chunk unless it holds at least size bytes.
    bool Require(uint32_t size);
    uint8_t U8(uint32_t offset) { return Read<uint8_t>(offset); }
    uint16_t U16(uint32_t offset) { return Read<uint16_t>(offset); }
    uint32_t U32(uint32_t offset) { return Read<uint32_t>(offset); }
    uint64_t U64(uint32_t offset) { return Read<uint64_t>(offset); }
    float F32(uint32_t offset) { return Read<float>(offset); }

    // The relocated pointer at offset: outOffset is where it points inside
    // this payload, and the payload must hold need bytes from there. A null
    // pointer answers true with outNull set.
    bool Pointer(uint32_t offset, uint64_t need, uint32_t& outOffset, bool& outNull);
    // A payload offset stored as a plain number (old layouts whose pointer
    // fields were not 8-aligned and so never relocated); 0 is null.
    bool RawOffset(uint32_t offset, uint64_t need, uint32_t& outOffset, bool& outNull);
    // The text that the pointer at offset names; it must end inside the payload.
    // A null pointer reads as an empty text.
    bool Text(uint32_t offset, KeStringT<char>& out);
    // The text starting at a payload offset, which must end inside the payload.
    bool TextAt(uint32_t position, KeStringT<char>& out);
    // As Text, but out is left pointing at the text inside the payload without
    // owning it (no allocation): it is valid only while the file's bytes live,
    // so a reader uses it for lookups and copies what it keeps. A null pointer
    // gives an empty text, as Text does.
    bool TextView(uint32_t offset, KeStringT<char>& out);
    // As TextAt, giving a view as TextView does.
    bool TextViewAt(uint32_t position, KeStringT<char>& out);
    // The chunk that the reference at offset names; an empty view for a null reference.
    GameSaveDataChunk Reference(uint32_t offset, uint32_t typeId);

    void Refuse(const char* reason);
    // The zero-ended text at a position inside the chunk and its length; null,
    // with the chunk refused, when it starts or ends outside.
    const char* CheckedTextAt(uint32_t position, uint32_t& outLength);

private:
    // Inline: a restore reads tens of thousands of fields, most of them a
    // load once the bounds hold.
    template <class T>
    T Read(uint32_t offset)
    {
        if (m_uFailed || !m_pData || uint64_t(offset) + sizeof(T) > m_size)
        {
            Refuse("field outside the chunk");
            return T(0);
        }
        T value;
        std::memcpy(&value, m_pData + offset, sizeof(T));
        return value;
    }

    const KeSaveDataChunkFile* m_pFile;
    GameSaveDataLoadReport* m_pReport;
    const uint8_t* m_pData;
    uint32_t m_size;
    uint32_t m_typeId;
    uint32_t m_name;
    uint32_t m_uFailed;
};
