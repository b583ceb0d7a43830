#pragma once

#include <atomic>
#include <mutex>

// Recursive mutex: a thread that holds it may take it again. Singletons keep one
// as their class-static ms_safeMutex; tables private to one source file keep a
// function-local static one behind a file-local GetMutex(). Locking never fails
// and never times out; there is no try-lock. Any thread.
class KeCoreMutex
{
public:
    KeCoreMutex() : m_uLocked(0) {}
    KeCoreMutex(const KeCoreMutex&) = delete;
    KeCoreMutex& operator=(const KeCoreMutex&) = delete;

    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }

    // Set to 1 by KeCoreMutexLock after locking and to 0 after unlocking. With
    // nested locks it reads 0 after the inner unlock; it informs, nothing decides on it.
    // It is written right after unlocking, when another thread may already hold
    // the mutex, hence atomic.
    unsigned int IsLockedMark() const { return m_uLocked.load(std::memory_order_relaxed); }

    std::recursive_mutex m_mutex;
    std::atomic<unsigned int> m_uLocked;
};
