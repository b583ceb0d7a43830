// The stored layout: chunk ids, sizes and offsets, and the defaults a new save holds.
#include "SaveDataTestContext.h"

#include "engine/core/KeNameHash.h"
#include "game/savedata/GameGlobalData.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataOptions.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataSample.h"

#include <cstring>
#include <map>

namespace
{
// Reads four bytes in the machine's own byte order. Copying with memcpy means p may sit at any
// alignment, but four readable bytes must follow it.
uint32_t U32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

struct Chunk
{
    uint32_t m_type;
    uint32_t m_name;
    const uint8_t* m_payload;
    uint32_t m_size;
};

// The chunks of a built file, walked from their raw headers.
std::vector<Chunk> Walk(const std::vector<uint8_t>& bytes)
{
    // Each chunk has a 16-byte header with the type at 0, the distance to its relocation block at
    // 8 and the name at 12; the payload follows. The payload pointers point into bytes, so the
    // vector has to outlive the result and must not be resized. Sizes are taken from the headers
    // as they stand, so the walk suits only files built by the test itself.
    std::vector<Chunk> chunks;
    size_t at = 0;
    while (at + 16 <= bytes.size())
    {
        // The distance counts the header too, hence the 16 taken off for the payload size: the
        // main chunk's 56-byte payload means a distance of 72.
        const uint32_t next = U32(&bytes[at + 8]);
        chunks.push_back({U32(&bytes[at]), U32(&bytes[at + 12]), &bytes[at + 16], next - 16});
        // The relocation block keeps its own length at offset 8, so both lengths are added to
        // reach the next chunk header.
        at += next + U32(&bytes[at + next + 8]);
    }
    return chunks;
}

const Chunk* First(const std::vector<Chunk>& chunks, uint32_t type)
{
    // Takes the first match in file order, or null when the type is absent. The result points into
    // chunks and lives no longer than that vector.
    for (const Chunk& c : chunks)
    {
        if (c.m_type == type)
            return &c;
    }
    return nullptr;
}

class GameSaveDataFormatTest : public SaveDataTestContext
{
};
}  // namespace

TEST_F(GameSaveDataFormatTest, ChunkIdsAreNameHashesOfTheStructNames)
{
    // The ids are written out as literals and checked in both directions, name to id and id to
    // name. A change to the hash function therefore fails here instead of silently making stored
    // files unreadable.
    const std::pair<const char*, uint32_t> k_IDS[] = {
        {"MainChunk", 0xE8F23B8Fu},        {"ProgressChunk", 0xE3F5E269u}, {"OptionsChunk", 0x6E7B5B7Eu},
        {"GarageChunk", 0xBE4565A3u},      {"GameGlobalDataGFX", 0xADE1C68Du}, {"FuelChunk", 0xA4F3B276u},
        {"RallyChunk", 0xB34204CCu},       {"LeaderboardChunk", 0x4B133513u}, {"StageChunk", 0x43A360F6u},
        {"GhostChunk", 0x53C58A07u},       {"DamageChunk", 0x03789997u},
    };
    for (const auto& id : k_IDS)
    {
        SCOPED_TRACE(id.first);
        EXPECT_EQ(id.second, KeNameHash(id.first));
        EXPECT_EQ(id.first, GameSaveDataLoadReport::GetTypeName(id.second));
    }
}

TEST_F(GameSaveDataFormatTest, SizesAndOffsetsOfTheWrittenChunks)
{
    const std::vector<uint8_t> bytes = BuildSave([](GameSaveData& data) { GameSaveDataSample::Fill(data); });
    const std::vector<Chunk> chunks = Walk(bytes);
    ASSERT_FALSE(chunks.empty());

    const Chunk& main = chunks.back();
    EXPECT_EQ(0xE8F23B8Fu, main.m_type) << "the main chunk comes last";
    EXPECT_EQ(56u, main.m_size);
    // The 16-bit values are put together low byte first; the shift binds tighter than the or. 40
    // is thus stored as the bytes 40 and 0.
    EXPECT_EQ(40u, main.m_payload[0] | main.m_payload[1] << 8);
    EXPECT_EQ(30u, main.m_payload[2] | main.m_payload[3] << 8);

    const struct
    {
        uint32_t m_type;
        uint32_t m_size;
    } k_FIXED[] = {{GameSaveDataOptions::k_TYPE_ID, 108}, {GameSaveDataFuel::k_TYPE_ID, 16}};
    for (const auto& fixed : k_FIXED)
    {
        const Chunk* chunk = First(chunks, fixed.m_type);
        ASSERT_NE(nullptr, chunk);
        // Rounds up to a multiple of 8: 108 gives 115 / 8 = 14, so 112 bytes, while 16 gives 23 /
        // 8 = 2 and stays 16.
        EXPECT_EQ((fixed.m_size + 7) / 8 * 8, chunk->m_size) << "the payload padded to 8";
        EXPECT_LE(fixed.m_size, chunk->m_size) << GameSaveDataLoadReport::GetTypeName(fixed.m_type);
    }

    // Lists sit right after the fixed part: the progress's rallies at 120,
    // a rally's stages at 64, leaderboard rows of 32 bytes from 16, frames at 48.
    const Chunk* progress = First(chunks, GameSaveDataProgress::k_TYPE_ID);
    ASSERT_NE(nullptr, progress);
    EXPECT_EQ(120u, U32(progress->m_payload + 40));
    // The rally count is at 32 and each list entry takes 8 bytes, so two rallies would make 120 +
    // 16 = 136 bytes with nothing after the list.
    EXPECT_EQ(120u + 8u * U32(progress->m_payload + 32), progress->m_size);
    const Chunk* rally = First(chunks, GameSaveDataRally::k_TYPE_ID);
    ASSERT_NE(nullptr, rally);
    EXPECT_EQ(64u, U32(rally->m_payload + 8));
    for (const Chunk& c : chunks)
    {
        // At least two rows are needed to tell texts stored after all the rows from texts stored
        // between them. Two rows put the first text at 16 + 64 = 80.
        if (c.m_type == GameSaveDataLeaderboard::k_TYPE_ID && U32(c.m_payload + 8) > 1)
        {
            EXPECT_EQ(16u, U32(c.m_payload));
            const uint32_t rows = U32(c.m_payload + 8);
            EXPECT_EQ(16u + 32u * rows, U32(c.m_payload + 16)) << "the first id text comes after every row";
            break;
        }
    }
    // Makes the test fail when the sample holds no ghost with three frames, as the loop would then
    // check nothing.
    bool sawFrames = false;
    for (const Chunk& c : chunks)
    {
        if (c.m_type == GameSaveDataGhost::k_TYPE_ID && U32(c.m_payload + 4) == 3)
        {
            EXPECT_EQ(48u, U32(c.m_payload + 32));
            EXPECT_EQ(48u + 48u, U32(c.m_payload + 40)) << "the setup record after the 3 frames";
            EXPECT_EQ(2u, c.m_payload[26]);
            sawFrames = true;
        }
    }
    EXPECT_TRUE(sawFrames);

    const Chunk* garage = First(chunks, GameSaveDataGarage::k_TYPE_ID);
    ASSERT_NE(nullptr, garage);
    const uint32_t n = U32(garage->m_payload + 4);
    ASSERT_EQ(3u, n);
    EXPECT_EQ(8u + 8u * n, U32(garage->m_payload + 8)) << "headers follow the pointers";
    EXPECT_EQ(8u + 8u * n + 24u, U32(garage->m_payload + 16)) << "24-byte headers, contiguous";
    // With three setups the pointers fill 8 to 32, the headers 32 to 104, and the parameter lists
    // run from 104 to 704. Each header has its pair count at 8 and its list offset at 16; 25 pairs
    // of 8 bytes make up the 200-byte list.
    const uint32_t lists = 8 + 8 * n + 24 * n;
    EXPECT_EQ(lists, U32(garage->m_payload + 8 + 8 * n + 16)) << "first parameter list after the headers";
    EXPECT_EQ(lists + 200u * n, garage->m_size) << "200-byte parameter lists";
    EXPECT_EQ(25u, garage->m_payload[8 + 8 * n + 8]);
    EXPECT_EQ(1u, garage->m_payload[8 + 8 * n + 10]);
}

TEST_F(GameSaveDataFormatTest, DamageAndGraphicsChunkLayouts)
{
    GameSaveDataDamage damage;
    damage.m_fValues[14] = 0.5f;
    KeSaveDataChunkBuilder builder;
    damage.StoreChunks(builder, 77);
    GameGlobalData global;
    global.StoreChunks(builder);
    builder.FixupPointers();
    const std::vector<uint8_t> bytes(builder.GetData(), builder.GetData() + builder.GetDataSize());
    const std::vector<Chunk> chunks = Walk(bytes);
    const Chunk* chunk = First(chunks, GameSaveDataDamage::k_TYPE_ID);
    ASSERT_NE(nullptr, chunk);
    EXPECT_EQ(15u, U32(chunk->m_payload));
    EXPECT_EQ(24u, U32(chunk->m_payload + 8));
    // The 15 four-byte ids run from 24 to 84, and the values start at the next multiple of 8,
    // which is 88. The last value is then at 88 + 56 = 144, where the 0.5 set above must turn up.
    EXPECT_EQ(88u, U32(chunk->m_payload + 16));
    EXPECT_EQ(0x6F04AEA4u, U32(chunk->m_payload + 24));
    EXPECT_EQ(0xF1F40D31u, U32(chunk->m_payload + 24 + 14 * 4));
    float last;
    std::memcpy(&last, chunk->m_payload + 88 + 14 * 4, 4);
    EXPECT_EQ(0.5f, last);
    const Chunk* gfx = First(chunks, GameGlobalDataGFX::k_TYPE_ID);
    ASSERT_NE(nullptr, gfx);
    EXPECT_EQ(32u, gfx->m_size);
    EXPECT_EQ(1u, U32(chunks.back().m_payload)) << "the settings file's main chunk starts with 1";
}

TEST_F(GameSaveDataFormatTest, NewSaveHoldsTheDefaults)
{
    GameSaveData data;
    data.CreateNew();
    const GameSaveDataOptions& o = *data.GetOptions();
    EXPECT_EQ(80.0f, o.m_fMusicVolume);
    EXPECT_EQ(90.0f, o.m_fEffectsVolume);
    EXPECT_EQ(75.0f, o.m_fEngineVolume);
    EXPECT_EQ(55.0f, o.m_fButtonSize);
    EXPECT_EQ(0.5f, o.m_fSensitivity);
    EXPECT_EQ(1.0f, o.m_fButtonOpacity);
    // The fourth switch has no fixed default: a new save takes it from the services, so the
    // expected value is read from there too.
    const uint32_t k_SWITCHES[] = {0, 1, 1, m_services.m_uAppUnits, 0, 1, 0, 1, 1};
    for (uint32_t i = 0; i < GameSaveDataOptions::BOOL_OPTION_COUNT; ++i)
        EXPECT_EQ(k_SWITCHES[i], o.m_uSwitches[i]) << "switch " << i;
    // CreateNew also passes the volumes on to the services, scaled from percent to a fraction: 80
    // becomes 0.8 here and 90 becomes 0.9 on channel 5.
    EXPECT_EQ(0.8f, m_services.GetChannel(2));
    EXPECT_EQ(0.9f, m_services.GetChannel(5));

    GameGlobalData global;
    EXPECT_EQ(0u, global.m_gfx.m_uConfigured);
    EXPECT_EQ(0u, global.m_gfx.m_uConfirmed);
    EXPECT_EQ(1.0f, global.m_gfx.m_fResolutionScale);
    for (uint32_t level : global.m_gfx.m_uLevels)
        EXPECT_EQ(3u, level);

    EXPECT_EQ(0x84u, data.GetProgress()->m_uFlags);
    EXPECT_EQ(5u, data.GetProgress()->m_fuel.m_uFuel);
    EXPECT_EQ(m_services.m_tables.m_cars[0].GetNameHash(), data.GetGarage()->m_uCurrentCar);
    EXPECT_EQ(1700000000u - 7200u, data.GetProgress()->m_uReservedTime);
}
