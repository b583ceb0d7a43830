/*
 * Drives a KeAppTestApp by hand: a test opens it where needed, writes request fields such as
 * m_uQuitRequested, calls Update with a chosen frame time and compares the resulting state. The
 * hooks append to m_log and RecordingListener writes into the same vector, so one comparison
 * covers both which calls were made and in what order. A request is only a flag until the next
 * Update, which applies it within that frame.
 */
#include "engine/app/KeApp.h"

#include "engine/app/KeAppListener.h"
#include "tests/engine/app/KeAppTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Records listener calls into the application's own log so that their order against
// the hooks can be checked.
class RecordingListener : public KeAppListener
{
public:
    RecordingListener(std::vector<std::string>& log, const char* name) : m_log(log), m_name(name) {}
    void OnResizeWindow(unsigned int w, unsigned int h, unsigned int flags) override
    {
        m_log.push_back(m_name + ".OnResizeWindow(" + std::to_string(w) + "," + std::to_string(h) + "," +
                        std::to_string(flags) + ")");
    }
    void OnSetActive(unsigned int active) override
    {
        m_log.push_back(m_name + ".OnSetActive(" + std::to_string(active) + ")");
    }
    // A reference to the application's vector, so the application has to be declared before the
    // listener and outlive it.
    std::vector<std::string>& m_log;
    std::string m_name;
};
}

TEST(KeAppTest, ConstructionDefaults)
{
    KeAppTestApp app;
    EXPECT_EQ(&app, g_pApp);
    EXPECT_EQ(1u, app.m_uEscapeQuits.load());
    EXPECT_EQ(0u, app.m_uQuitRequested.load());
    EXPECT_EQ(0u, app.m_uOpened.load());
    EXPECT_TRUE(app.m_languageCode == "en");
    // Construction ends with the code "en", which selects miles.
    EXPECT_EQ(0u, app.m_uKilometres);
    EXPECT_FLOAT_EQ(1.0f / 12.0f, app.m_fMaxFrameTime);
    EXPECT_EQ(1280u, app.m_params.m_uWidth);
    EXPECT_EQ(720u, app.m_params.m_uHeight);
    EXPECT_NE(nullptr, KeApp::ms_pSba);
}

TEST(KeAppTest, OpenRunsHooksOnceThenOnlyAllReadyOpen)
{
    KeAppTestApp app;
    EXPECT_EQ(1u, app.Open());
    EXPECT_EQ(1u, app.m_uOpened.load());
    EXPECT_GE(app.m_frameHistory.capacity(), 120u);
    // Opening an open application still reports 1, but runs OnAllReadyOpen in place of OnCreate
    // and OnOpen.
    EXPECT_EQ(1u, app.Open());
    EXPECT_EQ((std::vector<std::string>{"OnCreate", "OnOpen", "OnAllReadyOpen"}), app.m_log);
    app.Close();
}

TEST(KeAppTest, FrameTimeIsClampedOnlyWhileActive)
{
    struct Case
    {
        float dt;
        unsigned int inactive;
        float expected;
    };
    // The limit is 1/12 s, about 0.083: an active frame of 0.5 is cut to it and 0.016 passes,
    // while an inactive frame keeps its 0.5.
    const Case cases[] = {
        {0.5f, 0, 1.0f / 12.0f}, {0.016f, 0, 0.016f}, {0.5f, 1, 0.5f}, {1.0f / 12.0f, 0, 1.0f / 12.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dt);
        KeAppTestApp app;
        app.Open();
        // Activity changes after the clamp of the frame that applies it: settle first.
        app.m_uInactiveRequested = c.inactive;
        app.Update(0.0f);
        EXPECT_EQ(1u, app.Update(c.dt));
        EXPECT_FLOAT_EQ(c.expected, app.m_fFrameTime);
        app.Close();
    }
}

TEST(KeAppTest, NegativeDtMeasuresTheClockAndAGivenDtLeavesItAlone)
{
    KeAppTestApp app;
    app.Open();
    unsigned long long before = app.m_uLastTick;
    app.Update(0.016f);
    EXPECT_EQ(before, app.m_uLastTick);
    EXPECT_FLOAT_EQ(0.016f, app.m_fFrameTime);
    // A negative argument asks for the real elapsed time, which varies from run to run, so only
    // bounds are checked; the 1/12 s limit still holds.
    app.Update(-1.0f);
    EXPECT_GT(app.m_uLastTick, before);
    EXPECT_GE(app.m_fMeasuredTime, 0.0f);
    EXPECT_LE(app.m_fFrameTime, 1.0f / 12.0f);
    app.Close();
}

TEST(KeAppTest, FrameRateAveragesTheLast120Frames)
{
    KeAppTestApp app;
    app.Open();
    // Before the ring is full it averages only the frames so far.
    app.Update(0.01f);
    app.Update(0.03f);
    EXPECT_FLOAT_EQ(2.0f / 0.04f, app.m_fFrameRate);
    // 2 + 118 frames fill the ring exactly, which puts the write index back at 0. The sum is 0.04
    // + 2.36 = 2.4 s, so the rate is 120 / 2.4 = 50.
    for (int i = 0; i < 118; ++i)
        app.Update(0.02f);
    EXPECT_EQ(120u, app.m_frameHistory.size());
    EXPECT_EQ(0u, app.m_uRingIndex);
    float sum = 0.01f + 0.03f + 118 * 0.02f;
    EXPECT_NEAR(120.0f / sum, app.m_fFrameRate, 1e-3f);
    // The 121st frame overwrites the oldest (0.01).
    app.Update(0.05f);
    EXPECT_EQ(120u, app.m_frameHistory.size());
    EXPECT_EQ(1u, app.m_uRingIndex);
    EXPECT_FLOAT_EQ(0.05f, app.m_frameHistory[0]);
    // Now 0.05 + 0.03 + 2.36 = 2.44 s, a rate of about 49.18.
    sum = 0.05f + 0.03f + 118 * 0.02f;
    EXPECT_NEAR(120.0f / sum, app.m_fFrameRate, 1e-3f);
    app.Close();
}

TEST(KeAppTest, InactiveRequestReachesListenersThenGameInTheSameFrame)
{
    KeAppTestApp app;
    RecordingListener a(app.m_log, "a"), b(app.m_log, "b");
    app.Open();
    app.AddAppListener(&a);
    app.AddAppListener(&b);
    app.m_log.clear();
    app.m_uInactiveRequested = 1;
    app.Update(0.016f);
    app.Update(0.016f);
    app.m_uInactiveRequested = 0;
    app.Update(0.016f);
    // The change is announced once: the second inactive frame logs nothing but OnUpdateInactive.
    // Listeners get the active flag and the hook gets its inverse, hence OnSetActive(0) beside
    // OnSetInactive(1).
    EXPECT_EQ((std::vector<std::string>{"a.OnSetActive(0)", "b.OnSetActive(0)", "OnSetInactive(1)", "OnUpdateInactive",
                                        "OnUpdateInactive", "a.OnSetActive(1)", "b.OnSetActive(1)", "OnSetInactive(0)",
                                        "OnUpdate"}),
              app.m_log);
    app.Close();
}

TEST(KeAppTest, QuitClosesInTheSameUpdateAndOpenWorksAgain)
{
    KeAppTestApp app;
    app.Open();
    app.m_uQuitRequested = 1;
    EXPECT_EQ(0u, app.Update(0.016f));
    EXPECT_EQ(0u, app.m_uOpened.load());
    // Closing consumes the request; left set, it would end the reopened application on its first
    // Update.
    EXPECT_EQ(0u, app.m_uQuitRequested.load());
    EXPECT_EQ("OnClose", app.m_log.back());
    app.m_log.clear();
    app.Open();
    EXPECT_EQ((std::vector<std::string>{"OnCreate", "OnOpen"}), app.m_log);
    app.Close();
}

TEST(KeAppTest, ResizeStoresOnlyRealSizesButAlwaysTellsListeners)
{
    KeAppTestApp app;
    RecordingListener a(app.m_log, "a");
    app.AddAppListener(&a);
    app.ResizeWindow(0, 0, 4);
    app.ResizeWindow(800, 0, 2);
    app.ResizeWindow(1024, 600, 2);
    EXPECT_EQ(1024u, app.m_params.m_uWidth);
    EXPECT_EQ(600u, app.m_params.m_uHeight);
    EXPECT_EQ((std::vector<std::string>{"a.OnResizeWindow(0,0,4)", "a.OnResizeWindow(800,0,2)",
                                        "a.OnResizeWindow(1024,600,2)"}),
              app.m_log);
}

TEST(KeAppTest, RemovingAListenerMovesTheLastIntoItsPlace)
{
    KeAppTestApp app;
    RecordingListener a(app.m_log, "a"), b(app.m_log, "b"), c(app.m_log, "c");
    app.AddAppListener(&a);
    app.AddAppListener(&b);
    app.AddAppListener(&c);
    // Removal fills the gap with the last entry instead of shifting: a, b, c becomes c, b. The
    // order of the entries therefore changes after a removal.
    app.RemoveAppListener(&a);
    ASSERT_EQ(2u, app.m_listeners.size());
    EXPECT_EQ(&c, app.m_listeners[0]);
    EXPECT_EQ(&b, app.m_listeners[1]);
}

TEST(KeAppTest, LanguageCodeSelectsMilesOnlyForEnAndUs)
{
    struct Case
    {
        const char* code;
        unsigned int kilometres;
    };
    // The whole code is compared, not its prefix, so en-GB gives kilometres.
    const Case cases[] = {{"en", 0}, {"us", 0}, {"en-GB", 1}, {"fr", 1}, {"", 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        KeAppTestApp app;
        // Start from 1, as the constructor already leaves 0 and would hide a call that did nothing
        // for "en" or "us".
        app.m_uKilometres = 1;
        app.SetLanguageCode(c.code);
        EXPECT_EQ(c.kilometres, app.m_uKilometres);
    }
}

