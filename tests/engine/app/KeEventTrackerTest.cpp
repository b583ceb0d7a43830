/*
 * Runs events through the global tracker and reads them back from the log it writes. The fixture
 * opens the tracker, points its platform at a log file owned by the test process, and closes it
 * again after each test. A logged line holds the event name, then tab-separated key=value pairs in
 * the order they were added. The last test leaves the log alone and follows the global pointer
 * through repeated Open and Close calls.
 */
#include "engine/app/KeEventTracker.h"

#include "engine/app/KeAnalyticEvent.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// An open tracker logging into a file of its own; Lines() reads back what was sent.
class KeEventTrackerTest : public ::testing::Test
{
protected:
    // One file per test process: ctest runs the tests of this suite in parallel.
    std::string m_path =
        std::string(KE_TEST_BUILD_DIR) + "/keeventtrackertest-" + std::to_string(getpid()) + "-analytics.log";

    void SetUp() override
    {
        // Process ids are reused, so a file of this name can be left from an earlier run; it goes
        // first so that the line counts cover this test alone.
        unlink(m_path.c_str());
        KeEventTracker::Open(KeEventTrackerParams());
        // A fatal failure here also keeps the test body from running, so the bodies can use the
        // pointer unchecked.
        ASSERT_NE(nullptr, g_pKeEventTracker);
        g_pKeEventTracker->m_platform.SetLogPath(m_path.c_str());
    }
    void TearDown() override
    {
        KeEventTracker::Close();
        unlink(m_path.c_str());
    }
    // Reads the file afresh on each call. A missing file gives an empty list, which is why callers
    // assert the count or use at() before looking at a line.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        std::ifstream f(m_path);
        std::string line;
        while (std::getline(f, line))
            lines.push_back(line);
        return lines;
    }
};
}

TEST_F(KeEventTrackerTest, EventsAreLoggedWithTheirDetailsInOrder)
{
    KeAnalyticEvent none(KeStringT<char>("FacebookPressed"));
    g_pKeEventTracker->TrackEvent(none);

    KeAnalyticEvent passed(KeStringT<char>("StagePassed"));
    const char* keys[] = {"user", "userIdType", "stage", "difficulty", "time", "car"};
    const char* values[] = {"Ann", "None", "3", "2", "61.25", "7"};
    for (int i = 0; i < 6; ++i)
        passed.AddDetail(KeStringT<char>(keys[i]), KeStringT<char>(values[i]));
    g_pKeEventTracker->TrackEvent(passed);
    // This call goes to the platform directly, yet must land in the same log after the two tracked
    // events.
    g_pKeEventTracker->m_platform.TrackAppOpened();

    std::vector<std::string> lines = Lines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("FacebookPressed", lines[0]);
    EXPECT_EQ("StagePassed\tuser=Ann\tuserIdType=None\tstage=3\tdifficulty=2\ttime=61.25\tcar=7", lines[1]);
    EXPECT_EQ("AppOpened", lines[2]);
}

TEST_F(KeEventTrackerTest, EightDetailsAreKeptAndANinthIsDropped)
{
    KeAnalyticEvent event(KeStringT<char>("Full"));
    for (int i = 0; i < 9; ++i)
    {
        std::string key = "k" + std::to_string(i);
        event.AddDetail(KeStringT<char>(key.c_str()), KeStringT<char>("v"));
    }
    // Keys k0 to k7 fill the event; k8 is refused without disturbing them.
    ASSERT_EQ(8u, event.GetDetailCount());
    for (unsigned int i = 0; i < 8; ++i)
        EXPECT_TRUE(event.GetDetail(i).m_key == ("k" + std::to_string(i)).c_str());
    g_pKeEventTracker->TrackEvent(event);
    EXPECT_EQ("Full\tk0=v\tk1=v\tk2=v\tk3=v\tk4=v\tk5=v\tk6=v\tk7=v", Lines().at(0));
}

TEST_F(KeEventTrackerTest, SenderTextCannotBreakTheLineFormat)
{
    KeAnalyticEvent event(KeStringT<char>("RateUsPressed"));
    // The value holds each character the format depends on: newline becomes %0A, tab %09, the
    // equals sign %3D, and the percent sign itself %25, so the escapes stay unambiguous.
    event.AddDetail(KeStringT<char>("location"), KeStringT<char>("InGame\nFake\tx=1%"));
    event.AddDetail(KeStringT<char>("location"), KeStringT<char>("InMenu"));
    g_pKeEventTracker->TrackEvent(event);
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(1u, lines.size());
    // Both pairs are written; a reader keeps the later value of a repeated key.
    EXPECT_EQ("RateUsPressed\tlocation=InGame%0AFake%09x%3D1%25\tlocation=InMenu", lines[0]);
}

TEST(KeEventTrackerOpenTest, OpenTwiceKeepsOneTrackerAndCloseClears)
{
    KeEventTracker::Open(KeEventTrackerParams());
    KeEventTracker* pFirst = g_pKeEventTracker;
    KeEventTracker::Open(KeEventTrackerParams());
    EXPECT_EQ(pFirst, g_pKeEventTracker);
    KeEventTracker::Close();
    EXPECT_EQ(nullptr, g_pKeEventTracker);
    // Closing with no tracker open must do nothing.
    KeEventTracker::Close();
}
