// The save data as the game runs it: its tables read from the database pack
// and its texts and icons from the fonts pack's tables, not the stand-ins the
// tools and the other save-data tests use.
#include "game/flow/GameDatabase.h"
#include "game/flow/SaveDataTablesFromDatabase.h"
#include "game/flow/StateModeTypes.h"

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/ui/KeUIManager.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataRally.h"
#include "game/savedata/GameSaveDataOptions.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/savedata/GameSaveDataStats.h"
#include "game/track/TrackDatabase.h"

#include <gtest/gtest.h>

namespace
{
// Each test gets its own full load of the packs. SetUp opens the managers, then the database, and
// TearDown closes them in the opposite order, so no table or text carries over from one test to
// the next.
class SaveDataTablesFromDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KeFileManager::Open(KeFileManagerParams());
        KeResourceManager::Open(KeResourceManagerParams());
        // The packs are found relative to the bundle path, so it has to point at the test build
        // before anything starts to load.
        g_pFileManager->GetPlatform().SetBundlePath(KE_TEST_BUILD_DIR);
        // Open before the packs load, so the fonts pack's tables register.
        KeUIManager::Open();
        g_pKeUIManager->SetCurrentLanguage(KeNameHash("en"));
        GameDatabase::Open();
        // UpdateLoading returns zero while work is outstanding, and the resource manager is
        // updated between polls so the load can move forward on this thread. A pack that fails is
        // not noticed here; the first test checks GetFailedCount for that.
        while (!g_pGameDatabase->UpdateLoading())
            g_pKeResourceManager->Update();
    }
    void TearDown() override
    {
        GameDatabase::Close();
        g_pKeResourceManager->UnloadAllResources();
        // Unloading is carried by messages, so the queue is drained before the managers that
        // handle them close.
        while (g_pKeResourceManager->GetMessageCount())
            g_pKeResourceManager->Update();
        KeUIManager::Close();
        KeResourceManager::Close();
        KeFileManager::Close();
    }
};
}  // namespace

// Walks every rally and stage once and notes which kinds of row turn up, then asserts each kind by
// itself so that a failure names the one that is missing. The rows' own consistency is checked
// during the walk.
TEST_F(SaveDataTablesFromDatabaseTest, TablesHoldEveryKindOfRowTheRecordsNeed)
{
    // Stops here on a failed load, so the failures further down speak of the data and not of a
    // missing pack.
    ASSERT_EQ(0u, g_pGameDatabase->GetFailedCount());
    GameSaveDataTables tables;
    ReadSaveDataTables(tables);
    ASSERT_LE(4u, tables.m_rallies.size());
    // The flags start false and are only ever or-ed, so one matching row anywhere in the tables is
    // enough to satisfy each of them.
    bool tutorial = false, inactive = false, crossOrSkill = false, crossAndSkill = false, unlockChain = false;
    bool championshipChain = false, nextChain = false, championship = false;
    bool withGoal = false, withoutGoal = false, raceWithPositions = false, noGoalTimes = false, laps = false;
    for (size_t r = 0; r < tables.m_rallies.size(); ++r)
    {
        const SaveDataRallyDef& rally = tables.m_rallies[r];
        tutorial |= rally.m_uTutorial != 0;
        inactive |= rally.m_uActive == 0;
        crossOrSkill |= !rally.m_crossId.empty() || !rally.m_skillId.empty();
        // Needs both ids on the same rally. A rally with only a cross id sets crossOrSkill but
        // leaves this one false.
        crossAndSkill |= !rally.m_crossId.empty() && !rally.m_skillId.empty();
        // The link columns hold short-name hashes. A link counts only when it resolves to a rally
        // in these tables, so a filled column that matches nothing does not pass.
        unlockChain |= tables.GetRallyFromShortNameHash(rally.m_uRallyToUnlock, nullptr) != nullptr;
        championshipChain |= tables.GetRallyFromShortNameHash(rally.m_uChampionshipUnlock, nullptr) != nullptr;
        nextChain |= tables.GetRallyFromShortNameHash(rally.m_uNextRally, nullptr) != nullptr;
        championship |= rally.GetIsChampionshipRally() && rally.m_stages.size() >= 4;
        EXPECT_EQ(KeNameHash(rally.m_name.c_str()), rally.GetNameHash());
        for (size_t s = 0; s < rally.m_stages.size(); ++s)
        {
            // The same r and s index the track database and the save tables, so the comparison
            // below also requires both to list rallies and stages in the same order.
            const SaveDataStageDef& stage = rally.m_stages[s];
            // The records go by the id the race reports them under.
            EXPECT_EQ(g_pTrackDatabase->GetRally(unsigned(r)).m_stages[unsigned(s)].m_stageId, stage.m_uId);
            // The stored index has to equal the stage's place in its rally, counted from zero.
            EXPECT_EQ(s, stage.m_uIndex);
            withGoal |= stage.m_uGoal != 0;
            withoutGoal |= stage.m_uGoal == 0;
            raceWithPositions |= stage.m_eGameType == StateModeTypes::RACE && stage.m_uGoalPositions[0] != 0;
            // A stage that has a goal but reports exactly zero as its time at difficulty 0, as
            // opposed to withoutGoal, where the goal field itself is zero.
            noGoalTimes |= stage.m_uGoal != 0 && stage.GetTimeFromDifficulty(0, 0.0f, 0) == 0.0f;
            laps |= stage.m_uLaps > 1;
            // A time trial races and posts ghosts: a lap count left at the
            // table's default of 3 forbids them and triples the stage's
            // plausibility bound, so every real time would read as impossible.
            if (stage.m_eGameType == StateModeTypes::TIMETRIAL)
            {
                EXPECT_TRUE(stage.GetGhostAllowed()) << rally.m_name << " stage " << s;
            }
        }
    }
    EXPECT_TRUE(tutorial);
    EXPECT_TRUE(inactive);
    EXPECT_TRUE(crossOrSkill);
    EXPECT_TRUE(crossAndSkill);
    EXPECT_TRUE(unlockChain);
    EXPECT_TRUE(championshipChain);
    EXPECT_TRUE(nextChain);
    EXPECT_TRUE(championship) << "a championship rally of four stages or more";
    EXPECT_TRUE(withGoal);
    EXPECT_TRUE(withoutGoal);
    EXPECT_TRUE(raceWithPositions);
    EXPECT_TRUE(noGoalTimes);
    EXPECT_TRUE(laps);

    ASSERT_EQ(3u, tables.m_cars.size());
    uint32_t locked = 0;
    for (const SaveDataCarDef& car : tables.m_cars)
        locked += car.m_uUnlocked ? 0u : 1u;
    // At least one car must start locked, or the fallback checked next would have nothing to act
    // on.
    EXPECT_LE(1u, locked);
    EXPECT_EQ(KeNameHash("kesta_hatch"), tables.GetUnlockedVehicleHash(KeNameHash("vuva_coupe")))
        << "a locked car gives way to the first available";
    // A new player can race the tutorial and the first rally; each later
    // rally waits for the one its unlock column names.
    {
        // The save data lives in an inner scope so that it is destroyed while these services are
        // still current. The pointer is then cleared before the services themselves go out of
        // scope, leaving nothing dangling for the next test.
        GameSaveDataServices services;
        services.m_tables = tables;
        GameSaveDataServices::SetCurrent(&services);
        {
            GameSaveData data;
            data.CreateNew();
            const GameSaveDataProgress& progress = *data.GetProgress();
            for (const char* open : {"training", "pinewood"})
                EXPECT_EQ(1u, progress.GetRallyDataFromShortNameHash(KeNameHash(open))->GetIsUnlocked()) << open;
            for (const char* closed : {"saltflat", "glacier", "harbour", "quarry"})
                EXPECT_EQ(0u, progress.GetRallyDataFromShortNameHash(KeNameHash(closed))->GetIsUnlocked()) << closed;
        }
        GameSaveDataServices::SetCurrent(nullptr);
    }
    uint32_t pictured = 0;
    // A driver counts only when its picture id differs from this one value, which the next test
    // expects to exist as a texture. At least three drivers must have another picture.
    for (const SaveDataAIDriverDef& driver : tables.m_aiDrivers)
        pictured += driver.m_uPictureId != 0x460633FDu ? 1u : 0u;
    EXPECT_LE(3u, pictured);
}

TEST_F(SaveDataTablesFromDatabaseTest, TextsAndIconsComeFromTheFontsPack)
{
    GameSaveDataServices services;
    // With the built-in texts and icons dropped, the lookups below have to be met by the loaded
    // pack.
    services.DropBuiltInUI();
    for (uint32_t i = 0; i < GameSaveDataAchievements::k_COUNT; ++i)
    {
        EXPECT_FALSE(services.GetString(GameSaveDataAchievements::k_NAMES[i]).IsEmpty()) << i;
        EXPECT_FALSE(services.GetString(GameSaveDataAchievements::k_DESCS[i]).IsEmpty()) << i;
        EXPECT_TRUE(services.HasTexture(GameSaveDataAchievements::k_ICONS[i])) << i;
    }
    for (uint32_t i = 0; i < GameSaveDataStats::k_COUNT; ++i)
        EXPECT_FALSE(services.GetString(GameSaveDataStats::k_NAMES[i]).IsEmpty()) << i;
    // Every statistic needs a name, but only the first k_SHOWN_COUNT of them are checked for an
    // icon and a value text.
    for (uint32_t i = 0; i < GameSaveDataStats::k_SHOWN_COUNT; ++i)
    {
        EXPECT_TRUE(services.HasTexture(GameSaveDataStats::k_ICONS[i])) << i;
        // The shown values are dynamic strings the statistics rewrite; the table holds their first text.
        EXPECT_FALSE(g_pKeUIManager->GetString(GameSaveDataStats::k_VALUES[i]).IsEmpty()) << i;
    }
    for (uint32_t id : {0x444622A6u, 0x66AC758Fu, 0xCE320247u, 0xCE09B8C1u, 0xB5060441u, 0x26EB5046u, 0x22DC3F70u,
                        0x131511B1u, 0x7C175BDBu})
        EXPECT_FALSE(services.GetString(id).IsEmpty()) << std::hex << id;
    // The formats take exactly what their callers pass.
    const struct
    {
        uint32_t m_uId;
        // One letter for each argument, in order: "dd" stands for two of kind d, "sss" for three
        // of kind s. A text whose placeholders differed in number or kind would misread what it is
        // given.
        const char* m_kinds;
    } formats[] = {{0x6FFCDB0Bu, "dd"}, {0x185B8B7Fu, "sss"}, {0x9E3614A3u, "ss"},
                   {0x13E45541u, "s"},  {0x7F370383u, "s"},   {0xA1DC8D50u, "s"}};
    for (const auto& f : formats)
        EXPECT_TRUE(GameSaveDataServices::FormatTakes(services.GetString(f.m_uId), f.m_kinds)) << std::hex << f.m_uId;
    for (uint32_t id : {0x9709E163u, 0x2DA9D593u, 0x460633FDu, KeNameHash("ai_pic_01")})
        EXPECT_TRUE(services.HasTexture(id)) << std::hex << id;
    // The eight language names, each its own.
    KeStringT<char> english;
    // The table's texts are 16-bit, so this one is converted before it is compared with a plain
    // char literal.
    KeString16toKeString(
        services.GetString(GameSaveDataOptions::GetLanguageNameId(GameSaveDataOptions::LANG_EN)).GetText(), english);
    EXPECT_EQ(KeStringT<char>("English"), english);
    for (uint32_t i = 0; i < GameSaveDataOptions::LANG_COUNT; ++i)
    {
        const uint32_t id = GameSaveDataOptions::GetLanguageNameId(GameSaveDataOptions::eLANG(i));
        EXPECT_FALSE(services.GetString(id).IsEmpty()) << i;
        // Compares each name with the earlier ones only, so every pair is checked once: 28
        // comparisons for eight languages. A lookup that answered different ids with one shared
        // text would pass the empty check above but fail here.
        for (uint32_t j = 0; j < i; ++j)
            EXPECT_FALSE(services.GetString(id) ==
                         services.GetString(GameSaveDataOptions::GetLanguageNameId(GameSaveDataOptions::eLANG(j))));
    }
}
