// Stage, rally and campaign records, options and damage: the rules that decide
// coins, unlocks, uploads and which fields a file of each version restores.
#include "SaveDataTestContext.h"

#include "engine/core/KeNameHash.h"
#include "game/flow/GameParams.h"
#include "game/savedata/EncodedScore.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataOptions.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataProgress.h"

#include <cstring>
#include <map>

namespace
{
// Checks the rules behind the stored records: coins, unlocks, championship results, upload flags,
// options, damage, garage and ghosts. One group of tests builds a fresh tree with CreateNew, posts
// results and reads the records back. The other lets BuildSave change a tree before it is written,
// restores those bytes and looks at what survived. Both take rallies, stages and cars from
// m_services.m_tables, so the expected numbers depend on those tables, and a change to them has to
// come before CreateNew.
class GameSaveDataRecordsTest : public SaveDataTestContext
{
protected:
    // The index is a place in the tables, while the record is found by the rally's name hash. The
    // reference points into data, and an index without a record would dereference null.
    GameSaveDataRally& Rally(GameSaveData& data, uint32_t index)
    {
        return *data.GetProgress()->GetRallyData(m_services.m_tables.m_rallies[index].GetNameHash());
    }

    // The tree a load of bytes gives (the manager's own restore).
    GameSaveData& Load(const std::vector<uint8_t>& bytes)
    {
        // Opens the global manager and restores into it, so the returned tree belongs to the
        // manager; finish with one result before loading the next. The read result is checked with
        // EXPECT because ASSERT cannot be used in a function that returns a value.
        GameSaveDataManager::Open();
        GameSaveDataLoadReport report;
        EXPECT_EQ(uint32_t(GameSaveDataManager::READ_FULL), g_pGameSaveDataManager->RestoreFromBytes(bytes, report));
        return *g_pGameSaveDataManager->GetSaveData();
    }
};
}  // namespace

TEST_F(GameSaveDataRecordsTest, CoinsOfARunDependOnGoalsAndDifficulty)
{
    GameSaveData data;
    data.CreateNew();
    GameSaveDataRally& pinewood = Rally(data, 1);
    GameSaveDataStage& race = *pinewood.GetStage(1);  // positions 5, 4, 3, 1
    // The arguments are time, difficulty, position and car. The call returns 1 although no coins
    // are earned, since the first time is itself a change.
    EXPECT_EQ(1u, race.PostTime(100.0f, 2, 4, 0));
    EXPECT_EQ(0u, race.m_uCoins) << "position 4 misses the goal of difficulty 2, with no fallback to easier ones";
    race.PostTime(100.0f, 2, 3, 0);
    // Meeting the goal of a difficulty gives one coin more than its index: position 3 meets the
    // goal 3 of difficulty 2, hence 3 coins.
    EXPECT_EQ(3u, race.m_uCoins);

    // Without goals the same rule would give 1, 2, 3, 4, but difficulty 0 gives 2 here.
    const uint32_t k_NO_GOAL_COINS[] = {2, 2, 3, 4};
    for (uint32_t d = 0; d < 4; ++d)
    {
        // A stage keeps its best coins, so a new tree is needed to see what each difficulty gives
        // by itself.
        GameSaveData fresh;
        fresh.CreateNew();
        GameSaveDataStage& stage = *Rally(fresh, 1).GetStage(2);  // no goal times at all
        stage.PostTime(300.0f, d, 9, 0);
        EXPECT_EQ(k_NO_GOAL_COINS[d], stage.m_uCoins) << "difficulty " << d;
    }

    GameSaveDataStage& timed = *pinewood.GetStage(0);  // goals 150, 130, 115, 100
    // 120 is within the 150 of difficulty 0 and earns 1 coin. Next, 125 is within the 130 of
    // difficulty 1 and earns 2, while the best time and its car stay as they were.
    EXPECT_EQ(1u, timed.PostTime(120.0f, 0, 1, 2));
    EXPECT_EQ(1u, timed.m_uCoins);
    EXPECT_EQ(1u, timed.PostTime(125.0f, 1, 1, 1)) << "slower but more coins";
    EXPECT_EQ(2u, timed.m_uCoins);
    EXPECT_EQ(120.0f, timed.m_fBestTime);
    EXPECT_EQ(2u, timed.m_uCarIndex) << "the best time keeps its car";
    EXPECT_EQ(0u, timed.PostTime(120.0f, 0, 1, 1)) << "the same time and no more coins changes nothing";
    // Faster than 120 and within the 115 of difficulty 2, so both the time and the coins improve.
    EXPECT_EQ(1u, timed.PostTime(110.0f, 2, 1, 1));
    EXPECT_EQ(3u, timed.m_uCoins);
    // A new best has yet to be uploaded, so the flag reads 0 after the posts.
    EXPECT_EQ(0u, timed.GetUploadedFlag(ProfileIdType::FACEBOOK.GetHash()));
    const GameSaveDataLeaderboard::Entry* mine = timed.m_friends.GetEntry(ProfileId::ZERO, nullptr);
    ASSERT_NE(nullptr, mine);
    // A posted run also updates my row among the friends. Its packed time is 110 + 3 * 5000 =
    // 15110.
    EXPECT_EQ(GameParams::TimeAddCoins(110.0f, 3), mine->m_fPackedTime);
}

TEST_F(GameSaveDataRecordsTest, TimeValidityBounds)
{
    // The bounds fit the lower of two values, the goal of all laps minus 10 and 91.5 percent of
    // it. For 100 these are 90 and 91.5, for 200 they are 190 and 183, and for three laps of 100
    // they are 290 and 274.5. Zero laps count as one, and a goal of 0 gives -10.
    const struct
    {
        float m_goal;
        uint32_t m_laps;
        float m_bound;
    } k_CASES[] = {{100.0f, 1, 90.0f}, {200.0f, 1, 183.0f}, {100.0f, 0, 90.0f}, {100.0f, 3, 274.5f}, {0.0f, 1, -10.0f}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.m_goal);
        SaveDataStageDef stage;
        // Only the goal time at index 3 is set, so the bound is seen to follow from that one and
        // the lap count.
        stage.m_fGoalTimes[3] = c.m_goal;
        stage.m_uLaps = c.m_laps;
        EXPECT_FLOAT_EQ(c.m_bound, GameSaveDataStage::GetTimeValidityBound(stage));
    }
}

TEST_F(GameSaveDataRecordsTest, RallyUnlocksAndTotals)
{
    GameSaveData data;
    data.CreateNew();
    GameSaveDataRally& pinewood = Rally(data, 1);
    // Coins are set on the first and third stage, leaving a gap. The second stage is open because
    // the first has coins; the third stays locked, in spite of its own 3 coins, because the second
    // has none.
    pinewood.GetStage(0)->m_uCoins = 2;
    pinewood.GetStage(2)->m_uCoins = 3;
    EXPECT_EQ(1u, pinewood.GetStageUnlocked(pinewood.GetStage(1)->GetDef().m_uId));
    EXPECT_EQ(0u, pinewood.GetStageUnlocked(pinewood.GetStage(2)->GetDef().m_uId));
    EXPECT_EQ(2u, pinewood.GetNumUnlockedStages());
    // The stage without coins keeps the completed difficulty at -1.
    EXPECT_EQ(-1, pinewood.GetDifficultyCompleted());
    EXPECT_EQ(5u, pinewood.GetNumCoins());
    // Three stages with up to 4 coins each, against the 2 + 3 that were earned.
    EXPECT_EQ(12u, pinewood.GetTotalCoinsAvail());
    EXPECT_EQ(0u, Rally(data, 4).GetIsUnlocked()) << "an inactive rally is locked";
    EXPECT_EQ(0u, Rally(data, 4).GetTotalCoinsAvail());

    GameSaveDataRally& saltflat = Rally(data, 2);  // unlocked by pinewood, or by its championship
    EXPECT_EQ(0u, saltflat.GetIsUnlocked());
    // Both values are read as the current place and overwritten with the next one. When the answer
    // is 0 they keep what they held, as the checks below show.
    uint32_t rally = 1, stage = 2;
    EXPECT_EQ(0u, data.GetNextAvailableRallyStage(rally, stage)) << "the next rally is still locked";
    EXPECT_EQ(1u, rally);
    EXPECT_EQ(2u, stage);
    stage = 1;
    EXPECT_EQ(0u, data.GetNextAvailableRallyStage(rally, stage)) << "stage 3 is locked";
    // Positions count from 0, so 2 is third place. This result opens the next rally without a coin
    // on the second stage.
    pinewood.PostChampionshipResult(500.0f, 2, 1);
    EXPECT_EQ(1u, saltflat.GetIsUnlocked()) << "third place beats pinewood's unlock position 3";
    stage = 2;
    EXPECT_EQ(1u, data.GetNextAvailableRallyStage(rally, stage));
    // From the last stage of a rally the next place is the first stage of the following rally.
    EXPECT_EQ(2u, rally);
    EXPECT_EQ(0u, stage);
}

TEST_F(GameSaveDataRecordsTest, ChampionshipResultsAndUploads)
{
    GameSaveData data;
    data.CreateNew();
    GameSaveDataRally& pinewood = Rally(data, 1);
    pinewood.PostChampionshipResult(500.0f, 3, 1);
    // Brings the record and the server's result into line before the flag is set by hand. The same
    // result sent once more must then return 0 and leave the flag alone.
    pinewood.SetChampionshipResultFromServer(ProfileId(), 500.0f, 3, 1);
    pinewood.m_uploaded[ProfileIdType::FACEBOOK.GetHash()] = 1;
    EXPECT_EQ(0u, pinewood.SetChampionshipResultFromServer(ProfileId(), 500.0f, 3, 1)) << "nothing differs";
    EXPECT_EQ(1u, pinewood.m_uploaded[ProfileIdType::FACEBOOK.GetHash()]);
    // A slower time with a better position. Time and position are kept as separate bests, so 500
    // stays with car 1 while the position goes from 3 to 1, and that change alone clears the
    // upload flag.
    pinewood.PostChampionshipResult(520.0f, 1, 2);
    EXPECT_EQ(500.0f, pinewood.m_fBestChampionshipTime) << "a slower time keeps the best";
    EXPECT_EQ(1u, pinewood.m_uChampionshipCar);
    EXPECT_EQ(1u, pinewood.m_uBestChampionshipPosition);
    EXPECT_EQ(0u, pinewood.m_uploaded[ProfileIdType::FACEBOOK.GetHash()]);

    GameSaveDataStage& first = *pinewood.GetStage(0);
    // 120 meets the 130 of difficulty 1, which gives the 2 coins that appear with car 4 in the
    // encoded stage score below.
    first.PostTime(120.0f, 1, 1, 4);
    std::vector<LeaderboardScore> scores;
    data.GetProgress()->GetRallyLeaderboardScoresForSync(ProfileIdType::FACEBOOK, scores);
    std::vector<std::string> names;
    for (const LeaderboardScore& s : scores)
        names.push_back(s.m_id.m_name);
    // The rally's time and position come first, then the stage's time and data. The two stages
    // without a time add nothing. The extra parentheses keep the commas of the list from splitting
    // the macro's arguments.
    EXPECT_EQ((std::vector<std::string>{"pinewood_rc", "pinewood_rc_p", "pinewood1", "pinewood1_c"}), names);
    ASSERT_EQ(4u, scores.size());
    EXPECT_EQ(EncodedScores::k_CHAMP_DATA_SCORE.Encode(1, 1), scores[1].m_uValue);
    EXPECT_EQ(EncodedScores::k_STAGE_DATA_SCORE.Encode(2, 4), scores[3].m_uValue);
    EXPECT_TRUE(scores[2].m_attachment.empty()) << "no ghost of that time";
}

// A record keeps the flag of every id kind it was given, in order of the
// kind's hash, however many kinds that is; a kind it was never given has none.
TEST_F(GameSaveDataRecordsTest, UploadFlagsKeepEveryKindInHashOrder)
{
    GameSaveData data;
    data.CreateNew();
    GameSaveDataStage& stage = *Rally(data, 1).GetStage(0);
    const uint32_t facebook = ProfileIdType::FACEBOOK.GetHash(), platform = ProfileIdType::PLATFORM->GetHash();
    // A new record already holds these two kinds, both marked as uploaded.
    std::map<uint32_t, uint32_t> expected = {{facebook, 1}, {platform, 1}};
    // The hashes lie at the edges of the unsigned range and come in no order. A signed comparison
    // would put 0x80000000 and 0xFFFFFFFF ahead of 1. Facebook is given again in the middle and
    // must change its value without adding an entry.
    const uint32_t k_KINDS[][2] = {{0xFFFFFFFFu, 0}, {0x00000001u, 1}, {0x80000000u, 0},
                                   {facebook, 0},    {0x7FFFFFFFu, 1}, {0x00000002u, 0}};
    for (const auto& kind : k_KINDS)
    {
        stage.SetUploadedFlag(kind[0], kind[1]);
        expected[kind[0]] = kind[1];
        SCOPED_TRACE(expected.size());
        std::map<uint32_t, uint32_t> seen;
        uint32_t previous = 0;
        for (const auto& flag : stage.m_uploaded)
        {
            // The first entry is let through because previous starts at 0 and says nothing yet.
            // The comparison is strict, so a kind stored twice would fail too.
            EXPECT_TRUE(seen.empty() || flag.first > previous) << "in hash order";
            previous = flag.first;
            seen[flag.first] = flag.second;
        }
        EXPECT_EQ(expected, seen);
        EXPECT_EQ(expected.size(), stage.m_uploaded.GetCount());
    }
    EXPECT_EQ(0u, stage.GetUploadedFlag(facebook));
    EXPECT_EQ(1u, stage.GetUploadedFlag(0x7FFFFFFFu));
    EXPECT_EQ(1u, stage.GetUploadedFlag(0x12345678u)) << "a kind never given counts as uploaded";
    // Asking for a flag must not add its kind, so Find still gives null after the question above.
    EXPECT_EQ(nullptr, stage.m_uploaded.Find(0x12345678u));
    // Indexing does add the kind, with the value 0, so the same question is answered with 1 before
    // this line and 0 after it.
    stage.m_uploaded[0x12345678u];
    EXPECT_EQ(0u, stage.GetUploadedFlag(0x12345678u)) << "a kind added by its index starts at 0";
}

TEST_F(GameSaveDataRecordsTest, ProgressCountsAndFlags)
{
    SaveDataRallyDef glacier = m_services.m_tables.m_rallies[2];
    glacier.m_name = "Glacier Rally";
    glacier.m_shortName = "glacier";
    glacier.m_uChampionshipPosition = 2;
    // The copy becomes rally 5. It has to be added, and FinishStages run, before CreateNew, which
    // makes the record that Rally(data, 5) looks up.
    m_services.m_tables.m_rallies.push_back(glacier);
    m_services.m_tables.FinishStages();
    GameSaveData data;
    data.CreateNew();
    // Position 0 gives 3 points, position 2 gives 1 and position 5 none, so the sum is 4 from two
    // rallies. The 9 points available are 3 for each of three rallies.
    Rally(data, 1).m_uBestChampionshipPosition = 0;
    Rally(data, 2).m_uBestChampionshipPosition = 2;
    Rally(data, 5).m_uBestChampionshipPosition = 5;
    uint32_t count = 0;
    EXPECT_EQ(4u, data.GetProgress()->GetNumChampionshipPoints(&count));
    EXPECT_EQ(2u, count);
    EXPECT_EQ(9u, data.GetProgress()->GetAvailableChampionshipPoints(&count));
    EXPECT_EQ(3u, count);
    data.GetProgress()->HasDownloadedSomeDataForOurProfile();
    // Compares the whole flag word, so a bit that was set before the call would show here as well.
    EXPECT_EQ(0x804u, data.GetProgress()->m_uFlags);
}

TEST_F(GameSaveDataRecordsTest, StoredIndicesOutsideTheTablesRestoreAsZero)
{
    GameSaveData& loaded = Load(BuildSave([](GameSaveData& data) {
        // With the rally out of range both indices fall back to 0. In the second load rally 1 is
        // valid and kept, and only the stage is reset.
        data.GetProgress()->m_uLastRally = 40;
        data.GetProgress()->m_uLastStage = 9;
    }));
    EXPECT_EQ(0u, loaded.GetProgress()->m_uLastRally);
    EXPECT_EQ(0u, loaded.GetProgress()->m_uLastStage);
    GameSaveData& second = Load(BuildSave([](GameSaveData& data) {
        data.GetProgress()->m_uLastRally = 1;
        data.GetProgress()->m_uLastStage = 9;
    }));
    EXPECT_EQ(1u, second.GetProgress()->m_uLastRally);
    EXPECT_EQ(0u, second.GetProgress()->m_uLastStage);
}

TEST_F(GameSaveDataRecordsTest, OptionsFieldsFollowTheirVersionGates)
{
    // Fields the file does not restore keep their defaults: 1, 1, 0.5 and 1.0. The rows show the
    // racing line coming back from version 18, the map by version 22, the sensitivity from 23 and
    // the opacity by 30.
    const struct
    {
        uint16_t m_version;
        uint32_t m_racingLine;
        uint32_t m_map;
        float m_sensitivity;
        float m_opacity;
    } k_CASES[] = {{17, 1, 1, 0.5f, 1.0f}, {18, 2, 1, 0.5f, 1.0f}, {22, 2, 0, 0.5f, 1.0f}, {23, 2, 0, 0.9f, 1.0f},
                   {30, 2, 0, 0.9f, 0.25f}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.m_version);
        // The version is a static that BuildSave writes with, so it has to be set before the save
        // is built.
        GameSaveData::ms_writeOptions.m_uVersion = c.m_version;
        GameSaveData& loaded = Load(BuildSave([](GameSaveData& data) {
            GameSaveDataOptions& o = *data.GetOptions();
            // Each value differs from its default, so a default found after loading means that the
            // field was not restored.
            o.m_uSwitches[GameSaveDataOptions::OPTION_RACING_LINE] = 2;
            o.m_uSwitches[GameSaveDataOptions::OPTION_MAP] = 0;
            o.m_fSensitivity = 0.9f;
            o.m_fButtonOpacity = 0.25f;
            o.m_fMusicVolume = 40.0f;
        }));
        const GameSaveDataOptions& o = *loaded.GetOptions();
        EXPECT_EQ(c.m_racingLine, o.m_uSwitches[GameSaveDataOptions::OPTION_RACING_LINE]);
        EXPECT_EQ(c.m_map, o.m_uSwitches[GameSaveDataOptions::OPTION_MAP]);
        EXPECT_EQ(c.m_sensitivity, o.m_fSensitivity);
        EXPECT_EQ(c.m_opacity, o.m_fButtonOpacity);
        EXPECT_EQ(40.0f, o.m_fMusicVolume);
        // Volumes are stored on a scale of 100 and reach the channel as a fraction: 40 becomes
        // 0.4.
        EXPECT_FLOAT_EQ(0.4f, m_services.GetChannel(2)) << "the volumes are pushed after reading";
    }
}

TEST_F(GameSaveDataRecordsTest, UnsupportedCameraMovesToTheNextSupported)
{
    VehicleCamera::ms_bSupported[0] = 1;
    GameSaveData& loaded = Load(BuildSave([](GameSaveData& data) { data.GetOptions()->m_uCamera = 9; }));
    EXPECT_EQ(0u, loaded.GetOptions()->m_uCamera);
    // The hash lookup gives index 0 for "ja", and the index lookup gives "en" for 9, a number cast
    // straight to the enum.
    EXPECT_EQ(0u, uint32_t(GameSaveDataOptions::GetLanguageIndexFromHash(KeNameHash("ja"))));
    EXPECT_EQ(KeNameHash("en"), GameSaveDataOptions::GetLanguageHashFromIndex(GameSaveDataOptions::eLANG(9)));
}

TEST_F(GameSaveDataRecordsTest, DamageGroupsScaleByTheirMean)
{
    GameSaveDataDamage damage;
    // The four body values sit at indices 2 to 5. Their mean is (0.1 + 0.3 + 0.0 + 0.4) / 4 = 0.2,
    // so committing a total of 0.1 halves each one, and the undamaged part stays at 0.
    const float k_BODY[] = {0.1f, 0.3f, 0.0f, 0.4f};
    for (uint32_t i = 0; i < 4; ++i)
        damage.m_fValues[2 + i] = k_BODY[i];
    damage.CommitBodyTotal(0.1f);
    const float k_HALVED[] = {0.05f, 0.15f, 0.0f, 0.2f};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(k_HALVED[i], damage.m_fValues[2 + i]);
    // The new total is reached by scaling, and wheels at 0 have nothing to scale.
    damage.CommitWheelsTotal(0.5f);
    EXPECT_EQ(0.0f, damage.GetWheelTotal()) << "undamaged wheels cannot be given damage";
    EXPECT_EQ(1u, damage.GetHasDamage());
}

TEST_F(GameSaveDataRecordsTest, LinkedProfilesShareATimeWithinATenThousandth)
{
    GameSaveData data;
    data.CreateNew();
    GameSaveDataStage& stage = *Rally(data, 1).GetStage(0);
    const ProfileId a(&ProfileIdType::AI_DRIVER, KeStringT<char>("Aino Kesta"));
    const ProfileId b(&ProfileIdType::AI_DRIVER, KeStringT<char>("Bram Vuvaz"));
    const ProfileId c(&ProfileIdType::AI_DRIVER, KeStringT<char>("Cleo Dunmore"));
    stage.m_friends.UpdateEntry(a, 142.50f, 0, 1, 0);
    // Near 142.5 a float moves in steps of about 0.000015, so both small differences survive the
    // rounding. Driver b is 0.00005 away and within the limit, c is 0.0002 away and outside it.
    stage.m_friends.UpdateEntry(b, 142.50005f, 0, 1, 0);
    stage.m_friends.UpdateEntry(c, 142.5002f, 0, 1, 0);
    std::vector<ProfileId> linked;
    float time = 0.0f;
    data.GetLinkedProfiles(linked, a, 1, 0, 0, time, 0);
    // The asked driver is not part of the answer, which holds only the others who share the time.
    ASSERT_EQ(1u, linked.size());
    EXPECT_EQ(b, linked[0]);
    EXPECT_EQ(142.50f, time);
}

TEST_F(GameSaveDataRecordsTest, AnUnavailableCarBecomesTheFirstAvailable)
{
    const uint32_t locked = m_services.m_tables.m_cars[1].GetNameHash();
    // Here the save goes through a file and OpenManager, not through the bytes that Load restores.
    // The hash is captured by value for the function that changes the tree.
    WriteFile("savedata.kr", BuildSave([locked](GameSaveData& data) { data.GetGarage()->m_uCurrentCar = locked; }));
    GameSaveDataManager& manager = OpenManager();
    EXPECT_EQ(m_services.m_tables.m_cars[0].GetNameHash(), manager.GetSaveData()->GetGarage()->m_uCurrentCar);
}

TEST_F(GameSaveDataRecordsTest, GarageKeepsDistancesAndSkipsUnknownParameters)
{
    GameSaveDataGarage garage;
    const uint32_t car = m_services.m_tables.m_cars[2].GetNameHash();
    garage.UpdateCarDistance(car, 500.0f);
    // Adding to the -1 of a new car would give 499.
    EXPECT_EQ(500.0f, garage.AccessSetup(car)->m_fDistance) << "a new car (-1) starts from 0";
    // A copy, so the two changes below reach the garage only through SetSetup. That call must
    // leave the driven distance at 500 and not take over the 3.
    VehicleSetup setup = *garage.AccessSetup(car);
    setup.m_fDistance = 3.0f;
    setup.m_uParams[0] = 0xABCDu;  // the mass: not restored from saves
    garage.SetSetup(setup, car);
    EXPECT_EQ(500.0f, garage.AccessSetup(car)->m_fDistance);
    GameSaveData& loaded = Load(BuildSave([&](GameSaveData& data) { *data.GetGarage() = garage; }));
    const VehicleSetup& back = *loaded.GetGarage()->AccessSetup(car);
    EXPECT_EQ(500.0f, back.m_fDistance);
    // The changed parameter 0 comes back as the table's default, while parameter 6 keeps the value
    // that was saved.
    EXPECT_EQ(m_services.m_tables.m_cars[2].m_defaultSetup.m_uParams[0], back.m_uParams[0]);
    EXPECT_EQ(setup.m_uParams[6], back.m_uParams[6]);
}

TEST_F(GameSaveDataRecordsTest, GhostsKeepTheBetterRunAndTravelAsAttachments)
{
    GameSaveData data;
    data.CreateNew();
    GameSaveDataStage& stage = *Rally(data, 1).GetStage(0);
    std::vector<GhostFrame> frames(3);
    // Fills the frames with 0x11, 0x22 and 0x33, so a lost or swapped frame shows in the byte
    // comparison.
    for (uint32_t i = 0; i < 3; ++i)
        std::memset(&frames[i], int(0x11 * (i + 1)), sizeof(GhostFrame));
    // The two runs agree in the first value, 120, and differ in the rest, so the tie is decided by
    // the first alone.
    const float slow[4] = {120.0f, 30.0f, 60.0f, 90.0f};
    const float same[4] = {120.0f, 1.0f, 2.0f, 3.0f};
    const VehicleSetup setup = *data.GetGarage()->AccessSetup(0);
    stage.StoreOurGhostIfBetter(frames, 77, slow, setup);
    stage.StoreOurGhostIfBetter({}, 78, same, setup);
    EXPECT_EQ(77u, stage.m_ourGhost.m_uCarHash) << "a tie keeps the stored ghost";

    GameSaveDataGhost none;
    std::vector<uint8_t> attachment;
    none.BuildAttachment(attachment);
    GameSaveDataGhost back;
    // The target starts with frames, so finding none afterwards shows that reading replaced them.
    back.m_frames = frames;
    ASSERT_TRUE(back.ReadAttachment(attachment.data(), uint32_t(attachment.size()), nullptr));
    EXPECT_TRUE(back.m_frames.empty()) << "a ghost without frames writes a null frame pointer";

    // Marked before the attachment is built, because the mark travels inside it and is checked
    // after reading.
    stage.SetOurGhostUploaded();
    stage.m_ourGhost.BuildAttachment(attachment);
    ASSERT_TRUE(back.ReadAttachment(attachment.data(), uint32_t(attachment.size()), nullptr));
    ASSERT_EQ(3u, back.m_frames.size());
    EXPECT_EQ(0, std::memcmp(frames.data(), back.m_frames.data(), 48));
    EXPECT_EQ(1u, back.m_uUploaded);
    EXPECT_EQ(90.0f, back.m_fTimes[3]);
    EXPECT_TRUE(back.m_setup == setup);
    // Half an attachment is refused as a whole: the frames read a moment ago are still there.
    attachment.resize(attachment.size() / 2);
    EXPECT_FALSE(back.ReadAttachment(attachment.data(), uint32_t(attachment.size()), nullptr));
    EXPECT_EQ(3u, back.m_frames.size()) << "a refused attachment changes nothing";

    GameSaveDataGhost downloaded;
    stage.SetDownloadedGhost(ProfileId(&ProfileIdType::AI_DRIVER, KeStringT<char>("Aino Kesta")), downloaded);
    GameSaveDataGhost used;
    // Starts as somebody else, so ZERO afterwards shows that the call wrote the owner. Car 77
    // shows that my own ghost was used in place of the downloaded one.
    ProfileId owner(&ProfileIdType::FACEBOOK, KeStringT<char>("5"));
    stage.CopyUsedGhostData(used, owner);
    EXPECT_EQ(ProfileId::ZERO, owner) << "a downloaded ghost without a time is never shown";
    EXPECT_EQ(77u, used.m_uCarHash);
}

TEST_F(GameSaveDataRecordsTest, FuelIsAlwaysFullAndFavouritesStartAtTheFirstRally)
{
    GameSaveData& loaded = Load(BuildSave([](GameSaveData& data) {
        // The stored values are an empty tank and an old refill time. Neither comes back, and
        // consuming 3 reports success while the fuel stays at 5.
        data.GetProgress()->m_fuel.m_uFuel = 0;
        data.GetProgress()->m_fuel.m_uLastRefillTime = 5;
    }));
    EXPECT_EQ(5u, loaded.GetProgress()->m_fuel.m_uFuel);
    EXPECT_EQ(1700000000u, loaded.GetProgress()->m_fuel.m_uLastRefillTime);
    EXPECT_EQ(1u, loaded.GetProgress()->m_fuel.ConsumeFuel(3));
    EXPECT_EQ(5u, loaded.GetProgress()->m_fuel.GetFuel());

    uint32_t stage = 9;
    // Compares addresses, since both calls return records of the same tree. The 9 put into stage
    // must be overwritten with 0.
    EXPECT_EQ(&Rally(loaded, 1), loaded.GetFavouriteStage(stage)) << "the first rally that is not the tutorial";
    EXPECT_EQ(0u, stage);
    EXPECT_EQ(&Rally(loaded, 1), loaded.GetFavouriteRally());
    EXPECT_EQ(0u, loaded.GetNumRalliesPlayedIn());
    // A single played stage is enough to move the favourite there and to count its rally as played
    // in.
    Rally(loaded, 2).GetStage(1)->m_uPlayCount = 4;
    EXPECT_EQ(&Rally(loaded, 2), loaded.GetFavouriteStage(stage));
    EXPECT_EQ(1u, stage);
    EXPECT_EQ(1u, loaded.GetNumRalliesPlayedIn());
}
