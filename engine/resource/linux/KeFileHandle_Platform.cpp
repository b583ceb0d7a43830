#include "engine/resource/linux/KeFileHandle_Platform.h"

#include "engine/resource/KeFileHandle.h"
#include "engine/resource/KeFileJob.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/linux/KeFileManager_Platform.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

KeFileHandle_Platform::KeFileHandle_Platform() : m_descriptor(-1)
{
}

void KeFileHandle_Platform::JobOpen(KeFileJob* job)
{
    KeFileHandle* self = static_cast<KeFileHandle*>(this);
    KeStringT<char> path = self->m_path;
    if (g_pFileManager)
    {
        g_pFileManager->GetPlatform().PrefixWithDirectory(path, self->m_flags);
    }

    const uint32_t flags = self->m_flags;
    int mode = O_RDONLY;
    if ((flags & KeFileHandle::FLAG_WRITE) && (flags & KeFileHandle::FLAG_READ))
    {
        mode = O_RDWR;
    }
    else if (flags & KeFileHandle::FLAG_WRITE)
    {
        // A handle that only writes rewrites the file: without truncation an
        // older, longer file would keep its tail behind the new bytes.
        mode = O_WRONLY | O_TRUNC;
    }
    if (flags & KeFileHandle::FLAG_CREATE)
    {
        mode |= O_CREAT;
        if (flags & KeFileHandle::FLAG_EXCLUSIVE)
        {
            mode |= O_EXCL;
        }
    }
    // Non-blocking for the open itself: a FIFO put where a file should be
    // would otherwise wait for a writer for ever. Blocking is restored below
    // once the file is known to be a regular one.
    mode |= O_CLOEXEC | O_NONBLOCK;

    if (m_descriptor >= 0)
    {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
    int fd = -1;
    if (path.GetData())
    {
        do
        {
            fd = ::open(path.GetData(), mode, 0644);
        } while (fd < 0 && errno == EINTR);
    }
    // Only regular files are files here: a directory, FIFO or device reads
    // nothing, never ends or never answers, and its size means nothing.
    struct stat status;
    const bool regular = fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    // Sizes are 32-bit throughout the engine; larger files are refused
    // rather than read short.
    const bool fits = regular && uint64_t(status.st_size) <= 0xFFFFFFFFull;
    const int statusFlags = fits ? ::fcntl(fd, F_GETFL) : -1;
    if (statusFlags < 0 || ::fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK) != 0)
    {
        if (fd >= 0)
        {
            ::close(fd);
        }
        self->m_errorCode = KeFileHandle::ERROR_OPEN;
        job->m_state = KeFileJob::STATE_FAILED;
        return;
    }
    m_descriptor = fd;
    self->m_size = uint32_t(status.st_size);
    self->m_modificationTime = uint64_t(status.st_mtime);
    self->m_errorCode = KeFileHandle::ERROR_NONE;
    job->m_state = KeFileJob::STATE_DONE;
}

void KeFileHandle_Platform::JobClose(KeFileJob* job)
{
    KeFileHandle* self = static_cast<KeFileHandle*>(this);
    uint32_t ok = 1;
    if (m_descriptor >= 0)
    {
        // What was written must be on the disk before anyone renames it into
        // place (save files), so a written handle is flushed before it closes.
        if (self->m_flags & KeFileHandle::FLAG_WRITE)
        {
            ok = KeFileManager_Platform::ms_calls.m_pFsync(m_descriptor) == 0 ? 1u : 0u;
        }
        if (::close(m_descriptor) != 0 && errno != EINTR)
        {
            ok = 0;
        }
        m_descriptor = -1;
    }
    self->m_errorCode = ok ? KeFileHandle::ERROR_NONE : KeFileHandle::ERROR_WRITE;
    job->m_state = ok ? KeFileJob::STATE_DONE : KeFileJob::STATE_FAILED;
}

namespace
{
uint32_t StepBytes(const KeFileJob* job)
{
    if (job->m_chunkSize == 0)
    {
        return job->m_remaining;
    }
    return job->m_chunkSize < job->m_remaining ? job->m_chunkSize : job->m_remaining;
}
}  // namespace

void KeFileHandle_Platform::JobRead(KeFileJob* job)
{
    KeFileHandle* self = static_cast<KeFileHandle*>(this);
    const uint32_t want = StepBytes(job);
    uint32_t got = 0;
    if (m_descriptor >= 0)
    {
        while (got < want)
        {
            const ssize_t n = ::read(m_descriptor, job->m_pBuffer + got, want - got);
            if (n < 0 && errno == EINTR)
            {
                continue;
            }
            if (n <= 0)
            {
                break;
            }
            got += uint32_t(n);
        }
    }
    // A step that comes back short (end of file, error, nothing asked) is a
    // failure: the caller would otherwise use bytes that were never read.
    if (want == 0 || got < want)
    {
        self->m_errorCode = KeFileHandle::ERROR_READ;
        job->m_state = KeFileJob::STATE_FAILED;
        return;
    }
    self->m_errorCode = KeFileHandle::ERROR_NONE;
    job->m_state = KeFileJob::STATE_PROCESSING;
}

void KeFileHandle_Platform::JobWrite(KeFileJob* job)
{
    KeFileHandle* self = static_cast<KeFileHandle*>(this);
    const uint32_t want = StepBytes(job);
    uint32_t done = 0;
    if (m_descriptor >= 0)
    {
        while (done < want)
        {
            const ssize_t n = ::write(m_descriptor, job->m_pBuffer + done, want - done);
            if (n < 0 && errno == EINTR)
            {
                continue;
            }
            if (n <= 0)
            {
                break;
            }
            done += uint32_t(n);
        }
    }
    if (m_descriptor < 0 || done < want)
    {
        self->m_errorCode = KeFileHandle::ERROR_WRITE;
        job->m_state = KeFileJob::STATE_FAILED;
        return;
    }
    self->m_errorCode = KeFileHandle::ERROR_NONE;
    job->m_state = KeFileJob::STATE_PROCESSING;
}

void KeFileHandle_Platform::JobSeek(KeFileJob* job)
{
    KeFileHandle* self = static_cast<KeFileHandle*>(this);
    if (m_descriptor >= 0 && ::lseek(m_descriptor, off_t(job->m_size), SEEK_SET) == off_t(job->m_size))
    {
        self->m_errorCode = KeFileHandle::ERROR_NONE;
        job->m_state = KeFileJob::STATE_DONE;
        return;
    }
    self->m_errorCode = KeFileHandle::ERROR_SEEK;
    job->m_state = KeFileJob::STATE_FAILED;
}
