#pragma once

#include "engine/core/KeCoreInterlockedS32.h"
#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeNameHash.h"
#include "engine/core/KeStringT.h"

#include <cstdint>
#include <vector>

// Registers the objects of loaded chunk packs (".cpu" stream + ".gpu" bytes):
// checks the stream, applies each chunk's relocations in place, calls the
// register handlers that other managers installed per chunk type id and
// registers the object under its name hash, so that FindResourceByName finds
// it. A walk can be spread over several updates with a budget of chunks per
// pass. Owned by KeResourceManager (one instance); compiled-in blobs go
// through the same RegisterData.
//
// Nothing in a pack is trusted: RegisterData first checks every header, next
// offset, relocation table and name string against the buffers, and a chunk
// type may install a validator that checks its relocated object before any
// handler sees it. A rejected pack is reported through the return value, the
// done flag (k_DoneFailed) and the error text; a pack rejected part-way is
// unregistered again, so nothing of it stays findable.
//
// Threads: RegisterData on the loading thread (file thread) or the game
// thread, Update on the game thread, lookups from any thread. Lock order:
// queue mutex, then handler mutex, then map mutex.
class KeResourceDatabase
{
public:
    typedef void (*HandlerFunc)(void* payload, uint32_t payloadSize, void* gpu, uint32_t gpuSize, void* context);
    // Returns 1 when the relocated object is sound. Called before the
    // register handlers, with the pack's whole .cpu/.gpu ranges for bounds.
    typedef uint32_t (*ValidateFunc)(const void* payload, uint32_t payloadSize, const void* gpu, uint32_t gpuSize);

    // Values stored in a registration's done flag.
    static constexpr int32_t k_DoneLoaded = 1;
    static constexpr int32_t k_DoneFailed = 2;
    static constexpr uint32_t k_ErrorTextSize = 256;

    KeResourceDatabase();
    ~KeResourceDatabase();

    void AddRegisterHandler(uint32_t typeId, HandlerFunc func, uint32_t version, uint32_t flags);
    void RemoveRegisterHandler(uint32_t typeId, HandlerFunc func);
    void AddUnRegisterHandler(uint32_t typeId, HandlerFunc func, uint32_t flags);
    void RemoveUnRegisterHandler(uint32_t typeId, HandlerFunc func);
    void AddValidateHandler(uint32_t typeId, ValidateFunc func);
    void RemoveValidateHandler(uint32_t typeId, ValidateFunc func);

    // Starts registering a pack; the first pass (limit + 1 chunks) runs now,
    // the rest in later Update calls. Packs still queued are finished first,
    // whatever the limit: references must find the objects of the packs
    // registered before. Returns 0 when the pack is malformed:
    // nothing was changed, done holds k_DoneFailed and ioError (when given,
    // errorSize bytes, alive until done is set) says what and where. An empty
    // or null pack only sets done to k_DoneLoaded.
    uint32_t RegisterData(void* cpu, uint32_t cpuSize, void* gpu, uint32_t gpuSize, KeCoreInterlockedS32* done,
                          uint32_t limit, char* ioError = nullptr, uint32_t errorSize = 0);
    // RegisterData for bytes that are an exact copy of a pack CheckPack has
    // accepted before with the same .gpu size (bytes compiled into the program
    // and copied afresh for every registration): their structure cannot have
    // changed, so it is not checked again. The chunk validators still run.
    uint32_t RegisterCheckedData(void* cpu, uint32_t cpuSize, void* gpu, uint32_t gpuSize, KeCoreInterlockedS32* done,
                                 uint32_t limit, char* ioError = nullptr, uint32_t errorSize = 0);
    // Continues queued packs, oldest first, limit + 1 chunks in all.
    void Update();
    // Undoes a pack that RegisterData accepted; unknown or rejected bytes are ignored.
    void UnregisterData(void* cpu, uint32_t cpuSize, void* gpu, uint32_t gpuSize);

    // Name map entries; storedName points at a stored string (pointer, hash,
    // length, capacity) whose hash is computed and written back when 0.
    // typeId is the chunk type of the object (0 for objects registered by
    // hand), so that a reference in a pack only resolves to its own kind.
    void RegisterResource(uint8_t* storedName, uint8_t* payload, uint32_t typeId = 0);
    void UnRegisterResource(uint8_t* storedName, uint8_t* payload);
    // The same for a name held in a KeStringT (whose layout is the stored form).
    void RegisterResource(KeStringT<char>& name, uint8_t* payload)
    {
        RegisterResource(reinterpret_cast<uint8_t*>(&name), payload);
    }
    void UnRegisterResource(KeStringT<char>& name, uint8_t* payload)
    {
        UnRegisterResource(reinterpret_cast<uint8_t*>(&name), payload);
    }

    // Newest payload registered under the hash, or null; adds no reference.
    void* FindResourceByHash(uint32_t nameHash) const;
    // The same, among objects registered from chunks of the given type only.
    void* FindResourceByHash(uint32_t nameHash, uint32_t typeId) const;
    // 1 when the address is an object registered from a chunk of the given type.
    // For slots a pack may have left unresolved: the address is never read.
    uint32_t IsRegisteredObject(const void* payload, uint32_t typeId) const;
    // The object registered under the name (A to Z folded), held by a counted
    // pointer; empty when none is registered.
    template <class T>
    KeCoreRefPtr<T> FindResourceByName(const char* name) const
    {
        return KeCoreRefPtr<T>(static_cast<T*>(FindResourceByHash(KeNameHashFolded(name))));
    }

    // Structural check of a whole pack without changing it: 1 when sound,
    // else 0 with a message naming the chunk and byte offset in outError.
    static uint32_t CheckPack(const void* cpu, uint32_t cpuSize, uint32_t gpuSize, char* outError, uint32_t errorSize);

    uint32_t GetQueuedCount() const;

private:
    struct HandlerEntry
    {
        uint32_t m_typeId;
        uint32_t m_version;
        uint32_t m_flags;
        HandlerFunc m_func;
    };
    struct ValidateEntry
    {
        uint32_t m_typeId;
        ValidateFunc m_func;
    };
    struct NameEntry
    {
        uint32_t m_hash;
        uint32_t m_typeId;
        uint8_t* m_payload;
    };
    struct RegistrationEntry
    {
        KeCoreInterlockedS32* m_pDone;
        uint8_t* m_pGpuPos;
        uint8_t* m_pChunk;
        uint8_t* m_pEnd;
        uint8_t* m_pRelocChunk;
        uint32_t m_limit;
        uint8_t* m_pCpuStart;
        uint8_t* m_pGpuStart;
        uint32_t m_gpuSize;
        char* m_pError;
        uint32_t m_errorSize;
    };
    struct PackRange
    {
        uint8_t* m_pCpu;
        uint32_t m_cpuSize;
    };
    enum eWalkResult
    {
        WALK_PENDING = 0,
        WALK_FINISHED = 1,
        WALK_FAILED = 2,
    };

    uint32_t Register(void* cpu, uint32_t cpuSize, void* gpu, uint32_t gpuSize, KeCoreInterlockedS32* done,
                      uint32_t limit, char* ioError, uint32_t errorSize, bool checked);
    eWalkResult UpdateRegisterData(RegistrationEntry& entry, uint32_t& ioCounter);
    // The stored name's hash, computed from its text and cached when it is 0.
    static uint32_t FillNameHash(uint8_t* storedName);
    void FinishEntry(RegistrationEntry& entry, eWalkResult result);
    void UnregisterRange(uint8_t* cpu, uint8_t* end, uint8_t* gpu);
    uint32_t IsKnownPack(const uint8_t* cpu, uint32_t cpuSize) const;
    void ForgetPack(const uint8_t* cpu);

    std::vector<HandlerEntry> m_registerHandlers;
    std::vector<HandlerEntry> m_unregisterHandlers;
    std::vector<ValidateEntry> m_validateHandlers;
    mutable KeCoreMutex m_handlerMutex;
    std::vector<NameEntry> m_resources;
    mutable KeCoreMutex m_mapMutex;
    std::vector<RegistrationEntry> m_queue;  // index 0 is the bottom (newest)
    std::vector<PackRange> m_packs;          // accepted packs, guarded by the queue mutex
    mutable KeCoreMutex m_queueMutex;
};
