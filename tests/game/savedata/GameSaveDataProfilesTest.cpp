// The profile lists: how reported users merge into friends and other players,
// which pictures are asked for, the old-cast lookup, and the ProfilesChunk.
#include "SaveDataTestContext.h"

#include "game/savedata/GameSaveDataProfilePictures.h"
#include "game/savedata/GameSaveDataProfiles.h"

#include <atomic>
#include <thread>

namespace
{
// Checks how users reported by a social network end up as profiles. A test queues users for one
// list and calls Update, which merges what is queued. The result is read back through the lists,
// through the picture requests and call counts that m_services records, or from the saved bytes.
// Some tests also save the tree, load it again and look at the loaded copy. The last one queues
// from three threads while the main thread merges and saves.
KeSocialUser User(const char* id, const char* name, const char* url, const char* type = "Facebook")
{
    KeSocialUser user;
    user.m_id = id;
    user.m_name = name;
    user.m_pictureUrl = url;
    user.m_idTypeName = type;
    return user;
}

// Pairs with the "Facebook" type name that User takes by default, so Facebook("42") finds the
// profile merged from User("42", ...).
ProfileId Facebook(const char* id)
{
    return ProfileId(&ProfileIdType::FACEBOOK, KeStringT<char>(id));
}

class GameSaveDataProfilesTest : public SaveDataTestContext
{
protected:
    void SetUp() override
    {
        SaveDataTestContext::SetUp();
        m_data.CreateNew();
    }
    GameSaveDataProfiles& Profiles() { return *m_data.GetProfiles(); }
    // Queues and merges in one step, so the queue is already empty on return. A test that looks at
    // the queue, or queues twice before a merge, calls QueueUpdateProfiles itself.
    void Report(GameSaveDataProfiles::ProfileType list, std::vector<KeSocialUser> users)
    {
        Profiles().QueueUpdateProfiles(list, users);
        Profiles().Update();
    }
    // The social ids of the last social picture request (without my own first entry).
    std::vector<std::string> LastSocialRequest() const
    {
        // The index is compared before it is decremented, so the unsigned counter runs from the
        // last request down to 0 without wrapping, and an empty list skips the body.
        for (size_t i = m_services.m_pictureRequests.size(); i-- > 0;)
        {
            const GameSaveDataServices::PictureRequest& r = m_services.m_pictureRequests[i];
            // Adding 1 to begin needs at least one id in the request, which my own entry provides.
            // An empty result can mean that no social request was made, or that the last one named
            // nobody else.
            if (!r.m_uGameService)
                return std::vector<std::string>(r.m_ids.begin() + 1, r.m_ids.end());
        }
        return {};
    }

    GameSaveData m_data;
};
}  // namespace

TEST_F(GameSaveDataProfilesTest, ReportedUsersMergeIntoTheirLists)
{
    // Each case reports user 42 twice. The first report uses 1.png, which is then confirmed;
    // m_second and m_secondUrl describe the second report, and the m_expect fields the state after
    // it.
    struct Case
    {
        const char* m_name;
        GameSaveDataProfiles::ProfileType m_first;
        GameSaveDataProfiles::ProfileType m_second;
        const char* m_secondUrl;
        GameSaveDataProfiles::ProfileType m_expectList;
        const char* m_expectUrl;
        uint32_t m_expectPending;
        bool m_expectRequested;  // in the second merge's social picture request
    };
    // A changed URL is not stored at once: with 2.png the stored URL becomes empty and the pending
    // mark 1 until the picture arrives. In the last case the ranking's 9.png is ignored, because
    // the player is already a friend with a confirmed 1.png.
    const Case k_CASES[] = {
        {"friend again, same URL: kept, not fetched", GameSaveDataProfiles::PROFILE_FRIEND,
         GameSaveDataProfiles::PROFILE_FRIEND, "http://a/1.png", GameSaveDataProfiles::PROFILE_FRIEND,
         "http://a/1.png", 0, false},
        {"friend with a new URL: emptied, pending, fetched now", GameSaveDataProfiles::PROFILE_FRIEND,
         GameSaveDataProfiles::PROFILE_FRIEND, "http://a/2.png", GameSaveDataProfiles::PROFILE_FRIEND, "", 1, true},
        {"other player reported as a friend moves to the friends", GameSaveDataProfiles::PROFILE_OTHER,
         GameSaveDataProfiles::PROFILE_FRIEND, "http://a/1.png", GameSaveDataProfiles::PROFILE_FRIEND, "", 1, true},
        {"friend seen in a world ranking stays a friend", GameSaveDataProfiles::PROFILE_FRIEND,
         GameSaveDataProfiles::PROFILE_OTHER, "http://a/9.png", GameSaveDataProfiles::PROFILE_FRIEND,
         "http://a/1.png", 0, false},
    };
    for (const Case& c : k_CASES)
    {
        SCOPED_TRACE(c.m_name);
        // Each case needs its own tree, or user 42 would still be in a list from the case before.
        // The recorded requests in m_services are shared by the cases, which is why they are
        // counted below.
        GameSaveData data;
        data.CreateNew();
        GameSaveDataProfiles& profiles = *data.GetProfiles();
        profiles.QueueUpdateProfiles(c.m_first, {User("42", "Ann", "http://a/1.png")});
        profiles.Update();
        // The picture callback confirms the first picture.
        profiles.UpdateProfilePictureUrl(Facebook("42"), KeStringT<char>("http://a/1.png"));
        // Remembers where the second merge's requests begin, so that a request for 42 made by the
        // first merge is not taken for one of them.
        const size_t requestsBefore = m_services.m_pictureRequests.size();
        profiles.QueueUpdateProfiles(c.m_second, {User("42", "Ann B", c.m_secondUrl)});
        profiles.Update();

        GameSaveDataProfiles::ProfileType list = GameSaveDataProfiles::PROFILE_NONE;
        const Profile* profile = profiles.GetProfilePtr(Facebook("42"), &list);
        // The lines below dereference the profile, so a failed lookup has to end the test here.
        ASSERT_NE(nullptr, profile);
        EXPECT_EQ(c.m_expectList, list);
        // Counting both lists together shows that a player who becomes a friend is moved and not
        // copied: a row left among the other players would make this 2.
        EXPECT_EQ(1u, profiles.GetListCount(GameSaveDataProfiles::PROFILE_FRIEND) +
                          profiles.GetListCount(GameSaveDataProfiles::PROFILE_OTHER));
        // An empty string may give a null text, and EXPECT_STREQ tells null from "", so null is
        // turned into "" first.
        EXPECT_STREQ(c.m_expectUrl, profile->m_pictureUrl.GetText() ? profile->m_pictureUrl.GetText() : "");
        EXPECT_EQ(c.m_expectPending, profile->m_uPicturePending);
        bool requested = false;
        // Looks through each request of the second merge, whatever service it went to, and skips
        // the first id because that is my own.
        for (size_t i = requestsBefore; i < m_services.m_pictureRequests.size(); ++i)
        {
            const auto& ids = m_services.m_pictureRequests[i].m_ids;
            requested |= std::find(ids.begin() + 1, ids.end(), "42") != ids.end();
        }
        EXPECT_EQ(c.m_expectRequested, requested);
    }
}

TEST_F(GameSaveDataProfilesTest, QueuedTwiceMergesOnceWithTheLatestData)
{
    Profiles().QueueUpdateProfiles(GameSaveDataProfiles::PROFILE_FRIEND, {User("7", "First", "u1")});
    // The second "7" of the Facebook kind replaces the waiting one, name and URL together, while
    // the iOS user with the same text gets an entry of its own. Three reported users therefore
    // leave two in the queue, and m_uPending is still 1 after two calls because it is a mark and
    // not a count.
    Profiles().QueueUpdateProfiles(GameSaveDataProfiles::PROFILE_FRIEND,
                                   {User("7", "Second", "u2"), User("7", "Platform", "u3", "iOS")});
    // The reference is kept across Update so that the same queue can be seen full before the merge
    // and empty after it.
    GameSaveDataProfiles::SocialUserQueue& queue = Profiles().GetQueue(GameSaveDataProfiles::PROFILE_FRIEND);
    EXPECT_EQ(2u, queue.m_users.size()) << "the same text under another kind is another user";
    EXPECT_EQ(1u, queue.m_uPending);
    Profiles().Update();
    EXPECT_TRUE(queue.m_users.empty());
    EXPECT_EQ(0u, queue.m_uPending);
    ASSERT_NE(nullptr, Profiles().GetProfile(Facebook("7")));
    EXPECT_STREQ("Second", Profiles().GetProfile(Facebook("7"))->m_name.GetText());
    EXPECT_EQ(1u, m_services.m_uSynchroniseCalls) << "the friends' merge asks for score synchronisation";
    EXPECT_EQ(0u, m_services.m_uUpdatedScoresCalls) << "lists with nothing queued are not merged";
    // By now the friends' queue is empty, so this Update merges the other players alone and the
    // synchronise count stays at 1.
    Report(GameSaveDataProfiles::PROFILE_OTHER, {User("8", "Ranked", "u")});
    EXPECT_EQ(1u, m_services.m_uSynchroniseCalls);
    EXPECT_EQ(1u, m_services.m_uUpdatedScoresCalls) << "the other players' merge tells that scores changed";
}

TEST_F(GameSaveDataProfilesTest, PlatformFriendsAlwaysJoinTheGameServiceRequestOthersGetNoPicture)
{
    m_services.m_uGameServiceSupported = 1;
    Report(GameSaveDataProfiles::PROFILE_FRIEND, {User("G:1", "Ivo", "", "iOS")});
    // The same report again, with nothing changed in it. It must still lead to a second game
    // service request, which the count of 2 below checks.
    Report(GameSaveDataProfiles::PROFILE_FRIEND, {User("G:1", "Ivo", "", "iOS")});
    uint32_t gameServiceRequests = 0;
    for (const GameSaveDataServices::PictureRequest& r : m_services.m_pictureRequests)
    {
        if (!r.m_uGameService)
            continue;
        ++gameServiceRequests;
        EXPECT_EQ(64u, r.m_uSize);
        // My own entry and the friend. The size is asserted before index 1 is read.
        ASSERT_EQ(2u, r.m_ids.size());
        EXPECT_EQ("G:1", r.m_ids[1]) << "whether or not the picture changed";
    }
    // Without this count the checks inside the loop would also pass if no game service request had
    // been made.
    EXPECT_EQ(2u, gameServiceRequests);

    Report(GameSaveDataProfiles::PROFILE_OTHER, {User("900", "Stranger", "http://x/s.png")});
    const Profile* other = Profiles().GetProfile(Facebook("900"));
    ASSERT_NE(nullptr, other);
    EXPECT_EQ(Profile::k_DEFAULT_PICTURE, other->m_uPictureId);
    EXPECT_EQ(0u, other->m_uPicturePending);
    // Covers the requests of both services, and starts at the first id, since the stranger must
    // not stand in any place.
    for (const GameSaveDataServices::PictureRequest& r : m_services.m_pictureRequests)
        EXPECT_EQ(r.m_ids.end(), std::find(r.m_ids.begin(), r.m_ids.end(), "900"));
}

TEST_F(GameSaveDataProfilesTest, OldCastIdsFindTheirFriend)
{
    // Each id reads differently once it has been through a 64-bit integer. "012345" loses its
    // leading zero, 18446744073709551621 is 2^64 + 5 and wraps to 5, and "777x" ends at the letter
    // and gives 777.
    Report(GameSaveDataProfiles::PROFILE_FRIEND, {User("012345", "Zero Lead", "u"),
                                                  User("18446744073709551621", "Too Long", "u"),
                                                  User("777x", "Trailing", "u")});
    // The asked text is compared with the cast form of a friend's id and not with the id itself.
    // That is why "012345" finds nobody although a friend holds exactly that text.
    const struct
    {
        const char* m_asked;
        const char* m_expectName;  // null: none
    } k_CASES[] = {
        {"12345", "Zero Lead"}, {"5", "Too Long"}, {"777", "Trailing"}, {"012345", nullptr}, {"99", nullptr},
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.m_asked);
        const Profile* found = Profiles().GetOldBadU64CastProfile(Facebook(c.m_asked));
        if (!c.m_expectName)
            EXPECT_EQ(nullptr, found);
        else
        {
            ASSERT_NE(nullptr, found);
            EXPECT_STREQ(c.m_expectName, found->m_name.GetText());
        }
    }
    EXPECT_EQ(nullptr, Profiles().GetOldBadU64CastProfile(ProfileId(&ProfileIdType::IOS, KeStringT<char>("12345"))))
        << "only ids of the asked kind";
}

// Reads the chunk at fixed byte offsets, so a change of layout shows here even if the writer and
// the reader change together.
TEST_F(GameSaveDataProfilesTest, ChunkHoldsHeadersAndIdRecordsAndAiDriversComeBack)
{
    const std::vector<uint8_t> bytes = Bytes(m_data);
    const size_t payload = ChunkPayload(bytes, GameSaveDataProfiles::k_TYPE_ID);
    ASSERT_NE(0u, payload);
    uint32_t count, idCount, list;
    uint64_t headers;
    // The head holds the offset of the headers at 8 and the profile count at 16. The first header
    // starts at 24, with its list at +20, its id count at +24 and the offset of its id records at
    // +32.
    std::memcpy(&headers, &bytes[payload + 8], 8);
    std::memcpy(&count, &bytes[payload + 16], 4);
    std::memcpy(&list, &bytes[payload + 24 + 20], 4);
    std::memcpy(&idCount, &bytes[payload + 24 + 24], 4);
    EXPECT_EQ(0x20A4C04Cu, GameSaveDataProfiles::k_TYPE_ID);
    EXPECT_EQ(24u, headers) << "the headers follow the 24-byte head";
    EXPECT_EQ(1u, count) << "a save without friends holds my profile only; AI drivers are never written";
    EXPECT_EQ(0u, list);
    EXPECT_EQ(1u, idCount);

    Report(GameSaveDataProfiles::PROFILE_FRIEND, {User("1", "A", "ua"), User("2", "B", "ub")});
    Profiles().UpdateMyProfile(Facebook("10"), KeStringT<char>("Me"), KeStringT<char>("um"), 0);
    const std::vector<uint8_t> more = Bytes(m_data);
    // The chunk is looked up again because these are new bytes, in which it may start elsewhere.
    const size_t at = ChunkPayload(more, GameSaveDataProfiles::k_TYPE_ID);
    std::memcpy(&count, &more[at + 16], 4);
    EXPECT_EQ(3u, count);
    std::memcpy(&idCount, &more[at + 24 + 24], 4);
    EXPECT_EQ(2u, idCount) << "my NONE and FACEBOOK ids";
    uint64_t records;
    // This offset counts from the start of the payload, not from the header that holds it, so the
    // records are read at at + records. Each is 16 bytes with the kind's hash at +8.
    std::memcpy(&records, &more[at + 24 + 32], 8);
    uint32_t firstKind, secondKind;
    std::memcpy(&firstKind, &more[at + records + 8], 4);
    std::memcpy(&secondKind, &more[at + records + 16 + 8], 4);
    EXPECT_LT(firstKind, secondKind) << "16-byte id records in ascending kind order";

    GameSaveDataLoadReport report;
    uint32_t ok = 0;
    std::unique_ptr<GameSaveData> loaded = Reload(more, report, &ok);
    EXPECT_EQ(1u, ok);
    GameSaveDataProfiles& back = *loaded->GetProfiles();
    EXPECT_STREQ("Me", back.GetMyProfile().m_name.GetText());
    EXPECT_TRUE(back.GetMyProfile().HasId(Facebook("10")));
    EXPECT_EQ(2u, back.GetListCount(GameSaveDataProfiles::PROFILE_FRIEND));
    // The file holds only three profiles, so the drivers found after loading were put back from
    // the tables.
    EXPECT_EQ(m_services.m_tables.m_aiDrivers.size(), back.GetListCount(GameSaveDataProfiles::PROFILE_AI_DRIVER));
    // Saving the loaded tree must give the same bytes again, which also holds the order of
    // profiles and ids steady across a load.
    EXPECT_EQ(more, Bytes(*loaded));
}

TEST_F(GameSaveDataProfilesTest, FriendSavedWithoutPictureIsFetchedWhenNextReported)
{
    Report(GameSaveDataProfiles::PROFILE_FRIEND, {User("5", "Fetched", "http://p/5.png"), User("6", "Never", "http://p/6.png")});
    // Only user 5 gets a confirmed picture. User 6 is still waiting when the tree is saved, so an
    // empty URL is stored and the next report of 6.png counts as a change.
    Profiles().UpdateProfilePictureUrl(Facebook("5"), KeStringT<char>("http://p/5.png"));
    GameSaveDataLoadReport report;
    std::unique_ptr<GameSaveData> loaded = Reload(Bytes(m_data), report);
    GameSaveDataProfiles& back = *loaded->GetProfiles();
    EXPECT_STREQ("", back.GetProfile(Facebook("6"))->m_pictureUrl.GetText() ? back.GetProfile(Facebook("6"))->m_pictureUrl.GetText() : "");
    // Drops the requests made before the save, so that the one read at the end can only come from
    // the loaded tree.
    m_services.m_pictureRequests.clear();
    back.QueueUpdateProfiles(GameSaveDataProfiles::PROFILE_FRIEND,
                             {User("5", "Fetched", "http://p/5.png"), User("6", "Never", "http://p/6.png")});
    back.Update();
    EXPECT_EQ(std::vector<std::string>{"6"}, LastSocialRequest());
}

TEST_F(GameSaveDataProfilesTest, OtherThreadsQueueWhileTheGameThreadMergesAndSaves)
{
    std::atomic<uint32_t> done{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 3; ++t)
    {
        // The loop counter t is captured by value because it changes while the threads run. The
        // tree and done are shared, and both outlive the threads, which are joined before the test
        // ends.
        threads.emplace_back([this, t, &done]() {
            for (uint32_t i = 0; i < 200; ++i)
            {
                // Thread t uses the ids from 1 + 1000 * t to 200 + 1000 * t, so no two threads
                // report the same user.
                const std::string id = std::to_string(1 + t * 1000 + i);  // "0" would name me
                Profiles().QueueUpdateProfiles(GameSaveDataProfiles::PROFILE_FRIEND, {User(id.c_str(), "N", "u")});
                Profiles().UpdateProfilePictureUrl(Facebook(id.c_str()), KeStringT<char>("u"));
            }
            done.fetch_add(1);
        });
    }
    while (done.load() < 3)
    {
        Profiles().Update();
        // The bytes are thrown away; the point is that a save runs while the other threads queue
        // users and set pictures.
        Bytes(m_data);
    }
    for (std::thread& thread : threads)
        thread.join();
    // Users queued after the last Update of the loop are still waiting, so one more merge is
    // needed once the threads have ended. Then 3 * 200 users must be there, none lost and none
    // doubled.
    Profiles().Update();
    EXPECT_EQ(600u, Profiles().GetListCount(GameSaveDataProfiles::PROFILE_FRIEND));
}
