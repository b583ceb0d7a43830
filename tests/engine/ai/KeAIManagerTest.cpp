/*
 * Checks that the AI manager is shared through a reference count, created by the first Open and
 * gone after the matching last Close, and that a pack holding an AI track chunk can be registered
 * and unregistered while it is open. Both tests work on process-wide globals, so each closes what
 * it opened.
 */
#include "engine/ai/KeAIManager.h"

#include "engine/core/KeCoreInterlockedS32.h"
#include "engine/resource/KeAITrackResource.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

TEST(KeAIManagerTest, LivesFromFirstOpenToMatchingLastClose)
{
    // The exact counts below hold only if no earlier test left the manager open.
    ASSERT_EQ(nullptr, g_pAIManager);
    KeAIManager::Close();  // unmatched: nothing happens
    EXPECT_EQ(0u, g_uAIManagerRefCount);
    KeAIManager::Open();
    KeAIManager* first = g_pAIManager;
    ASSERT_NE(nullptr, first);
    KeAIManager::Open();
    EXPECT_EQ(first, g_pAIManager);
    EXPECT_EQ(2u, g_uAIManagerRefCount);
    KeAIManager::Close();
    EXPECT_EQ(first, g_pAIManager);
    KeAIManager::Close();
    EXPECT_EQ(nullptr, g_pAIManager);
    EXPECT_EQ(0u, g_uAIManagerRefCount);
}

TEST(KeAIManagerTest, PackWithAITrackChunkLoadsAndUnloadsWhileOpen)
{
    KeResourceManager::Open(KeResourceManagerParams());
    KeAIManager::Open();
    KeResourceChunkWriter writer;
    std::vector<KeAITrackResource::SourceTrack> tracks(1);
    for (unsigned int i = 0; i < 3; ++i)
    {
        KeAITrackResource::Point p = {};
        p.m_vPosition = KeVector4(float(i) * 10.0f, 0.0f, 0.0f, 0.0f);
        p.m_fWidth = 8.0f;
        p.m_fFraction = 0.5f;
        tracks[0].m_points.push_back(p);
    }
    ASSERT_EQ(1u, KeAITrackResource::WriteChunk(writer, "test.aitrack.road", tracks));
    const uint32_t cpuSize = uint32_t(writer.GetCpu().size());
    const uint32_t gpuSize = uint32_t(writer.GetGpu().size());
    // aligned_alloc wants a size that is a multiple of the alignment, so 130 bytes round up to
    // 256; the extra 128 keeps the request above zero when gpuSize is 0.
    uint8_t* cpu = static_cast<uint8_t*>(std::aligned_alloc(128, (cpuSize + 127) / 128 * 128 + 128));
    uint8_t* gpu = static_cast<uint8_t*>(std::aligned_alloc(128, (gpuSize + 127) / 128 * 128 + 128));
    std::memcpy(cpu, writer.GetCpu().data(), cpuSize);
    if (gpuSize)
        std::memcpy(gpu, writer.GetGpu().data(), gpuSize);
    KeCoreInterlockedS32 done;
    KeResourceDatabase& db = g_pKeResourceManager->GetDatabase();
    EXPECT_EQ(1u, db.RegisterData(cpu, cpuSize, gpu, gpuSize, &done, 0xFFFFFFF0u));
    EXPECT_EQ(KeResourceDatabase::k_DoneLoaded, done.Get());
    // The pack is unregistered before the managers close and the buffers are freed, because the
    // database was given these very pointers.
    db.UnregisterData(cpu, cpuSize, gpu, gpuSize);
    KeAIManager::Close();
    EXPECT_EQ(nullptr, g_pAIManager);
    KeResourceManager::Close();
    std::free(cpu);
    std::free(gpu);
}
