// One race frame of the training ground's first stage with six cars at
// 1280 x 720 (headless GL, threaded render manager, as the program runs it):
// the world's step with physics and particles, the race view, the scene's
// update and the rendered frame up to the hand-shake, at the graphics levels
// the game starts with and at the lowest ones, against the same window
// clearing and presenting an empty frame. The CPU column counts every thread
// of the process (the render thread and the software rasteriser's threads
// included), which is what a machine without a GPU pays for a frame.
// Goals: the lowest levels at most 6x the empty frame, the default ones at
// most 15x.
//
// The counters give the resident memory at the end of each benchmark, and
// the stage-load benchmark the resident memory after the first and after
// the tenth load of the same race in a row, a few frames after each race.
#include "engine/ai/KeAIManager.h"
#include "engine/core/KeMemoryReserve.h"
#include "engine/core/KeNameHash.h"
#include "engine/particle/KeParticleManager.h"
#include "engine/physics/KePhysicsManager.h"
#include "engine/render/KeModelManager.h"
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/resource/KeSplineManager.h"
#include "engine/scene/KeSceneManager.h"
#include "game/flow/GameDatabase.h"
#include "game/flow/KeRacingGameCompiledResources.h"
#include "game/flow/World.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/track/LightingDatabase.h"
#include "game/track/StyleDatabase.h"
#include "game/track/TrackDatabase.h"
#include "game/trackgen/TrackGen.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleDatabase.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <unistd.h>

namespace
{
constexpr unsigned int k_width = 1280;
constexpr unsigned int k_height = 720;
constexpr unsigned int k_carCount = 6;
constexpr float k_frameTime = 1.0f / 60.0f;
// Frames run before measuring: the countdown is over and the cars are moving.
constexpr unsigned int k_warmUpFrames = 240;

double ResidentMiB()
{
    long pages = 0, resident = 0;
    FILE* file = std::fopen("/proc/self/statm", "r");
    if (!file)
        return 0.0;
    const int read = std::fscanf(file, "%ld %ld", &pages, &resident);
    std::fclose(file);
    return read == 2 ? double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0.0;
}

// Bytes the C heap has handed out and not had back, in MiB: what the process
// itself still holds, apart from freed memory the allocator keeps for reuse.
// The system heap's blocks in use and the load reserve's, which the system
// heap does not count.
double HeapInUseMiB()
{
    const struct mallinfo2 info = mallinfo2();
    const KeMemoryReserve* reserve = KeMemoryReserve::ProcessIfMapped();
    return double(info.uordblks + info.hblkhd + (reserve ? reserve->GetBytesInUse() : 0)) / (1024.0 * 1024.0);
}

// The engine as the program opens it for a race (input, interface and sound
// aside), the base packs and the game's tables; opened once for the run.
class Engine
{
public:
    static Engine& Get()
    {
        static Engine engine;
        return engine;
    }
    bool Ok() const { return m_ok; }

    const TrackDatabase::Stage* Stage() const
    {
        for (unsigned int r = 0; g_pTrackDatabase && r < g_pTrackDatabase->GetNumRallies(); ++r)
        {
            const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(r);
            if (std::strcmp(rally.m_shortName.GetText(), "training") == 0 && rally.m_stages.GetCount())
                return &rally.m_stages[0];
        }
        return nullptr;
    }
    // The first six cars of the car table (the table's cars again when it is shorter).
    unsigned int Cars(const VehicleDatabase::Car* out[k_carCount]) const
    {
        const unsigned int count = g_pVehicleDatabase ? g_pVehicleDatabase->m_cars.GetCount() : 0u;
        for (unsigned int i = 0; i < k_carCount && count; ++i)
            out[i] = &g_pVehicleDatabase->m_cars[i % count];
        return count ? k_carCount : 0u;
    }

    // One frame of the application's loop, the race's part of it.
    static void Frame(World* world)
    {
        if (world)
            world->Update(k_frameTime);
        g_pPhysicsManager->Update(k_frameTime);
        g_pKeParticleManager->Update(k_frameTime);
        g_pKeSceneManager->Update(k_frameTime);
        g_pRenderManager->StartRender();
        g_pKeSceneManager->Render();
        g_pRenderManager->EndRender();
        g_pRenderManager->Present();
        g_pRenderManager->Synchronise();
    }

private:
    Engine()
    {
        KeFileManager::Open(KeFileManagerParams());
        KeResourceManager::Open(KeResourceManagerParams());
        g_pFileManager->GetPlatform().SetBundlePath(KE_TEST_BUILD_DIR);
        KeRenderManagerInitParams init;
        init.m_threaded = 1;
        KeRenderDisplayParams display;
        display.m_width = k_width;
        display.m_height = k_height;
        if (!KeRenderManager::Open(init, display))
            return;
        KePhysicsManager::Open();
        KeModelManager::Open();
        KeSceneManager::Open();
        KeParticleManager::Open();
        KeAIManager::Open();
        KeSplineManager::Open();
        keracinggame_RegisterCompiledResources();
        for (unsigned int i = 0; i < GameDatabase::k_BASE_PACK_COUNT; ++i)
            g_pKeResourceManager->LoadResource(KeStringT<char>(GameDatabase::k_BASE_PACKS[i]));
        g_pKeResourceManager->WaitForAllResourcesToLoad();
        for (unsigned int i = 0; i < 8; ++i)
        {
            g_pKeResourceManager->Update();
            g_pRenderManager->Synchronise();
        }
        TrackDatabase::ms_fDistancePrePostStartFinish = 0.5f;
        TrackGen::ms_lodSetup = TrackGen::k_productLodSetup;
        StyleDatabase::Open();
        LightingDatabase::Open();
        TrackDatabase::Open();
        VehicleDatabase::Open();
        g_pLightingDatabase->ParseFile("database.excel.lighting.xls");
        g_pTrackDatabase->ParseFile("database.excel.rallys.xls", "database.excel.tracks.xls");
        g_pVehicleDatabase->ParseFile("database.excel.vehicles.xls", "database.excel.engines.xls");
        GameSaveDataManager::Open();
        g_pGameSaveDataManager->ResetSaveData();
        m_ok = Stage() != nullptr;
    }

    bool m_ok = false;
};

// A race of six AI-driven cars on the stage, seen through the race view.
class Race
{
public:
    // levels: the six graphics levels, or null for the game's own; warmUp:
    // frames run before it is ready.
    Race(const unsigned int* levels, unsigned int warmUp)
    {
        Engine& engine = Engine::Get();
        World::ms_uGfxOverride = levels ? World::k_GFX_OVERRIDE_LEVELS : 0u;
        for (unsigned int i = 0; levels && i < 6; ++i)
            World::ms_gfxOverride.m_uLevels[i] = levels[i];
        const VehicleDatabase::Car* cars[k_carCount] = {};
        if (!engine.Ok() || !engine.Cars(cars) || !m_world.Create(engine.Stage(), cars, k_carCount, 0) ||
            !m_world.CreateView() || !m_world.WaitForLoadBlocking() || m_world.GetLoadFailed())
            return;
        for (unsigned int i = 0; i < m_world.GetCarCount(); ++i)
            m_world.GetCar(i)->GetController().SetType(VehicleController::TYPE_AI);
        m_world.Restart();
        m_world.OnGameGo();
        for (unsigned int i = 0; i < warmUp; ++i)
            Engine::Frame(&m_world);
        m_ok = m_world.GetCarCount() == k_carCount;
    }
    ~Race()
    {
        m_world.Destroy();
        g_pRenderManager->Flush();
        World::ms_uGfxOverride = 0;
    }
    bool Ok() const { return m_ok; }
    void Frame() { Engine::Frame(&m_world); }

private:
    World m_world;
    bool m_ok = false;
};

void RunRace(benchmark::State& state, const unsigned int* levels)
{
    std::unique_ptr<Race> race = std::make_unique<Race>(levels, k_warmUpFrames);
    if (!race->Ok())
        return state.SkipWithError("the race could not be set up");
    for (auto _ : state)
        race->Frame();
    state.counters["resident_MiB"] = ResidentMiB();
}

void BM_EmptyFrame_ClearAndPresent(benchmark::State& state)
{
    if (!Engine::Get().Ok())
        return state.SkipWithError("the engine could not be opened");
    for (auto _ : state)
        Engine::Frame(nullptr);
    state.counters["resident_MiB"] = ResidentMiB();
}

// The same without the edge filter, which an empty frame still runs over the
// cleared frame at the application's default: the floor of a frame.
void BM_EmptyFrame_ClearAndPresentUnfiltered(benchmark::State& state)
{
    if (!Engine::Get().Ok())
        return state.SkipWithError("the engine could not be opened");
    g_pKeSceneManager->SetAntiAliasing(0);
    for (auto _ : state)
        Engine::Frame(nullptr);
    // Back to the application's default for the races.
    g_pKeSceneManager->SetAntiAliasing(1);
    state.counters["resident_MiB"] = ResidentMiB();
}

void BM_RaceFrame_DefaultLevels(benchmark::State& state)
{
    RunRace(state, nullptr);
}

void BM_RaceFrame_LowestLevels(benchmark::State& state)
{
    static const unsigned int k_lowest[6] = {0, 0, 0, 0, 0, 0};
    RunRace(state, k_lowest);
}

// Frames the program runs after a race has gone before it is measured: the
// hand-shake that follows the packs' frees gives the heap's free pages back,
// and until then the resident figure still counts the race's freed blocks
// (4 to 17 % over ten loads, by where the last frees fell, against none
// after these frames).
constexpr unsigned int k_framesAfterUnload = 4;

// Ten loads of the race in a row: what the tenth leaves resident against the
// first once the program has run on a few frames, and the heap in use beside
// it (growth there is held memory; growth in the resident figure alone is the
// allocator's or the driver's). The figure at the moment the race has gone is
// kept beside it.
void BM_RaceStageLoads_Resident(benchmark::State& state)
{
    double first = 0.0, last = 0.0, firstHeap = 0.0, lastHeap = 0.0, firstAtUnload = 0.0, lastAtUnload = 0.0;
    for (auto _ : state)
    {
        for (unsigned int load = 0; load < 10; ++load)
        {
            {
                Race race(nullptr, 1);
                if (!race.Ok())
                    return state.SkipWithError("the race could not be set up");
            }
            lastAtUnload = ResidentMiB();
            for (unsigned int frame = 0; frame < k_framesAfterUnload; ++frame)
            {
                g_pKeResourceManager->Update();
                Engine::Frame(nullptr);
            }
            last = ResidentMiB();
            lastHeap = HeapInUseMiB();
            if (load == 0)
            {
                first = last;
                firstHeap = lastHeap;
                firstAtUnload = lastAtUnload;
            }
            char name[32];
            std::snprintf(name, sizeof(name), "load%02u_MiB", load + 1);
            state.counters[name] = last;
            std::snprintf(name, sizeof(name), "load%02u_heap_MiB", load + 1);
            state.counters[name] = lastHeap;
        }
    }
    state.counters["first_load_MiB"] = first;
    state.counters["tenth_load_MiB"] = last;
    state.counters["growth_percent"] = first > 0.0 ? 100.0 * (last - first) / first : 0.0;
    state.counters["growth_at_unload_percent"] =
        firstAtUnload > 0.0 ? 100.0 * (lastAtUnload - firstAtUnload) / firstAtUnload : 0.0;
    state.counters["heap_growth_percent"] = firstHeap > 0.0 ? 100.0 * (lastHeap - firstHeap) / firstHeap : 0.0;
}
} // namespace

// A race takes its load and warm-up for every run: a fixed count of frames
// keeps it to one run.
BENCHMARK(BM_EmptyFrame_ClearAndPresent)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_EmptyFrame_ClearAndPresentUnfiltered)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_RaceFrame_DefaultLevels)->Unit(benchmark::kMillisecond)->Iterations(180)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_RaceFrame_LowestLevels)->Unit(benchmark::kMillisecond)->Iterations(180)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_RaceStageLoads_Resident)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime()->UseRealTime();
