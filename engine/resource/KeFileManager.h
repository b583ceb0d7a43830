#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCorePtrArray.h"
#include "engine/core/KeStringT.h"
#include "engine/core/linux/KeCoreSemaphore_Platform.h"
#include "engine/core/linux/KeCoreThread_Platform.h"
#include "engine/resource/KeFileDirEnumContent.h"
#include "engine/resource/KeFileManagerParams.h"
#include "engine/resource/linux/KeFileManager_Platform.h"

#include <atomic>
#include <cstdint>

class KeFileHandle;
class KeFileJob;
class KeFileManagerCloudListener;
struct KeFileOnDemand;

// The engine's file system singleton (g_pFileManager). Owns the file thread
// ".KeFileThread", which runs the queued KeFileJobs first in, first out, and
// resolves paths against the application bundle or the documents directory
// (KeFileManager_Platform). Also offers the directory operations, the cloud
// key-value store and on-demand resources, which run at once on the caller's
// thread. Opened first and closed last among the engine managers, on the game
// thread. Lock order: the file lock of KeFileHandle, then m_mutex.
class KeFileManager
{
public:
    static void Open(const KeFileManagerParams& params);
    static void Close();

    // Directory operations, resolved with the open flags' documents bit. Each
    // returns 1 on success and 0 when the system call failed.
    uint32_t CreateDir(const KeStringT<char>& path, uint32_t flags);
    uint32_t RenameFile(const KeStringT<char>& from, const KeStringT<char>& to, uint32_t flags);
    uint32_t DeleteFile(const KeStringT<char>& path, uint32_t flags);
    // Appends the entries (never "." or ".."); with the documents flag the
    // documents directory's entries come first, then the bundle's.
    void GetDirectoryContents(const KeStringT<char>& path, KeCoreArray<KeFileDirEnumContent>& ioEntries, uint32_t flags);

    // On-demand resources: every tag is present here, so a request completes
    // at once with progress 1.0. The entry is reused for a tag asked again.
    void LoadOnDemand(const KeStringT<char>& tag);
    const KeFileOnDemand* GetOnDemandFile(const KeStringT<char>& tag) const;
    KeFileOnDemand* GetOnDemandFilePtr(const KeStringT<char>& tag);
    void LockOnDemandMutux(uint32_t lock);

    // Cloud change notification: tells the listener, when one is set.
    void OnCloudDataSynced();
    void SetCloudListener(KeFileManagerCloudListener* listener) { m_pCloudListener = listener; }
    KeFileManagerCloudListener* GetCloudListener() const { return m_pCloudListener; }

    KeFileManager_Platform& GetPlatform() { return m_platform; }

    // Used by the handles and the thread.
    void DispatchJob(KeFileJob* job);
    void AddLiveHandle(KeFileHandle* handle);
    void RemoveLiveHandle(KeFileHandle* handle);
    void FileThreadExecute();
    // 1 on the file thread itself, where waiting for a job would wait for ever.
    static uint32_t IsFileThread();

private:
    KeFileManager();
    ~KeFileManager();
    static void FileThread(void* argument);

    KeCoreMutex m_mutex;
    KeCoreThread_Platform m_thread;
    std::atomic<uint32_t> m_quit;
    KeCoreSemaphore_Platform m_semaphore;
    KeCorePtrArray<KeFileHandle> m_liveHandles;
    KeCorePtrArray<KeFileJob> m_jobQueue;
    KeFileManager_Platform m_platform;
    KeFileManagerCloudListener* m_pCloudListener;
    KeCorePtrArray<KeFileOnDemand> m_onDemand;
    KeCoreMutex m_onDemandMutex;
    uint32_t m_onDemandLocked;

    friend class KeCoreAllocator;
};

extern KeFileManager* g_pFileManager;
