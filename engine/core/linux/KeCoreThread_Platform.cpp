/*
 * Runs one entry function on a pthread and joins it. Run stores the entry, argument and name in
 * the object, and ThreadFunctionInternal reads them back through the object pointer, so the object
 * must outlive the thread. A nonzero m_threadHandle marks a thread still to be joined; Wait clears
 * it.
 */
#include "engine/core/linux/KeCoreThread_Platform.h"

#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

static_assert(sizeof(pthread_t) == sizeof(unsigned long), "pthread_t is stored as unsigned long");

KeCoreThread_Platform::KeCoreThread_Platform() : m_pEntry(nullptr), m_pArgument(nullptr), m_threadHandle(0) {}

KeCoreThread_Platform::~KeCoreThread_Platform()
{
    // An owner that never waited must not leave a joinable thread pointing at
    // this object's members.
    Wait(-1);
}

void KeCoreThread_Platform::MakeSystemName(const char* name, char (&outName)[16])
{
    std::memset(outName, 0, sizeof(outName));
    // At most 15 characters are copied into the zeroed buffer, so the last byte stays the
    // terminator: ".KeGenerateTrackTextureThread" becomes ".KeGenerateTrac".
    if (name != nullptr)
        std::strncpy(outName, name, sizeof(outName) - 1);
}

int KeCoreThread_Platform::Run(const KeCoreThreadParams& params)
{
    if (m_threadHandle != 0)
        return EBUSY;
    // Set before pthread_create, because the new thread may read these members before that call
    // returns.
    m_pEntry = params.m_pEntry;
    m_pArgument = params.m_pArgument;
    m_name = params.m_pName != nullptr ? params.m_pName : "";
    pthread_t thread;
    const int result = pthread_create(&thread, nullptr, &KeCoreThread_Platform::ThreadFunctionInternal, this);
    if (result != 0)
        return result;
    m_threadHandle = (unsigned long)thread;
    return 0;
}

void* KeCoreThread_Platform::ThreadFunctionInternal(void* pThread)
{
    KeCoreThread_Platform* pSelf = (KeCoreThread_Platform*)pThread;
    char systemName[16];
    MakeSystemName(pSelf->m_name.GetText(), systemName);
    if (systemName[0] != 0)
        pthread_setname_np(pthread_self(), systemName);
    if (pSelf->m_pEntry != nullptr)
        pSelf->m_pEntry(pSelf->m_pArgument);
    return nullptr;
}

int KeCoreThread_Platform::Wait(int)
{
    // A second Wait, including the destructor's after the owner's, stops here, so no thread is
    // joined twice.
    if (m_threadHandle == 0)
        return 0;
    const int result = pthread_join((pthread_t)m_threadHandle, nullptr);
    m_threadHandle = 0;
    return result;
}

void KeCoreThread_Platform::SleepSlot(unsigned int milliseconds)
{
    if (milliseconds == 0)
        return;
    // 1500 ms becomes 1 s and 500000000 ns. A signal leaves the unslept time in remaining, so the
    // loop sleeps only the rest.
    timespec remaining = {(time_t)(milliseconds / 1000u), (long)(milliseconds % 1000u) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR)
    {
    }
}

void KeCoreThread_Platform::YieldSlot()
{
    sched_yield();
}

unsigned int KeCoreThread_Platform::GetOnlineProcessorCount()
{
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure, which also ends up as 1.
    return online > 0 ? unsigned(online) : 1u;
}
