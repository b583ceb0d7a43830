#include "game/flow/GameDatabase.h"

#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "game/track/LightingDatabase.h"
#include "game/track/StyleDatabase.h"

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
    EXPECT_EQ(9u, GameDatabase::k_BASE_PACK_COUNT);
    // While any pack is loading nothing is opened.
    unsigned int done = 0;
    while (!done)
    {
        const unsigned int loading = g_pKeResourceManager->IsLoading(KeStringT<char>(GameDatabase::k_BASE_PACKS[8]));
        done = g_pGameDatabase->UpdateLoading();
        if (!done)
        {
            EXPECT_EQ(nullptr, g_pStyleDatabase);
            EXPECT_EQ(nullptr, g_pLightingDatabase);
        }
        else
        {
            EXPECT_EQ(0u, loading) << "the last pack was still loading";
        }
        g_pKeResourceManager->Update();
    }
    EXPECT_EQ(0u, g_pGameDatabase->GetFailedCount());
    ASSERT_NE(nullptr, g_pStyleDatabase);
    ASSERT_NE(nullptr, g_pLightingDatabase);
    EXPECT_EQ(0u, g_pGameDatabase->UpdateLoading()) << "only once";

    // The built content: four roads, the four skies, and "default" before the table's lightings.
    EXPECT_EQ(4u, g_pStyleDatabase->GetRoadStyles().GetCount());
    EXPECT_EQ(4u, g_pStyleDatabase->GetNumSkies());
    EXPECT_EQ(5u, g_pLightingDatabase->GetCount());
    EXPECT_EQ(KeStringT<char>("storm"), g_pLightingDatabase->GetLighting(KeStringT<char>("storm"))->m_name);
    EXPECT_EQ(1, g_pLightingDatabase->GetLighting(KeStringT<char>("storm"))->m_lightning);

    GameDatabase::Close();
    EXPECT_EQ(nullptr, g_pStyleDatabase);
    EXPECT_EQ(nullptr, g_pLightingDatabase);
    GameDatabase::Close();
}
