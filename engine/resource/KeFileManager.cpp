/*
 * Runs file jobs on one dedicated thread and forwards directory calls to the platform object on
 * the caller's thread. Open sets g_pFileManager and then starts the thread. Handles pass jobs to
 * DispatchJob, which queues them and posts the semaphore; the thread gives each one to its
 * handle's ThreadProcess, which may dispatch again for the next chunk or the next job. m_mutex
 * guards the job queue and the live handles, while the on-demand list has its own mutex. Close
 * waits for the thread before it deletes the manager.
 */
#include "engine/resource/KeFileManager.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/core/KeCoreThreadParams.h"
#include "engine/resource/KeFileHandle.h"
#include "engine/resource/KeFileJob.h"
#include "engine/resource/KeFileManagerCloudListener.h"
#include "engine/resource/KeFileOnDemand.h"

KeFileManager* g_pFileManager = nullptr;

namespace
{
// Set to 1 by the file thread alone; other threads see their own copy, still 0, so IsFileThread
// needs no lock.
thread_local uint32_t t_onFileThread = 0;

KeCoreMutex& GetOpenMutex()
{
    static KeCoreMutex g_Mutex;
    return g_Mutex;
}
}  // namespace

void KeFileManager::Open(const KeFileManagerParams&)
{
    KeCoreMutexLock lock(GetOpenMutex());
    if (g_pFileManager)
    {
        return;
    }
    g_pFileManager = KeCoreAllocator::New<KeFileManager>();
    if (!g_pFileManager)
    {
        return;
    }
    KeCoreThreadParams params = {};
    params.m_pEntry = &KeFileManager::FileThread;
    params.m_pArgument = g_pFileManager;
    params.m_reserved64 = 0;
    params.m_reserved32 = -1;
    params.m_pName = ".KeFileThread";
    g_pFileManager->m_thread.Run(params);
}

void KeFileManager::Close()
{
    KeCoreMutexLock lock(GetOpenMutex());
    if (!g_pFileManager)
    {
        return;
    }
    KeFileManager* manager = g_pFileManager;
    // Set before the post, so the woken thread sees it and leaves its loop. The global pointer is
    // cleared only after the wait, because a job still running dispatches through it.
    manager->m_quit.store(1);
    manager->m_semaphore.Post();
    manager->m_thread.Wait(-1);
    g_pFileManager = nullptr;
    KeCoreAllocator::Delete(manager);
}

KeFileManager::KeFileManager() : m_quit(0), m_pCloudListener(nullptr), m_onDemandLocked(0)
{
    m_liveHandles.GrowTo(128);
    m_semaphore.Create();
}

KeFileManager::~KeFileManager()
{
    for (KeFileOnDemand* entry : m_onDemand)
    {
        KeCoreAllocator::Delete(entry);
    }
    m_onDemand.IntDeleteAll();
    m_jobQueue.IntDeleteAll();
    m_liveHandles.IntDeleteAll();
    m_semaphore.Reset();
}

void KeFileManager::FileThread(void* argument)
{
    static_cast<KeFileManager*>(argument)->FileThreadExecute();
}

uint32_t KeFileManager::IsFileThread()
{
    return t_onFileThread;
}

void KeFileManager::FileThreadExecute()
{
    t_onFileThread = 1;
    while (!m_quit.load())
    {
        if (m_semaphore.IsOpen())
        {
            m_semaphore.Wait();
        }
        else
        {
            // No semaphore could be made: poll instead of spinning.
            KeCoreThread_Platform::SleepSlot(1);
        }
        // One wake drains the queue, so a later post may find it empty; the thread then just goes
        // back to waiting.
        while (true)
        {
            KeFileJob* job = nullptr;
            {
                // Held only while the job is taken out: ThreadProcess takes the file lock, which
                // must come before m_mutex, and may call DispatchJob, which locks m_mutex itself.
                KeCoreMutexLock lock(m_mutex);
                if (m_jobQueue.GetCount() == 0)
                {
                    break;
                }
                job = m_jobQueue[0];
                m_jobQueue.RemovePreserveOrder(job);
            }
            // ThreadProcess has no case for OP_CANCELLED, so the job does no file work but is
            // still reported and retired.
            if (job->m_cancel)
            {
                job->m_operation = KeFileJob::OP_CANCELLED;
            }
            else
            {
                job->m_state = KeFileJob::STATE_PROCESSING;
            }
            // This may free the job, and the handle's owner may then destroy the handle, so
            // neither is touched afterwards.
            job->m_pHandle->ThreadProcess(job);
            if (m_quit.load())
            {
                break;
            }
        }
    }
}

void KeFileManager::DispatchJob(KeFileJob* job)
{
    {
        KeCoreMutexLock lock(m_mutex);
        m_jobQueue.Add(job);
    }
    // Posted once the job is in the queue, so the woken thread can find it.
    m_semaphore.Post();
}

void KeFileManager::AddLiveHandle(KeFileHandle* handle)
{
    KeCoreMutexLock lock(m_mutex);
    m_liveHandles.Add(handle);
}

void KeFileManager::RemoveLiveHandle(KeFileHandle* handle)
{
    KeCoreMutexLock lock(m_mutex);
    m_liveHandles.Remove(handle);
}

uint32_t KeFileManager::CreateDir(const KeStringT<char>& path, uint32_t flags)
{
    return m_platform.CreateDir(path, flags);
}

uint32_t KeFileManager::RenameFile(const KeStringT<char>& from, const KeStringT<char>& to, uint32_t flags)
{
    return m_platform.RenameFile(from, to, flags);
}

uint32_t KeFileManager::DeleteFile(const KeStringT<char>& path, uint32_t flags)
{
    return m_platform.DeleteFile(path, flags);
}

void KeFileManager::GetDirectoryContents(const KeStringT<char>& path, KeCoreArray<KeFileDirEnumContent>& ioEntries,
                                         uint32_t flags)
{
    m_platform.GetDirectoryContents(path, ioEntries, flags);
    if (flags & KeFileHandle::FLAG_DOCUMENTS)
    {
        m_platform.GetDirectoryContents(path, ioEntries, 0);
    }
}

void KeFileManager::LoadOnDemand(const KeStringT<char>& tag)
{
    // Held over both the search and the add, so two threads asking for the same new tag cannot add
    // it twice.
    KeCoreMutexLock lock(m_onDemandMutex);
    KeFileOnDemand* entry = GetOnDemandFilePtr(tag);
    if (!entry)
    {
        entry = KeCoreAllocator::New<KeFileOnDemand>();
        if (!entry)
        {
            return;
        }
        entry->m_tag = tag;
        m_onDemand.Add(entry);
    }
    entry->m_progress = 0.0f;
    entry->m_failed = 0;
    entry->m_errorText = "";
    // Everything ships with the game here: the request completes at once.
    entry->m_progress = 1.0f;
}

// Takes no lock itself: LoadOnDemand calls it with the on-demand mutex held, and other threads
// bracket it with LockOnDemandMutux.
const KeFileOnDemand* KeFileManager::GetOnDemandFile(const KeStringT<char>& tag) const
{
    for (const KeFileOnDemand* entry : m_onDemand)
    {
        if (entry->m_tag == tag)
        {
            return entry;
        }
    }
    return nullptr;
}

KeFileOnDemand* KeFileManager::GetOnDemandFilePtr(const KeStringT<char>& tag)
{
    return const_cast<KeFileOnDemand*>(GetOnDemandFile(tag));
}

void KeFileManager::LockOnDemandMutux(uint32_t lock)
{
    if (lock)
    {
        m_onDemandMutex.Lock();
        m_onDemandLocked = 1;
    }
    else
    {
        m_onDemandLocked = 0;
        m_onDemandMutex.Unlock();
    }
}

void KeFileManager::OnCloudDataSynced()
{
    if (m_pCloudListener)
    {
        m_pCloudListener->OnCloudDataSynced();
    }
}
