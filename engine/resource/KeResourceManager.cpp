/*
 * Keeps requested resources as reference-counted entries, sorted by the hash of their lower-case
 * name, and a queue of load and unload messages. LoadResource only adds an entry and queues its
 * load; Update, which has to be called regularly, runs the handlers and frees entries once their
 * unload is through. Unload takes an entry out of the list before queueing it, so an entry on its
 * way out can no longer be found by name. m_entryMutex guards the list, m_messageMutex the queue
 * and m_scratchMutex the shared name buffer.
 */
#include "engine/resource/KeResourceManager.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/core/KeNameHash.h"
#include "engine/core/linux/KeCoreThread_Platform.h"
#include "engine/resource/KeAITrackResource.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceChunk.h"
#include "engine/resource/KeResourceDataBaseEntry.h"
#include "engine/resource/KeResourceExcel.h"
#include "engine/resource/KeResourceHeightMap.h"
#include "engine/resource/KeResourceSpline.h"

#include <algorithm>

KeCoreMutex KeResourceManager::ms_safeMutex;
KeResourceBinaryHandler g_binaryResourceHandler;
KeResourceChunk g_chunkResourceHandler;
KeResourceManager* g_pKeResourceManager = nullptr;

void KeResourceManager::Open(const KeResourceManagerParams& params)
{
    KeCoreMutexLock lock(ms_safeMutex);
    // A second Open keeps the first manager, and its parameters are ignored.
    if (!g_pKeResourceManager)
    {
        g_pKeResourceManager = KeCoreAllocator::New<KeResourceManager>(params);
    }
}

void KeResourceManager::Close()
{
    KeCoreMutexLock lock(ms_safeMutex);
    KeResourceManager* manager = g_pKeResourceManager;
    g_pKeResourceManager = nullptr;
    KeCoreAllocator::Delete(manager);
}

KeResourceManager::KeResourceManager(const KeResourceManagerParams& params) : m_chunksPerPass(params.m_chunksPerPass)
{
    // HashName tries the handlers in this order and takes the first whose extension matches.
    m_handlers.push_back(&g_binaryResourceHandler);
    m_handlers.push_back(&g_chunkResourceHandler);
    m_entries.reserve(64);
    m_scratchName.IntReserve(2048);

    m_database.AddRegisterHandler(KeNameHash(KeResourceBinary::k_TypeName), &KeResourceBinary::RegisterResource, 0, 1);
    m_database.AddRegisterHandler(KeNameHash(KeResourceExcel::k_TypeName), &KeResourceExcel::RegisterResource, 0, 1);
    m_database.AddRegisterHandler(KeNameHash(KeResourceHeightMap::k_TypeName), &KeResourceHeightMap::RegisterResource,
                                  0, 1);
    // Authored roads are read only by the stage set-up, which finds them by
    // name; registering them here makes them findable once checked.
    m_database.AddRegisterHandler(KeNameHash(KeAITrackResource::k_TypeName), &KeAITrackResource::RegisterResource, 0, 1);
    m_database.AddValidateHandler(KeNameHash(KeAITrackResource::k_TypeName), &KeAITrackResource::Validate);
    m_database.AddValidateHandler(KeNameHash(KeResourceBinary::k_TypeName), &KeResourceBinary::Validate);
    m_database.AddValidateHandler(KeNameHash(KeResourceExcel::k_TypeName), &KeResourceExcel::Validate);
    m_database.AddValidateHandler(KeNameHash(KeResourceHeightMap::k_TypeName), &KeResourceHeightMap::Validate);
    // Splines are registered by the spline manager; their check lives here so
    // no spline from a pack is evaluated unchecked.
    m_database.AddValidateHandler(KeNameHash(KeResourceSpline::k_TypeName), &KeResourceSpline::Validate);
}

std::atomic<KeResourceManager::DeferredFree> KeResourceManager::ms_deferredFree(nullptr);

KeResourceManager::~KeResourceManager()
{
    // Entries still held are released with the manager; their handles wait
    // for their jobs, so no read writes into freed memory.
    for (auto& message : m_messages)
    {
        KeResourceDataBaseEntry* entry = message.first;
        // A queued load is also in m_entries and is deleted by the next loop, so freeing it here
        // as well would delete it twice. Only entries already taken out by Unload are freed here.
        if (std::none_of(m_entries.begin(), m_entries.end(), [entry](const auto& e) { return e.second == entry; }))
        {
            FreeEntry(entry);
        }
    }
    for (auto& e : m_entries)
    {
        KeCoreAllocator::Delete(e.second);
    }
    m_database.RemoveRegisterHandler(KeNameHash(KeResourceBinary::k_TypeName), &KeResourceBinary::RegisterResource);
    m_database.RemoveRegisterHandler(KeNameHash(KeResourceExcel::k_TypeName), &KeResourceExcel::RegisterResource);
    m_database.RemoveRegisterHandler(KeNameHash(KeResourceHeightMap::k_TypeName),
                                     &KeResourceHeightMap::RegisterResource);
    m_database.RemoveValidateHandler(KeNameHash(KeResourceBinary::k_TypeName), &KeResourceBinary::Validate);
    m_database.RemoveValidateHandler(KeNameHash(KeResourceExcel::k_TypeName), &KeResourceExcel::Validate);
    m_database.RemoveValidateHandler(KeNameHash(KeResourceHeightMap::k_TypeName), &KeResourceHeightMap::Validate);
    m_database.RemoveValidateHandler(KeNameHash(KeResourceSpline::k_TypeName), &KeResourceSpline::Validate);
}

uint32_t KeResourceManager::HashName(const KeStringT<char>& name, KeStringT<char>* outLower,
                                     KeResourceHandler** outHandler)
{
    // The buffer is shared by all calls, so the lock has to last until the name is copied out and
    // hashed.
    KeCoreMutexLock lock(m_scratchMutex);
    m_scratchName = name;
    m_scratchName.SetToLower();
    if (outHandler)
    {
        *outHandler = &g_binaryResourceHandler;
        const char* extension = m_scratchName.GetFileExt();
        for (KeResourceHandler* handler : m_handlers)
        {
            // A name without a known extension keeps the binary handler set above.
            if (extension && handler->m_extension == extension)
            {
                *outHandler = handler;
                break;
            }
        }
    }
    if (outLower)
    {
        *outLower = m_scratchName;
    }
    return KeNameHash(m_scratchName.GetData());
}

KeResourceDataBaseEntry* KeResourceManager::FindEntry(uint32_t nameHash) const
{
    KeCoreMutexLock lock(m_entryMutex);
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), nameHash,
                               [](const auto& e, uint32_t key) { return e.first < key; });
    // lower_bound gives the first entry whose hash is not below the key, which may be a larger one
    // or the end, so both are tested.
    return it != m_entries.end() && it->first == nameHash ? it->second : nullptr;
}

uint32_t KeResourceManager::LoadResource(const KeStringT<char>& name)
{
    KeStringT<char> lower;
    KeResourceHandler* handler = nullptr;
    const uint32_t hash = HashName(name, &lower, &handler);

    KeCoreMutexLock lock(m_entryMutex);
    // FindEntry locks m_entryMutex again, which works only because one thread can take it twice.
    // Holding it from here to the insert keeps two threads from adding the same name twice.
    if (KeResourceDataBaseEntry* entry = FindEntry(hash))
    {
        // Each load of a known name needs its own UnloadResource: after two loads the first unload
        // only brings the count to 1.
        ++entry->m_refCount;
        entry->m_pHandler->OnReload(entry);
        return hash;
    }
    KeResourceDataBaseEntry* entry = KeCoreAllocator::New<KeResourceDataBaseEntry>();
    if (!entry)
    {
        // The hash is returned even when no entry could be made; IsLoading then finds nothing and
        // gives 0.
        return hash;
    }
    entry->m_refCount = 1;
    entry->m_name = lower;
    entry->m_nameHash = hash;
    entry->m_pHandler = handler;
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), hash,
                               [](const auto& e, uint32_t key) { return e.first < key; });
    // Inserting at the lower bound keeps the list sorted, which FindEntry's search depends on.
    m_entries.insert(it, {hash, entry});

    SetMessage(entry, Message{1, 0, 0});
    return hash;
}

uint32_t KeResourceManager::IsLoading(const KeStringT<char>& name)
{
    return IsLoading(HashName(name, nullptr, nullptr));
}

uint32_t KeResourceManager::IsLoading(uint32_t nameHash)
{
    KeCoreMutexLock lock(m_entryMutex);
    KeResourceDataBaseEntry* entry = FindEntry(nameHash);
    return entry ? entry->m_pHandler->OnIsLoading(entry) : 0u;
}

uint32_t KeResourceManager::IsFailed(const KeStringT<char>& name)
{
    KeCoreMutexLock lock(m_entryMutex);
    KeResourceDataBaseEntry* entry = FindEntry(HashName(name, nullptr, nullptr));
    // An unknown name and one still loading both give 0, so 0 does not mean the resource is there.
    return entry && entry->m_loaded.Get() == KeResourceDatabase::k_DoneFailed ? 1u : 0u;
}

const char* KeResourceManager::GetLoadError(const KeStringT<char>& name)
{
    KeCoreMutexLock lock(m_entryMutex);
    KeResourceDataBaseEntry* entry = FindEntry(HashName(name, nullptr, nullptr));
    return entry ? entry->m_error : nullptr;
}

void KeResourceManager::Update()
{
    m_database.Update();

    KeCoreMutexLock lock(m_messageMutex);
    // By index: a handler may queue a message (the mutex is recursive), which
    // moves the storage but only ever appends.
    for (size_t i = 0; i < m_messages.size();)
    {
        KeResourceDataBaseEntry* entry = m_messages[i].first;
        Message& message = m_messages[i].second;
        if (message.m_kind == 1)
        {
            // The message goes before the handler runs, so one the handler queues for the same
            // entry is added afresh and not erased with this one. The next message moves into
            // place i, so i stays.
            m_messages.erase(m_messages.begin() + ptrdiff_t(i));
            entry->m_pHandler->OnLoad(entry);
            continue;
        }
        if (!message.m_started)
        {
            // Marked before the call, because a message queued by the handler may move the storage
            // and leave this reference dangling.
            message.m_started = 1;
            entry->m_pHandler->OnUnload(entry);
            ++i;
            continue;
        }
        // With m_wait at 1, OnUnload runs in the first pass, the second counts down to 0 and the
        // third frees the entry.
        if (message.m_wait > 0)
        {
            --message.m_wait;
            ++i;
            continue;
        }
        m_messages.erase(m_messages.begin() + ptrdiff_t(i));
        FreeEntry(entry);
    }
}

void KeResourceManager::SetMessage(KeResourceDataBaseEntry* entry, const Message& message)
{
    KeCoreMutexLock lock(m_messageMutex);
    // An entry has at most one message: a new one replaces the old and keeps its place in the
    // queue.
    for (auto& queued : m_messages)
    {
        if (queued.first == entry)
        {
            queued.second = message;
            return;
        }
    }
    m_messages.emplace_back(entry, message);
}

void KeResourceManager::DeleteEntry(void* entry)
{
    KeCoreAllocator::Delete(static_cast<KeResourceDataBaseEntry*>(entry));
}

void KeResourceManager::FreeEntry(KeResourceDataBaseEntry* entry)
{
    // Read once, so the test and the call use the same pointer even if another thread changes it.
    // A hook that returns non-zero has taken over the entry, with DeleteEntry to finish the job;
    // otherwise the entry is deleted here.
    const DeferredFree defer = ms_deferredFree.load();
    if (defer && defer(&KeResourceManager::DeleteEntry, entry))
        return;
    DeleteEntry(entry);
}

void KeResourceManager::WaitForAllResourcesToLoad()
{
    KeCoreMutexLock lock(m_entryMutex);
    for (size_t i = 0; i < m_entries.size(); ++i)
    {
        KeResourceDataBaseEntry* entry = m_entries[i].second;
        // m_loaded also leaves 0 when a load fails, so a failure ends the wait. Update has to run
        // in the loop because a queued load starts only there.
        while (entry->m_loaded.Get() == 0)
        {
            Update();
            KeCoreThread_Platform::YieldSlot();
        }
    }
}

void KeResourceManager::RemoveEntry(KeResourceDataBaseEntry* entry)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
    {
        if (it->second == entry)
        {
            m_entries.erase(it);
            return;
        }
    }
}

void KeResourceManager::Unload(KeResourceDataBaseEntry* entry, uint32_t forced)
{
    if (entry->m_refCount > 0)
    {
        --entry->m_refCount;
    }
    if (!forced && entry->m_refCount != 0)
    {
        return;
    }
    // A resource still loading has reads in flight into its buffers: it is
    // unloaded only once it has finished (loaded or failed).
    while (entry->m_loaded.Get() == 0)
    {
        Update();
        KeCoreThread_Platform::YieldSlot();
    }
    // Out of the list first, so a LoadResource for the same name from here on makes a new entry
    // and does not revive this one.
    RemoveEntry(entry);
    SetMessage(entry, Message{0, 1, 0});
}

void KeResourceManager::UnloadResource(const KeStringT<char>& name)
{
    const uint32_t hash = HashName(name, nullptr, nullptr);
    KeCoreMutexLock lock(m_entryMutex);
    if (KeResourceDataBaseEntry* entry = FindEntry(hash))
    {
        Unload(entry, 0);
    }
}

void KeResourceManager::UnloadAllResources()
{
    KeCoreMutexLock lock(m_entryMutex);
    while (!m_entries.empty())
    {
        // Forced, so entries with references left go too; each call removes the front entry, which
        // ends the loop. The memory is freed by later Update passes or by the destructor.
        Unload(m_entries.front().second, 1);
    }
}

KeResourceDataBaseEntry* KeResourceManager::GetResourceEntry(const KeStringT<char>& name) const
{
    // HashName writes to the scratch buffer, hence the cast in a const method.
    return FindEntry(const_cast<KeResourceManager*>(this)->HashName(name, nullptr, nullptr));
}

KeResource* KeResourceManager::GetResource(const KeStringT<char>& name, uint32_t index) const
{
    KeCoreMutexLock lock(m_entryMutex);
    KeResourceDataBaseEntry* entry = GetResourceEntry(name);
    if (!entry || entry->m_loaded.Get() != KeResourceDatabase::k_DoneLoaded || index >= entry->m_fileCount)
    {
        return nullptr;
    }
    // The pointer leads into the entry's file array, so it must not be used after the entry is
    // unloaded.
    return &entry->m_pFiles[index];
}

uint32_t KeResourceManager::GetMessageCount() const
{
    KeCoreMutexLock lock(m_messageMutex);
    return uint32_t(m_messages.size());
}
