// Local notifications while inactive: the 900 s tick, at most four, the
// texts, the switch and the withdrawal on becoming active.
#include "OnlineGameTestContext.h"

#include <thread>

namespace
{
// Follows a beaten time from the pending list to the notification the player would see. The
// fixture sets the game inactive and collects what is shown through a sink. Game time is passed to
// Update by hand, and a tick moves one pending entry into the scheduled ids. Showing it depends on
// the real clock, so tests that look at the sink sleep just over a second and then update the
// engine's manager.
class GameNotificationManagerTest : public OnlineGameTestContext
{
protected:
    void SetUp() override
    {
        OnlineGameTestContext::SetUp();
        KeNotificationManager::SetSink([this](const KeNotificationManager::Notification& n) { m_shown.push_back(n); });
        g_pGameNotificationManager->OnAppSetInactive();
    }
    void TearDown() override
    {
        // The sink holds a pointer to this fixture, so it is removed before anything is torn down.
        KeNotificationManager::SetSink(nullptr);
        OnlineGameTestContext::TearDown();
    }
    // Builds the text directly, without queueing or scheduling anything.
    std::string Text(const TimeBeatenInfo& info)
    {
        KeStringT<unsigned short> text;
        g_pGameNotificationManager->GetTimeBeatenNotificationText(info, text);
        return KeString16ToUTF8(text);
    }
    std::vector<KeNotificationManager::Notification> m_shown;
};

TEST_F(GameNotificationManagerTest, OneNotificationPerTickNewestFirstAndNeverMoreThanFour)
{
    GameNotificationManager& n = *g_pGameNotificationManager;
    const uint32_t stage = Stage0().GetDef().m_uId;
    // Boris and Ann alternate, and the last one added (i = 5) is Ann. As the newest entry goes
    // first, the first text checked below names her.
    for (int i = 0; i < 6; ++i)
        n.AddTimeBeatenNotification(i % 2 ? Ann() : Boris(), KeNameHash("pinewood"), stage);
    n.Update(899.0f);
    EXPECT_TRUE(n.m_scheduledIds.empty());
    // The time adds up over calls: 899 + 1 reaches the 900 s of the first tick.
    n.Update(1.0f);
    ASSERT_EQ(1u, n.m_scheduledIds.size());
    // Four more ticks make five in all, which leaves one of the six entries pending.
    for (int i = 0; i < 4; ++i)
        n.Update(900.0f);
    EXPECT_EQ(4u, n.m_scheduledIds.size());
    EXPECT_EQ(2, n.m_scheduledIds[0]) << "the fifth tick cancelled the oldest";
    EXPECT_EQ(1u, n.m_pendingTimeBeaten.size());

    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    g_pKeNotificationManager->Update();
    ASSERT_EQ(5u, m_shown.size());
    EXPECT_EQ("Ann beat your time on " + Stage0().GetDef().m_name + " in Pinewood Rally", m_shown[0].m_body);
    EXPECT_EQ("time_notification", m_shown[0].m_name);
    EXPECT_EQ("kesta_rally_notification", m_shown[0].m_group);
}

TEST_F(GameNotificationManagerTest, BecomingActiveWithdrawsWhatHasNotFired)
{
    g_pGameNotificationManager->AddTimeBeatenNotification(Ann(), KeNameHash("pinewood"), 0);
    g_pGameNotificationManager->Update(900.0f);
    g_pGameNotificationManager->OnAppSetActive();
    // The sleep outlasts the notification's delay, so one that had not been withdrawn would show
    // up in the sink.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    g_pKeNotificationManager->Update();
    EXPECT_TRUE(m_shown.empty());
}

// The entry is used up even though nothing is sent, so switching notifications back on does not
// release old news. The -1 stands where a real id would be.
TEST_F(GameNotificationManagerTest, SwitchedOffATickConsumesTheEntryAndStoresMinusOne)
{
    g_pKeNotificationManager->m_enabled = 0;
    g_pGameNotificationManager->AddTimeBeatenNotification(Ann(), KeNameHash("pinewood"), 0);
    g_pGameNotificationManager->Update(900.0f);
    EXPECT_TRUE(g_pGameNotificationManager->m_pendingTimeBeaten.empty());
    EXPECT_EQ(std::vector<int32_t>{-1}, g_pGameNotificationManager->m_scheduledIds);
}

// Stage id 0 stands for the rally's total instead of a single stage. Each of the other cases has
// one unknown part, and the text names that part instead of coming back empty.
TEST_F(GameNotificationManagerTest, TextsNameTheFriendInUTF8OrSayWhatIsMissing)
{
    const uint32_t pine = KeNameHash("pinewood");
    EXPECT_EQ("Борис beat your total in Pinewood Rally", Text({Boris(), pine, 0}));
    EXPECT_EQ("Invalid Zorav Id", Text({Ann(), 12345, 0}));
    EXPECT_EQ("Invalid Profile Id", Text({ProfileId(&ProfileIdType::IOS, KeStringT<char>("x")), pine, 0}));
    EXPECT_EQ("Invalid Stage Id", Text({Ann(), pine, 777}));
}

TEST_F(GameNotificationManagerTest, TheInactiveLoopSynchronisesEveryHour)
{
    m_services.m_uSynchroniseCalls = 0;
    // One second short of the 3600 s that start a fetch.
    g_pGameNotificationManager->Update(3599.0f);
    EXPECT_TRUE(g_pKeLeaderboardManager->IsIdle());
    g_pGameNotificationManager->Update(1.0f);
    EXPECT_FALSE(g_pKeLeaderboardManager->IsIdle()) << "the hourly fetch went out";
    // Lets the fetch finish before the fixture is torn down.
    ASSERT_TRUE(WaitIdle());
}
}  // namespace
