#pragma once

#include "engine/core/linux/KeCoreSemaphore_Platform.h"
#include "engine/core/linux/KeCoreThread_Platform.h"

#include <atomic>
#include <cstdint>

// The operating-system objects of the render manager: the render thread and the
// three named semaphores of the frame hand-shake (start, done, release). Owned by
// KeRenderManager; CreateSemaphores, StartThread, Join and DestroySemaphores on
// the game thread, Post and Wait from either side.
class KeRenderManager_Internal
{
public:
    enum Semaphore : uint32_t
    {
        k_start = 0,
        k_done = 1,
        k_release = 2,
        k_semaphoreCount = 3
    };

    KeRenderManager_Internal();
    ~KeRenderManager_Internal();

    // Opens the three semaphores at 0. Returns 1, or 0 when one could not be opened
    // (those opened are closed again).
    unsigned int CreateSemaphores();
    // Closes start, done and release, in that order.
    void DestroySemaphores();
    void Post(Semaphore which) { m_semaphores[which].Post(); }
    void Wait(Semaphore which) { m_semaphores[which].Wait(); }
    bool IsOpen(Semaphore which) const { return m_semaphores[which].IsOpen(); }
    // 1 when the semaphore was lowered without blocking.
    unsigned int TryWait(Semaphore which) { return m_semaphores[which].TryWait(); }
    // 1 when the semaphore was lowered within milliseconds.
    unsigned int TimedWait(Semaphore which, unsigned int milliseconds)
    {
        return m_semaphores[which].TimedWait(milliseconds);
    }

    // Starts the thread named name running entry(argument). Returns 1, or 0 when it
    // could not be started.
    unsigned int StartThread(void (*entry)(void*), void* argument, const char* name);
    // Joins the thread; nothing when none runs.
    void Join();
    // 1 when called on the thread StartThread started.
    unsigned int IsCurrentThread() const;
    static void YieldSlot() { KeCoreThread_Platform::YieldSlot(); }

private:
    static void ThreadEntry(void* self);

    KeCoreSemaphore_Platform m_semaphores[k_semaphoreCount];
    KeCoreThread_Platform m_thread;
    void (*m_entry)(void*);
    void* m_argument;
    std::atomic<uint64_t> m_runningThread; // pthread_self() of the thread, written by itself
};
