/*
 * Registers the objects of loaded packs in place and finds them by name hash. A pack is first
 * checked as a whole by CheckPack, then UpdateRegisterData walks its chunk pairs, turns stored
 * offsets into addresses, runs the validators and handlers of each type and enters the name in
 * m_resources. A walk that exceeds its limit waits in m_queue and goes on in Update. Three mutexes
 * guard the queue and pack list, the handler tables and the name table; where they nest, they are
 * taken in that order.
 */
#include "engine/resource/KeResourceDatabase.h"

#include "engine/resource/KeResourceChunkHeader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

using namespace KeResourceChunkFormat;

namespace
{
// The copy through memcpy sidesteps the alignment and aliasing rules for reading integers out of a
// byte buffer.
uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint64_t ReadU64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

void WriteU64(uint8_t* p, uint64_t v)
{
    std::memcpy(p, &v, 8);
}

KeResourceChunkHeader ReadHeader(const uint8_t* p)
{
    KeResourceChunkHeader h;
    std::memcpy(&h, p, sizeof(h));
    return h;
}

void SetError(char* outError, uint32_t errorSize, const char* format, ...)
{
    // Callers that want no text may pass null or size 0. Longer messages are cut to the buffer and
    // still end in a zero.
    if (!outError || errorSize == 0)
    {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vsnprintf(outError, errorSize, format, args);
    va_end(args);
}

// One data chunk or relocation chunk header checked against the stream:
// fits, next covers the header and payload, stays inside and keeps the
// following chunk 16-aligned, so every walk advances and ends.
uint32_t CheckChunkBounds(const uint8_t* cpu, uint64_t offset, uint32_t cpuSize, uint32_t chunkIndex, const char* what,
                          char* outError, uint32_t errorSize)
{
    // The offset is 64 bits wide, so this sum and the one with m_next cannot wrap around.
    if (offset + sizeof(KeResourceChunkHeader) > cpuSize)
    {
        SetError(outError, errorSize, "chunk %u: %s header at byte %llu runs past the end (%u bytes)", chunkIndex, what,
                 (unsigned long long)offset, cpuSize);
        return 0;
    }
    const KeResourceChunkHeader h = ReadHeader(cpu + offset);
    // A next of 0 would keep the walk on the same chunk for ever, and one below 32 would land
    // inside this header.
    if (h.m_next < sizeof(KeResourceChunkHeader) || (h.m_next % k_MinChunkAlignment) != 0)
    {
        SetError(outError, errorSize, "chunk %u: %s at byte %llu has next %u (must be a multiple of 16, at least 32)",
                 chunkIndex, what, (unsigned long long)offset, h.m_next);
        return 0;
    }
    if (offset + h.m_next > cpuSize)
    {
        SetError(outError, errorSize, "chunk %u: %s at byte %llu has next %u past the end (%u bytes)", chunkIndex, what,
                 (unsigned long long)offset, h.m_next, cpuSize);
        return 0;
    }
    // A payload of 100 bytes needs 132 with its header, so the smallest next that passes is 144.
    if (uint64_t(h.m_payloadSize) + sizeof(KeResourceChunkHeader) > h.m_next)
    {
        SetError(outError, errorSize, "chunk %u: %s at byte %llu has payload size %u larger than its chunk (%u)",
                 chunkIndex, what, (unsigned long long)offset, h.m_payloadSize, h.m_next);
        return 0;
    }
    return 1;
}
}  // namespace

KeResourceDatabase::KeResourceDatabase()
{
    // Reserves capacity only; the tables still grow beyond these numbers when needed.
    m_registerHandlers.reserve(256);
    m_unregisterHandlers.reserve(256);
    m_resources.reserve(32768);
    m_queue.reserve(256);
}

KeResourceDatabase::~KeResourceDatabase() = default;

namespace
{
// lower_bound stops before the entries of equal type, so the newest comes first: adding A and then
// B for one type gives B, A. The tables stay sorted by type id, which every lookup by binary
// search relies on.
template <class Entry>
void InsertNewestFirst(std::vector<Entry>& table, const Entry& entry)
{
    auto it = std::lower_bound(table.begin(), table.end(), entry.m_typeId,
                               [](const Entry& e, uint32_t key) { return e.m_typeId < key; });
    table.insert(it, entry);
}

// Removes a single entry, the newest that matches both type and function. A function added twice
// therefore needs two removals, and removing one that was never added does nothing.
template <class Entry, class Func>
void RemoveFirst(std::vector<Entry>& table, uint32_t typeId, Func func)
{
    for (auto it = table.begin(); it != table.end(); ++it)
    {
        if (it->m_typeId == typeId && it->m_func == func)
        {
            table.erase(it);
            return;
        }
    }
}
}  // namespace

void KeResourceDatabase::AddRegisterHandler(uint32_t typeId, HandlerFunc func, uint32_t version, uint32_t flags)
{
    // UpdateRegisterData holds this mutex while it works on a chunk, so a handler cannot be added
    // or removed by another thread in the middle of that.
    KeCoreMutexLock lock(m_handlerMutex);
    InsertNewestFirst(m_registerHandlers, HandlerEntry{typeId, version, flags, func});
}

void KeResourceDatabase::RemoveRegisterHandler(uint32_t typeId, HandlerFunc func)
{
    KeCoreMutexLock lock(m_handlerMutex);
    RemoveFirst(m_registerHandlers, typeId, func);
}

void KeResourceDatabase::AddUnRegisterHandler(uint32_t typeId, HandlerFunc func, uint32_t flags)
{
    KeCoreMutexLock lock(m_handlerMutex);
    InsertNewestFirst(m_unregisterHandlers, HandlerEntry{typeId, 0, flags, func});
}

void KeResourceDatabase::RemoveUnRegisterHandler(uint32_t typeId, HandlerFunc func)
{
    KeCoreMutexLock lock(m_handlerMutex);
    RemoveFirst(m_unregisterHandlers, typeId, func);
}

void KeResourceDatabase::AddValidateHandler(uint32_t typeId, ValidateFunc func)
{
    KeCoreMutexLock lock(m_handlerMutex);
    InsertNewestFirst(m_validateHandlers, ValidateEntry{typeId, func});
}

void KeResourceDatabase::RemoveValidateHandler(uint32_t typeId, ValidateFunc func)
{
    KeCoreMutexLock lock(m_handlerMutex);
    RemoveFirst(m_validateHandlers, typeId, func);
}

// Walks the pack without changing a byte and returns 0 with a text at the first broken rule. The
// later walks, UpdateRegisterData and UnregisterRange, follow m_next and the relocation slots
// without testing them again, so every bound they depend on has to be tested here.
uint32_t KeResourceDatabase::CheckPack(const void* cpuBytes, uint32_t cpuSize, uint32_t gpuSize, char* outError,
                                       uint32_t errorSize)
{
    const uint8_t* cpu = static_cast<const uint8_t*>(cpuBytes);
    if (!cpu || cpuSize == 0)
    {
        return 1;
    }
    // With an aligned start, 32-byte headers and next values in steps of 16, every payload is
    // 16-aligned: a first chunk with next 128 has its payload at 32 and its relocation chunk at
    // 128.
    if ((reinterpret_cast<uintptr_t>(cpu) % k_MinChunkAlignment) != 0)
    {
        SetError(outError, errorSize, "pack buffer is not 16-byte aligned");
        return 0;
    }
    uint64_t offset = 0;
    uint64_t gpuPos = 0;
    uint32_t index = 0;
    // Declared outside the loop so that its memory is reused from chunk to chunk.
    std::vector<uint32_t> scratchSlots;
    while (offset < cpuSize)
    {
        if (!CheckChunkBounds(cpu, offset, cpuSize, index, "data chunk", outError, errorSize))
        {
            return 0;
        }
        const KeResourceChunkHeader h = ReadHeader(cpu + offset);
        if (h.m_typeId == k_RelocationChunkTypeId)
        {
            SetError(outError, errorSize, "chunk %u at byte %llu: relocation chunk where a data chunk belongs", index,
                     (unsigned long long)offset);
            return 0;
        }
        // A set flag would make UpdateRegisterData skip the relocations and leave file offsets
        // where objects expect addresses. It also means that a buffer relocated earlier and since
        // forgotten does not pass again.
        if (h.m_fixedUp != 0)
        {
            SetError(outError, errorSize, "chunk %u at byte %llu: fixed-up flag set in stored data", index,
                     (unsigned long long)offset);
            return 0;
        }
        // Size and advance are tested separately, since either may be the larger. A pack loaded
        // without .gpu bytes has gpuSize 0 and passes only if all its chunks have both at 0.
        if (gpuPos + h.m_gpuSize > gpuSize || gpuPos + h.m_gpuAdvance > gpuSize)
        {
            SetError(outError, errorSize, "chunk %u at byte %llu: .gpu range %llu+%u/%u exceeds the .gpu size %u", index,
                     (unsigned long long)offset, (unsigned long long)gpuPos, h.m_gpuSize, h.m_gpuAdvance, gpuSize);
            return 0;
        }
        const uint64_t relocOffset = offset + h.m_next;
        if (!CheckChunkBounds(cpu, relocOffset, cpuSize, index, "relocation chunk", outError, errorSize))
        {
            return 0;
        }
        const KeResourceChunkHeader r = ReadHeader(cpu + relocOffset);
        if (r.m_typeId != k_RelocationChunkTypeId)
        {
            SetError(outError, errorSize, "chunk %u: byte %llu holds type 0x%08x where its relocation chunk belongs",
                     index, (unsigned long long)relocOffset, r.m_typeId);
            return 0;
        }
        if (r.m_payloadSize < 4)
        {
            SetError(outError, errorSize, "chunk %u: relocation chunk at byte %llu has no count", index,
                     (unsigned long long)relocOffset);
            return 0;
        }
        const uint8_t* relocs = cpu + relocOffset + sizeof(KeResourceChunkHeader);
        const uint32_t count = ReadU32(relocs);
        // Three relocations need 28 bytes. The product is computed in 64 bits so that a huge count
        // cannot wrap to a small one.
        if (uint64_t(count) * 8u + 4u > r.m_payloadSize)
        {
            SetError(outError, errorSize, "chunk %u: relocation count %u does not fit its chunk (%u bytes)", index, count,
                     r.m_payloadSize);
            return 0;
        }

        const uint8_t* payload = cpu + offset + sizeof(KeResourceChunkHeader);
        const uint32_t nameOffset = h.m_namePosition ? k_NameOffsetVTable : k_NameOffsetPlain;
        const bool named = !IsUnnamedType(h.m_typeId);
        uint32_t nameRelocated = 0;
        std::vector<uint32_t>& slots = scratchSlots;
        slots.clear();
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t slot = ReadU32(relocs + 4 + i * 8);
            const uint32_t kind = ReadU32(relocs + 8 + i * 8);
            // Aligned slots keep every pointer the objects hold naturally aligned.
            if ((slot % 8) != 0 || uint64_t(slot) + 8 > h.m_payloadSize)
            {
                SetError(outError, errorSize, "chunk %u: relocation %u slot %u is unaligned or outside the payload (%u bytes)",
                         index, i, slot, h.m_payloadSize);
                return 0;
            }
            slots.push_back(slot);
            // Only the low 32 bits of a slot carry the offset or name hash; UpdateRegisterData
            // masks the same way.
            const uint64_t stored = ReadU64(payload + slot) & 0xFFFFFFFFull;
            // An offset equal to the payload size passes, so a pointer may stand just past the
            // last byte, as for an empty array at the end.
            if (kind == k_RelocLocal && stored > h.m_payloadSize)
            {
                SetError(outError, errorSize, "chunk %u: relocation %u points to payload offset %llu past %u", index, i,
                         (unsigned long long)stored, h.m_payloadSize);
                return 0;
            }
            if (kind == k_RelocGpu && gpuPos + stored > gpuSize)
            {
                SetError(outError, errorSize, "chunk %u: relocation %u points to .gpu offset %llu past %u", index, i,
                         (unsigned long long)(gpuPos + stored), gpuSize);
                return 0;
            }
            // The name pointer gets stricter rules than other slots, because its text may be
            // hashed during registration, before any validator has looked at the object.
            if (named && slot == nameOffset)
            {
                if (kind != k_RelocLocal)
                {
                    SetError(outError, errorSize, "chunk %u: name pointer is not a payload pointer", index);
                    return 0;
                }
                nameRelocated = 1;
                const uint64_t length = ReadU32(payload + nameOffset + 12);
                // The text must be exactly as long as stated: with offset 40 and length 5, bytes
                // 40 to 44 are non-zero, byte 45 is zero, and the payload has at least 46 bytes.
                if (stored + length + 1 > h.m_payloadSize || payload[stored + length] != 0 ||
                    std::memchr(payload + stored, 0, length) != nullptr)
                {
                    SetError(outError, errorSize, "chunk %u: name text at payload offset %llu is not %llu terminated characters",
                             index, (unsigned long long)stored, (unsigned long long)length);
                    return 0;
                }
            }
        }
        // A slot fixed up twice would read its own address as an offset the
        // second time.
        std::sort(slots.begin(), slots.end());
        // Slots are multiples of 8 and 8 bytes wide, so two of them overlap only when they are
        // equal, and sorting brings equal ones together.
        if (std::adjacent_find(slots.begin(), slots.end()) != slots.end())
        {
            SetError(outError, errorSize, "chunk %u: a relocation slot is listed twice", index);
            return 0;
        }
        if (named && uint64_t(nameOffset) + k_StoredStringSize > h.m_payloadSize)
        {
            SetError(outError, errorSize, "chunk %u at byte %llu: payload of %u bytes too small for the object name", index,
                     (unsigned long long)offset, h.m_payloadSize);
            return 0;
        }
        // Without a relocation the file value would be used as an address. Zero is allowed: that
        // is a name known only by its hash, as BeginObject writes for a literal "0x" name.
        if (named && !nameRelocated && ReadU64(payload + nameOffset) != 0)
        {
            SetError(outError, errorSize, "chunk %u: name pointer without relocation", index);
            return 0;
        }
        gpuPos += h.m_gpuAdvance;
        offset = relocOffset + r.m_next;
        ++index;
    }
    return 1;
}

// Address and size must both match. The caller holds m_queueMutex, which guards m_packs.
uint32_t KeResourceDatabase::IsKnownPack(const uint8_t* cpu, uint32_t cpuSize) const
{
    for (const PackRange& p : m_packs)
    {
        if (p.m_pCpu == cpu && p.m_cpuSize == cpuSize)
        {
            return 1;
        }
    }
    return 0;
}

void KeResourceDatabase::ForgetPack(const uint8_t* cpu)
{
    for (auto it = m_packs.begin(); it != m_packs.end(); ++it)
    {
        if (it->m_pCpu == cpu)
        {
            m_packs.erase(it);
            return;
        }
    }
}

uint32_t KeResourceDatabase::RegisterData(void* cpuBytes, uint32_t cpuSize, void* gpuBytes, uint32_t gpuSize,
                                          KeCoreInterlockedS32* done, uint32_t limit, char* ioError, uint32_t errorSize)
{
    return Register(cpuBytes, cpuSize, gpuBytes, gpuSize, done, limit, ioError, errorSize, false);
}

// Skips CheckPack, so the caller answers for everything it tests, including the 16-byte alignment
// of this buffer and a .gpu size that covers the chunks.
uint32_t KeResourceDatabase::RegisterCheckedData(void* cpuBytes, uint32_t cpuSize, void* gpuBytes, uint32_t gpuSize,
                                                 KeCoreInterlockedS32* done, uint32_t limit, char* ioError,
                                                 uint32_t errorSize)
{
    return Register(cpuBytes, cpuSize, gpuBytes, gpuSize, done, limit, ioError, errorSize, true);
}

// Returns 1 when the pack is registered or still has chunks waiting in the queue, and 0 when it
// was rejected. Only done tells the two successes apart: it is left alone until the last chunk has
// been handled. An empty pack counts as loaded at once.
uint32_t KeResourceDatabase::Register(void* cpuBytes, uint32_t cpuSize, void* gpuBytes, uint32_t gpuSize,
                                      KeCoreInterlockedS32* done, uint32_t limit, char* ioError, uint32_t errorSize,
                                      bool checked)
{
    uint8_t* cpu = static_cast<uint8_t*>(cpuBytes);
    if (!cpu || cpuSize == 0)
    {
        if (done)
        {
            done->Exchange(k_DoneLoaded);
        }
        return 1;
    }
    {
        KeCoreMutexLock lock(m_queueMutex);
        // Bytes this database already accepted (and relocated) are trusted,
        // and so is a fresh copy of bytes that passed the check before;
        // anything else is checked in full before a single byte changes.
        if (!IsKnownPack(cpu, cpuSize))
        {
            // Without a .gpu buffer the given size means nothing, so the check runs against 0.
            const uint32_t gpuBytesSize = gpuBytes ? gpuSize : 0;
            if (!checked && !CheckPack(cpu, cpuSize, gpuBytesSize, ioError, errorSize))
            {
                if (done)
                {
                    done->Exchange(k_DoneFailed);
                }
                return 0;
            }
            m_packs.push_back(PackRange{cpu, cpuSize});
        }
    }

    RegistrationEntry entry = {};
    // The entry keeps bare pointers to the flag, the error text and both buffers, so all of them
    // must outlive a walk that ends up in the queue.
    entry.m_pDone = done;
    entry.m_pChunk = cpu;
    entry.m_pEnd = cpu + cpuSize;
    entry.m_pRelocChunk = cpu + ReadHeader(cpu).m_next;
    entry.m_pGpuPos = static_cast<uint8_t*>(gpuBytes);
    entry.m_pCpuStart = cpu;
    entry.m_pGpuStart = static_cast<uint8_t*>(gpuBytes);
    entry.m_gpuSize = gpuBytes ? gpuSize : 0;
    entry.m_limit = limit;
    entry.m_pError = ioError;
    entry.m_errorSize = errorSize;

    // A pack relocated while an earlier one is still queued would resolve its
    // references into the earlier pack's unregistered tail as null (the shaders
    // pack is larger than one pass, and the materials after it name its last
    // shaders). So the queued packs finish first, here on the loading thread,
    // and the lock stays held over the first pass so that no Update slips in.
    KeCoreMutexLock lock(m_queueMutex);
    while (!m_queue.empty())
    {
        RegistrationEntry earlier = m_queue.back();
        m_queue.pop_back();
        // No counter value exceeds this limit, so the walk ends either finished or failed and the
        // earlier pack does not return to the queue.
        earlier.m_limit = 0xFFFFFFFFu;
        uint32_t unbounded = 0;
        FinishEntry(earlier, UpdateRegisterData(earlier, unbounded));
    }
    // A fresh count: the chunks of the packs drained above do not use up this pack's first pass.
    uint32_t counter = 0;
    const eWalkResult result = UpdateRegisterData(entry, counter);
    if (result != WALK_PENDING)
    {
        FinishEntry(entry, result);
        return result == WALK_FINISHED ? 1u : 0u;
    }
    // New entries go in at the front and are taken from the back, so the oldest pack is served
    // first.
    m_queue.insert(m_queue.begin(), entry);
    return 1;
}

// Both callers, Register and Update, already hold m_queueMutex, so it is locked a second time here
// by the same thread and has to allow that.
void KeResourceDatabase::FinishEntry(RegistrationEntry& entry, eWalkResult result)
{
    if (result == WALK_FAILED)
    {
        // Take back what this pack registered before the bad chunk, so a
        // rejected pack leaves nothing findable.
        UnregisterRange(entry.m_pCpuStart, entry.m_pChunk, entry.m_pGpuStart);
        KeCoreMutexLock lock(m_queueMutex);
        // Some of its chunks may already hold addresses in place of offsets, so these bytes must
        // not count as accepted any longer.
        ForgetPack(entry.m_pCpuStart);
    }
    // The flag is set last, since a thread that waits for it may act on the result at once, and by
    // then the cleanup must be complete.
    if (entry.m_pDone)
    {
        entry.m_pDone->Exchange(result == WALK_FINISHED ? k_DoneLoaded : k_DoneFailed);
    }
}

// Registers chunks from the entry's current position and moves that position forward, so a pending
// walk resumes where it stopped. ioCounter counts chunks, skipped ones included, and may carry on
// from another pack. On failure m_pChunk still points at the refused chunk, which gives
// FinishEntry the end of the range to undo.
KeResourceDatabase::eWalkResult KeResourceDatabase::UpdateRegisterData(RegistrationEntry& entry, uint32_t& ioCounter)
{
    if (entry.m_pChunk >= entry.m_pEnd)
    {
        return WALK_PENDING;
    }
    // The comparison includes the limit: starting from 0 with limit 3, four chunks are handled.
    while (ioCounter <= entry.m_limit)
    {
        KeResourceChunkHeader* h = reinterpret_cast<KeResourceChunkHeader*>(entry.m_pChunk);
        KeResourceChunkHeader* r = reinterpret_cast<KeResourceChunkHeader*>(entry.m_pRelocChunk);
        uint8_t* payload = entry.m_pChunk + sizeof(KeResourceChunkHeader);
        {
            KeCoreMutexLock lock(m_handlerMutex);
            auto first = std::lower_bound(m_registerHandlers.begin(), m_registerHandlers.end(), h->m_typeId,
                                          [](const HandlerEntry& e, uint32_t key) { return e.m_typeId < key; });
            // The newest handler of the type decides whether the version fits. Without a handler,
            // or with another version, the chunk is passed over: it keeps its file offsets,
            // m_fixedUp stays 0 and its name cannot be found.
            if (first != m_registerHandlers.end() && first->m_typeId == h->m_typeId && first->m_version == h->m_version)
            {
                // When the same bytes are registered again the slots already hold addresses, and
                // adding the payload start once more would ruin them.
                if (h->m_fixedUp == 0)
                {
                    const uint8_t* relocs = entry.m_pRelocChunk + sizeof(KeResourceChunkHeader);
                    const uint32_t count = ReadU32(relocs);
                    for (uint32_t i = 0; i < count; ++i)
                    {
                        const uint32_t slot = ReadU32(relocs + 4 + i * 8);
                        const uint32_t kind = ReadU32(relocs + 8 + i * 8);
                        const uint64_t stored = ReadU64(payload + slot) & 0xFFFFFFFFull;
                        uint64_t address = 0;
                        if (kind == k_RelocLocal)
                        {
                            address = reinterpret_cast<uintptr_t>(payload + stored);
                        }
                        else if (kind == k_RelocGpu)
                        {
                            address = entry.m_pGpuPos ? reinterpret_cast<uintptr_t>(entry.m_pGpuPos + stored) : 0;
                        }
                        else
                        {
                            // The kind names the referenced chunk's type: a
                            // slot never points at an object of another class.
                            address = reinterpret_cast<uintptr_t>(FindResourceByHash(uint32_t(stored), kind));
                        }
                        // With the payload at address 0x1000 and a stored offset of 40, the slot
                        // ends up holding 0x1028.
                        WriteU64(payload + slot, address);
                    }
                    h->m_fixedUp = 1;
                }

                // The name's hash is cached in the payload before any check,
                // so nothing writes into a checked object afterwards.
                const uint32_t nameOffset = h->m_namePosition ? k_NameOffsetVTable : k_NameOffsetPlain;
                const bool named = !IsUnnamedType(h->m_typeId);
                if (named)
                {
                    FillNameHash(payload + nameOffset);
                }
                for (auto it = std::lower_bound(m_validateHandlers.begin(), m_validateHandlers.end(), h->m_typeId,
                                                [](const ValidateEntry& e, uint32_t key) { return e.m_typeId < key; });
                     it != m_validateHandlers.end() && it->m_typeId == h->m_typeId; ++it)
                {
                    // Every validator of the type has to accept the object before any handler sees
                    // it; the first one that returns 0 stops the whole pack.
                    if (!it->m_func(payload, h->m_payloadSize, entry.m_pGpuPos, h->m_gpuSize))
                    {
                        SetError(entry.m_pError, entry.m_errorSize,
                                 "chunk at byte %llu (type 0x%08x): object contents are out of bounds",
                                 (unsigned long long)(entry.m_pChunk - entry.m_pCpuStart), h->m_typeId);
                        return WALK_FAILED;
                    }
                }
                // All handlers of the type run, newest first, with m_handlerMutex held.
                for (auto it = first; it != m_registerHandlers.end() && it->m_typeId == h->m_typeId; ++it)
                {
                    it->m_func(payload, h->m_payloadSize, entry.m_pGpuPos, h->m_gpuSize, nullptr);
                }
                if (named)
                {
                    // The name is entered after the handlers have run, so a lookup does not return
                    // an object they have not yet dealt with.
                    RegisterResource(payload + nameOffset, payload, h->m_typeId);
                }
            }
        }
        ++ioCounter;
        if (entry.m_pGpuPos)
        {
            entry.m_pGpuPos += h->m_gpuAdvance;
        }
        entry.m_pChunk = entry.m_pRelocChunk + r->m_next;
        if (entry.m_pChunk >= entry.m_pEnd)
        {
            return WALK_FINISHED;
        }
        // The next header is read only after the end test, because behind the last chunk there are
        // no bytes to read.
        entry.m_pRelocChunk = entry.m_pChunk + reinterpret_cast<KeResourceChunkHeader*>(entry.m_pChunk)->m_next;
    }
    return WALK_PENDING;
}

// Continues queued packs, oldest first. One counter serves the whole call, so several small packs
// share a single pass and a large one is spread over several updates.
void KeResourceDatabase::Update()
{
    KeCoreMutexLock lock(m_queueMutex);
    uint32_t counter = 0;
    while (!m_queue.empty())
    {
        // A reference, so the progress made by the walk stays in the queue when the result is
        // pending.
        RegistrationEntry& top = m_queue.back();
        const eWalkResult result = UpdateRegisterData(top, counter);
        if (result == WALK_PENDING)
        {
            return;
        }
        // Copied because pop_back destroys the element that top refers to.
        RegistrationEntry finished = top;
        m_queue.pop_back();
        FinishEntry(finished, result);
    }
}

uint32_t KeResourceDatabase::GetQueuedCount() const
{
    KeCoreMutexLock lock(m_queueMutex);
    return uint32_t(m_queue.size());
}

void KeResourceDatabase::UnregisterRange(uint8_t* cpu, uint8_t* end, uint8_t* gpu)
{
    uint8_t* chunk = cpu;
    uint8_t* gpuPos = gpu;
    while (chunk < end)
    {
        KeResourceChunkHeader* h = reinterpret_cast<KeResourceChunkHeader*>(chunk);
        uint8_t* payload = chunk + sizeof(KeResourceChunkHeader);
        // Only relocated chunks were ever registered (and checked); any other
        // chunk still holds file words, which no handler may take for an object.
        if (h->m_fixedUp)
        {
            {
                KeCoreMutexLock lock(m_handlerMutex);
                for (auto it = std::lower_bound(m_unregisterHandlers.begin(), m_unregisterHandlers.end(), h->m_typeId,
                                                [](const HandlerEntry& e, uint32_t key) { return e.m_typeId < key; });
                     it != m_unregisterHandlers.end() && it->m_typeId == h->m_typeId; ++it)
                {
                    it->m_func(payload, h->m_payloadSize, gpuPos, h->m_gpuSize, nullptr);
                }
            }
            const uint32_t nameOffset = h->m_namePosition ? k_NameOffsetVTable : k_NameOffsetPlain;
            if (!IsUnnamedType(h->m_typeId))
            {
                UnRegisterResource(payload + nameOffset, payload);
            }
        }
        if (gpuPos)
        {
            gpuPos += h->m_gpuAdvance;
        }
        uint8_t* reloc = chunk + h->m_next;
        chunk = reloc + reinterpret_cast<KeResourceChunkHeader*>(reloc)->m_next;
    }
}

void KeResourceDatabase::UnregisterData(void* cpuBytes, uint32_t cpuSize, void* gpuBytes, uint32_t /*gpuSize*/)
{
    uint8_t* cpu = static_cast<uint8_t*>(cpuBytes);
    if (!cpu || cpuSize == 0)
    {
        return;
    }
    {
        KeCoreMutexLock lock(m_queueMutex);
        // Only bytes that passed CheckPack are walked; a pack that was
        // rejected (or never registered) has nothing to undo.
        if (!IsKnownPack(cpu, cpuSize))
        {
            return;
        }
        // m_fixedUp stays set in the relocated chunks, so passing this buffer to RegisterData
        // again fails in CheckPack until the file's bytes have been read into it anew.
        ForgetPack(cpu);
    }
    UnregisterRange(cpu, cpu + cpuSize, static_cast<uint8_t*>(gpuBytes));
}

// storedName is a 20-byte stored string: text pointer at 0, hash at 8. A hash of 0 means not yet
// computed, and the result is written back so the text is hashed once. The pointer must already be
// relocated.
uint32_t KeResourceDatabase::FillNameHash(uint8_t* storedName)
{
    uint32_t hash = ReadU32(storedName + 8);
    if (hash == 0)
    {
        const char* text = reinterpret_cast<const char*>(ReadU64(storedName));
        hash = KeNameHash(text);
        std::memcpy(storedName + 8, &hash, 4);
    }
    return hash;
}

void KeResourceDatabase::RegisterResource(uint8_t* storedName, uint8_t* payload, uint32_t typeId)
{
    const uint32_t hash = FillNameHash(storedName);
    // Hash 0 stands for no name, so such an object is not entered in the table.
    if (hash == 0)
    {
        return;
    }
    KeCoreMutexLock lock(m_mapMutex);
    // Inserts before entries with the same hash, so among equal names the latest registration is
    // found first, and the earlier one shows again once the later is removed.
    auto it = std::lower_bound(m_resources.begin(), m_resources.end(), hash,
                               [](const NameEntry& e, uint32_t key) { return e.m_hash < key; });
    m_resources.insert(it, NameEntry{hash, typeId, payload});
}

void KeResourceDatabase::UnRegisterResource(uint8_t* storedName, uint8_t* payload)
{
    uint32_t hash = ReadU32(storedName + 8);
    if (hash == 0)
    {
        const char* text = reinterpret_cast<const char*>(ReadU64(storedName));
        hash = KeNameHash(text);
    }
    KeCoreMutexLock lock(m_mapMutex);
    for (auto it = std::lower_bound(m_resources.begin(), m_resources.end(), hash,
                                    [](const NameEntry& e, uint32_t key) { return e.m_hash < key; });
         it != m_resources.end() && it->m_hash == hash; ++it)
    {
        // Several packs may hold an object of the same name. Comparing the payload address removes
        // this object's entry and leaves its namesakes in place.
        if (it->m_payload == payload)
        {
            m_resources.erase(it);
            return;
        }
    }
}

// Ignores the type and returns the newest object of that name, or null. Where names may be shared
// between types, the overload with typeId is the one that tells them apart.
void* KeResourceDatabase::FindResourceByHash(uint32_t nameHash) const
{
    KeCoreMutexLock lock(m_mapMutex);
    auto it = std::lower_bound(m_resources.begin(), m_resources.end(), nameHash,
                               [](const NameEntry& e, uint32_t key) { return e.m_hash < key; });
    if (it != m_resources.end() && it->m_hash == nameHash)
    {
        return it->m_payload;
    }
    return nullptr;
}

uint32_t KeResourceDatabase::IsRegisteredObject(const void* payload, uint32_t typeId) const
{
    if (!payload)
        return 0;
    KeCoreMutexLock lock(m_mapMutex);
    // The table is sorted by hash and not by address, so this has to look through all entries; its
    // cost grows with the number of registered objects.
    for (const NameEntry& entry : m_resources)
    {
        if (entry.m_payload == payload && entry.m_typeId == typeId)
            return 1;
    }
    return 0;
}

// Steps through all entries that share the hash, since objects of different types may have the
// same name, and returns the newest of the wanted type. Relocation uses this form.
void* KeResourceDatabase::FindResourceByHash(uint32_t nameHash, uint32_t typeId) const
{
    KeCoreMutexLock lock(m_mapMutex);
    for (auto it = std::lower_bound(m_resources.begin(), m_resources.end(), nameHash,
                                    [](const NameEntry& e, uint32_t key) { return e.m_hash < key; });
         it != m_resources.end() && it->m_hash == nameHash; ++it)
    {
        if (it->m_typeId == typeId)
        {
            return it->m_payload;
        }
    }
    return nullptr;
}
