// The picture store: what a delivered picture becomes, the texture ids, the
// textures built on the render thread's turn, and the ProfilePicturesChunk.
#include "SaveDataTestContext.h"

#include "engine/online/KeSocialProfilePicture.h"

#include "game/savedata/GameSaveDataProfilePictures.h"
#include "game/savedata/GameSaveDataProfiles.h"

#include "engine/core/KeNameHash.h"

#include <cstdlib>
#include <string>

namespace
{
ProfileId Facebook(const char* id)
{
    return ProfileId(&ProfileIdType::FACEBOOK, KeStringT<char>(id));
}

// A smooth picture (ETC1 codes smooth areas closely) with a distinct red and blue.
KeSocialProfilePicture Picture(uint32_t w, uint32_t h, size_t bytes = ~size_t(0))
{
    KeSocialProfilePicture p;
    p.m_uWidth = w;
    p.m_uHeight = h;
    // The default byte count stands for a full buffer of w * h * 4. Any other count gives a buffer
    // that disagrees with the stated size, as a broken delivery would.
    p.m_pixels.resize(bytes == ~size_t(0) ? size_t(w) * h * 4 : bytes);
    // The bound keeps a buffer that ends inside a pixel from being overrun. With 1023 bytes the
    // last pixel would start at 1020, and 1020 + 3 is not below 1023, so its three bytes stay 0.
    for (size_t i = 0; i + 3 < p.m_pixels.size(); i += 4)
    {
        const size_t pixel = i / 4;
        p.m_pixels[i] = uint8_t(200);
        // Green rises by one per column, and a width of 0 is replaced by 1 to avoid a division by
        // zero.
        p.m_pixels[i + 1] = uint8_t(60 + (pixel % (w ? w : 1)));
        p.m_pixels[i + 2] = uint8_t(20);
        p.m_pixels[i + 3] = 255;
    }
    return p;
}

class GameSaveDataProfilePicturesTest : public SaveDataTestContext
{
protected:
    void SetUp() override
    {
        SaveDataTestContext::SetUp();
        m_data.CreateNew();
    }
    GameSaveDataProfiles& Profiles() { return *m_data.GetProfiles(); }
    GameSaveDataProfilePictures& Pictures() { return Profiles().GetPictures(); }
    // Pictures are kept for ids that have an entry, so a test adds the friend before it delivers a
    // picture. Update applies the queued profile before this returns.
    void AddFriend(const char* id)
    {
        KeSocialUser user;
        user.m_id = id;
        user.m_name = "Friend";
        user.m_pictureUrl = "http://p/x.png";
        user.m_idTypeName = "Facebook";
        Profiles().QueueUpdateProfiles(GameSaveDataProfiles::PROFILE_FRIEND, {user});
        Profiles().Update();
    }

    GameSaveData m_data;
};
}  // namespace

TEST_F(GameSaveDataProfilePicturesTest, DeliveredPicturesAreStoredByTheirSize)
{
    // Larger pictures are stored in 4 x 4 blocks of 8 bytes, with sides that are multiples of
    // four. So 63 x 50 becomes 60 x 48, which is 15 * 12 blocks or 1440 bytes, and 64 x 64 gives
    // 16 * 16 * 8 = 2048. The 2 x 2 picture is smaller than a block and stays as 2 * 2 * 4 = 16
    // plain bytes.
    const struct
    {
        uint32_t m_w, m_h;
        size_t m_bytes;
        uint32_t m_expectW, m_expectH, m_expectFormat;
        size_t m_expectSize;
        uint32_t m_expectTasks;
    } k_CASES[] = {
        {63, 50, 63 * 50 * 4, 60, 48, 17, 1440, 1},
        {64, 64, 64 * 64 * 4, 64, 64, 17, 2048, 1},
        {2, 2, 16, 2, 2, 1, 16, 1},
        {16, 16, 0, 16, 16, 1, 0, 0},             // size 0: no data, no task
        {16, 16, 16 * 16 * 4 - 1, 0, 0, 0, 0, 0},   // short: dropped, nothing read past the end
        {5000, 4, 5000 * 4 * 4, 0, 0, 0, 0, 0},   // no profile picture: dropped
    };
    uint32_t n = 0;
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(testing::Message() << c.m_w << "x" << c.m_h << " bytes " << c.m_bytes);
        // Each case gets its own id, so no case sees a picture left by an earlier one.
        const std::string id = std::to_string(100 + n++);
        AddFriend(id.c_str());
        // Tasks are counted as a difference because the total keeps growing from case to case.
        const uint32_t before = m_services.GetQueuedRenderTaskCount();
        Pictures().ThreadUpdateProfilePictureData(Facebook(id.c_str()), Picture(c.m_w, c.m_h, c.m_bytes));
        // The mutex is held for as long as the returned pointer is read, since pictures can be
        // delivered from another thread. It is released at the end of each pass.
        std::lock_guard<std::recursive_mutex> lock(GameSaveDataProfilePictures::GetMutex());
        const GameSaveDataProfilePictures::InternalPicture* p = Pictures().GetPicture(Facebook(id.c_str()));
        // A dropped picture still leaves its entry, with size, format and data at zero, so the
        // lookup must succeed in every case.
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(c.m_expectW, p->m_uWidth);
        EXPECT_EQ(c.m_expectH, p->m_uHeight);
        EXPECT_EQ(c.m_expectFormat, p->m_uFormat);
        EXPECT_EQ(c.m_expectSize, p->m_data.size());
        EXPECT_EQ(c.m_expectTasks, m_services.GetQueuedRenderTaskCount() - before);
    }
    const uint32_t before = m_services.GetQueuedRenderTaskCount();
    Pictures().ThreadUpdateProfilePictureData(Facebook("nobody"), Picture(8, 8));
    EXPECT_EQ(before, m_services.GetQueuedRenderTaskCount()) << "an id without an entry keeps no picture";
}

TEST_F(GameSaveDataProfilePicturesTest, FirstInsertDecidesTheTextureIdAndCollidingIdsStayApart)
{
    GameSaveDataProfilePictures store;
    // The starting count is read, not assumed, because the names below are derived from it.
    const uint32_t count = store.GetCount();
    GameSaveDataProfilePictures::InternalPicture* mine = store.Insert(Facebook("1"), 1);
    // The own picture gets a fixed texture id that does not depend on the count.
    EXPECT_EQ(0x907FCBFAu, mine->m_uTextureId);
    EXPECT_EQ(mine, store.Insert(Facebook("1"), 0)) << "the later own flag is ignored";
    EXPECT_EQ(0x907FCBFAu, mine->m_uTextureId);
    char name[32];
    // The own picture has already raised the count by one, so the next name uses count + 1.
    std::snprintf(name, sizeof(name), "ProfilePicture%u", count + 1);
    EXPECT_EQ(KeNameHash(name), store.Insert(Facebook("2"), 0)->m_uTextureId);

    // Every later picture is named by the count before it, in decimal past
    // one digit too.
    for (uint32_t i = 0; i < 120; ++i)
    {
        const uint32_t before = store.GetCount();
        std::snprintf(name, sizeof(name), "ProfilePicture%u", before);
        const std::string id = "friend" + std::to_string(i);
        ASSERT_EQ(KeNameHash(name), store.Insert(Facebook(id.c_str()), 0)->m_uTextureId) << name;
    }

    // The same text under two kinds has one key but two owners.
    GameSaveDataProfilePictures::InternalPicture* a = store.Insert(Facebook("7"), 0);
    // If the store compared the key alone, this insert would return the Facebook picture and two
    // owners would share one texture.
    GameSaveDataProfilePictures::InternalPicture* b = store.Insert(ProfileId(&ProfileIdType::IOS, KeStringT<char>("7")), 0);
    EXPECT_NE(a, b);
    EXPECT_NE(a->m_uTextureId, b->m_uTextureId);
    std::lock_guard<std::recursive_mutex> lock(GameSaveDataProfilePictures::GetMutex());
    EXPECT_EQ(a, store.GetPicture(Facebook("7")));
    EXPECT_EQ(b, store.GetPicture(ProfileId(&ProfileIdType::IOS, KeStringT<char>("7"))));
}

TEST_F(GameSaveDataProfilePicturesTest, PicturesSurviveTheSaveAndBecomeSwappedTextures)
{
    AddFriend("11");
    AddFriend("12");
    const KeSocialProfilePicture delivered = Picture(64, 64);
    Pictures().ThreadUpdateProfilePictureData(Facebook("11"), delivered);
    Pictures().ThreadUpdateProfilePictureData(Facebook("12"), Picture(2, 2));
    m_services.RunRenderTasks();
    // The profile's picture id is also the key under which the services hold the built texture.
    const uint32_t texture = Profiles().GetProfile(Facebook("11"))->m_uPictureId;
    GameSaveDataServices::Texture built;
    ASSERT_TRUE(m_services.GetDynamicTexture(texture, built));

    // The friend "12" is gone before the save: its picture is dropped on load.
    const std::vector<uint8_t> bytes = Bytes(m_data);
    Profiles().RemoveProfile(Facebook("12"));
    // Two saves are taken, one before and one after the profile of "12" is removed. The second is
    // the one loaded.
    std::vector<uint8_t> withoutOwner = Bytes(m_data);
    // The texture built from the delivery is removed, so one found later must come from the loaded
    // tree.
    m_services.RemoveDynamicTexture(texture);
    GameSaveDataLoadReport report;
    const uint32_t tasksBefore = m_services.GetQueuedRenderTaskCount();
    std::unique_ptr<GameSaveData> loaded = Reload(withoutOwner, report);
    EXPECT_EQ(1u, m_services.GetQueuedRenderTaskCount() - tasksBefore) << "one task builds every texture";
    m_services.RunRenderTasks();
    ASSERT_TRUE(m_services.GetDynamicTexture(texture, built));
    ASSERT_EQ(64u * 64 * 4, built.m_rgba.size());
    // The largest difference over all pixels is kept, so a single bad pixel is enough to fail. Red
    // is 200 and blue is 20, so a missing exchange would give a difference of about 180, far above
    // the limit of 24.
    int worst = 0;
    for (size_t i = 0; i < built.m_rgba.size(); i += 4)
    {
        // Bytes 0 and 2 exchanged; within the codec's error on a smooth picture.
        worst = std::max(worst, std::abs(int(built.m_rgba[i]) - int(delivered.m_pixels[i + 2])));
        worst = std::max(worst, std::abs(int(built.m_rgba[i + 1]) - int(delivered.m_pixels[i + 1])));
        worst = std::max(worst, std::abs(int(built.m_rgba[i + 2]) - int(delivered.m_pixels[i])));
    }
    EXPECT_LE(worst, 24);
    GameSaveDataProfiles& back = *loaded->GetProfiles();
    std::lock_guard<std::recursive_mutex> lock(GameSaveDataProfilePictures::GetMutex());
    EXPECT_EQ(nullptr, back.GetPictures().GetPicture(Facebook("12")));
    const GameSaveDataProfilePictures::InternalPicture* kept = back.GetPictures().GetPicture(Facebook("11"));
    ASSERT_NE(nullptr, kept);
    EXPECT_EQ(17u, kept->m_uFormat);

    // The context came back: every texture is built again.
    m_services.RemoveDynamicTexture(texture);
    // This builds the textures directly, without RunRenderTasks. The calling thread already holds
    // the mutex, which is recursive, so the same thread can lock it again.
    back.GetPictures().RenderThreadRestoreAll();
    EXPECT_TRUE(m_services.GetDynamicTexture(texture, built));
    EXPECT_NE(bytes, withoutOwner);
}

TEST_F(GameSaveDataProfilePicturesTest, StoreThatGoesDropsItsQueuedBuilds)
{
    AddFriend("21");
    Pictures().ThreadUpdateProfilePictureData(Facebook("21"), Picture(8, 8));
    m_services.RunRenderTasks();
    const uint32_t texture = Profiles().GetProfile(Facebook("21"))->m_uPictureId;
    const std::vector<uint8_t> bytes = Bytes(m_data);
    // Without this the texture from the first build would still be found, and the check below
    // could not show that the dropped store built nothing.
    m_services.RemoveDynamicTexture(texture);
    GameSaveDataLoadReport report;
    // Replaced before the render thread came round: its build finds the store
    // gone and makes nothing (no texture for a tree nobody shows).
    std::unique_ptr<GameSaveData> replaced = Reload(bytes, report);
    ASSERT_EQ(1u, m_services.GetPendingRenderTaskCount());
    // The order matters: the store must go while its build is still pending and before the tasks
    // run.
    replaced.reset();
    m_services.RunRenderTasks();
    GameSaveDataServices::Texture built;
    EXPECT_FALSE(m_services.GetDynamicTexture(texture, built));
    // The tree that stays builds its own.
    std::unique_ptr<GameSaveData> kept = Reload(bytes, report);
    m_services.RunRenderTasks();
    EXPECT_TRUE(m_services.GetDynamicTexture(texture, built));
}

TEST_F(GameSaveDataProfilePicturesTest, EmptyStoreWritesAHeadOnlyAndBadEntriesAreDropped)
{
    GameSaveDataProfilePictures store;
    KeSaveDataChunkBuilder builder;
    store.StoreChunks(builder);
    builder.FixupPointers();
    std::vector<uint8_t> bytes(builder.GetData(), builder.GetData() + builder.GetDataSize());
    const size_t payload = ChunkPayload(bytes, GameSaveDataProfilePictures::k_TYPE_ID);
    uint32_t size;
    // The size is the 4-byte field 8 bytes before the payload, which is the middle of the 16-byte
    // header, and it counts the header as well.
    std::memcpy(&size, &bytes[payload - 8], 4);
    EXPECT_EQ(16u + 16u, size) << "a 16-byte header and a 16-byte payload: null entries, count 0";

    // Stored entries whose format or size is wrong are dropped, the others kept.
    AddFriend("21");
    AddFriend("22");
    AddFriend("23");
    Pictures().ThreadUpdateProfilePictureData(Facebook("21"), Picture(8, 8));
    Pictures().ThreadUpdateProfilePictureData(Facebook("22"), Picture(8, 8));
    Pictures().ThreadUpdateProfilePictureData(Facebook("23"), Picture(2, 2));
    std::vector<uint8_t> save = Bytes(m_data);
    const size_t at = ChunkPayload(save, GameSaveDataProfilePictures::k_TYPE_ID);
    uint64_t entries;
    uint32_t count;
    // The payload holds the offset of the entries (8 bytes, counted from the payload) and then
    // their count. Each entry is 40 bytes, with the width at 16 and the format at 28.
    std::memcpy(&entries, &save[at], 8);
    std::memcpy(&count, &save[at + 8], 4);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t* entry = &save[at + entries + i * 40];
        uint32_t format;
        std::memcpy(&format, entry + 28, 4);
        if (format == 17)
        {
            const uint32_t bad = 5;  // neither 1 nor 17
            std::memcpy(entry + 28, &bad, 4);
            // Stopping after the first match damages one of the two 8 x 8 pictures and leaves the
            // other intact, whichever is stored first.
            break;
        }
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t* entry = &save[at + entries + i * 40];
        uint32_t format;
        std::memcpy(&format, entry + 28, 4);
        if (format == 1)
        {
            const uint32_t wide = 3;  // 3 x 2 x 4 is not the 16 bytes stored
            std::memcpy(entry + 16, &wide, 4);
        }
    }
    GameSaveDataLoadReport report;
    std::unique_ptr<GameSaveData> loaded = Reload(save, report);
    GameSaveDataProfilePictures& back = loaded->GetProfiles()->GetPictures();
    std::lock_guard<std::recursive_mutex> lock(GameSaveDataProfilePictures::GetMutex());
    uint32_t withData = 0;
    // A missing picture and one without data both count as 0. Of the three, one has a bad format
    // and one a bad width, so one is left.
    for (const char* id : {"21", "22", "23"})
        withData += back.GetPicture(Facebook(id)) && !back.GetPicture(Facebook(id))->m_data.empty() ? 1u : 0u;
    EXPECT_EQ(1u, withData);
    // Dropping single entries is not reported as a refusal, and the rest of the save still loads.
    EXPECT_EQ(0u, report.GetRefusedCount());
}
