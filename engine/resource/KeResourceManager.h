#pragma once

#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeStringT.h"
#include "engine/resource/KeResourceDatabase.h"
#include "engine/resource/KeResourceManagerParams.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

struct KeResource;
class KeResourceDataBaseEntry;
class KeResourceHandler;

// The singleton (g_pKeResourceManager) through which engine and game load and
// unload named resources. One entry per lower-case name with a reference
// count; the extension picks the handler ("res": chunk pack of a .cpu and a
// .gpu file, anything else: one file read whole). Files are read on the file
// thread; packs are registered in the owned KeResourceDatabase, where their
// objects are found by name. Loads and unloads are applied by Update, which
// the application calls once per frame on the game thread.
//
// A load ends either loaded or failed (missing file, short read, malformed
// pack): IsLoading is 0 for both, IsFailed tells them apart and GetLoadError
// says why. Lock order: scratch name, entries, messages.
class KeResourceManager
{
public:
    static void Open(const KeResourceManagerParams& params);
    static void Close();

    // Requests the resource; returns the hash of its lower-case name (its id).
    uint32_t LoadResource(const KeStringT<char>& name);
    // Nonzero while the resource is loading; 0 when loaded, failed or unknown.
    uint32_t IsLoading(const KeStringT<char>& name);
    uint32_t IsLoading(uint32_t nameHash);
    // Nonzero when the resource finished loading as failed.
    uint32_t IsFailed(const KeStringT<char>& name);
    // Why the resource failed ("" when it did not, null when unknown).
    const char* GetLoadError(const KeStringT<char>& name);
    void Update();
    // Returns when no entry is loading any more (loaded or failed), running Update meanwhile.
    void WaitForAllResourcesToLoad();
    void UnloadResource(const KeStringT<char>& name);
    void UnloadAllResources();
    KeResourceDataBaseEntry* GetResourceEntry(const KeStringT<char>& name) const;
    // File index of a loaded entry, or null (unknown, not loaded, failed, no such file).
    KeResource* GetResource(const KeStringT<char>& name, uint32_t index) const;
    // Pending load and unload messages (the application updates until it is 0 when closing).
    uint32_t GetMessageCount() const;

    KeResourceDatabase& GetDatabase() { return m_database; }
    uint32_t GetChunksPerPass() const { return m_chunksPerPass; }

    // Unloading a pack hands work to other threads that may still read its bytes
    // (the renderer queues the release of its textures and streams as render
    // tasks). A layer that does so installs a function that runs freeFunction(object)
    // once everything it has already queued has run, returning 1, or returns 0
    // when it cannot (the caller then frees at once). The entry's memory goes
    // through it; null (the default) frees at once. Any thread.
    typedef uint32_t (*DeferredFree)(void (*freeFunction)(void*), void* object);
    static void SetDeferredFree(DeferredFree defer) { ms_deferredFree.store(defer); }

    static KeCoreMutex ms_safeMutex;

private:
    struct Message
    {
        uint16_t m_kind;  // 1 load, 0 unload
        uint16_t m_wait;  // updates still to wait before the entry is freed
        uint32_t m_started;
    };

    explicit KeResourceManager(const KeResourceManagerParams& params);
    ~KeResourceManager();
    uint32_t HashName(const KeStringT<char>& name, KeStringT<char>* outLower, KeResourceHandler** outHandler);
    KeResourceDataBaseEntry* FindEntry(uint32_t nameHash) const;
    void RemoveEntry(KeResourceDataBaseEntry* entry);
    void Unload(KeResourceDataBaseEntry* entry, uint32_t forced);
    // Replaces the entry's message where it stands, or queues it last.
    void SetMessage(KeResourceDataBaseEntry* entry, const Message& message);
    // Frees an unloaded entry through the deferred free when one is installed.
    static void FreeEntry(KeResourceDataBaseEntry* entry);
    static void DeleteEntry(void* entry);

    static std::atomic<DeferredFree> ms_deferredFree;

    // In request order, one per entry: packs refer to objects of packs asked for
    // before them, so they must be read and registered in that order. Ordering by
    // entry address instead served a second session's packs in whatever order the
    // freed entries were reused, and references into later packs stay null.
    std::vector<std::pair<KeResourceDataBaseEntry*, Message>> m_messages;
    mutable KeCoreMutex m_messageMutex;
    std::vector<KeResourceHandler*> m_handlers;
    std::vector<std::pair<uint32_t, KeResourceDataBaseEntry*>> m_entries;  // by hash, newest first
    mutable KeCoreMutex m_entryMutex;
    KeStringT<char> m_scratchName;
    KeCoreMutex m_scratchMutex;
    KeResourceDatabase m_database;
    uint32_t m_chunksPerPass;

    friend class KeCoreAllocator;
};

extern KeResourceManager* g_pKeResourceManager;
