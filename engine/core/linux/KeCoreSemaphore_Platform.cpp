/*
 * Wraps an unnamed-in-practice POSIX semaphore that starts at count 0, so a wait blocks until a
 * post has been made. Create must succeed first: it draws ids from the caller's function, builds a
 * name from each and tries to open it exclusively. The waits and Post work on the handle it
 * stores, and return 0 without one. Reset closes the handle and clears the name.
 */
#include "engine/core/linux/KeCoreSemaphore_Platform.h"

#include "engine/core/KeNameHash.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

unsigned int KeSemaphoreGetUniqueID()
{
    // Process id, a process-wide counter and the monotonic clock: unique within
    // the process and, practically, across processes.
    static std::atomic<unsigned int> s_counter{0};
    timespec now = {0, 0};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char unique[96];
    const int length = std::snprintf(unique, sizeof(unique), "%ld-%u-%lld.%09ld", (long)getpid(), s_counter.fetch_add(1),
                                     (long long)now.tv_sec, (long)now.tv_nsec);
    if (length <= 0)
        return 0xFFFFFFFFu;
    return KeNameHash(unique);
}

KeCoreSemaphore_Platform::KeCoreSemaphore_Platform() : m_pSemaphore(nullptr) {}

void* KeCoreSemaphore_Platform::OpenExclusive(const char* name, int& outError)
{
    outError = 0;
    sem_t* pSemaphore = sem_open(name, O_CREAT | O_EXCL, 0700, 0);
    if (pSemaphore == SEM_FAILED)
    {
        outError = errno;
        return nullptr;
    }
    // Removes only the name; the semaphore lives on until it is closed, so no entry stays behind
    // if the process dies.
    sem_unlink(name);
    return pSemaphore;
}

unsigned int KeCoreSemaphore_Platform::Create(unsigned int (*pNextID)())
{
    // Dropping the old semaphore first means a failed Create leaves the object empty, not holding
    // its previous handle.
    Reset();
    if (pNextID == nullptr)
        return 0;
    // Hash collisions with another live semaphore are rare; a handful of tries
    // separates them from a system that refuses every name.
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        KeStringT<char> name;
        name.Sprintf("KeSemaphore_%x", pNextID());
        // POSIX names want a leading slash; it is not part of the engine's name.
        KeStringT<char> path("/");
        path += name;
        int error = 0;
        void* pSemaphore = OpenExclusive(path.GetText(), error);
        if (pSemaphore != nullptr)
        {
            m_pSemaphore = pSemaphore;
            m_name = name;
            return 1;
        }
        // Only a name already in use is worth another id; other errors end the attempts.
        if (error != EEXIST)
            return 0;
    }
    return 0;
}

void KeCoreSemaphore_Platform::Reset()
{
    if (m_pSemaphore != nullptr)
        sem_close((sem_t*)m_pSemaphore);
    m_pSemaphore = nullptr;
    m_name.IntDeleteAll();
}

unsigned int KeCoreSemaphore_Platform::Wait()
{
    if (m_pSemaphore == nullptr)
        return 0;
    while (sem_wait((sem_t*)m_pSemaphore) != 0)
    {
        if (errno != EINTR)
            return 0;
    }
    return 1;
}

unsigned int KeCoreSemaphore_Platform::TryWait()
{
    // A count of zero gives 0 as well, the same result as an error.
    if (m_pSemaphore == nullptr)
        return 0;
    while (sem_trywait((sem_t*)m_pSemaphore) != 0)
    {
        if (errno != EINTR)
            return 0;
    }
    return 1;
}

unsigned int KeCoreSemaphore_Platform::TimedWait(unsigned int milliseconds)
{
    if (m_pSemaphore == nullptr)
        return 0;
    // sem_timedwait takes an absolute time on the realtime clock.
    timespec deadline = {0, 0};
    clock_gettime(CLOCK_REALTIME, &deadline);
    // Both terms are below one second, so at most one second carries over: 2500 ms from tv_nsec
    // 700000000 gives 1200000000, adding 2 + 1 seconds and leaving 200000000.
    const long nanoseconds = deadline.tv_nsec + long(milliseconds % 1000u) * 1000000L;
    deadline.tv_sec += time_t(milliseconds / 1000u) + time_t(nanoseconds / 1000000000L);
    deadline.tv_nsec = nanoseconds % 1000000000L;
    while (sem_timedwait((sem_t*)m_pSemaphore, &deadline) != 0)
    {
        // The deadline is absolute, so retrying after a signal does not lengthen the wait.
        if (errno != EINTR)
            return 0;
    }
    return 1;
}

unsigned int KeCoreSemaphore_Platform::Post()
{
    if (m_pSemaphore == nullptr)
        return 0;
    return sem_post((sem_t*)m_pSemaphore) == 0 ? 1 : 0;
}
