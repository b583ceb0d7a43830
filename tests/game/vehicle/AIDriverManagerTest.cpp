#include "game/vehicle/AIDriverManager.h"

#include "engine/core/KeNameHash.h"
#include "tests/game/vehicle/VehicleTestTables.h"

#include <gtest/gtest.h>

namespace
{
// The list has no Close: each test starts from an emptied one.
AIDriverManager& EmptyList()
{
    AIDriverManager::Open();
    g_pAIDriverManager->m_drivers.RemoveAll();
    return *g_pAIDriverManager;
}
}  // namespace

TEST(AIDriverManagerTest, RowsBecomeAIDriverProfilesInOrder)
{
    VehicleTest::TablePack pack;
    pack.AddTable("database.excel.aidrivers.xls", "display_name,picture_id",
                  {"Ansa Roe,pic_a", "Birk Tal,", "Ansa Roe,pic_c"});
    ASSERT_EQ(1u, pack.Register());
    AIDriverManager& list = EmptyList();
    list.ParseFile("database.excel.aidrivers.xls");
    ASSERT_EQ(3u, list.m_drivers.GetCount());
    EXPECT_TRUE(list.m_drivers[0].m_displayName == "Ansa Roe");
    EXPECT_EQ(ProfileIdType::AI_DRIVER.GetHash(), list.m_drivers[0].m_id.m_pType->GetHash());
    EXPECT_TRUE(list.m_drivers[0].m_id.m_id == "Ansa Roe");
    EXPECT_EQ(KeNameHash("pic_a"), list.m_drivers[0].m_uPicture);
    // An empty picture reads as the one an empty profile starts with.
    EXPECT_EQ(0x460633fdu, list.m_drivers[1].m_uPicture);
    // Two drivers of one name share their id.
    EXPECT_TRUE(list.m_drivers[0].m_id == list.m_drivers[2].m_id);
}

TEST(AIDriverManagerTest, MissingTableAddsNothing)
{
    VehicleTest::TablePack pack;
    AIDriverManager& list = EmptyList();
    list.ParseFile("database.excel.aidrivers.xls");
    list.ParseFile(nullptr);
    EXPECT_EQ(0u, list.m_drivers.GetCount());
}

TEST(AIDriverManagerTest, UnfilledRecordHasNoId)
{
    const AIDriverManager::Driver driver;
    EXPECT_EQ(ProfileIdType::NONE.GetHash(), driver.m_id.m_pType->GetHash());
    EXPECT_TRUE(driver.m_id.m_id == "0");
    EXPECT_EQ(0u, driver.m_uPicture);
}
