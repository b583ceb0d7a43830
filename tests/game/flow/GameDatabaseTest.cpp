#include "game/flow/GameDatabase.h"

#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "game/track/LightingDatabase.h"
#include "game/track/StyleDatabase.h"
#include "game/track/TrackDatabase.h"
#include "game/vehicle/AIDriverManager.h"
#include "game/vehicle/VehicleDatabase.h"

#include <gtest/gtest.h>

namespace
{
// The base packs the build compiled from data/, loaded through the file
// thread as the game loads them.
class GameDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KeFileManager::Open(KeFileManagerParams());
        KeResourceManager::Open(KeResourceManagerParams());
        g_pFileManager->GetPlatform().SetBundlePath(KE_TEST_BUILD_DIR);
    }
    void TearDown() override
    {
        GameDatabase::Close();
        g_pKeResourceManager->UnloadAllResources();
        while (g_pKeResourceManager->GetMessageCount())
            g_pKeResourceManager->Update();
        KeResourceManager::Close();
        KeFileManager::Close();
    }
};
}  // namespace

TEST_F(GameDatabaseTest, OpensTheDatabasesOnceEveryBasePackIsIn)
{
    GameDatabase::Open();
    ASSERT_NE(nullptr, g_pGameDatabase);
    EXPECT_EQ(11u, GameDatabase::k_BASE_PACK_COUNT);
    EXPECT_STREQ("data/shaders/gameshaders.res", GameDatabase::k_BASE_PACKS[0]) << "before the materials that name its shaders";
    // While any pack is loading nothing is opened.
    unsigned int done = 0;
    while (!done)
    {
        done = g_pGameDatabase->UpdateLoading();
        if (!done)
        {
            EXPECT_EQ(nullptr, g_pStyleDatabase);
            EXPECT_EQ(nullptr, g_pLightingDatabase);
            EXPECT_EQ(nullptr, g_pTrackDatabase);
        }
        g_pKeResourceManager->Update();
    }
    for (unsigned int i = 0; i < GameDatabase::k_BASE_PACK_COUNT; ++i)
        EXPECT_EQ(0u, g_pKeResourceManager->IsLoading(KeStringT<char>(GameDatabase::k_BASE_PACKS[i])));
    EXPECT_EQ(0u, g_pGameDatabase->GetFailedCount());
    ASSERT_NE(nullptr, g_pStyleDatabase);
    ASSERT_NE(nullptr, g_pLightingDatabase);
    ASSERT_NE(nullptr, g_pTrackDatabase);
    EXPECT_EQ(0u, g_pGameDatabase->UpdateLoading()) << "only once";

    // The built content: four roads, the four skies, and "default" before the table's lightings.
    EXPECT_EQ(4u, g_pStyleDatabase->GetRoadStyles().GetCount());
    EXPECT_EQ(4u, g_pStyleDatabase->GetNumSkies());
    EXPECT_EQ(5u, g_pLightingDatabase->GetCount());
    EXPECT_EQ(KeStringT<char>("storm"), g_pLightingDatabase->GetLighting(KeStringT<char>("storm"))->m_name);
    EXPECT_EQ(1, g_pLightingDatabase->GetLighting(KeStringT<char>("storm"))->m_lightning);
    // Six rallies with eighteen stages between them, the lightings resolved as they were read.
    ASSERT_EQ(6u, g_pTrackDatabase->GetNumRallies());
    unsigned int stages = 0;
    for (unsigned int r = 0; r < 6; ++r)
        stages += g_pTrackDatabase->GetRally(r).m_stages.GetCount();
    EXPECT_EQ(18u, stages);
    EXPECT_EQ(KeStringT<char>("storm"), g_pTrackDatabase->GetRally(3).m_stages[0].m_pLighting->m_name);
    // The car table: the tutorial car first, an engine named in capitals found,
    // and more than one class letter among the cars.
    ASSERT_NE(nullptr, g_pVehicleDatabase);
    ASSERT_EQ(3u, g_pVehicleDatabase->m_cars.GetCount());
    EXPECT_EQ(KeNameHash("kesta_hatch"), g_pVehicleDatabase->m_cars[0].m_uId);
    EXPECT_EQ(0u, g_pVehicleDatabase->GetTutorialCarIndex());
    EXPECT_LT(0.0f, g_pVehicleDatabase->m_cars[2].m_fTorque[3]);
    EXPECT_STRNE(g_pVehicleDatabase->GetClassFromIndex(0), g_pVehicleDatabase->GetClassFromIndex(1));
    ASSERT_NE(nullptr, g_pAIDriverManager);
    const unsigned int drivers = g_pAIDriverManager->m_drivers.GetCount();
    EXPECT_LT(0u, drivers);

    GameDatabase::Close();
    EXPECT_EQ(nullptr, g_pVehicleDatabase);
    // The driver list outlives the game and is not read twice.
    GameDatabase::Open();
    while (!g_pGameDatabase->UpdateLoading())
        g_pKeResourceManager->Update();
    EXPECT_EQ(drivers, g_pAIDriverManager->m_drivers.GetCount());
    GameDatabase::Close();
    EXPECT_EQ(nullptr, g_pStyleDatabase);
    EXPECT_EQ(nullptr, g_pLightingDatabase);
    EXPECT_EQ(nullptr, g_pTrackDatabase);
    GameDatabase::Close();
}

// A championship's trophies go to the places below the rally's
// championship_position (0 is first): a rally whose value is 0 gives no
// trophy even for a win, and never opens the rallies its championship unlocks.
TEST_F(GameDatabaseTest, EveryChampionshipRallyGivesItsWinnerATrophy)
{
    GameDatabase::Open();
    ASSERT_NE(nullptr, g_pGameDatabase);
    while (!g_pGameDatabase->UpdateLoading())
        g_pKeResourceManager->Update();
    ASSERT_NE(nullptr, g_pTrackDatabase);
    unsigned int championships = 0;
    for (unsigned int r = 0; r < g_pTrackDatabase->GetNumRallies(); ++r)
    {
        const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(r);
        if (!rally.m_active || rally.m_tutorial || !rally.m_crossLocator.IsEmpty() ||
            !rally.m_skillLocator.IsEmpty() || rally.m_championshipPosition == 0xFFFFFFFFu)
            continue;
        SCOPED_TRACE(rally.m_name.GetText());
        ++championships;
        EXPECT_LT(0u, rally.m_championshipPosition);
    }
    EXPECT_LT(0u, championships);
    GameDatabase::Close();
}
