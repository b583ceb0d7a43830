// Every stored version and layout, from files our writer made (commands in
// fixtures/README.txt): each loads into the current layout with the fields a
// version lacks at their defaults, saves as 30 and reloads unchanged, and the
// writer still makes the checked-in bytes.
#include "SaveDataTestContext.h"

#include "game/savedata/GameGlobalData.h"
#include "game/savedata/GameSaveDataOptions.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataSample.h"

namespace
{
// Describes one checked-in file by the writer options that produce it, so the same record serves
// to rebuild the file and to say what loading it should show.
struct Fixture
{
    std::string m_file;
    uint16_t m_version;
    uint32_t m_ghostFormat;
    // 1 is the current header, and 0 is the older one, which has no distance.
    uint32_t m_setupHeader;
    // True when the save is filled with sample content before the markers are applied.
    bool m_sample;
};

// Gives 19 files for versions 12 to 30 and four sample files at version 30. The version files keep
// the current ghost and setup layouts, and the old-layout files keep the current version, so each
// file departs from the present format in one respect.
std::vector<Fixture> AllFixtures()
{
    std::vector<Fixture> fixtures;
    for (uint16_t v = 12; v <= 30; ++v)
        fixtures.push_back({"savedata-v" + std::to_string(v) + ".kr", v, 2, 1, false});
    fixtures.push_back({"savedata-sample.kr", 30, 2, 1, true});
    fixtures.push_back({"savedata-ghost0.kr", 30, 0, 1, true});
    fixtures.push_back({"savedata-ghost1.kr", 30, 1, 1, true});
    fixtures.push_back({"savedata-setup0.kr", 30, 2, 0, true});
    return fixtures;
}

class GameSaveDataFixturesTest : public SaveDataTestContext
{
protected:
    void SetUp() override
    {
        SaveDataTestContext::SetUp();
        // kesave runs without the product setup: every camera, default 0.
        for (uint32_t i = 0; i < VehicleCamera::k_TYPE_COUNT; ++i)
            VehicleCamera::ms_bSupported[i] = 1;
        VehicleCamera::ms_eDefaultGameType = 0;
        // Opened after the camera statics are set. Rewrite and the tests' restores work on this
        // manager's save.
        GameSaveDataManager::Open();
    }

    // A file that cannot be opened gives an empty vector rather than an error, so the writer test
    // checks for that first.
    static std::vector<uint8_t> ReadFixture(const std::string& name)
    {
        std::ifstream in(std::string(KE_TEST_SOURCE_DIR) + "/tests/game/savedata/fixtures/" + name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Restores the bytes into the manager and writes them out in the current format. The restored
    // save stays loaded afterwards, and the layout test relies on this to inspect it.
    std::vector<uint8_t> Rewrite(const std::vector<uint8_t>& bytes)
    {
        GameSaveDataLoadReport report;
        EXPECT_EQ(uint32_t(GameSaveDataManager::READ_FULL), g_pGameSaveDataManager->RestoreFromBytes(bytes, report));
        // A line in the load report fails the test even when the read result is READ_FULL, so a
        // fixture must load without complaint.
        for (const std::string& line : report.GetLines())
            ADD_FAILURE() << line;
        std::vector<uint8_t> out;
        g_pGameSaveDataManager->BuildLocalBytes(out);
        return out;
    }
};
}  // namespace

TEST_F(GameSaveDataFixturesTest, WriterReproducesTheCheckedInBytes)
{
    for (const Fixture& f : AllFixtures())
    {
        SCOPED_TRACE(f.m_file);
        const std::vector<uint8_t> stored = ReadFixture(f.m_file);
        // Stands before the write options are changed, so that stopping here does not leave them
        // set for the next test.
        ASSERT_FALSE(stored.empty());
        GameSaveData::ms_writeOptions = {f.m_version, f.m_ghostFormat, f.m_setupHeader};
        // The sample content goes in first and the markers on top of it. The markers depend on the
        // version, since they fill fields that the file's own version does not know yet.
        const std::vector<uint8_t> written = BuildSave([&f](GameSaveData& data) {
            if (f.m_sample)
                GameSaveDataSample::Fill(data);
            GameSaveDataSample::ApplyMarkers(data, f.m_version);
        });
        // Restored before the next file and before the global data below, which must not inherit
        // an old layout.
        GameSaveData::ms_writeOptions = GameSaveDataWriteOptions();
        EXPECT_TRUE(stored == written);
    }
    const struct
    {
        const char* m_file;
        bool m_sample;
    } k_GLOBAL[] = {{"globaldata-new.dat", false}, {"globaldata-sample.dat", true}};
    for (const auto& g : k_GLOBAL)
    {
        SCOPED_TRACE(g.m_file);
        GameGlobalData data;
        if (g.m_sample)
            GameSaveDataSample::FillGlobal(data);
        KeSaveDataChunkBuilder builder;
        data.StoreChunks(builder);
        // Runs after the chunks are stored and before the data is read, because the stored files
        // hold the pointers in their fixed-up form.
        builder.FixupPointers();
        EXPECT_EQ(ReadFixture(g.m_file), std::vector<uint8_t>(builder.GetData(), builder.GetData() + builder.GetDataSize()));
    }
}

TEST_F(GameSaveDataFixturesTest, EveryVersionLoadsSavesAsThirtyAndReloadsUnchanged)
{
    for (const Fixture& f : AllFixtures())
    {
        SCOPED_TRACE(f.m_file);
        const std::vector<uint8_t> once = Rewrite(ReadFixture(f.m_file));
        EXPECT_EQ(30u, MainVersion(once));
        // Confirms that the fixture really carries the version in its name. Otherwise the
        // old-version paths would go untested without notice.
        EXPECT_EQ(uint32_t(f.m_version), MainVersion(ReadFixture(f.m_file)));
        // One rewrite must already be stable: loading its result and writing it again changes
        // nothing.
        EXPECT_TRUE(once == Rewrite(once));
        // The other version-30 files hold an old ghost or setup layout, so their rewritten bytes
        // are not expected to match the stored ones.
        if (f.m_file == "savedata-sample.kr" || f.m_file == "savedata-v30.kr")
        {
            EXPECT_TRUE(once == ReadFixture(f.m_file)) << "a version-30 file round-trips byte for byte";
        }
    }
}

TEST_F(GameSaveDataFixturesTest, FieldsAddedLaterKeepTheirDefaultsDespiteTheMarkers)
{
    // Each field with the version that added it; a file older than that holds
    // a marker there. Read as its own version, every field shows its default;
    // the same bytes relabelled as version 30 show the markers, which proves
    // they are in the file and only the version gate hides them.
    struct Seen
    {
        uint32_t m_gameType, m_uploaded, m_championshipRows, m_racingLine, m_assist, m_map, m_stageCar, m_rowCar,
            m_worldRows, m_championshipCar;
        float m_championshipTime, m_sensitivity, m_opacity;
        uint64_t m_worldTime;
    };
    // Restores the bytes and copies the fields out by value, so the result stays valid when the
    // next restore replaces the manager's save. Rally 1 supplies the championship fields, and
    // stage 0 of rally 0 the stage fields.
    auto read = [this](const std::vector<uint8_t>& bytes) {
        GameSaveDataLoadReport report;
        EXPECT_EQ(uint32_t(GameSaveDataManager::READ_FULL), g_pGameSaveDataManager->RestoreFromBytes(bytes, report));
        const GameSaveData& data = *g_pGameSaveDataManager->GetSaveData();
        const GameSaveDataOptions& o = *data.GetOptions();
        const GameSaveDataProgress& p = *data.GetProgress();
        const GameSaveDataRally& champ = *p.GetRallyData(m_services.m_tables.m_rallies[1].GetNameHash());
        const GameSaveDataStage& stage = *p.GetRallyData(m_services.m_tables.m_rallies[0].GetNameHash())->GetStage(0);
        const GameSaveDataLeaderboard::Entry* row =
            stage.m_friends.GetEntry(ProfileId(&ProfileIdType::AI_DRIVER, KeStringT<char>("Dario Pinefield")), nullptr);
        // The fallback 0xFFFFFFFF for the upload flag and 99 for the row's car are not expected as
        // stored values, so an absent entry can be told from one that reads 0.
        return Seen{p.m_uLastGameType,
                    champ.m_uploaded.Get(ProfileIdType::FACEBOOK.GetHash(), 0xFFFFFFFFu),
                    champ.m_championship.GetCount(),
                    o.m_uSwitches[GameSaveDataOptions::OPTION_RACING_LINE],
                    o.m_uSwitches[GameSaveDataOptions::OPTION_ASSIST],
                    o.m_uSwitches[GameSaveDataOptions::OPTION_MAP],
                    stage.m_uCarIndex,
                    row ? row->m_uCarIndex : 99u,
                    champ.m_worldRanking.GetCount(),
                    champ.m_uChampionshipCar,
                    champ.m_fBestChampionshipTime,
                    o.m_fSensitivity,
                    o.m_fButtonOpacity,
                    champ.m_uWorldRankingTime};
    };
    for (uint16_t v = 12; v <= 30; ++v)
    {
        SCOPED_TRACE(v);
        std::vector<uint8_t> bytes = ReadFixture("savedata-v" + std::to_string(v) + ".kr");
        const Seen own = read(bytes);
        EXPECT_EQ(0u, own.m_gameType);
        EXPECT_EQ(0.0f, own.m_championshipTime);
        EXPECT_EQ(1u, own.m_uploaded);
        EXPECT_EQ(0u, own.m_championshipRows);
        EXPECT_EQ(1u, own.m_racingLine);
        EXPECT_EQ(0u, own.m_assist);
        EXPECT_EQ(1u, own.m_map);
        EXPECT_EQ(0.5f, own.m_sensitivity);
        EXPECT_EQ(0u, own.m_stageCar);
        // Below version 25 the row exists but its car field is gated, so it reads 0. From 25 on
        // there is no row, hence 99.
        EXPECT_EQ(v >= 25 ? 99u : 0u, own.m_rowCar) << "the marker row exists only below 25";
        EXPECT_EQ(0u, own.m_worldTime);
        EXPECT_EQ(0u, own.m_worldRows);
        EXPECT_EQ(0u, own.m_championshipCar);
        EXPECT_EQ(1.0f, own.m_opacity);

        // Looks for the main chunk's header in steps of 8 bytes. The bound of 20 keeps the reads
        // and the write at offset 18 inside the buffer.
        for (size_t at = 0; at + 20 <= bytes.size(); at += 8)
        {
            uint32_t type, name;
            std::memcpy(&type, &bytes[at], 4);
            std::memcpy(&name, &bytes[at + 12], 4);
            // The id must appear at offsets 0 and 12 together, so that one chance match in the
            // data is not patched. A single byte is enough for the version, as 12 to 30 fit in it.
            if (type == GameSaveData::k_MAIN_TYPE_ID && name == GameSaveData::k_MAIN_TYPE_ID)
                bytes[at + 18] = 30;
        }
        // A marker shows up where v is below the version that added the field. For v = 17 the
        // racing line reads its marker 2, because 17 < 18, and the stage car reads 7, because 17 <
        // 24, while the game type keeps 0, because 17 is not below 13. At v = 30 relabelling
        // changes nothing.
        const Seen relabelled = read(bytes);
        EXPECT_EQ(v < 13 ? 2u : 0u, relabelled.m_gameType);
        EXPECT_EQ(v < 13 ? 321.5f : 0.0f, relabelled.m_championshipTime);
        // The default here is 1, so the marker has to be 0 to be told apart from it. The map
        // switch works the same way.
        EXPECT_EQ(v < 15 ? 0u : 1u, relabelled.m_uploaded);
        EXPECT_EQ(v < 16 ? 1u : 0u, relabelled.m_championshipRows);
        EXPECT_EQ(v < 18 ? 2u : 1u, relabelled.m_racingLine);
        EXPECT_EQ(v < 22 ? 0u : 1u, relabelled.m_map);
        EXPECT_EQ(v < 23 ? 0.9f : 0.5f, relabelled.m_sensitivity);
        EXPECT_EQ(v < 24 ? 7u : 0u, relabelled.m_stageCar);
        EXPECT_EQ(v < 25 ? 9u : 99u, relabelled.m_rowCar);
        EXPECT_EQ(v < 26 ? 12345u : 0u, relabelled.m_worldTime);
        EXPECT_EQ(v < 27 ? 5u : 0u, relabelled.m_championshipCar);
        EXPECT_EQ(v < 30 ? 0.25f : 1.0f, relabelled.m_opacity);
    }
}

TEST_F(GameSaveDataFixturesTest, OldGhostAndSetupLayoutsReadIntoTheCurrentOnes)
{
    GameSaveDataLoadReport report;
    ASSERT_EQ(uint32_t(GameSaveDataManager::READ_FULL),
              g_pGameSaveDataManager->RestoreFromBytes(ReadFixture("savedata-sample.kr"), report));
    std::vector<uint8_t> current;
    // The sample as rewritten from the current layouts is the yardstick for the three old-layout
    // files below.
    g_pGameSaveDataManager->BuildLocalBytes(current);
    const struct
    {
        const char* m_file;
        bool m_sameAsCurrent;  // format 0 has no setup: ghosts take their car's default
    } k_CASES[] = {{"savedata-ghost1.kr", true}, {"savedata-setup0.kr", false}, {"savedata-ghost0.kr", false}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.m_file);
        const std::vector<uint8_t> rewritten = Rewrite(ReadFixture(c.m_file));
        // The size must agree even where the content differs, because the output uses the current
        // layouts and an absent field is written with its default.
        EXPECT_EQ(current.size(), rewritten.size());
        if (c.m_sameAsCurrent)
        {
            EXPECT_TRUE(current == rewritten);
        }
        // Rewrite left this case's save loaded, so the checks below see what the old layout was
        // read into.
        const GameSaveData& data = *g_pGameSaveDataManager->GetSaveData();
        if (std::string(c.m_file) == "savedata-setup0.kr")
        {
            // An old setup header carries no distance: every car reads back 0 m,
            // with its colour and saved parameters.
            ASSERT_EQ(3u, data.GetGarage()->GetSetupCount());
            for (const auto& setup : data.GetGarage()->GetSetups())
            {
                EXPECT_EQ(0.0f, setup.second.m_fDistance);
                // A colour that is not zero shows that the rest of the setup was still read, and
                // that the zero distance is not just an empty record.
                EXPECT_NE(0u, setup.second.m_uColour);
            }
        }
        if (std::string(c.m_file) == "savedata-ghost0.kr")
        {
            const GameSaveDataStage& stage =
                *data.GetProgress()->GetRallyData(m_services.m_tables.m_rallies[0].GetNameHash())->GetStage(0);
            ASSERT_EQ(2400u, stage.m_ourGhost.m_frames.size()) << "frames are read from the old offsets";
            // The expected setup is looked up by the ghost's own car hash, so the hash too must
            // have been read correctly from the old layout.
            EXPECT_TRUE(stage.m_ourGhost.m_setup == m_services.m_tables.GetDefaultSetup(stage.m_ourGhost.m_uCarHash))
                << "format 0 holds no setup";
        }
    }
}
