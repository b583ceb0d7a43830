#pragma once

#include "engine/core/KeCorePtrArray.h"
#include "engine/core/KeStringT.h"
#include "engine/resource/linux/KeFileHandle_Platform.h"

#include <atomic>
#include <cstdint>

class KeFileHandleEvent;
class KeFileJob;

// An asynchronous file. Open, Read, Write, Seek and Close become KeFileJobs
// that the file thread runs in order, one job of a handle at a time, reporting
// through the optional listener. Created and
// destroyed by its owner (resource manager, save writer, audio streams) on any
// thread; the destructor queues a close and waits for the handle's jobs.
//
// Failures: GetErrorCode says which operation failed last (ERROR_*). A failed
// job cancels the jobs queued behind it; every job still reports once, so a
// waiter always finishes. Reads that return fewer bytes than asked are failures.
class KeFileHandle : public KeFileHandle_Platform
{
public:
    enum eOpenFlags : uint32_t
    {
        FLAG_READ = 0x01,
        FLAG_WRITE = 0x02,
        FLAG_CREATE = 0x04,
        FLAG_EXCLUSIVE = 0x08,
        FLAG_DOCUMENTS = 0x10,  // relative to the documents directory, not the bundle
    };
    enum eError : uint32_t
    {
        ERROR_NONE = 0,
        ERROR_OPEN = 1,
        ERROR_SEEK = 3,
        ERROR_READ = 4,
        ERROR_WRITE = 5,
    };

    KeFileHandle();
    ~KeFileHandle();

    // Blocking open: waits for an earlier close of this handle, then for the
    // open job, which runs on the file thread (and tells the listener there).
    // Returns 1 on success; on failure (missing, unreadable, not a regular
    // file, over 4 GB) the descriptor stays -1 and the error code is ERROR_OPEN.
    uint32_t Open(const KeStringT<char>& path, uint32_t flags, KeFileHandleEvent* listener);
    // Queues a read of size bytes in steps of chunk bytes (0: one step). A null buffer queues nothing.
    void Read(void* buffer, uint32_t size, uint32_t chunk);
    // Queues a write; with ownsBuffer the job frees the buffer (allocator hooks) when retired.
    void Write(const void* buffer, uint32_t size, uint32_t chunk, uint32_t ownsBuffer);
    void Seek(uint32_t position);
    // Queues a close. Closing a handle opened for writing flushes it to the
    // disk first (fsync); a flush failure reports as a write failure.
    void Close();
    // Yields until the handle has no pending job.
    void WaitForJobs();
    uint32_t GetJobNum() const;
    // Marks every pending job cancelled (file thread, from the failure path).
    void CancelJobs();

    // Listener of the jobs queued from now on (not owned; may be null).
    void SetListener(KeFileHandleEvent* listener) { m_pListener = listener; }

    uint32_t GetErrorCode() const { return m_errorCode; }
    uint32_t GetSize() const { return m_size; }
    uint64_t GetModificationTime() const { return m_modificationTime; }
    uint32_t GetPosition() const { return m_position; }
    uint32_t GetFlags() const { return m_flags; }
    const KeStringT<char>& GetPath() const { return m_path; }
    const KeStringT<char>& GetFileName() const { return m_fileName; }

    // File thread: run one dispatched job and route it by its outcome.
    void ThreadProcess(KeFileJob* job);

private:
    friend class KeFileHandle_Platform;

    void QueueJob(KeFileJob* job);
    void RetireJob(KeFileJob* job);
    void ThreadProcessProcessing(KeFileJob* job);
    void ThreadProcessDone(KeFileJob* job);
    void ThreadProcessFailed(KeFileJob* job);
    void Tell(KeFileJob* job);

    uint64_t m_modificationTime;
    uint32_t m_size;
    KeStringT<char> m_fileName;
    KeStringT<char> m_path;
    uint32_t m_flags;
    uint32_t m_position;
    KeFileHandleEvent* m_pListener;
    KeCorePtrArray<KeFileJob> m_jobs;
    uint32_t m_errorCode;
    // Counts retired jobs; a waiter sleeps on it instead of spinning.
    std::atomic<uint32_t> m_retiredJobs{0};
};
