/*
 * Runs the application on two threads: the main thread pumps SDL events, while a game thread opens
 * the application and loops its updates. Main-thread handlers leave their requests in atomics
 * (inactive and active countdowns, a pending size, a fetch counter), and ThreadMain picks them up
 * between updates. SetAppInactive and RequestBackgroundUpdate poll until the game thread has
 * answered or ended. Stopping works the same way: TerminateApp lowers a flag, the loop ends, and
 * the application gets its closing update on the game thread before the join returns.
 */
#include "engine/app/linux/KeAppPlatform.h"

#include "engine/app/KeApp.h"
#include "engine/app/KeAppPlatform_InputListener.h"
#include "engine/app/KeAppPlatform_SocialListener.h"

#include <SDL2/SDL.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <strings.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

std::string KeAppPlatform::ms_opener = "xdg-open";

namespace
{
// The mouse is one finger; this id cannot collide with SDL's finger ids in practice
// because those are truncated 64-bit device-specific values starting near 0.
const unsigned int k_MOUSE_TOUCH_ID = 0xFFFFFFFEu;

void SleepMs(unsigned int ms)
{
    KeCoreThread_Platform::SleepSlot(ms);
}

float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}
}

KeAppPlatform::KeAppPlatform(KeApp& app)
    : m_app(app), m_uThreadStarted(0), m_uRunning(0), m_uInactiveSteps(0), m_uActiveSteps(0), m_uThreadAlive(0), m_uFetchRequests(0),
      m_uFetchesServed(0), m_uQuitAfterFrames(0), m_fFixedFrameTime(0.0f), m_fScreenWidthInches(0.0f),
      m_fScreenHeightInches(0.0f), m_uFramesRun(0), m_pWindow(nullptr), m_pInputListener(nullptr),
      m_pSocialListener(nullptr), m_uMouseDown(0), m_fDisplayPpi(0.0f), m_iDisplayWidthPx(0),
      m_iDisplayHeightPx(0), m_uResizePending(0), m_iResizeWidth(0), m_iResizeHeight(0)
{
}

KeAppPlatform::~KeAppPlatform()
{
    TerminateApp();
}

void KeAppPlatform::StartApp()
{
    if (m_uRunning || m_uThreadStarted)
        return;
    // Raised before Run because the new thread tests m_uRunning as soon as the application is
    // open; set afterwards, the loop could end before its first frame. A failed Run takes both
    // flags back.
    m_uRunning = 1;
    m_uThreadAlive = 1;
    KeCoreThreadParams params = {&KeAppPlatform::ThreadEntry, this, 0, -1, "MainThread"};
    if (m_thread.Run(params) != 0)
    {
        m_uRunning = 0;
        m_uThreadAlive = 0;
        return;
    }
    m_uThreadStarted = 1;
}

void KeAppPlatform::ThreadEntry(void* pArgument)
{
    ThreadMain(static_cast<KeAppPlatform*>(pArgument));
}

// The exchange lets one call do the join, so RunMainLoop and the destructor can both come here. A
// call without a started thread returns at once.
void KeAppPlatform::TerminateApp()
{
    m_uRunning = 0;
    if (m_uThreadStarted.exchange(0))
        m_thread.Wait(-1);
}

void KeAppPlatform::ThreadMain(KeAppPlatform* pPlatform)
{
    KeAppPlatform& self = *pPlatform;
    KeApp& app = self.m_app;
    self.OpenAppIfNotOpen();

    while (self.m_uRunning)
    {
        // While the application is inactive and no hand-over is pending, the loop sleeps between
        // updates. A countdown posted during the sleep is seen when it ends, so SetAppInactive(0)
        // can wait about 250 ms.
        if (self.m_uInactiveSteps == 0 && self.m_uActiveSteps == 0 && app.m_uInactive)
            SleepMs(250);

        unsigned int inactiveSteps = self.m_uInactiveSteps;
        // The inactive hand-over takes two passes with an update between them. Posted as 2: the
        // first pass stores 1 and calls ResizeWindow(0, 0, 4); the next stores 0 and raises
        // m_uInactiveRequested for the update below.
        if (inactiveSteps != 0)
        {
            self.m_uInactiveSteps = inactiveSteps - 1;
            if (inactiveSteps == 2)
                app.ResizeWindow(0, 0, 4);
            else
                app.m_uInactiveRequested = 1;
        }
        unsigned int activeSteps = self.m_uActiveSteps;
        if (activeSteps != 0)
        {
            if (activeSteps == 1)
            {
                app.ResizeWindow((int)app.m_params.m_uWidth, (int)app.m_params.m_uHeight, 1);
                app.m_uInactiveRequested = 0;
            }
            self.m_uActiveSteps = activeSteps - 1;
        }

        if (!app.m_uOpened)
            break;
        // The exchange clears the flag before the sizes are read, so a size change arriving
        // meanwhile raises it again and is applied on the next pass. Several changes between two
        // updates shrink to one resize with the latest size.
        if (self.m_uResizePending.exchange(0))
            app.ResizeWindow(self.m_iResizeWidth.load(), self.m_iResizeHeight.load(), 2);
        // Sampled before the update, so a request that arrives while Update runs is not counted as
        // served by it and gets an update of its own.
        unsigned int fetches = self.m_uFetchRequests;
        // The last of a fixed number of frames runs whole and closes the application.
        if (self.m_uQuitAfterFrames != 0 && self.m_uFramesRun + 1 >= self.m_uQuitAfterFrames)
            app.m_uQuitRequested = 1;
        app.Update(self.m_fFixedFrameTime > 0.0f ? self.m_fFixedFrameTime : -1.0f);
        self.m_uFetchesServed = fetches;
        ++self.m_uFramesRun;
    }

    // The loop can be told to stop between the quit request and the update that acts
    // on it; close here so the managers (and the save) are always shut down.
    if (app.m_uOpened)
    {
        app.m_uQuitRequested = 1;
        app.Update(-1.0f);
    }
    // Lowered last: the main thread's polls and RunMainLoop stop on this flag, and by then the
    // application has had its closing update.
    self.m_uThreadAlive = 0;
}

void KeAppPlatform::OpenAppIfNotOpen()
{
    if (m_app.m_uOpened)
        return;
    m_app.Open();
    if (m_pInputListener)
        m_pInputListener->OnSetOrientation(k_LANDSCAPE_CODE);
}

// Each request zeroes the opposite countdown. The wait also watches m_uThreadAlive, since a game
// thread that has ended no longer counts down. Calling this on the game thread would make it wait
// for itself.
void KeAppPlatform::SetAppInactive(unsigned int inactive)
{
    if (!m_app.m_uOpened)
        return;
    m_uInactiveSteps = inactive ? 2u : 0u;
    m_uActiveSteps = inactive ? 0u : 1u;
    while ((m_uInactiveSteps != 0 || m_uActiveSteps != 0) && m_uThreadAlive)
        SleepMs(1);
}

unsigned int KeAppPlatform::RequestBackgroundUpdate()
{
    if (!m_uThreadAlive || !m_app.m_uOpened)
        return 0;
    // Takes a ticket and waits until the served count reaches it. With 4 served, the request
    // becomes 5 and 4 - 5 = -1 keeps waiting; an update that sampled 5 ends it. The signed
    // difference keeps the order right when the unsigned counters wrap.
    unsigned int target = ++m_uFetchRequests;
    while (m_uThreadAlive && (int)(m_uFetchesServed.load() - target) < 0)
        SleepMs(1);
    return 1;
}

// Copies up to the first '.', '@' or ':', turning '_' into '-'. So "de_DE@euro" gives "de-DE" and
// the list "fr:en" gives its first entry, "fr". A text that starts with one of those marks leaves
// nothing and falls back to "en".
std::string KeAppPlatform::LanguageFromLocale(const char* pLocale)
{
    if (!pLocale || !*pLocale || std::strcmp(pLocale, "C") == 0 || std::strcmp(pLocale, "POSIX") == 0 ||
        std::strncmp(pLocale, "C.", 2) == 0)
        return "en";
    std::string code;
    for (const char* p = pLocale; *p && *p != '.' && *p != '@' && *p != ':'; ++p)
        code += *p == '_' ? '-' : *p;
    return code.empty() ? std::string("en") : code;
}

void KeAppPlatform::ReadDisplayFacts()
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    float ddpi = 0.0f, hdpi = 0.0f, vdpi = 0.0f;
    m_fDisplayPpi = SDL_GetDisplayDPI(0, &ddpi, &hdpi, &vdpi) == 0 && hdpi > 1.0f ? hdpi : 96.0f;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0)
    {
        m_iDisplayWidthPx = mode.w;
        m_iDisplayHeightPx = mode.h;
    }
    if (m_app.m_params.m_uKeepAwake)
        SDL_DisableScreenSaver();
}

unsigned int KeAppPlatform::HandleOSOpen()
{
    // LANGUAGE (a colon-separated preference list) outranks the locale
    // categories, as it does for message catalogues.
    const char* pLocale = std::getenv("LANGUAGE");
    // An empty variable counts as unset, so an empty LANGUAGE with LC_ALL=sv_SE.UTF-8 gives
    // "sv-SE". With none set, LanguageFromLocale receives null and answers "en".
    if (!pLocale || !*pLocale)
        pLocale = std::getenv("LC_ALL");
    if (!pLocale || !*pLocale)
        pLocale = std::getenv("LC_MESSAGES");
    if (!pLocale || !*pLocale)
        pLocale = std::getenv("LANG");
    m_app.SetLanguageCode(LanguageFromLocale(pLocale).c_str());

    utsname names;
    if (!m_deviceModel.empty())
        m_app.m_deviceModel = m_deviceModel.c_str();
    else if (uname(&names) == 0)
        m_app.m_deviceModel = names.machine;

    // Desktop screens: the display's own density when it reports one, else 96 pixels
    // per inch; the size in inches follows from the display's pixels.
    float ppi = m_fDisplayPpi > 1.0f ? m_fDisplayPpi : 96.0f;
    int widthPx = m_iDisplayWidthPx > 0 ? m_iDisplayWidthPx : (int)m_app.m_params.m_uWidth;
    int heightPx = m_iDisplayHeightPx > 0 ? m_iDisplayHeightPx : (int)m_app.m_params.m_uHeight;
    // Adding 0.5 rounds to the nearest whole density: 96.6 gives 97. The inches use the unrounded
    // value; 1920 pixels at 96 are 20 inches.
    m_app.m_uPixelsPerInch = (unsigned int)(ppi + 0.5f);
    m_app.m_fScreenWidthInches = (float)widthPx / ppi;
    m_app.m_fScreenHeightInches = (float)heightPx / ppi;
    if (m_fScreenWidthInches > 0.0f && m_fScreenHeightInches > 0.0f)
    {
        m_app.m_fScreenWidthInches = m_fScreenWidthInches;
        m_app.m_fScreenHeightInches = m_fScreenHeightInches;
    }
    return 1;
}

void KeAppPlatform::SetScreenInches(float widthInches, float heightInches)
{
    // Infinity passes the greater-than-zero test, so finiteness is checked as well. One bad value
    // discards both, so the override is stored whole or not at all.
    const bool valid = std::isfinite(widthInches) && std::isfinite(heightInches) && widthInches > 0.0f &&
                       heightInches > 0.0f;
    m_fScreenWidthInches = valid ? widthInches : 0.0f;
    m_fScreenHeightInches = valid ? heightInches : 0.0f;
}

unsigned int KeAppPlatform::OpenBrowserAddress(const char* pUrl)
{
    if (!pUrl || (strncasecmp(pUrl, "https://", 8) != 0 && strncasecmp(pUrl, "http://", 7) != 0))
        return 0;
    // Control characters, line breaks included, reject the whole address. The cast keeps UTF-8
    // bytes from reading as negative where char is signed.
    for (const char* p = pUrl; *p; ++p)
    {
        if ((unsigned char)*p < 0x20 || *p == 0x7F)
            return 0;
    }
    std::string opener = ms_opener;
    std::string url = pUrl;
    char* argv[] = {opener.data(), url.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, opener.c_str(), nullptr, nullptr, argv, environ) != 0)
        return 0;
    // Reap the opener without making the caller wait for the browser.
    std::thread([pid]() {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return 1;
}

void KeAppPlatform::ForwardTouch(int windowX, int windowY, int windowW, int windowH, unsigned int id,
                                 unsigned int state)
{
    if (!m_pInputListener || windowW <= 0 || windowH <= 0)
        return;
    // Maps window pixels to the parameters' resolution: x 640 in a 1280-wide window is 0.5, which
    // is 960 when m_uWidth is 1920. A drag past the window's edge is clamped to the border.
    float fx = Clamp01((float)windowX / (float)windowW);
    float fy = Clamp01((float)windowY / (float)windowH);
    int x = (int)(fx * (float)m_app.m_params.m_uWidth);
    int y = (int)(fy * (float)m_app.m_params.m_uHeight);
    m_pInputListener->OnTouchEvent(x, y, id, (KeAppPlatform_InputListener::eTouchState)state, 1);
}

unsigned int KeAppPlatform::HandleEvent(const void* pEvent)
{
    const SDL_Event& e = *static_cast<const SDL_Event*>(pEvent);
    switch (e.type)
    {
    case SDL_QUIT:
        if (m_pSocialListener)
            m_pSocialListener->OnApplicationWillTerminate();
        if (m_app.m_uOpened)
            m_app.m_uQuitRequested = 1;
        return 0;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        {
            // The render manager and the listeners hear of it on the game thread.
            m_iResizeWidth = e.window.data1;
            m_iResizeHeight = e.window.data2;
            m_uResizePending = 1;
        }
        else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            SetAppInactive(1);
        else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED && m_app.m_uOpened)
        {
            SetAppInactive(0);
            if (m_pSocialListener)
                m_pSocialListener->OnApplicationDidBecomeActive();
        }
        return 1;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION:
    {
        // Touches already arrive as finger events; SDL's mouse copies of them are dropped.
        unsigned int which = e.type == SDL_MOUSEMOTION ? e.motion.which : e.button.which;
        if (which == SDL_TOUCH_MOUSEID)
            return 1;
        if (e.type != SDL_MOUSEMOTION && e.button.button != SDL_BUTTON_LEFT)
            return 1;
        if (e.type == SDL_MOUSEMOTION && !m_uMouseDown)
            return 1;
        unsigned int windowId = e.type == SDL_MOUSEMOTION ? e.motion.windowID : e.button.windowID;
        int mx = e.type == SDL_MOUSEMOTION ? e.motion.x : e.button.x;
        int my = e.type == SDL_MOUSEMOTION ? e.motion.y : e.button.y;
        SDL_Window* pWindow = SDL_GetWindowFromID(windowId);
        if (!pWindow)
            pWindow = static_cast<SDL_Window*>(m_pWindow);
        int w = (int)m_app.m_params.m_uWidth, h = (int)m_app.m_params.m_uHeight;
        if (pWindow)
            SDL_GetWindowSize(pWindow, &w, &h);
        unsigned int state = KeAppPlatform_InputListener::eTouchState_Moved;
        if (e.type == SDL_MOUSEBUTTONDOWN)
        {
            state = KeAppPlatform_InputListener::eTouchState_Began;
            m_uMouseDown = 1;
        }
        else if (e.type == SDL_MOUSEBUTTONUP)
        {
            // A release whose press was not seen here would end a touch that had not begun, so it
            // is dropped.
            if (!m_uMouseDown)
                return 1;
            state = KeAppPlatform_InputListener::eTouchState_Ended;
            m_uMouseDown = 0;
        }
        ForwardTouch(mx, my, w, h, k_MOUSE_TOUCH_ID, state);
        return 1;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
    {
        // Finger positions are already fractions of the window.
        const int scale = 1 << 20;
        unsigned int state = e.type == SDL_FINGERDOWN ? KeAppPlatform_InputListener::eTouchState_Began
                             : e.type == SDL_FINGERUP ? KeAppPlatform_InputListener::eTouchState_Ended
                                                      : KeAppPlatform_InputListener::eTouchState_Moved;
        // The fraction becomes a position in a notional window 1048576 units wide and high, so
        // ForwardTouch can treat it like a mouse position: 0.25 becomes 262144 and divides back to
        // 0.25.
        ForwardTouch((int)(e.tfinger.x * (float)scale), (int)(e.tfinger.y * (float)scale), scale, scale,
                     (unsigned int)e.tfinger.fingerId, state);
        return 1;
    }
    default:
        if (m_pInputListener)
            m_pInputListener->OnPlatformEvent(pEvent);
        return 1;
    }
}

unsigned int KeAppPlatform::PumpEvents()
{
    unsigned int keepGoing = 1;
    SDL_Event e;
    // The queue is drained even after a quit event, so one quit anywhere in it makes the result 0.
    while (SDL_PollEvent(&e))
    {
        if (!HandleEvent(&e))
            keepGoing = 0;
    }
    return keepGoing;
}

void KeAppPlatform::RunMainLoop()
{
    while (m_uThreadAlive)
    {
        if (!PumpEvents())
        {
            TerminateApp();
            break;
        }
        SleepMs(2);
    }
    // Joins a game thread that ended by itself; after the quit branch there is nothing left to
    // join.
    TerminateApp();
}
