// Frames of the race HUD, each against a baseline in the same binary, on the
// training ground's first stage with six AI cars racing:
// - a racing frame (the subject's update inside HUD::Update, then the update
//   and drawing walks of the HUD objects' UI nodes, as the scene runs them)
//   with the information, driving buttons, minimap, damage and countdown
//   shown, against the same quads, triangles and laid-out glyphs handed to
//   the objects' renderers by bare calls: what the HUD's own work costs on
//   top of drawing (goal: within 3x);
// - the same frame with every object hidden, against the racing one (goal:
//   at most 1/20).
// Frames are timed in batches on the thread's CPU clock, one reading a batch,
// less the clock's own cost, divided by the batch (ThreadClockFrames.h): the
// hidden frame is smaller than the clock's cost, whose jitter alone moved
// the ratio by a fifth when each frame was timed on its own. Every benchmark
// here runs the same batches, so the racing frame, its baseline and the
// hidden frame share the same warmth. The render manager runs inline, so the
// frame's work is all on this thread; the hand-shake after each batch stays
// outside, and timed frames are not drawn (the software renderer's GL work
// measures nothing of the HUD's). A batch's frames queue their draws until
// that hand-shake, as many as the objects' renderers hold, and each frame of
// a batch must draw all of the reference frame's draws. The cars keep
// their places while frames are timed, so every frame shows the same race.
// Every object that draws in a frame before the timing must draw in each
// timed frame of the racing frame and its baseline, or the benchmark fails
// (RendererDraws.h); the hidden frame draws nothing by design.
// The training stage stands in for the tests' generated one: the HUD draws
// from the game's packs, which that stage's tests do without. The HUD is made
// over the player's car as a race mode's world makes it (this world is built
// by the tests' way in, which makes none).
#include "engine/ai/KeAIManager.h"
#include "engine/particle/KeParticleManager.h"
#include "engine/physics/KePhysicsManager.h"
#include "engine/render/KeModelManager.h"
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/resource/KeSplineManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeBase.h"
#include "engine/scene/KeSceneNodeUI.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIManager.h"
#include "game/flow/GameDatabase.h"
#include "game/flow/KeRacingGameCompiledResources.h"
#include "game/flow/World.h"
#include "game/frontend/FrontEndUIControlTypes.h"
#include "game/hud/HUD.h"
#include "game/hud/HUDLink.h"
#include "game/hud/HUDObjBase.h"
#include "game/hud/VehicleHUDSubject.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/track/LightingDatabase.h"
#include "game/track/StyleDatabase.h"
#include "game/track/TrackDatabase.h"
#include "game/trackgen/TrackGen.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleDatabase.h"
#include "bench/game/hud/RendererDraws.h"
#include "bench/game/hud/ThreadClockFrames.h"
#include "tests/engine/ui/KeUIRecordedDraws.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr unsigned int k_CARS = 6;
constexpr float k_dt = 1.0f / 60.0f;
// Frames run before timing: the cars are away and the HUD's fades are done.
constexpr unsigned int k_WARM_UP_FRAMES = 180;
// Frames a batch: as many racing frames as the smallest of the objects'
// renderers holds between hand-shakes (the damage outline's: its 14 quads a
// frame, 84 indices, four times in its 400).
constexpr unsigned int k_FRAMES_PER_BATCH = 4;

// The engine as the program opens it for a race, with the interface, the
// base packs, the HUD's pack and the game's tables; opened once for the run.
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

private:
    Engine()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        KeFileManager::Open(KeFileManagerParams());
        KeResourceManager::Open(KeResourceManagerParams());
        g_pFileManager->GetPlatform().SetBundlePath(KE_TEST_BUILD_DIR);
        KeRenderManagerInitParams init;
        init.m_threaded = 0;
        KeRenderDisplayParams display;
        display.m_width = 1280;
        display.m_height = 720;
        if (!KeRenderManager::Open(init, display))
            return;
        KePhysicsManager::Open();
        KeModelManager::Open();
        KeSceneManager::Open();
        KeParticleManager::Open();
        KeAIManager::Open();
        KeSplineManager::Open();
        KeUIManager::Open();
        FrontEndUIControlTypes::Register();
        keracinggame_RegisterCompiledResources();
        for (unsigned int i = 0; i < GameDatabase::k_BASE_PACK_COUNT; ++i)
            g_pKeResourceManager->LoadResource(KeStringT<char>(GameDatabase::k_BASE_PACKS[i]));
        g_pKeResourceManager->LoadResource(KeStringT<char>("data/hud/hud.res"));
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
        m_ok = Stage() != nullptr && g_pVehicleDatabase->m_cars.GetCount() > 0;
    }

    bool m_ok = false;
};


KeUIRenderer* RendererOf(const HUDObjBase* object)
{
    KeUIControlCanvas* canvas = object ? dynamic_cast<KeUIControlCanvas*>(object->GetControl()) : nullptr;
    return canvas ? &canvas->GetRenderer() : nullptr;
}

// Six AI cars racing on the stage, the HUD racing with its countdown.
class Race
{
public:
    Race()
    {
        Engine& engine = Engine::Get();
        const VehicleDatabase::Car* cars[k_CARS] = {};
        for (unsigned int i = 0; engine.Ok() && i < k_CARS; ++i)
            cars[i] = &g_pVehicleDatabase->m_cars[i % g_pVehicleDatabase->m_cars.GetCount()];
        if (!engine.Ok() || !m_world.Create(engine.Stage(), cars, k_CARS, 0) || !m_world.WaitForLoadBlocking() ||
            m_world.GetLoadFailed())
            return;
        for (unsigned int i = 0; i < m_world.GetCarCount(); ++i)
            m_world.GetCar(i)->GetController().SetType(VehicleController::TYPE_AI);
        m_world.Restart();
        m_world.OnGameGo();
        // The HUD as a race mode's world makes it, over the player's car.
        m_subject.m_pVehicle = m_world.GetCar(0);
        HUDLink::ms_pLink = &m_link;
        m_hud.Create();
        m_hud.SetSubject(&m_subject);
        m_hud.SetMode(HUD::MODE_RACING_COUNTDOWN);
        for (unsigned int i = 0; i < k_WARM_UP_FRAMES; ++i)
        {
            m_world.Update(k_dt);
            g_pPhysicsManager->Update(k_dt);
            HUDFrame();
            HandShake();
        }
        m_ok = m_world.GetCarCount() == k_CARS && m_hud.GetObject(HUD::SLOT_INFO);
    }
    ~Race()
    {
        m_hud.Destroy();
        HUDLink::ms_pLink = nullptr;
        m_world.Destroy();
        g_pRenderManager->Flush();
    }
    bool Ok() const { return m_ok; }
    HUD& Hud() { return m_hud; }

    // The subject (inside HUD::Update), the HUD and its objects' walks; the
    // scene's walk passes over a disabled node, as here.
    void HUDFrame()
    {
        HUD& hud = m_hud;
        hud.Update(k_dt);
        KeSceneNodeBase::ms_TimeStep = k_dt;
        for (unsigned int slot = 0; slot < HUD::SLOT_COUNT; ++slot)
        {
            HUDObjBase* object = hud.GetObject(slot);
            if (object && object->GetSceneNode() && object->GetSceneNode()->IsEnabled())
                object->GetSceneNode()->OnUpdate();
        }
    }
    static void HandShake() { g_pRenderManager->Synchronise(); }

    // One frame's draws, object by object.
    struct ObjectDraws
    {
        KeUIRenderer* m_pRenderer = nullptr;
        KeUIRecordedDraws m_draws;
    };
    std::vector<KeUIRenderer*> Renderers()
    {
        std::vector<KeUIRenderer*> renderers;
        for (unsigned int slot = 0; slot < HUD::SLOT_COUNT; ++slot)
            renderers.push_back(RendererOf(Hud().GetObject(slot)));
        return renderers;
    }
    std::vector<ObjectDraws> Record()
    {
        std::vector<ObjectDraws> objects(HUD::SLOT_COUNT);
        for (unsigned int slot = 0; slot < HUD::SLOT_COUNT; ++slot)
        {
            objects[slot].m_pRenderer = RendererOf(Hud().GetObject(slot));
            if (objects[slot].m_pRenderer)
                objects[slot].m_pRenderer->SetRecorder(&objects[slot].m_draws);
        }
        HUDFrame();
        for (ObjectDraws& object : objects)
            if (object.m_pRenderer)
                object.m_pRenderer->SetRecorder(nullptr);
        HandShake();
        return objects;
    }

private:
    // The stage for the minimap, from the race world.
    class Link : public HUDLink
    {
    public:
        explicit Link(World& world) : m_world(world) {}
        unsigned int GetWorldExists() override { return 1; }
        const Track* GetTrack() override { return m_world.GetTrack(); }

    private:
        World& m_world;
    };

    World m_world;
    VehicleHUDSubject m_subject;
    HUD m_hud;
    Link m_link{m_world};
    bool m_ok = false;
};


double CountDraws(const std::vector<Race::ObjectDraws>& objects)
{
    size_t draws = 0;
    for (const Race::ObjectDraws& object : objects)
        draws += object.m_draws.m_draws.size();
    return double(draws);
}

// Times frame in batches, each checked against the draws of one frame run
// before.
template <class Frame>
void TimeDrawnFrames(benchmark::State& state, Race& race, Frame frame)
{
    RendererDraws draws(race.Renderers());
    frame();
    Race::HandShake();
    draws.Read();
    if (!draws.TakeReference())
    {
        state.SkipWithError("the frame before the timing drew nothing");
        return;
    }
    ThreadClockFrames::TimeBatches(state, k_FRAMES_PER_BATCH, frame, Race::HandShake,
                                   [&] { return draws.CheckBatch(state, k_FRAMES_PER_BATCH); });
    state.counters["renderer_draws"] = double(draws.ReferenceDraws());
}

std::unique_ptr<Race> OpenRace(benchmark::State& state)
{
    std::unique_ptr<Race> race = std::make_unique<Race>();
    if (!race->Ok())
    {
        state.SkipWithError("the race with its HUD could not be set up");
        return nullptr;
    }
    return race;
}

void BM_HUD_RacingFrame(benchmark::State& state)
{
    std::unique_ptr<Race> race = OpenRace(state);
    if (!race)
        return;
    const std::vector<Race::ObjectDraws> recorded = race->Record();
    TimeDrawnFrames(state, *race, [&race] { race->HUDFrame(); });
    state.counters["draws"] = CountDraws(recorded);
}
BENCHMARK(BM_HUD_RacingFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Baseline: the racing frame's draws by bare renderer calls.
void BM_HUD_RacingFrameBareRendererCalls(benchmark::State& state)
{
    std::unique_ptr<Race> race = OpenRace(state);
    if (!race)
        return;
    std::vector<Race::ObjectDraws> recorded = race->Record();
    TimeDrawnFrames(state, *race, [&recorded] {
        for (Race::ObjectDraws& object : recorded)
            if (object.m_pRenderer)
                object.m_draws.Replay(*object.m_pRenderer);
    });
    state.counters["draws"] = CountDraws(recorded);
}
BENCHMARK(BM_HUD_RacingFrameBareRendererCalls)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Every object hidden: to compare with the racing frame.
void BM_HUD_HiddenFrame(benchmark::State& state)
{
    std::unique_ptr<Race> race = OpenRace(state);
    if (!race)
        return;
    race->Hud().HideAllObjects(1, 0);
    race->HUDFrame();
    Race::HandShake();
    const std::vector<Race::ObjectDraws> recorded = race->Record();
    ThreadClockFrames::TimeBatches(state, k_FRAMES_PER_BATCH, [&race] { race->HUDFrame(); }, Race::HandShake,
                                   [] { return true; });
    state.counters["draws"] = CountDraws(recorded);
}
BENCHMARK(BM_HUD_HiddenFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);
}  // namespace
