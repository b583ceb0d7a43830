/*
 * Turns the raw bytes of a relocated chunk file into bounds-checked reads and keeps a text line
 * for what was refused. A view starts in Find or FromPayload, which take the payload's size and
 * name from the file's index; the readers then test an offset against that size before touching
 * memory. Reference goes back through FromPayload to reach another chunk and hands on the same
 * report. Failed checks meet in Refuse, which sets the flag the readers look at.
 */
#include "game/savedata/GameSaveDataChunkReader.h"

#include "engine/resource/KeSaveDataChunkFile.h"

#include <cstdio>
#include <cstring>

void GameSaveDataLoadReport::Refuse(uint32_t typeId, uint32_t name, const char* reason)
{
    // A longer message is cut to fit: snprintf stops at the buffer's size and still ends the text
    // with a zero.
    char line[256];
    std::snprintf(line, sizeof(line), "%s 0x%08X refused: %s", GetTypeName(typeId).c_str(), name, reason);
    m_lines.push_back(line);
}

void GameSaveDataLoadReport::RefuseFile(const KeSaveDataChunkFile& file)
{
    const KeSaveDataChunkFile::Unresolved& unresolved = file.GetUnresolved();
    // Without an unresolved reference there is no chunk to blame, so the line is filed under the
    // main chunk's type with name 0: "MainChunk 0x00000000 refused: not a chunk file".
    if (!unresolved.m_found)
    {
        Refuse(0xE8F23B8Fu, 0, "not a chunk file");
        return;
    }
    char reason[160];
    std::snprintf(reason, sizeof(reason), "its reference at byte %u to %s 0x%08X names no chunk", unresolved.m_slot,
                  GetTypeName(unresolved.m_targetTypeId).c_str(), unresolved.m_targetName);
    // The line is filed under the chunk that holds the reference; the missing target appears only
    // in the reason.
    Refuse(unresolved.m_typeId, unresolved.m_name, reason);
}

std::string GameSaveDataLoadReport::GetTypeName(uint32_t typeId)
{
    static const struct
    {
        uint32_t m_id;
        const char* m_name;
    } k_NAMES[] = {
        {0xE8F23B8Fu, "MainChunk"},        {0xE3F5E269u, "ProgressChunk"},     {0x6E7B5B7Eu, "OptionsChunk"},
        {0xBE4565A3u, "GarageChunk"},      {0xADE1C68Du, "GameGlobalDataGFX"}, {0xA4F3B276u, "FuelChunk"},
        {0xB34204CCu, "RallyChunk"},       {0x4B133513u, "LeaderboardChunk"},  {0x43A360F6u, "StageChunk"},
        {0x53C58A07u, "GhostChunk"},       {0x03789997u, "DamageChunk"},       {0x20A4C04Cu, "ProfilesChunk"},
        {0x3A2C0203u, "ChampionshipChunk"}, {0x0626C3B3u, "StatsChunk"},       {0x5B9E60BAu, "AchievementsChunk"},
        {0xA69444AEu, "MessagesChunk"},     {0x3F67571Eu, "ProfilePicturesChunk"},
        {0xD231DDFDu, "ChampionshipStageChunk"},
    };
    for (const auto& entry : k_NAMES)
    {
        if (entry.m_id == typeId)
            return entry.m_name;
    }
    // An id outside the table still gives a usable name; "0x", eight digits and the ending zero
    // take 11 of the 16 bytes.
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%08X", typeId);
    return hex;
}

GameSaveDataChunk::GameSaveDataChunk()
    : m_pFile(nullptr), m_pReport(nullptr), m_pData(nullptr), m_size(0), m_typeId(0), m_name(0), m_uFailed(0)
{
}

GameSaveDataChunk GameSaveDataChunk::Find(const KeSaveDataChunkFile& file, uint32_t typeId, uint32_t name,
                                          GameSaveDataLoadReport* report)
{
    // A chunk the file lacks comes back as a null payload, which FromPayload turns into an empty
    // view without a report line.
    return FromPayload(file, file.FindChunk(typeId, name), typeId, report);
}

GameSaveDataChunk GameSaveDataChunk::FromPayload(const KeSaveDataChunkFile& file, const void* payload,
                                                 uint32_t typeId, GameSaveDataLoadReport* report)
{
    // The view gets its expected type and report first and its data last, so each early return
    // below leaves IsNull true while a later refusal can still name the type.
    GameSaveDataChunk chunk;
    chunk.m_pFile = &file;
    chunk.m_pReport = report;
    chunk.m_typeId = typeId;
    if (!payload)
        return chunk;
    uint32_t foundType = 0, name = 0, size = 0;
    if (!file.GetChunkInfo(payload, foundType, name, size))
    {
        if (report)
            report->Refuse(typeId, 0, "reference does not name a chunk");
        return chunk;
    }
    if (foundType != typeId)
    {
        if (report)
            report->Refuse(typeId, name, "reference names a chunk of another type");
        return chunk;
    }
    chunk.m_pData = static_cast<const uint8_t*>(payload);
    chunk.m_size = size;
    chunk.m_name = name;
    return chunk;
}

void GameSaveDataChunk::Refuse(const char* reason)
{
    // Only the first failure is reported, since the zeros answered after it would cause follow-up
    // errors that say nothing new.
    if (m_uFailed)
        return;
    m_uFailed = 1;
    if (m_pReport)
        m_pReport->Refuse(m_typeId, m_name, reason);
}

bool GameSaveDataChunk::Require(uint32_t size)
{
    if (m_uFailed)
        return false;
    // An empty view fails here too and is reported as too small, so a caller with an optional
    // chunk must test IsNull first.
    if (!m_pData || m_size < size)
    {
        Refuse("chunk too small");
        return false;
    }
    return true;
}

namespace
{
template <class T>
T ReadAt(const uint8_t* data)
{
    // Copied bytewise because a field's offset need not be aligned for T.
    T value;
    std::memcpy(&value, data, sizeof(T));
    return value;
}
}  // namespace


bool GameSaveDataChunk::Pointer(uint32_t offset, uint64_t need, uint32_t& outOffset, bool& outNull)
{
    outOffset = 0;
    outNull = true;
    // The sum is made in 64 bits: in 32 bits an offset of 0xFFFFFFFC plus 8 would wrap to 4 and
    // pass.
    if (m_uFailed || !m_pData || uint64_t(offset) + 8 > m_size)
    {
        Refuse("pointer outside the chunk");
        return false;
    }
    const uint8_t* target = ReadAt<const uint8_t*>(m_pData + offset);
    if (!target)
        return true;
    // Compared as integers: a hostile value need not point into any object.
    const uintptr_t address = reinterpret_cast<uintptr_t>(target);
    const uintptr_t start = reinterpret_cast<uintptr_t>(m_pData);
    // The order matters: once the distance is known to be at most m_size, the last subtraction
    // cannot wrap. With 100 bytes and a pointer to byte 80, a need of 20 passes and 21 is refused.
    // A pointer to the very end passes with a need of 0.
    if (address < start || address - start > m_size || need > m_size - (address - start))
    {
        Refuse("pointer outside the chunk");
        return false;
    }
    outOffset = uint32_t(address - start);
    outNull = false;
    return true;
}

bool GameSaveDataChunk::RawOffset(uint32_t offset, uint64_t need, uint32_t& outOffset, bool& outNull)
{
    outOffset = 0;
    outNull = true;
    // U64 makes the bounds check for the field itself and answers 0 on failure, so Failed must be
    // tested before 0 is taken as null.
    const uint64_t value = U64(offset);
    if (m_uFailed)
        return false;
    if (value == 0)
        return true;
    if (value > m_size || need > m_size - value)
    {
        Refuse("offset outside the chunk");
        return false;
    }
    // The narrowing loses nothing, as value was just found to be no larger than the 32-bit size.
    outOffset = uint32_t(value);
    outNull = false;
    return true;
}

const char* GameSaveDataChunk::CheckedTextAt(uint32_t position, uint32_t& outLength)
{
    if (m_uFailed)
        return nullptr;
    // This also stops an empty view, whose size is 0, before memchr could be given its null data.
    if (position >= m_size)
    {
        Refuse("text outside the chunk");
        return nullptr;
    }
    const void* end = std::memchr(m_pData + position, 0, m_size - position);
    if (!end)
    {
        Refuse("text does not end inside the chunk");
        return nullptr;
    }
    const char* text = reinterpret_cast<const char*>(m_pData + position);
    outLength = uint32_t(static_cast<const char*>(end) - text);
    return text;
}

bool GameSaveDataChunk::TextAt(uint32_t position, KeStringT<char>& out)
{
    uint32_t length = 0;
    const char* text = CheckedTextAt(position, length);
    if (!text)
        return false;
    out = text;
    return true;
}

bool GameSaveDataChunk::Text(uint32_t offset, KeStringT<char>& out)
{
    uint32_t position = 0;
    bool isNull = true;
    // A need of 0 checks only where the pointer lands; CheckedTextAt then refuses a start at the
    // very end and looks for the terminator.
    if (!Pointer(offset, 0, position, isNull))
        return false;
    if (isNull)
    {
        out = "";
        return true;
    }
    return TextAt(position, out);
}

namespace
{
void SetView(const char* text, uint32_t length, KeStringT<char>& out)
{
    // Releases what out held before its pointer is replaced. The capacity is not set here, so the
    // view depends on this call leaving it at 0.
    out.IntDeleteAll();
    // Capacity 0 marks the text as not owned: the string never writes into it
    // or frees it, and copies it before any change.
    out.m_pData = const_cast<char*>(text);
    out.m_uLength = length;
}
}  // namespace

bool GameSaveDataChunk::TextViewAt(uint32_t position, KeStringT<char>& out)
{
    uint32_t length = 0;
    const char* text = CheckedTextAt(position, length);
    if (!text)
        return false;
    SetView(text, length, out);
    return true;
}

bool GameSaveDataChunk::TextView(uint32_t offset, KeStringT<char>& out)
{
    // Static, so the empty view stays valid after the call and does not depend on the file's
    // bytes.
    static char s_empty[1] = {0};
    uint32_t position = 0;
    bool isNull = true;
    if (!Pointer(offset, 0, position, isNull))
        return false;
    if (isNull)
    {
        SetView(s_empty, 0, out);
        return true;
    }
    return TextViewAt(position, out);
}

GameSaveDataChunk GameSaveDataChunk::Reference(uint32_t offset, uint32_t typeId)
{
    GameSaveDataChunk empty;
    empty.m_pFile = m_pFile;
    empty.m_pReport = m_pReport;
    empty.m_typeId = typeId;
    if (m_uFailed || !m_pData || uint64_t(offset) + 8 > m_size)
    {
        Refuse("reference outside the chunk");
        return empty;
    }
    const void* target = ReadAt<const void*>(m_pData + offset);
    if (!target)
        return empty;
    GameSaveDataChunk chunk = FromPayload(*m_pFile, target, typeId, m_pReport);
    // The target was not null, so an empty view means FromPayload refused it. This chunk is
    // refused as well, which can leave two lines in the report for one bad reference.
    if (chunk.IsNull())
        Refuse("bad reference");
    return chunk;
}
