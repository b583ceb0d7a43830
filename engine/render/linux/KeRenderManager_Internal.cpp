#include "engine/render/linux/KeRenderManager_Internal.h"

#include "engine/core/KeNameHash.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <unistd.h>

static_assert(sizeof(pthread_t) <= sizeof(uint64_t), "pthread_t is kept in a 64-bit word");

namespace
{
std::atomic<uint32_t> g_semaphoreSerial{0};

// A name no other manager, in this process or another, uses at the same time.
uint32_t UniqueSemaphoreID(const void* owner)
{
    char unique[96];
    std::snprintf(unique, sizeof(unique), "%d/%p/%u", int(getpid()), owner, unsigned(g_semaphoreSerial.fetch_add(1)));
    return KeNameHash(unique);
}
} // namespace

KeRenderManager_Internal::KeRenderManager_Internal()
    : m_semaphores{nullptr, nullptr, nullptr}, m_thread(0), m_runningThread(0), m_threadRunning(0), m_entry(nullptr), m_argument(nullptr)
{
}

KeRenderManager_Internal::~KeRenderManager_Internal()
{
    Join();
    DestroySemaphores();
}

unsigned int KeRenderManager_Internal::CreateSemaphores()
{
    for (uint32_t i = 0; i < k_semaphoreCount; ++i)
    {
        if (m_semaphores[i])
            continue;
        for (int attempt = 0; attempt < 8 && !m_semaphores[i]; ++attempt)
        {
            char name[32];
            std::snprintf(name, sizeof(name), "/KeSemaphore_%x", UniqueSemaphoreID(this));
            sem_t* semaphore = sem_open(name, O_CREAT | O_EXCL, 0700, 0);
            if (semaphore == SEM_FAILED)
                continue;
            sem_unlink(name);
            m_semaphores[i] = semaphore;
        }
        if (!m_semaphores[i])
        {
            std::fprintf(stderr, "KeRenderManager: cannot open a hand-shake semaphore (errno %d)\n", errno);
            DestroySemaphores();
            return 0;
        }
    }
    return 1;
}

void KeRenderManager_Internal::DestroySemaphores()
{
    for (uint32_t i = 0; i < k_semaphoreCount; ++i)
    {
        if (m_semaphores[i])
            sem_close(static_cast<sem_t*>(m_semaphores[i]));
        m_semaphores[i] = nullptr;
    }
}

void KeRenderManager_Internal::Post(Semaphore which)
{
    if (m_semaphores[which])
        sem_post(static_cast<sem_t*>(m_semaphores[which]));
}

void KeRenderManager_Internal::Wait(Semaphore which)
{
    if (!m_semaphores[which])
        return;
    while (sem_wait(static_cast<sem_t*>(m_semaphores[which])) != 0 && errno == EINTR)
    {
    }
}

void* KeRenderManager_Internal::ThreadMain(void* self)
{
    KeRenderManager_Internal* internal = static_cast<KeRenderManager_Internal*>(self);
    internal->m_runningThread.store(uint64_t(pthread_self()));
    internal->m_entry(internal->m_argument);
    return nullptr;
}

unsigned int KeRenderManager_Internal::StartThread(int (*entry)(void*), void* argument, const char* name)
{
    if (m_threadRunning || !entry)
        return 0;
    m_entry = entry;
    m_argument = argument;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &ThreadMain, this) != 0)
        return 0;
    // Thread names are limited to 15 characters; ".KeRenderThread" fits exactly.
    if (name)
        pthread_setname_np(thread, name);
    m_thread = uint64_t(thread);
    m_threadRunning = 1;
    return 1;
}

void KeRenderManager_Internal::Join()
{
    if (!m_threadRunning)
        return;
    pthread_join(pthread_t(m_thread), nullptr);
    m_threadRunning = 0;
    m_runningThread.store(0);
}

unsigned int KeRenderManager_Internal::IsCurrentThread() const
{
    const uint64_t running = m_runningThread.load();
    return running != 0 && pthread_equal(pthread_self(), pthread_t(running)) ? 1u : 0u;
}

void KeRenderManager_Internal::YieldSlot()
{
    sched_yield();
}
