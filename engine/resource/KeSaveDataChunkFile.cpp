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

KeSaveDataChunkFile::KeSaveDataChunkFile() = default;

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
    uint32_t count = 0;
    for (uint64_t offset = 0; offset < size; ++count)
    {
        const uint8_t* reloc = data + offset + ReadU32(data + offset + 8);
        offset = uint64_t(reloc - data) + ReadU32(reloc + 8);
    }
    uint32_t slots = 16;
    while (slots < 2 * count)
    {
        slots *= 2;
    }
    m_index.assign(slots, Slot{0, 0, nullptr});
    m_starts.assign(size / 512 + 1, 0);
    m_pData = data;
    m_uSize = size;

    // In file order, each chunk indexed once its own references are resolved:
    // a reference names a chunk written before its own, and the index then
    // holds the newest such chunk of every name.
    for (uint64_t offset = 0; offset < size;)
    {
        uint8_t* header = data + offset;
        uint8_t* payload = header + k_HeaderSize;
        const uint8_t* reloc = header + ReadU32(header + 8);
        const uint8_t* pairs = reloc + k_HeaderSize;
        const uint32_t pairCount = ReadU32(pairs);
        for (uint32_t i = 0; i < pairCount; ++i)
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
                address = Find(kind, stored);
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
        Slot& entry = m_index[Probe(ReadU32(header), ReadU32(header + 12))];
        entry = Slot{ReadU32(header), ReadU32(header + 12), header};
        m_starts[offset / 512] |= uint64_t(1) << ((offset / 8) % 64);
        offset = uint64_t(reloc - data) + ReadU32(reloc + 8);
    }
    return 1;
}

uint32_t KeSaveDataChunkFile::Probe(uint32_t typeId, uint32_t name) const
{
    // Names are often small running numbers and type ids a few hashes: the
    // multiplication spreads both halves of the key over the top bits.
    const uint64_t key = (uint64_t(typeId) << 32) | name;
    const uint32_t mask = uint32_t(m_index.size() - 1);
    uint32_t i = uint32_t((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (m_index[i].m_pHeader && (m_index[i].m_typeId != typeId || m_index[i].m_name != name))
    {
        i = (i + 1) & mask;
    }
    return i;
}

void* KeSaveDataChunkFile::Find(uint32_t typeId, uint32_t name) const
{
    if (m_index.empty())
    {
        return nullptr;
    }
    uint8_t* header = m_index[Probe(typeId, name)].m_pHeader;
    return header ? header + k_HeaderSize : nullptr;
}

void* KeSaveDataChunkFile::FindChunk(uint32_t typeId, uint32_t name) const
{
    return Find(typeId, name);
}

uint32_t KeSaveDataChunkFile::GetChunkSize(const void* payload) const
{
    uint32_t typeId, name, size;
    return GetChunkInfo(payload, typeId, name, size) ? size : 0u;
}

uint32_t KeSaveDataChunkFile::GetChunkInfo(const void* payload, uint32_t& outTypeId, uint32_t& outName,
                                           uint32_t& outSize) const
{
    // Compared as numbers: the address may come from anywhere.
    const uintptr_t wanted = reinterpret_cast<uintptr_t>(payload);
    const uintptr_t start = reinterpret_cast<uintptr_t>(m_pData);
    if (!payload || !m_pData || wanted < start + k_HeaderSize || wanted - start - k_HeaderSize >= m_uSize)
    {
        return 0;
    }
    const uint32_t offset = uint32_t(wanted - start - k_HeaderSize);
    if ((offset % 8) != 0 || !((m_starts[offset / 512] >> ((offset / 8) % 64)) & 1))
    {
        return 0;
    }
    const uint8_t* header = m_pData + offset;
    outTypeId = ReadU32(header);
    outName = ReadU32(header + 12);
    outSize = ReadU32(header + 8) - k_HeaderSize;
    return 1;
}
