#include "engine/resource/KeSaveDataChunkFile.h"

#include "engine/resource/KeResourceChunkHeader.h"

#include <algorithm>
#include <cstring>

using KeResourceChunkFormat::k_RelocationChunkTypeId;
using KeResourceChunkFormat::k_RelocLocal;

namespace
{
constexpr uint32_t k_HeaderSize = 16;

uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The chunk at offset fits, and its next keeps the walk moving forward on
// 8-byte boundaries inside the data.
uint32_t CheckChunk(const uint8_t* data, uint64_t offset, uint32_t size)
{
    if (offset + k_HeaderSize > size)
    {
        return 0;
    }
    const uint32_t next = ReadU32(data + offset + 8);
    return next >= k_HeaderSize && (next % 8) == 0 && offset + next <= size ? 1u : 0u;
}
}  // namespace

// By type id and name; among equal keys the newest (highest address) first.
struct KeSaveDataChunkFile::EntryOrder
{
    bool operator()(const Entry& a, const Entry& b) const
    {
        if (a.m_typeId != b.m_typeId)
            return a.m_typeId < b.m_typeId;
        if (a.m_name != b.m_name)
            return a.m_name < b.m_name;
        return a.m_pHeader > b.m_pHeader;
    }
};

KeSaveDataChunkFile::KeSaveDataChunkFile()
{
    m_chunks.reserve(16);
    m_headers.reserve(16);
}

uint32_t KeSaveDataChunkFile::CheckData(const uint8_t* data, uint32_t size)
{
    if (!data)
    {
        return size == 0 ? 1u : 0u;
    }
    // One buffer for every chunk's slots: a save holds a chunk per record.
    std::vector<uint32_t> slots;
    uint64_t offset = 0;
    while (offset < size)
    {
        if (!CheckChunk(data, offset, size))
        {
            return 0;
        }
        if (ReadU32(data + offset) == k_RelocationChunkTypeId)
        {
            return 0;
        }
        const uint32_t payloadSize = ReadU32(data + offset + 8) - k_HeaderSize;
        const uint64_t reloc = offset + ReadU32(data + offset + 8);
        if (!CheckChunk(data, reloc, size) || ReadU32(data + reloc) != k_RelocationChunkTypeId)
        {
            return 0;
        }
        const uint32_t relocPayload = ReadU32(data + reloc + 8) - k_HeaderSize;
        if (relocPayload < 4)
        {
            return 0;
        }
        const uint8_t* pairs = data + reloc + k_HeaderSize;
        const uint32_t count = ReadU32(pairs);
        if (uint64_t(count) * 8 + 4 > relocPayload)
        {
            return 0;
        }
        const uint8_t* payload = data + offset + k_HeaderSize;
        // A slot fixed up twice would read its own address as an offset the
        // second time; aligned distinct slots also never overlap. The builder
        // lists a chunk's slots in rising order, which shows them distinct
        // without sorting them.
        bool rising = true;
        uint64_t previous = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t slot = ReadU32(pairs + 4 + i * 8);
            const uint32_t kind = ReadU32(pairs + 8 + i * 8);
            if ((slot % 8) != 0 || uint64_t(slot) + 8 > payloadSize)
            {
                return 0;
            }
            if (kind == k_RelocLocal && ReadU32(payload + slot) > payloadSize)
            {
                return 0;
            }
            rising = rising && (i == 0 || slot > previous);
            previous = slot;
        }
        if (!rising)
        {
            slots.clear();
            slots.reserve(count);
            for (uint32_t i = 0; i < count; ++i)
            {
                slots.push_back(ReadU32(pairs + 4 + i * 8));
            }
            std::sort(slots.begin(), slots.end());
            if (std::adjacent_find(slots.begin(), slots.end()) != slots.end())
            {
                return 0;
            }
        }
        offset = reloc + ReadU32(data + reloc + 8);
    }
    return 1;
}

uint32_t KeSaveDataChunkFile::RegisterData(uint8_t* data, uint32_t size)
{
    m_unresolved = Unresolved();
    if (!CheckData(data, size))
    {
        return 0;
    }
    // The whole index is built before any reference is resolved: a save holds
    // a chunk per record, and growing a sorted index one chunk at a time
    // costs a shift of everything after each insertion point.
    const size_t first = m_headers.size();
    for (uint64_t offset = 0; offset < size;)
    {
        uint8_t* header = data + offset;
        m_headers.push_back(header);
        const uint8_t* reloc = header + ReadU32(header + 8);
        offset = uint64_t(reloc - data) + ReadU32(reloc + 8);
    }
    m_chunks.reserve(m_chunks.size() + (m_headers.size() - first));
    for (size_t i = first; i < m_headers.size(); ++i)
    {
        m_chunks.push_back(Entry{ReadU32(m_headers[i]), ReadU32(m_headers[i] + 12), m_headers[i]});
    }
    std::sort(m_chunks.begin(), m_chunks.end(), EntryOrder());

    for (size_t h = first; h < m_headers.size(); ++h)
    {
        uint8_t* header = m_headers[h];
        uint8_t* payload = header + k_HeaderSize;
        const uint8_t* pairs = header + ReadU32(header + 8) + k_HeaderSize;
        const uint32_t count = ReadU32(pairs);
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t slot = ReadU32(pairs + 4 + i * 8);
            const uint32_t kind = ReadU32(pairs + 8 + i * 8);
            const uint32_t stored = ReadU32(payload + slot);
            void* address = nullptr;
            if (kind == k_RelocLocal)
            {
                address = payload + stored;
            }
            else
            {
                // A reference names a chunk written before its own; a later
                // one of the same name is not yet in place for it.
                address = Find(kind, stored, header);
                // The writer names only chunks it wrote before the reference, so
                // one that names nothing is damage (a changed name or type). It
                // reads as null, which a reader cannot tell from a section the
                // file never held: the first is kept for the reader to refuse.
                if (!address && !m_unresolved.m_found)
                {
                    m_unresolved = Unresolved{1, ReadU32(header), ReadU32(header + 12), slot, kind, stored};
                }
            }
            std::memcpy(payload + slot, &address, sizeof(address));
        }
    }
    return 1;
}

void* KeSaveDataChunkFile::Find(uint32_t typeId, uint32_t name, const uint8_t* before) const
{
    for (auto it = std::lower_bound(m_chunks.begin(), m_chunks.end(), Entry{typeId, name, nullptr},
                                    [](const Entry& a, const Entry& b) {
                                        return a.m_typeId != b.m_typeId ? a.m_typeId < b.m_typeId
                                                                        : a.m_name < b.m_name;
                                    });
         it != m_chunks.end() && it->m_typeId == typeId && it->m_name == name; ++it)
    {
        if (!before || it->m_pHeader < before)
        {
            return it->m_pHeader + k_HeaderSize;
        }
    }
    return nullptr;
}

void* KeSaveDataChunkFile::FindChunk(uint32_t typeId, uint32_t name) const
{
    return Find(typeId, name, nullptr);
}

uint32_t KeSaveDataChunkFile::GetChunkSize(const void* payload) const
{
    uint32_t typeId, name, size;
    return GetChunkInfo(payload, typeId, name, size) ? size : 0u;
}

uint32_t KeSaveDataChunkFile::GetChunkInfo(const void* payload, uint32_t& outTypeId, uint32_t& outName,
                                           uint32_t& outSize) const
{
    if (!payload)
    {
        return 0;
    }
    const uint8_t* wanted = static_cast<const uint8_t*>(payload);
    auto it = std::lower_bound(m_headers.begin(), m_headers.end(), wanted,
                               [](const uint8_t* header, const uint8_t* key) { return header + k_HeaderSize < key; });
    if (it == m_headers.end() || *it + k_HeaderSize != wanted)
    {
        return 0;
    }
    outTypeId = ReadU32(*it);
    outName = ReadU32(*it + 12);
    outSize = ReadU32(*it + 8) - k_HeaderSize;
    return 1;
}
