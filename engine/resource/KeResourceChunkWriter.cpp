/*
 * Collects one object at a time in m_payload and m_chunkGpu, then appends it to the pack streams
 * m_cpu and m_gpu. BeginObject resets the per-object state, the Put and Append methods fill it,
 * and EndChunk checks the references, writes the chunk pair and remembers the object's name for
 * later references. Pointers are kept as offsets plus a relocation record, which the database
 * turns into addresses on load.
 */
#include "engine/resource/KeResourceChunkWriter.h"

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceChunkHeader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace KeResourceChunkFormat;

KeResourceChunkWriter::KeResourceChunkWriter()
    : m_typeId(0), m_version(0), m_namePosition(0), m_nameHash(0), m_nameOffset(0), m_hasPendingName(0), m_inChunk(0),
      m_chunkCount(0)
{
}

// Null becomes an empty string. Only A to Z change, so bytes of other alphabets keep their value
// and the hash does not depend on a locale.
std::string KeResourceChunkWriter::FoldName(const char* name)
{
    std::string folded = name ? name : "";
    for (char& c : folded)
    {
        if (c >= 'A' && c <= 'Z')
        {
            c = char(c - 'A' + 'a');
        }
    }
    return folded;
}

uint32_t KeResourceChunkWriter::BeginObject(uint32_t typeId, uint32_t version, const char* name, uint32_t hasVTable)
{
    if (m_inChunk)
    {
        m_error = "BeginObject inside an open chunk";
        return 0;
    }
    m_inChunk = 1;
    m_typeId = typeId;
    m_version = version;
    m_namePosition = hasVTable ? 1u : 0u;
    m_payload.clear();
    m_chunkGpu.clear();
    m_hasPendingName = 0;
    m_relocations.clear();
    m_referencedNames.clear();

    const uint32_t countOffset = hasVTable ? 8u : 0u;
    const uint32_t nameOffset = hasVTable ? k_NameOffsetVTable : k_NameOffsetPlain;
    // The payload is empty here, so the block starts at offset 0. The 24 bytes are the 20-byte
    // string and 4 bytes of padding: plain objects continue at 32, objects with a vtable at 40.
    Alloc(nameOffset + 24, 8);
    PutU32(countOffset, k_RefCountInPlace);
    uint32_t literal = 0;
    if (ParseLiteralHash(name, literal))
    {
        // Only the hash is filled in. The text pointer stays zero and gets no relocation, a form
        // CheckPack accepts.
        PutU32(nameOffset + 8, literal);
        m_nameHash = literal;
        return 1;
    }
    // The characters go after the object's own fields (EndChunk), which
    // callers lay out right behind the name.
    m_pendingName = FoldName(name);
    m_hasPendingName = name ? 1u : 0u;
    m_nameOffset = nameOffset;
    m_nameHash = name ? KeNameHash(m_pendingName.c_str()) : 0;
    return 1;
}

// Exactly ten characters are needed: "0x0000001F" gives 31, while "0x1F" is an ordinary name.
// outHash is written only on success.
uint32_t KeResourceChunkWriter::ParseLiteralHash(const char* name, uint32_t& outHash)
{
    if (!name || name[0] != '0' || (name[1] != 'x' && name[1] != 'X') || std::strlen(name) != 10)
    {
        return 0;
    }
    uint32_t value = 0;
    for (int i = 2; i < 10; ++i)
    {
        const char c = name[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            return 0;
        value = value * 16 + digit;
    }
    outHash = value;
    return 1;
}

// Rounds the end up first: with 13 bytes used and align 8, the new block starts at 16. Results are
// offsets because the vector may move when it grows.
uint32_t KeResourceChunkWriter::Alloc(uint32_t size, uint32_t align)
{
    if (align > 1)
    {
        const size_t padded = (m_payload.size() + align - 1) / align * align;
        m_payload.resize(padded, 0);
    }
    const uint32_t offset = uint32_t(m_payload.size());
    m_payload.resize(m_payload.size() + size, 0);
    return offset;
}

void KeResourceChunkWriter::PutBytes(uint32_t offset, const void* bytes, uint32_t size)
{
    // Lets callers pass a null pointer with size 0.
    if (size == 0)
    {
        return;
    }
    if (size_t(offset) + size > m_payload.size())
    {
        m_payload.resize(size_t(offset) + size, 0);
    }
    std::memcpy(m_payload.data() + offset, bytes, size);
}

void KeResourceChunkWriter::PutU8(uint32_t offset, uint8_t value) { PutBytes(offset, &value, 1); }
void KeResourceChunkWriter::PutU16(uint32_t offset, uint16_t value) { PutBytes(offset, &value, 2); }
void KeResourceChunkWriter::PutU32(uint32_t offset, uint32_t value) { PutBytes(offset, &value, 4); }
void KeResourceChunkWriter::PutU64(uint32_t offset, uint64_t value) { PutBytes(offset, &value, 8); }
void KeResourceChunkWriter::PutF32(uint32_t offset, float value) { PutBytes(offset, &value, 4); }

uint32_t KeResourceChunkWriter::AppendText(const char* text)
{
    const uint32_t length = uint32_t(std::strlen(text));
    // The extra byte is already zero from Alloc and serves as the terminator.
    const uint32_t offset = Alloc(length + 1, 1);
    PutBytes(offset, text, length);
    return offset;
}

// The slot must be a multiple of 8 and be given one relocation only. Neither is tested here, but
// CheckPack rejects a pack that breaks either rule.
void KeResourceChunkWriter::PutPointer(uint32_t slotOffset, uint32_t targetOffset)
{
    PutU64(slotOffset, targetOffset);
    m_relocations.push_back({slotOffset, k_RelocLocal});
}

void KeResourceChunkWriter::PutGpuPointer(uint32_t slotOffset, uint32_t gpuOffset)
{
    // Counted from this object's own .gpu start, so what earlier chunks added to m_gpu does not
    // matter.
    PutU64(slotOffset, gpuOffset);
    m_relocations.push_back({slotOffset, k_RelocGpu});
}

void KeResourceChunkWriter::PutReference(uint32_t slotOffset, uint32_t typeId, uint32_t nameHash)
{
    PutU64(slotOffset, nameHash);
    // The type id doubles as the relocation kind. EndChunk compares only the name hash, so a wrong
    // typeId passes here and the slot becomes null on load.
    m_relocations.push_back({slotOffset, typeId});
    m_referencedNames.push_back(nameHash);
}

void KeResourceChunkWriter::PutStoredString(uint32_t slotOffset, const char* text)
{
    // The slot must exist before AppendText runs, or the characters would be placed over it.
    if (size_t(slotOffset) + k_StoredStringSize > m_payload.size())
    {
        m_payload.resize(size_t(slotOffset) + k_StoredStringSize, 0);
    }
    if (!text)
    {
        PutU64(slotOffset, 0);
        PutU32(slotOffset + 8, 0);
        PutU32(slotOffset + 12, 0);
        PutU32(slotOffset + 16, 0);
        return;
    }
    const uint32_t chars = AppendText(text);
    PutPointer(slotOffset, chars);
    PutU32(slotOffset + 8, KeNameHash(text));
    PutU32(slotOffset + 12, uint32_t(std::strlen(text)));
    PutU32(slotOffset + 16, 0);
}

uint32_t KeResourceChunkWriter::AppendGpu(const void* bytes, uint32_t size, uint32_t align)
{
    if (align > 1)
    {
        m_chunkGpu.resize((m_chunkGpu.size() + align - 1) / align * align, 0);
    }
    const uint32_t offset = uint32_t(m_chunkGpu.size());
    m_chunkGpu.resize(m_chunkGpu.size() + size, 0);
    if (size)
    {
        std::memcpy(m_chunkGpu.data() + offset, bytes, size);
    }
    return offset;
}

void KeResourceChunkWriter::AllowExternalReference(uint32_t nameHash)
{
    // Keeps the list sorted for the binary search in EndChunk, which also calls this for each
    // named object it writes.
    m_writtenNames.insert(std::lower_bound(m_writtenNames.begin(), m_writtenNames.end(), nameHash), nameHash);
}

// Appends exactly size bytes; the padding itself comes from the resize calls in EndChunk.
void KeResourceChunkWriter::AppendPadded(const void* bytes, uint32_t size)
{
    const size_t start = m_cpu.size();
    m_cpu.resize(start + size, 0);
    std::memcpy(m_cpu.data() + start, bytes, size);
}

uint32_t KeResourceChunkWriter::EndChunk()
{
    if (!m_inChunk)
    {
        m_error = "EndChunk without BeginObject";
        return 0;
    }
    // Cleared before the checks, so after a dangling reference the caller can begin another
    // object. The refused one has added nothing to m_cpu or m_gpu.
    m_inChunk = 0;
    if (m_hasPendingName)
    {
        // By now all the object's fields are laid out, so the characters land behind them.
        PutStoredString(m_nameOffset, m_pendingName.c_str());
        m_hasPendingName = 0;
    }
    for (uint32_t name : m_referencedNames)
    {
        if (!std::binary_search(m_writtenNames.begin(), m_writtenNames.end(), name))
        {
            char text[96];
            std::snprintf(text, sizeof(text), "reference to 0x%08x, which is not written before it", name);
            m_error = text;
            return 0;
        }
    }

    // The .gpu position only ever advances by whole 16-byte steps so every
    // chunk's .gpu data starts aligned.
    const uint32_t gpuSize = uint32_t(m_chunkGpu.size());
    // For example, 20 bytes advance the position by 32, and 0 bytes leave it where it is.
    const uint32_t gpuAdvance = (gpuSize + 15u) & ~15u;

    const uint32_t payloadSize = uint32_t(m_payload.size());
    KeResourceChunkHeader header = {};
    header.m_typeId = m_typeId;
    header.m_version = m_version;
    // A payload of 96 bytes fills one block of 128 exactly; 100 bytes make 132 with the header and
    // take 256.
    header.m_next = (uint32_t(sizeof(header)) + payloadSize + k_ChunkAlignment - 1) / k_ChunkAlignment * k_ChunkAlignment;
    header.m_payloadSize = payloadSize;
    header.m_gpuAdvance = gpuAdvance;
    header.m_gpuSize = gpuSize;
    header.m_namePosition = m_namePosition;
    const size_t dataStart = m_cpu.size();
    AppendPadded(&header, sizeof(header));
    if (payloadSize)
    {
        AppendPadded(m_payload.data(), payloadSize);
    }
    m_cpu.resize(dataStart + header.m_next, 0);

    // Relocations are stored in slot order; the reader does not depend on it
    // but dumps and diffs of packs read better.
    std::stable_sort(m_relocations.begin(), m_relocations.end(),
                     [](const Relocation& a, const Relocation& b) { return a.m_offset < b.m_offset; });
    // A count and 8 bytes per relocation, so two take 20 bytes. The chunk is written even with
    // none, because the reader steps through it to find the next object.
    const uint32_t relocPayload = 4u + uint32_t(m_relocations.size()) * 8u;
    KeResourceChunkHeader relocHeader = {};
    relocHeader.m_typeId = k_RelocationChunkTypeId;
    relocHeader.m_next = (uint32_t(sizeof(header)) + relocPayload + k_ChunkAlignment - 1) / k_ChunkAlignment * k_ChunkAlignment;
    relocHeader.m_payloadSize = relocPayload;
    const size_t relocStart = m_cpu.size();
    AppendPadded(&relocHeader, sizeof(relocHeader));
    const uint32_t count = uint32_t(m_relocations.size());
    AppendPadded(&count, 4);
    for (const Relocation& r : m_relocations)
    {
        AppendPadded(&r.m_offset, 4);
        AppendPadded(&r.m_kind, 4);
    }
    m_cpu.resize(relocStart + relocHeader.m_next, 0);

    if (gpuSize)
    {
        m_gpu.insert(m_gpu.end(), m_chunkGpu.begin(), m_chunkGpu.end());
    }
    m_gpu.resize(m_gpu.size() + (gpuAdvance - gpuSize), 0);

    // Recorded only after the reference check, so an object cannot refer to itself. Objects
    // without a name have hash 0 and are not recorded.
    if (m_nameHash)
    {
        AllowExternalReference(m_nameHash);
    }
    ++m_chunkCount;
    return 1;
}
