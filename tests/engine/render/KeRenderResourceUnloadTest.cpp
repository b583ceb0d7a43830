// Unloading a pack whose textures the renderer holds: the release tasks the
// unload queues read the pack's own bytes (a loaded texture is its chunk's
// image), so the pack's memory must outlive them however the application
// steps its managers. Runs under ASan: a pack freed too early is a
// use-after-free when the tasks run.
#include "engine/render/KeRenderManagedResource.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/linux/KeRenderManager_Platform.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/resource/linux/KeFileManager_Platform.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#if !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
#endif

namespace
{
const char* const k_pack = "data/textures/textures.res";

class KeRenderResourceUnloadTest : public ::testing::TestWithParam<uint32_t>
{
protected:
    void SetUp() override
    {
        KeFileManager::Open(KeFileManagerParams());
        g_pFileManager->GetPlatform().SetBundlePath(KE_TEST_BUILD_DIR);
        KeResourceManager::Open(KeResourceManagerParams());
        m_scope.reset(new KeRenderTestManagerScope(GetParam()));
    }
    void TearDown() override
    {
        m_scope.reset();
        KeResourceManager::Close();
        KeFileManager::Close();
    }
    // Loads the packs and runs the frames that register their textures.
    void LoadPacks(const char* const* packs, unsigned int count)
    {
        for (unsigned int i = 0; i < count; ++i)
            g_pKeResourceManager->LoadResource(packs[i]);
        g_pKeResourceManager->WaitForAllResourcesToLoad();
        for (unsigned int i = 0; i < count; ++i)
            ASSERT_FALSE(g_pKeResourceManager->IsFailed(packs[i])) << g_pKeResourceManager->GetLoadError(packs[i]);
        m_scope->manager().Flush();
    }
    // Unloads the packs and runs the frames that free them.
    void UnloadPacks(const char* const* packs, unsigned int count)
    {
        for (unsigned int i = 0; i < count; ++i)
            g_pKeResourceManager->UnloadResource(packs[i]);
        while (g_pKeResourceManager->GetMessageCount())
            g_pKeResourceManager->Update();
        m_scope->manager().Flush();
    }
    std::unique_ptr<KeRenderTestManagerScope> m_scope;
};

const char* const k_packs[2] = {k_pack, "data/models/models.res"};
} // namespace

TEST_P(KeRenderResourceUnloadTest, APackOutlivesTheReleaseTasksItsUnloadQueues)
{
    ASSERT_TRUE(m_scope->ok());
    KeRenderManager& manager = m_scope->manager();
    // The manager's own textures register on the render thread: every task
    // queued so far runs before the count is taken.
    manager.Flush();
    const unsigned int before = g_pKeRenderManagedResource->GetCount(0);
    g_pKeResourceManager->LoadResource(k_pack);
    while (g_pKeResourceManager->IsLoading(k_pack))
    {
        g_pKeResourceManager->Update();
        manager.Synchronise();
    }
    ASSERT_FALSE(g_pKeResourceManager->IsFailed(k_pack)) << g_pKeResourceManager->GetLoadError(k_pack);
    manager.Synchronise();
    manager.Synchronise();
    KeRenderTexture* badge =
        g_pKeResourceManager->GetDatabase().FindResourceByName<KeRenderTexture>("textures.texture.badge").Get();
    ASSERT_NE(badge, nullptr);
    EXPECT_GT(g_pKeRenderManagedResource->GetCount(0), before);

    // The unload and the entry's release run in two updates with no frame
    // between them: the release tasks are still queued when the entry goes.
    g_pKeResourceManager->UnloadResource(k_pack);
    while (g_pKeResourceManager->GetMessageCount())
        g_pKeResourceManager->Update();
    EXPECT_EQ(g_pKeResourceManager->GetDatabase().FindResourceByName<KeRenderTexture>("textures.texture.badge").Get(),
              nullptr);
    // Everything queued runs: the release tasks, then the pack's free.
    manager.Flush();
    EXPECT_EQ(g_pKeRenderManagedResource->GetCount(0), before);
}

TEST_P(KeRenderResourceUnloadTest, FreedPacksGiveTheirPagesBackOnceAtTheNextHandshake)
{
    ASSERT_TRUE(m_scope->ok());
    KeRenderManager& manager = m_scope->manager();
    ASSERT_NO_FATAL_FAILURE(LoadPacks(k_packs, 2));
    const uint32_t returned = manager.GetHeapReturnCount();
    manager.Flush();
    EXPECT_EQ(manager.GetHeapReturnCount(), returned) << "frames without a freed pack return nothing";
    UnloadPacks(k_packs, 2);
    EXPECT_EQ(manager.GetHeapReturnCount(), returned + 1) << "two packs freed in one frame, one return";
    manager.Flush();
    EXPECT_EQ(manager.GetHeapReturnCount(), returned + 1);
}

// The pages a race freed serve the next race's load: given back after every
// race, each entry faulted them in again. They go back once the process has
// grown past the margin since the last return, so races in a row cannot pile
// up resident memory without bound.
TEST_P(KeRenderResourceUnloadTest, FreedPacksKeepTheirPagesUntilTheProcessHasGrownPastTheMargin)
{
    ASSERT_TRUE(m_scope->ok());
    KeRenderManager& manager = m_scope->manager();
    ASSERT_NO_FATAL_FAILURE(LoadPacks(k_packs, 2));
    UnloadPacks(k_packs, 2);
    const uint32_t returned = manager.GetHeapReturnCount();
    ASSERT_EQ(returned, 1u) << "the first freed packs give the pages back";

    ASSERT_NO_FATAL_FAILURE(LoadPacks(k_packs, 2));
    UnloadPacks(k_packs, 2);
    EXPECT_EQ(manager.GetHeapReturnCount(), returned) << "the same packs again: their pages stay for the next load";

    // Something else of the process grows past the margin and stays.
    const size_t grown = size_t(KeRenderManager_Platform::k_heapReturnGrowthBytes) * 3 / 2;
    void* held = std::malloc(grown);
    ASSERT_NE(held, nullptr);
    std::memset(held, 1, grown);
    ASSERT_NO_FATAL_FAILURE(LoadPacks(k_packs, 2));
    UnloadPacks(k_packs, 2);
    EXPECT_EQ(manager.GetHeapReturnCount(), returned + 1) << "grown past the margin: the pages go back";
    std::free(held);
}

// A stage load's threads free their scratch at the top of their arenas, after
// the textures and meshes of the race before have freed blocks of many MiB.
// The allocator's own rule raised its limits with every such free, until a
// free top of tens of MiB stayed resident, out of the trim's reach.
TEST_P(KeRenderResourceUnloadTest, AThreadsFreedScratchLeavesTheHeapAfterLargeFrees)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own pages";
#else
    ASSERT_TRUE(m_scope->ok());
    m_scope->manager().Flush();
    constexpr size_t k_large = 24u << 20;
    void* large = std::malloc(k_large);
    ASSERT_NE(large, nullptr);
    std::memset(large, 1, k_large);
    std::free(large);
    const size_t held = mallinfo2().arena;
    std::thread worker([] {
        constexpr size_t k_block = 256u << 10;
        std::vector<void*> blocks;
        for (size_t total = 0; total < k_large; total += k_block)
        {
            blocks.push_back(std::malloc(k_block));
            if (blocks.back())
                std::memset(blocks.back(), 1, k_block);
        }
        for (void* block : blocks)
            std::free(block);
    });
    worker.join();
    // A free top keeps up to 4 MiB; a new arena's first heap adds a little.
    const size_t after = mallinfo2().arena;
    EXPECT_LT(after, held + (8u << 20)) << "the heap kept " << (after - held) / 1024 << " KiB of freed scratch";
#endif
}

INSTANTIATE_TEST_SUITE_P(RenderThread, KeRenderResourceUnloadTest, ::testing::Values(0u, 1u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return info.param ? std::string("Threaded") : std::string("Unthreaded");
                         });
