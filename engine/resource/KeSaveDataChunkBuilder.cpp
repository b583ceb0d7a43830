/*
 * Builds a save in a memory file chunk by chunk, then writes it to disk through a temporary file.
 * Between BeginChunk and EndChunk the caller appends values, markers and pointer slots. Their
 * positions are kept as absolute buffer positions and become payload offsets only in EndChunk, so
 * a pointer may come before its marker. EndChunk also appends the relocation table and empties the
 * marker and pointer lists for the next chunk.
 */
#include "engine/resource/KeSaveDataChunkBuilder.h"

#include "engine/core/KeNameHash.h"
#include "engine/core/KeStringT.h"
#include "engine/resource/KeFileHandle.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceChunkHeader.h"

#include <cstdio>

using KeResourceChunkFormat::k_RelocationChunkTypeId;
using KeResourceChunkFormat::k_RelocLocal;

KeSaveDataChunkBuilder::KeSaveDataChunkBuilder() : m_chunkStart(0), m_payloadStart(0), m_inChunk(0)
{
    m_pointerRequests.reserve(2048);
    m_chunkReferences.reserve(2048);
}

void KeSaveDataChunkBuilder::AddCpu1(uint8_t value) { m_file.Write(&value, 1); }
void KeSaveDataChunkBuilder::AddCpu2(uint16_t value) { m_file.Write(&value, 2); }
void KeSaveDataChunkBuilder::AddCpu4(uint32_t value) { m_file.Write(&value, 4); }
void KeSaveDataChunkBuilder::AddCpu8(uint64_t value) { m_file.Write(&value, 8); }

void KeSaveDataChunkBuilder::AddCpuRawBytes(const void* bytes, uint32_t size, uint32_t)
{
    m_file.Write(bytes, size);
}

// Rounds the position up to a multiple of n: 13 with n 8 gives 20 / 8 * 8 = 16. Inside existing
// data it only moves, keeping the bytes there; past the end it appends zeros.
void KeSaveDataChunkBuilder::AlignCpu(uint32_t n)
{
    if (n == 0)
    {
        return;
    }
    const uint64_t target = (uint64_t(m_file.GetPosition()) + n - 1) / n * n;
    if (target <= m_file.GetSize())
    {
        m_file.Seek(int64_t(target), KeSaveDataMemoryFile::SEEKMODE_START);
        return;
    }
    m_file.Seek(0, KeSaveDataMemoryFile::SEEKMODE_END);
    static const uint8_t k_zeros[64] = {};
    while (m_file.GetPosition() < target)
    {
        const uint64_t left = target - m_file.GetPosition();
        // A failed write may leave the position where it was, so the loop stops rather than run
        // forever.
        if (!m_file.Write(k_zeros, uint32_t(left < sizeof(k_zeros) ? left : sizeof(k_zeros))))
        {
            return;
        }
    }
}

void KeSaveDataChunkBuilder::WriteU32At(uint32_t position, uint32_t value)
{
    const uint32_t saved = m_file.GetPosition();
    m_file.Seek(position, KeSaveDataMemoryFile::SEEKMODE_START);
    m_file.Write(&value, 4);
    m_file.Seek(saved, KeSaveDataMemoryFile::SEEKMODE_START);
}

void KeSaveDataChunkBuilder::BeginChunk(uint32_t typeId, uint32_t name)
{
    AlignCpu(8);
    m_chunkStart = m_file.GetPosition();
    AddCpu4(typeId);
    AddCpu4(0);
    // Size of header plus payload, at byte 8 of the header; EndChunk fills it in.
    AddCpu4(0);
    AddCpu4(name);
    m_payloadStart = m_file.GetPosition();
    m_inChunk = 1;
}

uint32_t KeSaveDataChunkBuilder::FormatHash(const char* format, va_list arguments)
{
    char name[1024];
    // Longer text is cut to 1023 characters, so names that differ only beyond that get the same
    // hash.
    std::vsnprintf(name, sizeof(name), format, arguments);
    return KeNameHash(name);
}

void KeSaveDataChunkBuilder::MarkCpu(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const uint32_t hash = FormatHash(format, arguments);
    va_end(arguments);
    AlignCpu(8);
    // A repeated name moves the marker: the last position wins.
    m_markers[hash] = m_file.GetPosition();
}

// The position is absolute in the buffer, since FixupPointers subtracts the payload start.
void KeSaveDataChunkBuilder::SetCpuMarker(const char* name, uint32_t position)
{
    m_markers[KeNameHash(name)] = position;
}

void KeSaveDataChunkBuilder::PointerTo(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const uint32_t hash = FormatHash(format, arguments);
    va_end(arguments);
    AlignCpu(8);
    m_pointerRequests.push_back({hash, m_file.GetPosition()});
    AddCpu8(0);
}

void KeSaveDataChunkBuilder::PointerToChunk(uint32_t typeId, uint32_t name)
{
    AlignCpu(8);
    // The relocation entry carries the type id and the slot the name; together they are the key
    // the reader looks up.
    m_chunkReferences.push_back({m_file.GetPosition(), typeId});
    AddCpu4(name);
    AddCpu4(0);
}

void KeSaveDataChunkBuilder::AddCpuNullPointer()
{
    AlignCpu(8);
    AddCpu8(0);
}

uint32_t KeSaveDataChunkBuilder::EndChunk()
{
    m_inChunk = 0;
    AlignCpu(8);
    // The padding is counted, because the reader refuses a size that is not a multiple of 8: a
    // 20-byte payload gives 16 + 20 = 36, stored as 40.
    WriteU32At(m_chunkStart + 8, m_file.GetPosition() - m_chunkStart);
    const uint32_t relocStart = m_file.GetPosition();
    // Holds the place of the 16-byte relocation header, which needs the table's length: one
    // pointer gives 16 + 4 + 8 = 28, padded to 32.
    AddCpu8(0);
    AddCpu8(0);
    AddRelocationTable(1, 0);
    AlignCpu(8);
    const uint32_t relocEnd = m_file.GetPosition();
    m_file.Seek(relocStart, KeSaveDataMemoryFile::SEEKMODE_START);
    AddCpu4(k_RelocationChunkTypeId);
    AddCpu4(0);
    AddCpu4(relocEnd - relocStart);
    AddCpu4(0);
    m_file.Seek(0, KeSaveDataMemoryFile::SEEKMODE_END);
    // Must come last, because it clears the lists the table is written from.
    return FixupPointers();
}

void KeSaveDataChunkBuilder::AddRelocationTable(uint32_t withCount, uint32_t countAtEnd)
{
    const uint32_t countPosition = m_file.GetPosition();
    if (withCount && !countAtEnd)
    {
        AddCpu4(0);
    }
    uint32_t count = 0;
    for (const PointerRequest& request : m_pointerRequests)
    {
        // A pointer without a marker is left out: its slot keeps 0 and reads as null, where a
        // listed 0 would be relocated to the payload start.
        if (m_markers.count(request.m_nameHash))
        {
            AddCpu4(request.m_position - m_payloadStart);
            AddCpu4(k_RelocLocal);
            ++count;
        }
    }
    for (const ChunkReference& reference : m_chunkReferences)
    {
        AddCpu4(reference.m_position - m_payloadStart);
        AddCpu4(reference.m_typeId);
        ++count;
    }
    if (withCount && !countAtEnd)
    {
        WriteU32At(countPosition, count);
    }
    else if (withCount)
    {
        AddCpu4(count);
    }
}

uint32_t KeSaveDataChunkBuilder::FixupPointers()
{
    uint32_t result = 1;
    for (const PointerRequest& request : m_pointerRequests)
    {
        auto marker = m_markers.find(request.m_nameHash);
        if (marker == m_markers.end())
        {
            result = 0;
            continue;
        }
        // With the payload at 16 and the marker at 48 the slot stores 32. Only its first four
        // bytes are written; the other four are still 0 from PointerTo.
        WriteU32At(request.m_position, marker->second - m_payloadStart);
    }
    m_file.Seek(0, KeSaveDataMemoryFile::SEEKMODE_END);
    m_markers.clear();
    m_pointerRequests.clear();
    m_chunkReferences.clear();
    return result;
}

uint32_t KeSaveDataChunkBuilder::WriteTempFile(const char* name)
{
    if (!name || !name[0])
    {
        return 0;
    }
    KeStringT<char> temp(name);
    temp += ".temp";
    KeFileHandle handle;
    if (!handle.Open(temp, KeFileHandle::FLAG_WRITE | KeFileHandle::FLAG_CREATE | KeFileHandle::FLAG_DOCUMENTS,
                     nullptr))
    {
        return 0;
    }
    if (GetDataSize())
    {
        handle.Write(GetData(), GetDataSize(), 0, 0);
    }
    // The close flushes the file to the disk; a write or flush failure
    // leaves its error code behind.
    handle.Close();
    // The error code is read only after the handle's jobs have ended, so that it covers the write
    // and the close.
    handle.WaitForJobs();
    return handle.GetErrorCode() == KeFileHandle::ERROR_NONE ? 1u : 0u;
}

uint32_t KeSaveDataChunkBuilder::CommitTempFile(const char* name)
{
    if (!g_pFileManager || !name || !name[0])
    {
        return 0;
    }
    // Handles open lower-cased paths, so the rename uses the same spelling.
    KeStringT<char> target(name);
    target.SetToLower();
    KeStringT<char> temp = target;
    temp += ".temp";
    // rename replaces the old file in one step: there is never a moment
    // without a complete save under the name.
    return g_pFileManager->RenameFile(temp, target, KeFileHandle::FLAG_DOCUMENTS);
}

uint32_t KeSaveDataChunkBuilder::SaveFile(const char* name)
{
    if (!WriteTempFile(name))
    {
        return 0;
    }
    return CommitTempFile(name);
}
