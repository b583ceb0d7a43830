/*
 * Runs the application's platform layer with a real game thread and checks that hooks, window
 * events and background updates arrive there in the right order. ThreadedApp records each hook
 * under a lock while the test thread makes requests and polls for their effects with WaitFor. The
 * usual sequence is StartApp, waiting for the opened flag, the requests under test, and
 * TerminateApp. After that the recorded data is read without the lock, so the game thread must
 * have finished by then. The remaining tests cover opening web addresses, language codes and
 * device facts, and need no game thread.
 */
#include "engine/app/linux/KeAppPlatform.h"

#include "engine/app/KeApp.h"
#include "engine/app/KeAppListener.h"
#include "tests/engine/app/KeAppTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// An application whose hooks record, under a lock, what ran and on which thread; the
// platform half runs it on a real game thread.
class ThreadedApp : public KeApp, public KeAppListener
{
public:
    // Guards the log, the counters and the frame times, which the game thread writes while the
    // test thread may be polling.
    std::mutex m_mutex;
    std::vector<std::string> m_log;
    std::thread::id m_gameThread;
    unsigned int m_uForeignUpdates = 0;
    unsigned int m_uUpdates = 0;

    void Log(const std::string& s)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.push_back(s);
    }
    std::vector<std::string> Snapshot()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Returns a copy, so the caller can examine it after the lock is released.
        return m_log;
    }
    void CountUpdate()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_uUpdates;
        if (std::this_thread::get_id() != m_gameThread)
            ++m_uForeignUpdates;
    }
    void OnCreate() override
    {
        // The thread that runs OnCreate is taken to be the game thread, and every later update is
        // compared with it. Registering as a listener here is what brings the resize and
        // activation calls into the log.
        m_gameThread = std::this_thread::get_id();
        AddAppListener(this);
        Log("OnCreate");
    }
    void OnOpen() override { Log("OnOpen"); }
    void OnUpdate() override
    {
        CountUpdate();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_frameTimes.push_back(m_fFrameTime);
        }
        // Gives each frame a measurable length and keeps the game loop from spinning at full
        // speed.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<float> m_frameTimes;
    void OnUpdateInactive() override { CountUpdate(); }
    void OnClose() override { Log("OnClose"); }
    void OnSetInactive(unsigned int inactive) override { Log("OnSetInactive(" + std::to_string(inactive) + ")"); }
    void OnResizeWindow(unsigned int w, unsigned int h, unsigned int flags) override
    {
        Log("OnResizeWindow(" + std::to_string(w) + "," + std::to_string(h) + "," + std::to_string(flags) + ")");
    }
    void OnSetActive(unsigned int active) override { Log("OnSetActive(" + std::to_string(active) + ")"); }
};

bool WaitFor(const std::function<bool()>& condition)
{
    // Polls for roughly five seconds and then gives up, so a missing event fails the test instead
    // of hanging it.
    for (int i = 0; i < 5000; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
}

TEST(KeAppPlatformTest, HandOverShrinksThenMarksInactiveAndBack)
{
    ThreadedApp app;
    app.m_platform.StartApp();
    ASSERT_TRUE(WaitFor([&] { return app.m_uOpened.load() == 1; }));

    app.m_platform.SetAppInactive(1);
    // The request has been taken: the window was shrunk and the request marked.
    EXPECT_EQ(1u, app.m_uInactiveRequested.load());
    // The request flag is already set when SetAppInactive returns, but the hook may run later, so
    // the log has to be polled.
    ASSERT_TRUE(WaitFor([&] { return app.Snapshot().back() == "OnSetInactive(1)"; }));
    app.m_platform.SetAppInactive(0);
    EXPECT_EQ(0u, app.m_uInactiveRequested.load());
    ASSERT_TRUE(WaitFor([&] { return app.Snapshot().back() == "OnSetInactive(0)"; }));

    app.m_platform.TerminateApp();
    std::vector<std::string> log = app.Snapshot();
    // The order matters in both directions: listeners hear of the new size first, then of the
    // change of activity, and the application's own hook comes last. Coming back restores the full
    // 1280 by 720.
    EXPECT_EQ((std::vector<std::string>{"OnCreate", "OnOpen", "OnResizeWindow(0,0,4)", "OnSetActive(0)",
                                        "OnSetInactive(1)", "OnResizeWindow(1280,720,1)", "OnSetActive(1)",
                                        "OnSetInactive(0)", "OnClose"}),
              log);
    EXPECT_EQ(0u, app.m_uOpened.load());
}

TEST(KeAppPlatformTest, WindowSizeChangeReachesListenersOnTheGameThread)
{
    // Declared before the application so that it is destroyed after it.
    KeAppTestSdl sdl;
    ThreadedApp app;
    app.m_platform.StartApp();
    ASSERT_TRUE(WaitFor([&] { return app.m_uOpened.load() == 1; }));
    SDL_Event e;
    // Clears the fields the test does not set, so that the handler never reads indeterminate
    // values.
    SDL_zero(e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    e.window.data1 = 800;
    e.window.data2 = 450;
    // The event is accepted on the test thread, but the listener call is made later by the game
    // thread, hence the wait that follows.
    EXPECT_EQ(1u, app.m_platform.HandleEvent(&e));
    ASSERT_TRUE(WaitFor([&] { return app.Snapshot().back() == "OnResizeWindow(800,450,2)"; }));
    app.m_platform.TerminateApp();
    EXPECT_EQ(800u, app.m_params.m_uWidth);
    EXPECT_EQ(450u, app.m_params.m_uHeight);
}

TEST(KeAppPlatformTest, BackgroundUpdateRunsOnTheGameThreadOnly)
{
    ThreadedApp app;
    // Before StartApp there is no game thread to do the work, so the request is turned down and no
    // update runs.
    EXPECT_EQ(0u, app.m_platform.RequestBackgroundUpdate());
    EXPECT_EQ(0u, app.m_uUpdates);
    app.m_platform.StartApp();
    ASSERT_TRUE(WaitFor([&] { return app.m_uOpened.load() == 1; }));
    app.m_platform.SetAppInactive(1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(1u, app.m_platform.RequestBackgroundUpdate());
    app.m_platform.TerminateApp();
    EXPECT_GT(app.m_uUpdates, 0u);
    // Both update hooks compare their thread with the recorded one, so a single update run
    // directly on the requesting thread would show up here.
    EXPECT_EQ(0u, app.m_uForeignUpdates);
}

TEST(KeAppPlatformTest, TerminationAlwaysClosesTheApplication)
{
    struct Case
    {
        const char* name;
        unsigned int quitAfterFrames;
        bool terminateAtOnce;
    };
    // Covers both ways to end: the game thread stops by itself after 5 frames, or it is told to
    // stop while running. A frame count of 0 sets no limit.
    const Case cases[] = {{"quit after frames", 5, false}, {"terminate without a quit request", 0, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ThreadedApp app;
        app.m_platform.SetQuitAfterFrames(c.quitAfterFrames);
        app.m_platform.StartApp();
        if (c.terminateAtOnce)
        {
            ASSERT_TRUE(WaitFor([&] { return app.m_uOpened.load() == 1; }));
            app.m_platform.TerminateApp();
        }
        ASSERT_TRUE(WaitFor([&] { return app.m_platform.GetIsGameThreadRunning() == 0; }));
        // By now the game thread has already stopped, and in the second case this is a repeated
        // call. OnClose must still be the last entry in the log.
        app.m_platform.TerminateApp();
        EXPECT_EQ("OnClose", app.Snapshot().back());
        EXPECT_EQ(0u, app.m_uOpened.load());
        if (c.quitAfterFrames)
        {
            EXPECT_EQ(c.quitAfterFrames, app.m_platform.GetFramesRun());
        }
    }
}

// A fixed frame time replaces the clock's for every frame, exactly (headless
// runs rely on it to be the same run twice); it still meets the slow-frame
// limit, and a time that is no time leaves the clock in charge.
TEST(KeAppPlatformTest, AFixedFrameTimeIsEveryFramesTime)
{
    struct Case
    {
        float set;
        float expected;  // 0: measured from the clock
    };
    // One sixtieth is used as given, 0.25 is cut to the limit of one twelfth, and -1 is rejected,
    // which leaves the setting at 0 and the clock in use.
    const Case cases[] = {{1.0f / 60.0f, 1.0f / 60.0f}, {0.25f, 1.0f / 12.0f}, {-1.0f, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.set);
        ThreadedApp app;
        app.m_platform.SetFixedFrameTime(c.set);
        app.m_platform.SetQuitAfterFrames(6);
        app.m_platform.StartApp();
        ASSERT_TRUE(WaitFor([&] { return app.m_platform.GetIsGameThreadRunning() == 0; }));
        app.m_platform.TerminateApp();
        ASSERT_EQ(6u, app.m_frameTimes.size());
        for (float t : app.m_frameTimes)
        {
            // Compared exactly: even a rounding difference would make two fixed-step runs drift
            // apart.
            if (c.expected > 0.0f)
                EXPECT_EQ(c.expected, t);
            else
                EXPECT_GT(t, 0.0f);
        }
        if (c.expected == 0.0f)
        {
            EXPECT_EQ(0.0f, app.m_platform.GetFixedFrameTime());
        }
    }
}

TEST(KeAppPlatformTest, BrowserAddressIsOneArgumentAndOnlyWeb)
{
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/keopenerXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    std::string script = std::string(dir) + "/opener.sh";
    std::string out = std::string(dir) + "/args.txt";
    {
        std::ofstream f(script);
        f << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > " << out << "\n";
    }
    chmod(script.c_str(), 0755);
    std::string oldOpener = KeAppPlatform::ms_opener;
    KeAppPlatform::ms_opener = script;

    KeAppTestApp app;
    // The semicolon, ampersand and $( ) all mean something to a shell. The text arrives whole, as
    // one argument, only if no shell interprets it on the way.
    const char* hostile = "https://example.invalid/a?b=1;touch /tmp/x&c=$(id)";
    EXPECT_EQ(1u, app.m_platform.OpenBrowserAddress(hostile));
    // The opener runs as a separate process, and its output file exists before it is filled, so
    // the test waits until both lines can be read.
    ASSERT_TRUE(WaitFor([&] {
        std::ifstream f(out);
        std::string a, b;
        return std::getline(f, a) && std::getline(f, b);
    }));
    std::ifstream f(out);
    std::string count, arg;
    std::getline(f, count);
    std::getline(f, arg);
    EXPECT_EQ("1", count);
    EXPECT_EQ(hostile, arg);

    // Other schemes, something that looks like an option, a web address with a line break in it
    // and an empty string are all refused.
    const char* refused[] = {"file:///etc/passwd", "--help", "javascript:alert(1)", "https://a\nb", ""};
    for (const char* url : refused)
    {
        SCOPED_TRACE(url);
        EXPECT_EQ(0u, app.m_platform.OpenBrowserAddress(url));
    }
    EXPECT_EQ(0u, app.m_platform.OpenBrowserAddress(nullptr));
    // The opener is shared by the whole class, so later tests need the old value back.
    KeAppPlatform::ms_opener = oldOpener;
    unlink(out.c_str());
    unlink(script.c_str());
    rmdir(dir);
}

TEST(KeAppPlatformTest, LocaleBecomesALanguageCode)
{
    // The encoding after the dot and the modifier after the @ are cut off, and the underscore
    // becomes a hyphen. The C and POSIX locales name no language, so they fall back to English, as
    // does null.
    EXPECT_EQ("en-GB", KeAppPlatform::LanguageFromLocale("en_GB.UTF-8"));
    EXPECT_EQ("fi", KeAppPlatform::LanguageFromLocale("fi"));
    EXPECT_EQ("en", KeAppPlatform::LanguageFromLocale("C.UTF-8"));
    EXPECT_EQ("en", KeAppPlatform::LanguageFromLocale("POSIX"));
    EXPECT_EQ("en", KeAppPlatform::LanguageFromLocale(nullptr));
    EXPECT_EQ("de-DE", KeAppPlatform::LanguageFromLocale("de_DE@euro"));
}

TEST(KeAppPlatformTest, DeviceFactsAreFilledAtOpen)
{
    KeAppTestApp app;
    // Called directly, without StartApp, so the facts are filled in on the test thread and can be
    // read at once.
    EXPECT_EQ(1u, app.m_platform.HandleOSOpen());
    EXPECT_FALSE(app.m_deviceModel.IsEmpty());
    EXPECT_GT(app.m_uPixelsPerInch, 0u);
    EXPECT_GT(app.m_fScreenWidthInches, app.m_fScreenHeightInches);
}
