/*
 * Runs the render thread through a small entry function that records the thread's own id, and
 * holds the semaphores used to hand frames over. IsCurrentThread compares the caller with that id,
 * which is 0 before the thread has started and after Join.
 */
#include "engine/render/linux/KeRenderManager_Internal.h"

#include "engine/core/KeCoreThreadParams.h"

#include <cstdio>
#include <pthread.h>

static_assert(sizeof(pthread_t) <= sizeof(uint64_t), "pthread_t is kept in a 64-bit word");

KeRenderManager_Internal::KeRenderManager_Internal() : m_entry(nullptr), m_argument(nullptr), m_runningThread(0) {}

KeRenderManager_Internal::~KeRenderManager_Internal()
{
    // The thread must have ended before the semaphores close, since it may still post or wait on
    // them.
    Join();
    DestroySemaphores();
}

unsigned int KeRenderManager_Internal::CreateSemaphores()
{
    for (uint32_t i = 0; i < k_semaphoreCount; ++i)
    {
        // A repeated call keeps semaphores that are already open, though a failure closes those
        // too.
        if (m_semaphores[i].IsOpen())
            continue;
        if (!m_semaphores[i].Create())
        {
            std::fprintf(stderr, "KeRenderManager: cannot open a hand-shake semaphore\n");
            DestroySemaphores();
            return 0;
        }
    }
    return 1;
}

void KeRenderManager_Internal::DestroySemaphores()
{
    for (uint32_t i = 0; i < k_semaphoreCount; ++i)
        m_semaphores[i].Reset();
}

void KeRenderManager_Internal::ThreadEntry(void* self)
{
    KeRenderManager_Internal* internal = static_cast<KeRenderManager_Internal*>(self);
    // Stored before the entry runs, so IsCurrentThread already holds inside it.
    internal->m_runningThread.store(uint64_t(pthread_self()));
    internal->m_entry(internal->m_argument);
}

unsigned int KeRenderManager_Internal::StartThread(void (*entry)(void*), void* argument, const char* name)
{
    if (!entry)
        return 0;
    // Both fields are set before Run because the new thread reads them through this object.
    m_entry = entry;
    m_argument = argument;
    const KeCoreThreadParams params = {&KeRenderManager_Internal::ThreadEntry, this, 0, -1, name};
    return m_thread.Run(params) == 0 ? 1u : 0u;
}

void KeRenderManager_Internal::Join()
{
    m_thread.Wait(-1);
    m_runningThread.store(0);
}

unsigned int KeRenderManager_Internal::IsCurrentThread() const
{
    const uint64_t running = m_runningThread.load();
    return running != 0 && pthread_equal(pthread_self(), pthread_t(running)) ? 1u : 0u;
}
