#pragma once

#include "engine/core/linux/KeCoreThread_Platform.h"

#include <atomic>
#include <mutex>
#include <string>

class KeApp;
class KeAppPlatform_InputListener;
class KeAppPlatform_SocialListener;

// Linux half of the application object, on SDL2. The process main thread owns SDL's
// event queue: it calls PumpEvents (or RunMainLoop) and turns events into input
// listener calls, the two-step inactive hand-over (focus lost and gained) and the
// termination path (quit). StartApp starts the game thread "MainThread", which opens
// the application and loops its updates until the application closes.
//
// Main thread: StartApp, TerminateApp, SetAppInactive, PumpEvents, RunMainLoop,
// RequestBackgroundUpdate. Game thread: ThreadMain, HandleOSOpen and the other
// HandleOS calls. The countdowns are atomics written by the main thread and
// decremented by the game thread.
class KeAppPlatform
{
public:
    explicit KeAppPlatform(KeApp& app);
    ~KeAppPlatform();

    // Starts the game thread once; it opens the application and loops.
    void StartApp();
    // Ends the loop and waits without limit for the game thread.
    void TerminateApp();
    void OpenAppIfNotOpen();
    // The hand-over: posts the request and waits (1 ms polls) until the game thread
    // has taken it. Nothing happens while the application is not opened.
    void SetAppInactive(unsigned int inactive);
    // Runs one more application update on the game thread and waits for it; returns 0
    // when no game thread is running (nothing is updated from this thread).
    unsigned int RequestBackgroundUpdate();

    // Main thread, before StartApp: reads the display's size and density from SDL (SDL
    // video calls belong on the main thread) and applies keep-awake. Without it the
    // device facts assume a 96 ppi display of the parameters' size.
    void ReadDisplayFacts();
    // Device facts: language, device model, pixels per inch and screen inches. Returns 1.
    unsigned int HandleOSOpen();
    void HandleOSClose() {}
    unsigned int HandleOSMessages() { return 1; }

    // Starts the desktop opener with the address as its one argument (no shell).
    // Only http and https addresses are opened. Returns 1 when the opener started.
    unsigned int OpenBrowserAddress(const char* pUrl);
    // The opener program (a setting; "xdg-open" by default).
    static std::string ms_opener;

    // Main thread: drains SDL's event queue. Returns 0 once a quit event was seen.
    unsigned int PumpEvents();
    // Main thread: handles one SDL event (an SDL_Event*). Returns 0 for a quit event.
    unsigned int HandleEvent(const void* pEvent);
    // Main thread: pumps events until the game thread has ended; a quit event takes
    // the termination path.
    void RunMainLoop();

    // Quits after this many frames (0: never); the program's --frames option.
    void SetQuitAfterFrames(unsigned int frames) { m_uQuitAfterFrames = frames; }
    unsigned int GetFramesRun() const { return m_uFramesRun.load(); }
    // Every frame takes this many seconds instead of the clock's measure (0:
    // measured). Headless runs use 1/60 s so that frame N is the same moment
    // every run; a longer time shows how the game copes with a slow device.
    // Set before StartApp.
    void SetFixedFrameTime(float seconds) { m_fFixedFrameTime = seconds > 0.0f ? seconds : 0.0f; }
    float GetFixedFrameTime() const { return m_fFixedFrameTime; }
    // The device model identifier the application reports instead of the
    // machine's own (a developer's stand-in for another device); empty: the
    // machine's. Set before StartApp.
    void SetDeviceModel(const char* model) { m_deviceModel = model ? model : ""; }
    // The screen's physical size (inches) the application reports instead of
    // the display's (a developer's stand-in for another device's screen); 0
    // or a size that is not finite and above 0: the display's. Set before StartApp.
    void SetScreenInches(float widthInches, float heightInches);
    unsigned int GetIsGameThreadRunning() const { return m_uThreadAlive.load(); }

    void SetInputListener(KeAppPlatform_InputListener* pListener) { m_pInputListener = pListener; }
    KeAppPlatform_InputListener* GetInputListener() const { return m_pInputListener; }
    void SetSocialListener(KeAppPlatform_SocialListener* pListener) { m_pSocialListener = pListener; }
    KeAppPlatform_SocialListener* GetSocialListener() const { return m_pSocialListener; }

    // The SDL window that mouse coordinates are measured in (may be null: then the
    // window named by each event is used).
    void SetWindow(void* pSdlWindow) { m_pWindow = pSdlWindow; }
    void* GetWindow() const { return m_pWindow; }

    static void ThreadMain(KeAppPlatform* pPlatform);
    static void ThreadEntry(void* pArgument);

    // Orientation code of this platform's only orientation (landscape, home button on
    // the right as the phone reports it).
    static const unsigned int k_LANDSCAPE_CODE = 1;

    // The language code from a locale text such as "en_GB.UTF-8" ("en-GB"); "C",
    // "POSIX" and empty give "en".
    static std::string LanguageFromLocale(const char* pLocale);

private:
    void ForwardTouch(int windowX, int windowY, int windowW, int windowH, unsigned int id, unsigned int state);

    KeApp& m_app;
    KeCoreThread_Platform m_thread;
    std::atomic<unsigned int> m_uThreadStarted;
    std::atomic<unsigned int> m_uRunning;
    std::atomic<unsigned int> m_uInactiveSteps;
    std::atomic<unsigned int> m_uActiveSteps;
    std::atomic<unsigned int> m_uThreadAlive;
    std::atomic<unsigned int> m_uFetchRequests;
    std::atomic<unsigned int> m_uFetchesServed;
    unsigned int m_uQuitAfterFrames;
    float m_fFixedFrameTime;
    std::string m_deviceModel;
    float m_fScreenWidthInches;   // 0: from the display
    float m_fScreenHeightInches;
    std::atomic<unsigned int> m_uFramesRun;
    void* m_pWindow;
    KeAppPlatform_InputListener* m_pInputListener;
    KeAppPlatform_SocialListener* m_pSocialListener;
    unsigned int m_uMouseDown;
    // A window size change seen by the main thread, applied by the game thread as
    // ResizeWindow(width, height, 2) before its next update.
    float m_fDisplayPpi;        // 0 until ReadDisplayFacts
    int m_iDisplayWidthPx;
    int m_iDisplayHeightPx;
    std::atomic<unsigned int> m_uResizePending;
    std::atomic<int> m_iResizeWidth;
    std::atomic<int> m_iResizeHeight;
};
