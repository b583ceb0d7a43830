#pragma once

#include <atomic>
#include <cstdint>

// The operating-system objects of the render manager: the render thread and the
// three POSIX named semaphores of the frame hand-shake (start, done, release).
// Owned by KeRenderManager; Create, StartThread, Join and Destroy on the game
// thread, Post and Wait from either side.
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

    // Opens the three semaphores at 0, each under a unique "KeSemaphore_%x" name that
    // is unlinked at once, so nothing is left in the system namespace if the process
    // dies. Returns 1, or 0 when one could not be opened (those opened are closed).
    unsigned int CreateSemaphores();
    // Closes start, done and release, in that order.
    void DestroySemaphores();
    void Post(Semaphore which);
    // Blocks until the semaphore can be taken (interrupted waits are retried).
    void Wait(Semaphore which);

    // Starts a joinable thread named name running entry(argument). Returns 1, or 0
    // when the thread could not be started.
    unsigned int StartThread(int (*entry)(void*), void* argument, const char* name);
    // Joins the thread started last; nothing when none runs.
    void Join();
    // 1 on the thread StartThread started.
    unsigned int IsCurrentThread() const;
    static void YieldSlot();

private:
    void* m_semaphores[k_semaphoreCount]; // sem_t*
    uint64_t m_thread;                    // pthread_t
    std::atomic<uint64_t> m_runningThread; // pthread_self() of the thread, written by itself
    uint32_t m_threadRunning;
    int (*m_entry)(void*);
    void* m_argument;

    static void* ThreadMain(void* self);
};
