/*
 * Runs a ghost through its whole life: a drive is recorded with a car from the built database,
 * packed into an attachment, read back and compared with the positions actually driven. The
 * fixture brings up the file manager, resource manager and vehicle database once for the suite, in
 * that order, and closes them in reverse.
 */
#include "game/vehicle/VehicleGhostRun.h"

#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "game/vehicle/VehicleDatabase.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// The built database pack, read through the file thread as the game reads it.
class VehicleGhostRunTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        KeFileManager::Open(KeFileManagerParams());
        KeResourceManager::Open(KeResourceManagerParams());
        // Must be set before the load, since the pack's path is relative to it.
        g_pFileManager->GetPlatform().SetBundlePath(KE_TEST_BUILD_DIR);
        const KeStringT<char> pack("data/database/database.res");
        g_pKeResourceManager->LoadResource(pack);
        // Loading advances only as Update is called. The limit ends the wait if the pack never
        // arrives, and the test then stops at its check for an empty car table.
        for (unsigned int i = 0; i < 100000 && g_pKeResourceManager->IsLoading(pack); ++i)
            g_pKeResourceManager->Update();
        VehicleDatabase::Open();
        g_pVehicleDatabase->ParseFile("database.excel.vehicles.xls", "database.excel.engines.xls");
    }
    static void TearDownTestSuite()
    {
        VehicleDatabase::Close();
        g_pKeResourceManager->UnloadAllResources();
        // Drains the messages left by the unload while both managers are still open.
        while (g_pKeResourceManager->GetMessageCount())
            g_pKeResourceManager->Update();
        KeResourceManager::Close();
        KeFileManager::Close();
    }
};
}  // namespace

TEST_F(VehicleGhostRunTest, ReplayedAttachmentStaysWithinTwoMetresOfTheCar)
{
    ASSERT_LT(0u, g_pVehicleDatabase->m_cars.GetCount());
    const VehicleDatabase::Car& car = g_pVehicleDatabase->m_cars[0];
    VehicleGhostRun::Recording run;
    ASSERT_EQ(1u, VehicleGhostRun::Record(car, 1, 600.0f, 120.0f, run, nullptr));
    ASSERT_EQ(1u, run.m_bFinished);
    // A longer stage could break the two metre bound without any fault in the ghost code, so this
    // precondition is checked first.
    ASSERT_LT(run.m_fLargestCoordinate, 1024.0f) << "the bound holds within 1024 m of the origin";
    EXPECT_EQ(car.m_uId, run.m_ghost.m_uCarHash);
    EXPECT_EQ(car.m_uId, g_pVehicleDatabase->m_cars[g_pVehicleDatabase->GetCarIndexFromHash(run.m_ghost.m_uCarHash)].m_uId);
    ASSERT_GT(run.m_ghost.m_frames.size(), 10u);
    EXPECT_EQ(1u, run.m_ghost.m_frames[0].m_recorder);

    std::vector<uint8_t> bytes;
    run.m_ghost.BuildAttachment(bytes);
    GameSaveDataGhost back;
    ASSERT_TRUE(back.ReadAttachment(bytes.data(), uint32_t(bytes.size()), nullptr));
    // Fatal, because the memcmp below takes its length from back and would read past the recorded
    // frames if they were fewer. The 16 there is the size of a frame in bytes.
    ASSERT_EQ(run.m_ghost.m_frames.size(), back.m_frames.size());
    EXPECT_EQ(0, std::memcmp(run.m_ghost.m_frames.data(), back.m_frames.data(), back.m_frames.size() * 16));
    const float gap = VehicleGhostRun::LargestGap(back, run.m_positions);
    EXPECT_GE(gap, 0.0f);
    EXPECT_LT(gap, 2.0f);
}
