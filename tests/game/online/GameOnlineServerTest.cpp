// Two installations on one hosted table server: a friend's time and ghost
// written through one server reach this installation's synchronisation and
// ghost walk through the other, our upload lands where the friend can read
// it, and the friend cannot write over it.
#include "OnlineGameTestContext.h"

namespace
{
class GameOnlineServerTest : public OnlineGameTestContext
{
protected:
    void SetUp() override
    {
        m_pServer = KeSharedTestServer(m_serverError);
        if (m_pServer)
            m_table = KeNextTestServerTable();
        OnlineGameTestContext::SetUp();
        ASSERT_NE(nullptr, m_pServer) << m_serverError;
    }
    float T(float above) { return GameSaveDataStage::GetTimeValidityBound(Stage0().GetDef()) + above; }
    std::vector<KeStoreRow> RowsOf(const char* facebookId)
    {
        KeStoreQuery query;
        query.m_table = m_table;
        query.m_inKey = "facebookId";
        query.m_inValues = {facebookId};
        std::vector<KeStoreRow> rows;
        std::string error;
        EXPECT_TRUE(MakeStore("reader", 0)->Find(query, rows, error)) << error;
        return rows;
    }
    std::string m_serverError;
};

TEST_F(GameOnlineServerTest, AFriendsTimeAndGhostComeBackAndOurUploadIsOursAlone)
{
    std::vector<uint8_t> annGhost;
    Ghost(T(58.05f)).BuildAttachment(annGhost);
    ServerRow(Ann(), "pinewood1", T(58.0f), annGhost);

    Stage0().PostTime(T(60.0f), 1, 1, 2);
    GameSaveDataGhost ours = Ghost(Stage0().m_fBestTime);
    Stage0().StoreOurGhostIfBetter(ours.m_frames, ours.m_uCarHash, ours.m_fTimes, ours.m_setup);
    Manager().SynchroniseOnlineLeaderboardScores();
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(WaitIdle());  // the upload the merge chained
    const GameSaveDataLeaderboard::Entry* ann = Stage0().m_friends.GetEntry(Ann(), nullptr);
    ASSERT_NE(nullptr, ann) << "Ann's row was merged";
    EXPECT_EQ(T(58.0f), ann->m_fTime);
    EXPECT_EQ(1u, Stage0().GetUploadedFlag(ProfileIdType::FACEBOOK.GetHash()));

    const std::vector<KeStoreRow> mine = RowsOf("me");
    ASSERT_EQ(1u, mine.size()) << "our upload, read through the other server";
    EXPECT_EQ(double(Stage0().m_fBestTime), mine[0].Find("pinewood1")->m_dNumber);
    ASSERT_NE(nullptr, mine[0].Find("pinewood1_a"));
    EXPECT_EQ(KeStoreValue::KIND_FILE, mine[0].Find("pinewood1_a")->m_eKind);

    Manager().RequestDownloadGhost(std::vector<ProfileId>{Ann()}, Pinewood().GetDef().GetNameHash(), 0);
    ASSERT_TRUE(KeOnlineMainQueue::DrainUntil([&] { return Manager().m_ghostCandidateIndex < 0; },
                                              std::chrono::seconds(20)));
    EXPECT_TRUE(Stage0().m_downloadedOwner == Ann()) << "within 0.1 s of her listed time";
    EXPECT_TRUE(m_services.m_toasts.empty());

    // Ann's installation tries to write over our row.
    KeStoreRow forged = mine[0];
    forged.m_columns = {{"pinewood1", KeStoreValue::Number(1.0)}};
    std::string error;
    EXPECT_FALSE(MakeStore("user-ann", 0)->SaveRow(m_table, forged, error));
    EXPECT_EQ(double(Stage0().m_fBestTime), RowsOf("me")[0].Find("pinewood1")->m_dNumber);
}
}  // namespace
