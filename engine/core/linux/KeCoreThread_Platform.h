#pragma once

#include "engine/core/KeCoreThreadParams.h"
#include "engine/core/KeStringT.h"

// A joinable POSIX thread that runs one entry function with one argument. The
// owner (a manager with a quit flag or job queue) embeds it, calls Run once and
// Wait(-1) when it wants the thread gone; the thread may end before or after
// Wait is called. Run and Wait are for the owner's thread; SleepSlot and
// YieldSlot for any thread.
//
// The engine keeps the thread's whole name (GetName); the system gets it cut to
// the 15 characters Linux allows, so long names such as
// ".KeGenerateTrackTextureThread" still show up in debuggers and top.
class KeCoreThread_Platform
{
public:
    KeCoreThread_Platform();
    ~KeCoreThread_Platform();
    KeCoreThread_Platform(const KeCoreThread_Platform&) = delete;
    KeCoreThread_Platform& operator=(const KeCoreThread_Platform&) = delete;

    // Starts the thread with default stack size and priority. Returns 0, or the
    // system's error code when no thread was started (also EBUSY when a thread of
    // this object is still unwaited); Wait then returns at once.
    int Run(const KeCoreThreadParams& params);

    // Blocks until the thread has ended and reclaims it. Returns 0 at once when no
    // thread was started or it was already waited for; otherwise the join result.
    // The time-out is ignored (callers pass -1).
    int Wait(int timeoutMs);

    // The name given to Run, whole ("" before Run or without a name).
    const char* GetName() const { return m_name.GetText(); }

    // The name the system would be given: the first 15 characters.
    static void MakeSystemName(const char* name, char (&outName)[16]);

    static void SleepSlot(unsigned int milliseconds);
    static void YieldSlot();

    // Processors online now (at least 1).
    static unsigned int GetOnlineProcessorCount();

    static void* ThreadFunctionInternal(void* pThread);

private:
    void (*m_pEntry)(void* pArgument);
    void* m_pArgument;
    unsigned long m_threadHandle;  // pthread_t; 0 when no thread is running
    KeStringT<char> m_name;
};
