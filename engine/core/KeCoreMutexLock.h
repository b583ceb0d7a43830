#pragma once

#include "engine/core/KeCoreMutex.h"

// Scoped lock over a KeCoreMutex: locks (blocking) on construction, unlocks on
// destruction. Lives on the stack of the thread that locks.
class KeCoreMutexLock
{
public:
    explicit KeCoreMutexLock(KeCoreMutex& mutex) : m_pMutex(&mutex)
    {
        m_pMutex->Lock();
        m_pMutex->m_uLocked.store(1, std::memory_order_relaxed);
    }
    ~KeCoreMutexLock()
    {
        m_pMutex->Unlock();
        m_pMutex->m_uLocked.store(0, std::memory_order_relaxed);
    }
    KeCoreMutexLock(const KeCoreMutexLock&) = delete;
    KeCoreMutexLock& operator=(const KeCoreMutexLock&) = delete;

private:
    KeCoreMutex* m_pMutex;
};
