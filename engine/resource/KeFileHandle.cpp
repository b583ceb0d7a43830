#include "engine/resource/KeFileHandle.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/resource/KeFileHandleEvent.h"
#include "engine/resource/KeFileJob.h"
#include "engine/resource/KeFileManager.h"

namespace
{
// The file lock: guards every handle's job list and the rule that only a
// handle's first job is ever in the file thread's queue. Taken before the
// manager's mutex, never after it.
KeCoreMutex& GetMutex()
{
    static KeCoreMutex g_Mutex;
    return g_Mutex;
}
}  // namespace

namespace
{
KeFileJob* NewJob(KeFileHandle* handle, uint32_t operation)
{
    KeFileJob* job = KeCoreAllocator::New<KeFileJob>();
    if (job)
    {
        job->m_operation = operation;
        job->m_pHandle = handle;
    }
    return job;
}
}  // namespace

KeFileHandle::KeFileHandle()
    : m_modificationTime(0), m_size(0), m_flags(0), m_position(0), m_pListener(nullptr), m_errorCode(ERROR_NONE)
{
    if (g_pFileManager)
    {
        g_pFileManager->AddLiveHandle(this);
    }
}

KeFileHandle::~KeFileHandle()
{
    // The file thread may still be running this handle's jobs and writes the
    // listener when it runs a close, so nothing is touched until they are
    // done. The queued close clears the listener itself and never reports.
    Close();
    WaitForJobs();
    if (g_pFileManager)
    {
        KeCoreMutexLock lock(GetMutex());
        g_pFileManager->RemoveLiveHandle(this);
    }
    m_jobs.IntDeleteAll();
}

uint32_t KeFileHandle::Open(const KeStringT<char>& path, uint32_t flags, KeFileHandleEvent* listener)
{
    KeCoreThread_Platform::YieldSlot();
    WaitForJobs();

    m_modificationTime = 0;
    m_size = 0;
    m_flags = flags;
    m_position = 0;
    m_pListener = listener;
    m_path = path;
    m_path.SetToLower();
    m_fileName = path.GetFilename();

    // The open runs on the file thread like every other job, so a path that
    // is slow to open holds up that thread, not the caller's frame; the
    // caller only waits for the job to be retired.
    KeFileJob* job = NewJob(this, KeFileJob::OP_OPEN);
    if (!job)
    {
        m_errorCode = ERROR_OPEN;
        return 0;
    }
    m_errorCode = ERROR_NONE;
    if (KeFileManager::IsFileThread())
    {
        // A listener opening a file cannot wait for its own thread.
        {
            KeCoreMutexLock lock(GetMutex());
            m_jobs.Add(job);
        }
        job->m_state = KeFileJob::STATE_PROCESSING;
        ThreadProcess(job);
        return m_errorCode == ERROR_NONE && m_descriptor >= 0 ? 1u : 0u;
    }
    QueueJob(job);
    WaitForJobs();
    KeCoreMutexLock lock(GetMutex());
    return m_errorCode == ERROR_NONE && m_descriptor >= 0 ? 1u : 0u;
}

void KeFileHandle::Read(void* buffer, uint32_t size, uint32_t chunk)
{
    if (!buffer)
    {
        return;
    }
    KeFileJob* job = NewJob(this, KeFileJob::OP_READ);
    if (!job)
    {
        m_errorCode = ERROR_READ;
        return;
    }
    job->m_pBuffer = static_cast<uint8_t*>(buffer);
    job->m_pStepEnd = job->m_pBuffer;
    job->m_size = size;
    job->m_remaining = size;
    job->m_chunkSize = chunk;
    QueueJob(job);
}

void KeFileHandle::Write(const void* buffer, uint32_t size, uint32_t chunk, uint32_t ownsBuffer)
{
    KeFileJob* job = NewJob(this, KeFileJob::OP_WRITE);
    if (!job)
    {
        m_errorCode = ERROR_WRITE;
        if (ownsBuffer && buffer)
        {
            KeCoreAllocator::ms_pFreeFunc(const_cast<void*>(buffer));
        }
        return;
    }
    job->m_pBuffer = static_cast<uint8_t*>(const_cast<void*>(buffer));
    job->m_pStepEnd = job->m_pBuffer;
    job->m_size = size;
    job->m_remaining = size;
    job->m_chunkSize = chunk;
    job->m_ownsBuffer = ownsBuffer;
    QueueJob(job);
}

void KeFileHandle::Seek(uint32_t position)
{
    KeFileJob* job = NewJob(this, KeFileJob::OP_SEEK);
    if (!job)
    {
        m_errorCode = ERROR_SEEK;
        return;
    }
    job->m_size = position;
    job->m_remaining = position;
    QueueJob(job);
}

void KeFileHandle::Close()
{
    KeFileJob* job = NewJob(this, KeFileJob::OP_CLOSE);
    if (!job)
    {
        return;
    }
    QueueJob(job);
}

void KeFileHandle::WaitForJobs()
{
    // The waiter sleeps until a job of the handle retires: an open waits for the
    // reads queued before it, and spinning through that time took the processor
    // from the file thread it waited for (about 100 ms of a race's entering
    // frame on a loaded machine). The count is read before the jobs, so a job
    // retired in between wakes the wait at once.
    while (true)
    {
        const uint32_t retired = m_retiredJobs.load(std::memory_order_acquire);
        if (GetJobNum() == 0)
        {
            return;
        }
        m_retiredJobs.wait(retired, std::memory_order_acquire);
    }
}

uint32_t KeFileHandle::GetJobNum() const
{
    KeCoreMutexLock lock(GetMutex());
    return m_jobs.GetCount();
}

void KeFileHandle::CancelJobs()
{
    KeCoreMutexLock lock(GetMutex());
    for (KeFileJob* job : m_jobs)
    {
        job->m_cancel = 1;
    }
}

void KeFileHandle::QueueJob(KeFileJob* job)
{
    // Without a file thread nobody would ever run the job and every waiter
    // would spin for ever, so it runs here instead.
    if (!g_pFileManager)
    {
        {
            KeCoreMutexLock lock(GetMutex());
            job->m_state = KeFileJob::STATE_QUEUED;
            m_jobs.Add(job);
        }
        while (true)
        {
            if (job->m_cancel)
            {
                job->m_operation = KeFileJob::OP_CANCELLED;
            }
            else
            {
                job->m_state = KeFileJob::STATE_PROCESSING;
            }
            ThreadProcess(job);
            // A chunked transfer stays in the list for its next step; any
            // other outcome retired (and freed) the job.
            KeCoreMutexLock lock(GetMutex());
            if (m_jobs.Find(job) == 0xFFFFFFFFu)
            {
                return;
            }
        }
    }
    KeCoreMutexLock lock(GetMutex());
    job->m_state = KeFileJob::STATE_QUEUED;
    m_jobs.Add(job);
    if (m_jobs.GetCount() == 1)
    {
        g_pFileManager->DispatchJob(job);
    }
}

void KeFileHandle::RetireJob(KeFileJob* job)
{
    KeCoreMutexLock lock(GetMutex());
    m_jobs.RemovePreserveOrder(job);
    KeCoreAllocator::Delete(job);
    // Woken under the lock: a waiter sees no jobs only after it is released, so
    // the handle cannot be gone before the wake.
    m_retiredJobs.fetch_add(1, std::memory_order_release);
    m_retiredJobs.notify_all();
    if (m_jobs.GetCount() > 0 && g_pFileManager)
    {
        g_pFileManager->DispatchJob(m_jobs[0]);
    }
}

void KeFileHandle::Tell(KeFileJob* job)
{
    if (m_pListener)
    {
        m_pListener->OnEvent(job);
    }
}

void KeFileHandle::ThreadProcess(KeFileJob* job)
{
    switch (job->m_operation)
    {
    case KeFileJob::OP_OPEN:
        JobOpen(job);
        break;
    case KeFileJob::OP_CLOSE:
        m_pListener = nullptr;
        JobClose(job);
        break;
    case KeFileJob::OP_READ:
        JobRead(job);
        break;
    case KeFileJob::OP_WRITE:
        JobWrite(job);
        break;
    case KeFileJob::OP_SEEK:
        JobSeek(job);
        m_position = job->m_size;
        break;
    default:
        job->m_state = KeFileJob::STATE_CANCELLED;
        break;
    }

    if (job->m_cancel)
    {
        job->m_operation = KeFileJob::OP_CANCELLED;
        job->m_state = KeFileJob::STATE_CANCELLED;
        Tell(job);
        RetireJob(job);
        return;
    }
    switch (job->m_state)
    {
    case KeFileJob::STATE_PROCESSING:
        ThreadProcessProcessing(job);
        break;
    case KeFileJob::STATE_DONE:
        ThreadProcessDone(job);
        break;
    case KeFileJob::STATE_FAILED:
        ThreadProcessFailed(job);
        break;
    default:
        Tell(job);
        RetireJob(job);
        break;
    }
}

void KeFileHandle::ThreadProcessProcessing(KeFileJob* job)
{
    uint32_t step = job->m_size;
    if (job->m_chunkSize)
    {
        step = job->m_chunkSize < job->m_remaining ? job->m_chunkSize : job->m_remaining;
    }
    m_position += step;
    job->m_pStepEnd = job->m_pBuffer + step;
    Tell(job);
    job->m_remaining -= step;
    if (job->m_remaining > 0)
    {
        // Back of the queue, so other handles' jobs interleave with a long transfer.
        job->m_state = KeFileJob::STATE_QUEUED;
        if (g_pFileManager)
        {
            g_pFileManager->DispatchJob(job);
        }
        return;
    }
    job->m_state = KeFileJob::STATE_DONE;
    ThreadProcessDone(job);
}

void KeFileHandle::ThreadProcessDone(KeFileJob* job)
{
    if (job->m_operation != KeFileJob::OP_CLOSE && job->m_operation != KeFileJob::OP_CANCELLED)
    {
        if (job->m_operation == KeFileJob::OP_SEEK)
        {
            m_position = job->m_size;
        }
        Tell(job);
    }
    RetireJob(job);
}

void KeFileHandle::ThreadProcessFailed(KeFileJob* job)
{
    Tell(job);
    CancelJobs();
    RetireJob(job);
}
