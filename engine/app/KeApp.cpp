/*
 * Drives the application's life through virtual hooks. Open prepares the frame history and runs
 * the opening hooks; each Update then times the frame, lets the platform half handle its messages,
 * applies a pending activity change, calls one update hook, and either closes or records the frame
 * time. Quit and activity requests are flags that Update reads at fixed points, so they take
 * effect there and not when they are set. The constructor also routes engine allocation to a pool
 * shared by the whole process.
 */
#include "engine/app/KeApp.h"

#include "engine/app/KeAppListener.h"
#include "engine/core/KeCoreMemory.h"
#include "engine/core/KeMemorySmallBlock.h"

#include <algorithm>
#include <time.h>

KeApp* g_pApp = nullptr;
KeMemorySmallBlock* KeApp::ms_pSba = nullptr;
unsigned int KeApp::ms_uFrameCounter = 0;

KeApp::KeApp()
    : m_uEscapeQuits(1), m_uQuitRequested(0), m_platform(*this), m_uInactive(0), m_uInactiveRequested(0), m_uOpened(0),
      m_uKilometres(1), m_uPixelsPerInch(0), m_fScreenWidthInches(0.0f), m_fScreenHeightInches(0.0f), m_uLastTick(0),
      m_fMeasuredTime(0.0f), m_fFrameTime(0.0f), m_fMaxFrameTime(1.0f / 12.0f), m_fFrameRate(0.0f), m_uRingIndex(0)
{
    m_uLastTick = ReadClockTicks();
    m_fMeasuredTime = TicksToSeconds(ReadClockTicks() - m_uLastTick);

    g_pApp = this;

    // Every engine allocation from here on goes through the pooled front end. The
    // pool is made once per process and outlives the application object, because
    // blocks handed out from it may be freed after the object is gone.
    if (!ms_pSba)
    {
        // The pool pointer is set before the hooks because InternalAlloc and InternalFree use it.
        // If no pool can be made, the hooks keep the functions they had.
        ms_pSba = KeMemorySmallBlock::CreateBound(k_SMALL_BLOCK_SIZES, 8);
        if (ms_pSba)
        {
            g_KeMem.m_pAllocFunc = &KeApp::InternalAlloc;
            g_KeMem.m_pFreeFunc = &KeApp::InternalFree;
        }
    }

    m_uInactive = 0;
    m_uInactiveRequested = 0;
    m_uRingIndex = 0;
    SetLanguageCode("en");
    m_fMaxFrameTime = 1.0f / 12.0f;
}

KeApp::~KeApp()
{
    if (g_pApp == this)
        g_pApp = nullptr;
}

void* KeApp::InternalAlloc(unsigned int size, unsigned int alignment, unsigned int flags, int unused)
{
    return KeMemorySmallBlock::LockedAlloc(ms_pSba, size, alignment, flags, unused);
}

void KeApp::InternalFree(void* pMemory, unsigned int unused)
{
    KeMemorySmallBlock::LockedFree(ms_pSba, pMemory, unused);
}

unsigned long long KeApp::ReadClockTicks()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (unsigned long long)ts.tv_sec * 1000000000ull + (unsigned long long)ts.tv_nsec;
}

float KeApp::TicksToSeconds(unsigned long long ticks)
{
    // The monotonic clock counts nanoseconds: numerator 1, denominator 1, over 1e9.
    static const double s_factor = 1.0 / 1000000000.0;
    return (float)((double)ticks * s_factor);
}

void KeApp::SetLanguageCode(const char* pCode)
{
    m_languageCode = pCode ? pCode : "";
    if (m_languageCode == "en" || m_languageCode == "us")
        m_uKilometres = 0;
}

void KeApp::AddAppListener(KeAppListener* pListener)
{
    if (pListener && std::find(m_listeners.begin(), m_listeners.end(), pListener) == m_listeners.end())
        m_listeners.push_back(pListener);
}

void KeApp::RemoveAppListener(KeAppListener* pListener)
{
    for (size_t i = 0; i < m_listeners.size(); ++i)
    {
        // AddAppListener refuses duplicates, so stopping at the first match is enough.
        if (m_listeners[i] == pListener)
        {
            m_listeners[i] = m_listeners.back();
            m_listeners.pop_back();
            return;
        }
    }
}

void KeApp::ResizeWindow(int width, int height, unsigned int flags)
{
    if (width >= 1 && height >= 1)
    {
        m_params.m_uWidth = (unsigned int)width;
        m_params.m_uHeight = (unsigned int)height;
    }
    // Iterating over a copy lets a listener add or remove listeners during the call. One removed
    // meanwhile is still called from the copy, so it must stay alive until the loop ends.
    std::vector<KeAppListener*> listeners = m_listeners;
    for (KeAppListener* pListener : listeners)
        pListener->OnResizeWindow((unsigned int)(width < 0 ? 0 : width), (unsigned int)(height < 0 ? 0 : height),
                                  flags);
}

unsigned int KeApp::Open()
{
    if (m_uOpened)
    {
        OnAllReadyOpen();
        return 1;
    }
    g_KeMem.DumpAllocations(0, 2);
    if (m_frameHistory.capacity() < k_FRAME_HISTORY)
        m_frameHistory.reserve(k_FRAME_HISTORY);
    m_fFrameTime = 0.0f;
    m_fFrameRate = 0.0f;
    m_uRingIndex = 0;

    OnCreate();
    m_platform.HandleOSOpen();
    OnOpen();

    // Set after the hooks, so another thread that reads 1 knows OnOpen has returned.
    m_uOpened = 1;
    m_uQuitRequested = 0;
    return 1;
}

unsigned int KeApp::Update(float dt)
{
    ++ms_uFrameCounter;
    // Zero counts as a given time. m_uLastTick moves only on measured frames, so a measured frame
    // after given ones spans all the time since the last measurement.
    if (dt < 0.0f)
    {
        unsigned long long now = ReadClockTicks();
        m_fMeasuredTime = TicksToSeconds(now - m_uLastTick);
        m_uLastTick = now;
        dt = m_fMeasuredTime;
    }

    m_fFrameTime = dt;
    // With the default cap a 0.5 s stall is simulated as about 0.083 s, while m_fMeasuredTime
    // keeps 0.5. m_uInactive still holds the previous frame's state here, since a change is
    // applied further down.
    if (!m_uInactive && m_fMaxFrameTime > 0.0f && m_fFrameTime > m_fMaxFrameTime)
        m_fFrameTime = m_fMaxFrameTime;

    m_platform.HandleOSMessages();

    // Read once, so the stored state and the one listeners hear agree even if the request changes
    // meanwhile.
    unsigned int requested = m_uInactiveRequested;
    if (requested != m_uInactive)
    {
        m_uInactive = requested;
        std::vector<KeAppListener*> listeners = m_listeners;
        for (KeAppListener* pListener : listeners)
            pListener->OnSetActive(m_uInactive == 0 ? 1u : 0u);
        OnSetInactive(m_uInactive);
    }

    if (m_uInactive)
        OnUpdateInactive();
    else
        OnUpdate();

    // Tested after the hook, so a quit raised by this frame's messages or update closes in the
    // same frame.
    if (m_uQuitRequested)
    {
        m_platform.HandleOSClose();
        Close();
        return 0;
    }

    // While the history fills, the index equals its size and entries are appended; after 120 it
    // wraps to 0 and overwrites the oldest.
    if (m_uRingIndex < m_frameHistory.size())
        m_frameHistory[m_uRingIndex] = m_fFrameTime;
    else
        m_frameHistory.push_back(m_fFrameTime);
    ++m_uRingIndex;
    if (m_uRingIndex >= k_FRAME_HISTORY)
        m_uRingIndex = 0;

    float sum = 0.0f;
    for (float t : m_frameHistory)
        sum += t;
    // For example, 120 frames of 1/60 s sum to 2 s and give 60.
    m_fFrameRate = sum > 0.0f ? (float)m_frameHistory.size() / sum : 0.0f;
    return 1;
}

unsigned int KeApp::Close()
{
    if (!m_uOpened)
        return 1;
    // Runs first, while the name, frame history and listeners are still there for the hook to use.
    OnClose();
    m_params.m_name = "";
    m_uOpened = 0;
    m_uQuitRequested = 0;
    m_frameHistory.clear();
    m_frameHistory.shrink_to_fit();
    m_listeners.clear();
    return 1;
}
