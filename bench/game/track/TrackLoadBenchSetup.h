#pragma once
// What the stage-load benchmarks share: the base packs without a render
// manager (every render task of a load runs inline; textures are validated,
// not uploaded), the track tables with the product's generator setup, and
// one whole stage load as a game frame polls it.
#include "engine/core/KeNameHash.h"
#include "engine/core/linux/KeCoreThread_Platform.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/resource/KeSplineManager.h"
#include "game/flow/GameDatabase.h"
#include "game/track/LightingDatabase.h"
#include "game/track/StyleDatabase.h"
#include "game/track/Track.h"
#include "game/track/TrackDatabase.h"
#include "game/trackgen/TrackGen.h"

#include <atomic>
#include <cstring>

namespace TrackLoadBench
{
inline void IgnoreTexture(void*, uint32_t, void*, uint32_t, void*)
{
}

// Opens the file, resource and spline managers with the base packs loaded;
// returns false when they were open already (then nothing is touched).
inline bool OpenPacks()
{
    TrackDatabase::ms_fDistancePrePostStartFinish = 0.5f;
    TrackGen::ms_lodSetup = TrackGen::k_productLodSetup;
    if (g_pKeResourceManager)
        return false;
    KeFileManager::Open(KeFileManagerParams());
    KeResourceManager::Open(KeResourceManagerParams());
    g_pFileManager->GetPlatform().SetBundlePath(KE_TEST_BUILD_DIR);
    KeSplineManager::Open();
    KeResourceDatabase& db = g_pKeResourceManager->GetDatabase();
    db.AddRegisterHandler(KeNameHash(KeRenderTexture::k_TypeName), &IgnoreTexture, 0, 1);
    db.AddValidateHandler(KeNameHash(KeRenderTexture::k_TypeName), &KeRenderTexture::ValidateResource);
    for (unsigned int i = 0; i < GameDatabase::k_BASE_PACK_COUNT; ++i)
        g_pKeResourceManager->LoadResource(KeStringT<char>(GameDatabase::k_BASE_PACKS[i]));
    g_pKeResourceManager->WaitForAllResourcesToLoad();
    while (g_pKeResourceManager->GetMessageCount())
        g_pKeResourceManager->Update();
    return true;
}

// Closes what OpenPacks opened.
inline void ClosePacks()
{
    KeSplineManager::Close();
    KeResourceManager::Close();
    KeFileManager::Close();
}

// The track tables, open for one benchmark (on packs already open).
class Databases
{
public:
    explicit Databases(int)
    {
        StyleDatabase::Open();
        LightingDatabase::Open();
        TrackDatabase::Open();
        g_pLightingDatabase->ParseFile("database.excel.lighting.xls");
        g_pTrackDatabase->ParseFile("database.excel.rallys.xls", "database.excel.tracks.xls");
    }
    ~Databases()
    {
        TrackDatabase::Close();
        StyleDatabase::Close();
        LightingDatabase::Close();
    }
    Databases(const Databases&) = delete;
    Databases& operator=(const Databases&) = delete;

    // The training ground's first stage.
    const TrackDatabase::Stage* Stage() const
    {
        for (unsigned int r = 0; r < g_pTrackDatabase->GetNumRallies(); ++r)
        {
            const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(r);
            if (std::strcmp(rally.m_shortName.GetText(), "training") == 0 && rally.m_stages.GetCount())
                return &rally.m_stages[0];
        }
        return nullptr;
    }
};

// Holds the load where a race mode holds it: the side objects' packs, asked
// for by Create, load beside the generation, and nothing past the meshes
// stage starts before they are in. Unheld, a load that outran the packs laid
// fewer side objects (none on a first load), so the figure measured another
// stage from one run to the next.
struct FilesHold
{
    Track::LoadStageHook m_hook = nullptr;
    void* m_pUser = nullptr;
    std::atomic<unsigned int> m_released{0};

    static void Enter(void* user, unsigned int stage)
    {
        FilesHold& hold = *static_cast<FilesHold*>(user);
        if (hold.m_hook)
            hold.m_hook(hold.m_pUser, stage);
        if (stage != Track::LOAD_MESHES)
            return;
        while (!hold.m_released.load(std::memory_order_acquire))
            KeCoreThread_Platform::SleepSlot(1);
    }
};

// One whole load on the track-load thread, from Create to the last load
// stage; returns the stage's length. The hook, when given, hears every
// load stage the load thread enters, the last one (done) included.
inline float LoadWholeStage(const TrackDatabase::Stage& stage, Track::LoadStageHook hook = nullptr,
                            void* user = nullptr)
{
    Track track;
    track.Create(&stage, 0);
    FilesHold hold;
    hold.m_hook = hook;
    hold.m_pUser = user;
    track.SetLoadStageHook(&FilesHold::Enter, &hold);
    track.StartLoading(nullptr);
    // Polled as a game frame would, leaving the cores to the load thread and
    // moving the packs on as the game thread does.
    while (track.GetLoadStage() != Track::LOAD_DONE)
    {
        if (!hold.m_released.load(std::memory_order_relaxed))
        {
            if (g_pKeResourceManager && track.GetIsLoadingFiles())
                g_pKeResourceManager->Update();
            else
                hold.m_released.store(1, std::memory_order_release);
        }
        KeCoreThread_Platform::SleepSlot(1);
    }
    if (hook)
        hook(user, Track::LOAD_DONE);
    const float length = track.m_fTotalLength;
    track.Destroy();
    return length;
}
}  // namespace TrackLoadBench
