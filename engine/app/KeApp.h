#pragma once

#include "engine/app/KeAppParams.h"
#include "engine/app/linux/KeAppPlatform.h"
#include "engine/core/KeStringT.h"

#include <atomic>
#include <vector>

class KeAppListener;
class KeMemorySmallBlock;

// The root of the running program. Exactly one exists, the product's application
// object, built by a static initialiser and published in g_pApp. KeApp owns the frame
// clock and frame-rate average, the active/inactive state, the quit request, the
// application listeners, the parameters, the device facts and the platform half; it
// calls its virtual hooks in a fixed order and knows nothing of the engine managers.
//
// Threads: the game thread ("MainThread", started by the platform half) runs Open,
// Update, Close and every hook. The process main thread writes m_uQuitRequested and
// the platform half's hand-over countdowns and reads m_uOpened. The allocation hooks
// may be called from any thread.
class KeApp
{
public:
    KeApp();
    virtual ~KeApp();

    // Stores the size when both are at least 1, then tells every listener in any case.
    virtual void ResizeWindow(int width, int height, unsigned int flags);
    virtual void OnCreate() = 0;
    virtual void OnOpen() = 0;
    virtual void OnUpdate() = 0;
    virtual void OnUpdateInactive() = 0;
    virtual void OnClose() = 0;
    virtual void OnSetInactive(unsigned int) {}
    virtual void OnAllReadyOpen() {}

    // Opens once (OnCreate, device facts, OnOpen); a second call only runs
    // OnAllReadyOpen. Returns 1: there is no failure path.
    unsigned int Open();
    // One frame. A negative dt measures the frame time from the clock. Returns 1 to
    // keep running, 0 once the frame found a quit request and closed the application.
    unsigned int Update(float dt);
    // Returns 1.
    unsigned int Close();

    // "en" and "us" select miles (kilometres = 0); nothing here sets kilometres to 1.
    void SetLanguageCode(const char* pCode);
    void AddAppListener(KeAppListener* pListener);
    // The last entry moves into the freed place.
    void RemoveAppListener(KeAppListener* pListener);

    static void* InternalAlloc(unsigned int size, unsigned int alignment, unsigned int flags, int unused);
    static void InternalFree(void* pMemory, unsigned int unused);

    static unsigned long long ReadClockTicks();
    static float TicksToSeconds(unsigned long long ticks);

    static KeMemorySmallBlock* ms_pSba;
    static unsigned int ms_uFrameCounter;

    std::vector<KeStringT<char> > m_args;
    KeStringT<char> m_languageCode;
    KeStringT<char> m_deviceModel;
    std::vector<KeAppListener*> m_listeners;
    std::atomic<unsigned int> m_uEscapeQuits;
    std::atomic<unsigned int> m_uQuitRequested;
    KeAppPlatform m_platform;
    KeAppParams m_params;
    unsigned int m_uInactive;
    std::atomic<unsigned int> m_uInactiveRequested;
    std::atomic<unsigned int> m_uOpened;
    unsigned int m_uKilometres;
    unsigned int m_uPixelsPerInch;
    float m_fScreenWidthInches;
    float m_fScreenHeightInches;
    unsigned long long m_uLastTick;
    float m_fMeasuredTime;
    float m_fFrameTime;
    float m_fMaxFrameTime;                 // 1/12 s: longer frames are simulated as this
    std::vector<float> m_frameHistory;     // ring of the last 120 frame times
    float m_fFrameRate;
    unsigned int m_uRingIndex;

    static const unsigned int k_FRAME_HISTORY = 120;
};

extern KeApp* g_pApp;
