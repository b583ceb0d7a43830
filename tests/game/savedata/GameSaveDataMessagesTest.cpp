// The inbox: ids and order, the texts of the rows, reading the saved chunk,
// and adding from another thread while the list is filled.
#include "SaveDataTestContext.h"

#include "game/savedata/GameSaveDataMessages.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataProgress.h"

#include <atomic>
#include <thread>

namespace
{
// One recorded AddItem call. The text is narrowed so that a row can be compared with plain string
// literals.
struct Row
{
    uint32_t m_uId;
    uint32_t m_uPicture;
    std::string m_text;
};

// Records the rows the inbox adds.
class RecordingList : public GameSaveDataMessageList
{
public:
    void Clear() override
    {
        m_rows.clear();
        // The count runs on while the rows go, so a test can tell a list that was cleared once
        // from one that was never cleared.
        ++m_uClears;
    }
    void AddItem(uint32_t id, uint32_t picture, const KeStringT<unsigned short>& text, uint64_t) override
    {
        // The hook runs before the row is recorded, on the thread that is filling the list, so a
        // test can act in the middle of a listing.
        if (m_pOnAdd)
            m_pOnAdd();
        KeStringT<char> narrow;
        KeString16toKeString(text.GetText(), narrow);
        // A null narrow text becomes an empty string, because building a std::string from a null
        // pointer is undefined.
        m_rows.push_back({id, picture, narrow.GetText() ? narrow.GetText() : ""});
    }
    std::vector<Row> m_rows;
    uint32_t m_uClears = 0;
    std::function<void()> m_pOnAdd;
};

class GameSaveDataMessagesTest : public SaveDataTestContext
{
protected:
    void SetUp() override
    {
        SaveDataTestContext::SetUp();
        m_data.CreateNew();
    }
    GameSaveDataMessages& Inbox() { return m_data.GetProgress()->GetMessages(); }
    std::vector<uint32_t> Ids(const GameSaveDataMessages& inbox) const
    {
        std::vector<uint32_t> ids;
        for (const GameSaveDataMessages::Message& m : inbox.GetMessages())
            ids.push_back(m.m_uId);
        return ids;
    }
    // Queues one profile and applies it at once. Without the Update call the friend would still be
    // waiting in the queue when a test looks up its profile.
    void AddFriend(const char* id, const char* name)
    {
        KeSocialUser user;
        user.m_id = id;
        user.m_name = name;
        user.m_pictureUrl = "u";
        user.m_idTypeName = "Facebook";
        m_data.GetProfiles()->QueueUpdateProfiles(GameSaveDataProfiles::PROFILE_FRIEND, {user});
        m_data.GetProfiles()->Update();
    }
    const SaveDataRallyDef& RallyDef(uint32_t i) const { return m_services.m_tables.m_rallies[i]; }

    GameSaveData m_data;
};
}  // namespace

// The welcome has id 0 and the three additions take 1, 2 and 3, so the next id to be saved is 4.
TEST_F(GameSaveDataMessagesTest, NewSaveHoldsTheWelcomeAndIdsRunOnAcrossASave)
{
    ASSERT_EQ(1u, Inbox().GetMessages().size());
    const GameSaveDataMessages::Message welcome = Inbox().GetMessages()[0];
    EXPECT_EQ(0u, welcome.m_uId);
    EXPECT_EQ(1u, welcome.m_uType);
    EXPECT_EQ(0u, welcome.m_uRead);
    EXPECT_EQ(1u, Inbox().GetNumUnreadMessages());

    Inbox().AddInfoMessage(0x2DA9D593u, 0x7C175BDBu);
    Inbox().AddRallyUnlockedMessage(0x2DA9D593u, RallyDef(3).GetNameHash());
    Inbox().AddBeatenMessage(ProfileId(&ProfileIdType::FACEBOOK, KeStringT<char>("77")),
                             RallyDef(1).GetShortNameHash(), 0);
    EXPECT_EQ((std::vector<uint32_t>{3, 2, 1, 0}), Ids(Inbox())) << "consecutive ids, newest first";

    const std::vector<uint8_t> bytes = Bytes(m_data);
    const size_t at = ChunkPayload(bytes, GameSaveDataMessages::k_TYPE_ID);
    ASSERT_NE(0u, at);
    uint32_t next, count;
    uint64_t records, secondTime;
    // The payload starts with the next id (4 bytes), the count (4 bytes) and the offset of the
    // records (8 bytes), counted from the payload itself. That head is 16 bytes, so the records
    // begin at 16. A record starts with its time, so the second time lies at 16 + 48 = 64. The
    // fields are copied out with memcpy because their place in the byte vector need not be
    // aligned.
    std::memcpy(&next, &bytes[at], 4);
    std::memcpy(&count, &bytes[at + 4], 4);
    std::memcpy(&records, &bytes[at + 8], 8);
    std::memcpy(&secondTime, &bytes[at + records + 48], 8);
    EXPECT_EQ(4u, next);
    EXPECT_EQ(4u, count);
    EXPECT_EQ(16u, records);
    EXPECT_EQ(1700000000u, secondTime) << "48-byte records";

    GameSaveDataLoadReport report;
    std::unique_ptr<GameSaveData> loaded = Reload(bytes, report);
    GameSaveDataMessages& back = loaded->GetProgress()->GetMessages();
    // Saving the loaded tree must give the same bytes, which also covers fields that this test
    // does not compare one by one.
    EXPECT_EQ(bytes, Bytes(*loaded));
    EXPECT_EQ((std::vector<uint32_t>{3, 2, 1, 0}), Ids(back));
    EXPECT_STREQ("77", back.GetMessages()[0].m_id.GetText());
    // The rally message was added without a sender, and its id text reads as "0" after the load.
    EXPECT_STREQ("0", back.GetMessages()[1].m_id.GetText());
    back.AddInfoMessage(1, 2);
    // The counter carries on from the saved value, so a message added after a load cannot share an
    // id with a saved one.
    EXPECT_EQ(4u, back.GetMessages()[0].m_uId);

    back.RemoveByID(2);
    EXPECT_EQ((std::vector<uint32_t>{4, 3, 1, 0}), Ids(back));
    // Removing an id that is not in the inbox changes nothing.
    back.RemoveByID(99);
    EXPECT_EQ((std::vector<uint32_t>{4, 3, 1, 0}), Ids(back));
}

TEST_F(GameSaveDataMessagesTest, RowTextsFollowTheKindAndWhatStillExists)
{
    AddFriend("31", "Rita");
    const ProfileId rita(&ProfileIdType::FACEBOOK, KeStringT<char>("31"));
    const ProfileId gone(&ProfileIdType::FACEBOOK, KeStringT<char>("32"));
    m_services.AddDynamicString(0x131511B1u, KeStringT<unsigned short>((const unsigned short*)u"Changed at run time"));
    // The welcome and these seven messages make eight, but six rows are expected. The message from
    // "32" has no profile to name, and 12345 matches no stage, so both are left out. A stage id of
    // 0 is valid and selects the text about the total.
    Inbox().AddBeatenMessage(rita, RallyDef(1).GetShortNameHash(), RallyDef(1).m_stages[0].m_uId);
    Inbox().AddBeatenMessage(rita, RallyDef(2).GetShortNameHash(), 0);
    Inbox().AddBeatenMessage(gone, RallyDef(1).GetShortNameHash(), 0);
    Inbox().AddBeatenMessage(rita, RallyDef(1).GetShortNameHash(), 12345);  // not a stage of the rally
    Inbox().AddRallyUnlockedMessage(0x2DA9D593u, RallyDef(3).GetNameHash());   // a cross id
    Inbox().AddRallyUnlockedMessage(0x2DA9D593u, RallyDef(4).GetNameHash());   // a skill id
    // With neither a cross nor a skill id the message still gets a row, worded as a plain rally
    // unlock.
    Inbox().AddRallyUnlockedMessage(0x2DA9D593u, RallyDef(1).GetNameHash());   // neither
    RecordingList list;
    // The dialog takes its list from the services, so this must be set before OpenMessageDialog.
    m_services.m_pModalMessageList = &list;
    Inbox().OpenMessageDialog();
    EXPECT_EQ(1u, m_services.m_uShowMessagesCalls);
    EXPECT_EQ(1u, list.m_uClears);
    const uint32_t ritaPicture = m_data.GetProfiles()->GetProfile(rita)->m_uPictureId;
    // Rows come newest first, the reverse of the order of adding, with the welcome last. Its text
    // is the dynamic string set above, so texts are looked up when the list is filled.
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {0x2DA9D593u, "New rally unlocked: Pinewood Rally"},
        {0x2DA9D593u, "New skill event unlocked in Coastal Rally"},
        {0x2DA9D593u, "New cross and skill events unlocked in Highland Cross"},
        {ritaPicture, "Rita beat your total in Saltflat Rally"},
        {ritaPicture, "Rita beat your time on " + RallyDef(1).m_stages[0].m_name + " in Pinewood Rally"},
        {0x9709E163u, "Changed at run time"},
    };
    ASSERT_EQ(expected.size(), list.m_rows.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(expected[i].first, list.m_rows[i].m_uPicture) << i;
        EXPECT_EQ(expected[i].second, list.m_rows[i].m_text) << i;
    }
    EXPECT_EQ(0u, Inbox().GetNumUnreadMessages()) << "rows that could not be built are marked read too";
    EXPECT_EQ(8u, Inbox().GetMessages().size()) << "and stay";
    // A null list must be accepted without a crash.
    Inbox().PopulateMessageDialog(nullptr);

    // A damaged format string (wrong arguments) gives no row rather than a bad read.
    m_services.SetString(GameSaveDataMessages::k_FORMAT_RALLY, "%s beat %d");
    Inbox().PopulateMessageDialog(&list);
    // One row uses this format, the one about the total in Saltflat Rally, so five remain. The
    // same list is used again, so the count also shows that filling it clears the old rows first.
    EXPECT_EQ(expected.size() - 1, list.m_rows.size());
}

TEST_F(GameSaveDataMessagesTest, MessageAddedDuringListingWaitsForTheList)
{
    // Together with the welcome this makes 21 messages.
    for (uint32_t i = 0; i < 20; ++i)
        Inbox().AddInfoMessage(1, 0x131511B1u);
    RecordingList list;
    std::atomic<uint32_t> started{0};
    std::thread adder;
    list.m_pOnAdd = [&]() {
        // The exchange returns 0 for the first row alone, so one thread is started however many
        // rows follow. Assigning to a std::thread that is still joinable would end the program.
        if (started.exchange(1) == 0)
            adder = std::thread([this]() {
                Inbox().AddBeatenMessage(ProfileId(&ProfileIdType::FACEBOOK, KeStringT<char>("5")), 0, 0);
            });
    };
    Inbox().PopulateMessageDialog(&list);
    // The join comes after the listing, not inside the hook: the add waits for the listing to
    // finish, so joining there would leave each waiting for the other.
    adder.join();
    EXPECT_EQ(21u, list.m_rows.size());
    EXPECT_EQ(1u, Inbox().GetNumUnreadMessages()) << "the added message is listed the next time";
}

TEST_F(GameSaveDataMessagesTest, RecordsAreSteppedByKind)
{
    // A kind-3 record (48 bytes) and an unknown kind (40 bytes) between two others.
    KeSaveDataChunkBuilder builder;
    builder.BeginChunk(GameSaveDataMessages::k_TYPE_ID, GameSaveDataMessages::k_TYPE_ID);
    builder.AddCpu4(9);
    builder.AddCpu4(4);
    // The pointer is written by label and gets its value in FixupPointers, which is why the bytes
    // are copied out after that call.
    builder.PointerTo("records");
    builder.MarkCpu("records");
    const uint32_t kinds[] = {1, 3, 7, 2};
    for (uint32_t i = 0; i < 4; ++i)
    {
        // The common part is 8 + 8 + 6 * 4 = 40 bytes, and kinds up to 3 add two 4-byte values to
        // make 48. The four records therefore start at 0, 48, 96 and 136. A reader that stepped 48
        // bytes over kind 7 would look for the last one at 144 and get its fields wrong.
        builder.AddCpu8(1000 + i);
        builder.AddCpuNullPointer();
        builder.AddCpu4(kinds[i]);
        builder.AddCpu4(i);
        builder.AddCpu4(1);
        builder.AddCpu4(0);
        builder.AddCpu4(0);
        builder.AddCpu4(0);
        if (kinds[i] <= 3)
        {
            builder.AddCpu4(50 + i);
            builder.AddCpu4(kinds[i] == 3 ? 0 : 60 + i);
        }
    }
    builder.EndChunk();
    builder.FixupPointers();
    std::vector<uint8_t> bytes(builder.GetData(), builder.GetData() + builder.GetDataSize());
    KeSaveDataChunkFile file;
    ASSERT_TRUE(file.RegisterData(bytes.data(), uint32_t(bytes.size())));
    GameSaveDataLoadReport report;
    GameSaveDataChunk chunk = GameSaveDataChunk::Find(file, GameSaveDataMessages::k_TYPE_ID,
                                                      GameSaveDataMessages::k_TYPE_ID, &report);
    ASSERT_TRUE(Inbox().RestoreChunks(30, chunk));
    const std::vector<GameSaveDataMessages::Message> m = Inbox().GetMessages();
    ASSERT_EQ(4u, m.size());
    // The next id is the stored 9, not one more than the highest message id, which is 3.
    EXPECT_EQ(9u, Inbox().GetNextId());
    EXPECT_EQ(3u, m[1].m_uType);
    EXPECT_EQ(51u, m[1].m_uValueA);
    EXPECT_EQ(7u, m[2].m_uType);
    EXPECT_EQ(1002u, m[2].m_uTime);
    EXPECT_EQ(2u, m[3].m_uType);
    // The last record has i = 3, so its values are 50 + 3 and 60 + 3. Reading them correctly
    // proves that the unknown kind before it was stepped over by its own size.
    EXPECT_EQ(53u, m[3].m_uValueA);
    EXPECT_EQ(63u, m[3].m_uValueB);
    EXPECT_STREQ("0", m[3].m_id.GetText()) << "a null id text reads as \"0\"";
}
