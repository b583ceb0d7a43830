#include "game/track/Track.h"

#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
// A bundle folder of the test's own: the side objects' packs are written into
// it (or left out) before a stage asks for them through the file thread.
class TrackSideObjectPacksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path() /
                ("ke_tso_packs_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir / "data/styles/terrainobjects");
        std::filesystem::create_directories(m_dir / "data/styles/decals");
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Copies a pack the build made (its .cpu and .gpu halves) into the
    // bundle, the .cpu half cut to keep bytes (all when 0).
    void CopyPack(const std::string& resName, size_t keep)
    {
        const std::string base = resName.substr(0, resName.size() - 4);
        for (const char* half : {".cpu", ".gpu"})
        {
            std::ifstream in(std::string(KE_TEST_BUILD_DIR) + "/" + base + half, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ASSERT_TRUE(in.is_open()) << base << half;
            if (std::string(half) == ".cpu")
            {
                ASSERT_LT(64u, bytes.size()) << base << half;
                if (keep)
                    bytes.resize(keep);
            }
            std::ofstream(m_dir / (base + half), std::ios::binary) << bytes;
        }
    }

    // The stage's packs asked for and loaded; what the track then says.
    std::string Report(unsigned int& outNamed)
    {
        KeFileManager::Open(KeFileManagerParams());
        KeResourceManager::Open(KeResourceManagerParams());
        g_pFileManager->GetPlatform().SetBundlePath(m_dir.string().c_str());
        std::string text;
        {
            TrackDatabase::Stage stage;
            Track track;
            EXPECT_EQ(1u, track.Create(&stage, 0));
            g_pKeResourceManager->WaitForAllResourcesToLoad();
            ::testing::internal::CaptureStderr();
            outNamed = track.ReportFailedSideObjectPacks();
            text = ::testing::internal::GetCapturedStderr();
            track.Destroy();
        }
        g_pKeResourceManager->UnloadAllResources();
        while (g_pKeResourceManager->GetMessageCount())
            g_pKeResourceManager->Update();
        KeResourceManager::Close();
        KeFileManager::Close();
        return text;
    }

    std::filesystem::path m_dir;
};
}  // namespace

// A roadside that cannot be loaded is said so, naming the pack and why.
TEST_F(TrackSideObjectPacksTest, AMissingOrDamagedPackIsNamed)
{
    const char* const k_MODELS = "data/styles/terrainobjects/terrainobjects.res";
    const char* const k_CHECKPOINT = "data/styles/terrainobjects/checkpoint.res";
    const char* const k_DECALS = "data/styles/decals/decals.res";
    CopyPack(k_CHECKPOINT, 0);
    CopyPack(k_DECALS, 40);
    unsigned int named = 0;
    const std::string text = Report(named);
    EXPECT_EQ(2u, named);
    EXPECT_NE(std::string::npos, text.find(std::string("side-object pack \"") + k_MODELS + "\" could not be loaded: "))
        << text;
    EXPECT_NE(std::string::npos, text.find(std::string("side-object pack \"") + k_DECALS + "\" could not be loaded: "))
        << text;
    EXPECT_EQ(std::string::npos, text.find(k_CHECKPOINT)) << text;

    CopyPack(k_MODELS, 0);
    CopyPack(k_DECALS, 0);
    EXPECT_EQ("", Report(named));
    EXPECT_EQ(0u, named);
}
