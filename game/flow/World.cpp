#include "game/flow/World.h"

#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/linux/KeCoreThread_Platform.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeResourceManager.h"
#include "game/track/StyleDatabase.h"
#include "game/track/Track.h"
#include "game/track/TrackCollision.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"

#include <cstdio>

namespace
{
const float k_WEATHER_GRIP[3] = {1.0f, 0.95f, 0.9f};
const float k_RESPOT_DELAY = 2.0f;  // s after "go" before respots are allowed
const float k_GRID_LIFT = 1.0f;     // m above the road a car is put down from

// Respots go through the world, which owns the race's rules for them.
class WorldRespotHandler final : public Vehicle::RespotHandler
{
public:
    explicit WorldRespotHandler(World& world) : m_world(world) {}
    void Respot(Vehicle* car, float speedMph, float extra) override { m_world.Respot(car, speedMph, extra); }

private:
    World& m_world;
};
}  // namespace

World::World()
    : m_pTrack(nullptr), m_pCollisionWorld(nullptr), m_pPhysicsWorld(nullptr),
      m_pRespotHandler(new WorldRespotHandler(*this)), m_pStage(nullptr), m_uGameType(0), m_uLoaded(0),
      m_uLoadFailed(0), m_uCarPacksRequested(0), m_fWeatherGrip(1.0f)
{
}

World::~World()
{
    Destroy();
    delete static_cast<WorldRespotHandler*>(m_pRespotHandler);
}

float World::GetWeatherGripOf(unsigned int weather)
{
    return k_WEATHER_GRIP[weather <= StyleDatabase::WEATHER_SNOW ? weather : 0u];
}

unsigned int World::Create(const TrackDatabase::Stage* stage, const VehicleDatabase::Car* const* cars,
                           unsigned int carCount, unsigned int gameType)
{
    Destroy();
    if (!stage)
        return 0;
    m_pCollisionWorld = KeCoreAllocator::New<KeCollisionWorld>();
    m_pPhysicsWorld = m_pCollisionWorld ? KeCoreAllocator::New<KePhysicsWorld>(*m_pCollisionWorld) : nullptr;
    m_pTrack = KeCoreAllocator::New<Track>();
    if (!m_pPhysicsWorld || !m_pTrack || !m_pTrack->Create(stage, 1))
    {
        Destroy();
        return 0;
    }
    m_pPhysicsWorld->m_listeners.Add(this);
    Vehicle::ms_SurfaceDirtMulFunc = &GetSurfaceDirtMul;
    m_pStage = stage;
    m_uGameType = gameType;
    m_fWeatherGrip = GetWeatherGripOf(stage->m_weather);
    for (unsigned int i = 0; i < carCount; ++i)
        m_carRecords.Add(cars[i]);
    LoadCarPacks();
    // A thread that cannot start ends the load at once as failed; the next
    // poll reports it.
    m_pTrack->StartLoading(nullptr);
    return 1;
}

unsigned int World::UpdateLoading()
{
    if (m_uLoaded)
        return 1;
    if (!m_pTrack || m_pTrack->GetLoadStage() != Track::LOAD_DONE)
        return 0;
    // A car finds its model as it is made: its pack must have arrived (or
    // failed), after the shaders pack.
    for (unsigned int i = 0; i < m_packs.GetCount() && g_pKeResourceManager; ++i)
    {
        if (g_pKeResourceManager->IsLoading(m_packs[i]))
            return 0;
    }
    if (g_pKeResourceManager && !m_uCarPacksRequested)
    {
        RequestCarPacks();
        return 0;
    }
    FinishLoad();
    return 1;
}

unsigned int World::WaitForLoadBlocking()
{
    if (!m_pTrack)
        return 0;
    while (!UpdateLoading())
    {
        if (g_pKeResourceManager && m_pTrack->GetLoadStage() == Track::LOAD_DONE)
            g_pKeResourceManager->WaitForAllResourcesToLoad();
        else
            KeCoreThread_Platform::SleepSlot(1);
    }
    return 1;
}

void World::LoadCarPacks()
{
    if (!g_pKeResourceManager)
        return;
    // The car materials draw with the shaders pack's car shaders and name
    // them across packs: a car pack registered before the shaders pack would
    // find no shaders. The car packs are asked for once it has arrived
    // (UpdateLoading); a car's pack is "data/<file name>/<file name>.res".
    m_packs.Add(KeStringT<char>("data/shaders/shaders.res"));
    g_pKeResourceManager->LoadResource(m_packs[0]);
    m_uCarPacksRequested = 0;
}

void World::RequestCarPacks()
{
    m_uCarPacksRequested = 1;
    for (unsigned int i = 0; i < m_carRecords.GetCount(); ++i)
    {
        const VehicleDatabase::Car* car = m_carRecords[i];
        if (!car || !car->m_fileName.GetText() || car->m_fileName.IsEmpty())
            continue;
        KeStringT<char> base(car->m_fileName);
        const char* file = car->m_fileName.GetText();
        for (unsigned int k = base.GetLength(); k > 0; --k)
        {
            if (file[k - 1] == '.')
            {
                base.IntAssign(file, k - 1);
                break;
            }
        }
        KeStringT<char> pack("data/");
        pack += base;
        pack += "/";
        pack += base;
        pack += ".res";
        unsigned int known = 0;
        for (unsigned int k = 0; k < m_packs.GetCount(); ++k)
            known |= m_packs[k] == pack ? 1u : 0u;
        if (known)
            continue;
        m_packs.Add(pack);
        g_pKeResourceManager->LoadResource(pack);
    }
}

void World::FinishLoad()
{
    m_uLoaded = 1;
    m_uLoadFailed = m_pTrack->GetLoadFailed();
    if (m_uLoadFailed)
    {
        std::fprintf(stderr, "World: stage \"%s\" could not be loaded; the race has no cars\n",
                     m_pStage->m_name.GetText() ? m_pStage->m_name.GetText() : "");
        return;
    }
    // The load thread put the collision into the game's physics world when
    // there is one; the race steps its own.
    m_pTrack->m_collision.AddToWorld(m_pPhysicsWorld);
    // Registering the cars' packs queued render tasks that complete their
    // materials; each car's entity copies those materials as it is made, so
    // the tasks run first.
    if (g_pRenderManager && m_packs.GetCount())
        g_pRenderManager->Flush();
    CreateCars();
}

void World::CreateCars()
{
    const KeAITrackSplineResource* spline = m_pTrack->m_ai.m_spline.Get();
    for (unsigned int i = 0; i < m_carRecords.GetCount(); ++i)
    {
        const VehicleDatabase::Car* record = m_carRecords[i];
        if (!record)
            continue;
        Vehicle* vehicle = new Vehicle();
        if (!vehicle->Create(*record, *m_pPhysicsWorld, GetGridTransform(m_cars.GetCount()), m_cars.GetCount()))
        {
            std::fprintf(stderr, "World: car \"%s\" cannot be driven and stays out of the race\n",
                         record->m_displayName.GetText() ? record->m_displayName.GetText() : "");
            delete vehicle;
            continue;
        }
        vehicle->SetWheelSurfaceFunction(&KeRacingGameCarSurfaceFunction);
        vehicle->SetTrack(spline);
        vehicle->SetRespotHandler(m_pRespotHandler);
        m_cars.Add(vehicle);
        m_raceOrder.Add(vehicle);
    }
}

void World::Destroy()
{
    // The cars hold references to the track's spline, so they go first; the
    // track stops a running load before anything it uses is freed.
    for (unsigned int i = 0; i < m_cars.GetCount(); ++i)
        delete m_cars[i];
    m_cars.RemoveAll();
    m_raceOrder.RemoveAll();
    m_carRecords.RemoveAll();
    if (m_pTrack)
    {
        m_pTrack->Destroy();
        // Destroy queued the sky's release on the render thread, which
        // still names the track: it runs before the track is freed.
        if (g_pRenderManager)
            g_pRenderManager->Flush();
        KeCoreAllocator::Delete(m_pTrack);
        m_pTrack = nullptr;
    }
    if (m_pPhysicsWorld)
    {
        m_pPhysicsWorld->m_listeners.Remove(this);
        KeCoreAllocator::Delete(m_pPhysicsWorld);
        m_pPhysicsWorld = nullptr;
    }
    if (m_pCollisionWorld)
        KeCoreAllocator::Delete(m_pCollisionWorld);
    m_pCollisionWorld = nullptr;
    // The cars' entities that drew from the packs went with the cars.
    if (g_pRenderManager && m_packs.GetCount())
        g_pRenderManager->Flush();
    for (unsigned int i = 0; i < m_packs.GetCount() && g_pKeResourceManager; ++i)
        g_pKeResourceManager->UnloadResource(m_packs[i]);
    m_packs.RemoveAll();
    m_uCarPacksRequested = 0;
    m_pStage = nullptr;
    m_uLoaded = 0;
    m_uLoadFailed = 0;
}

void World::AddToScene(KeSceneNodeScene* scene)
{
    if (!m_pTrack || !m_uLoaded || m_uLoadFailed)
        return;
    if (scene)
    {
        m_pTrack->AddToWorld(m_pPhysicsWorld, scene);
        return;
    }
    // The track takes its collision out with its nodes; the race still
    // drives on it.
    m_pTrack->AddToWorld(nullptr, nullptr);
    m_pTrack->m_collision.AddToWorld(m_pPhysicsWorld);
}

float World::GetStartLineDistance() const
{
    return m_pTrack ? m_pTrack->m_fStartDistance : 0.0f;
}

float World::GetFinishLineDistance() const
{
    return m_pTrack ? m_pTrack->m_fFinishDistance : 0.0f;
}

KeMatrix4 World::GetGridTransform(unsigned int slot) const
{
    // The player on the line, the others staggered in pairs behind.
    KeMatrix4 m = slot == 0 ? m_pTrack->GetGridPosition(0, 0, -1.0f) : m_pTrack->GetGridPosition(slot - 1, 1, -1.0f);
    m.r[3] = m.r[3] + m.r[1] * k_GRID_LIFT;
    m.r[3].w = 1.0f;
    return m;
}

void World::Restart()
{
    if (!m_uLoaded || m_uLoadFailed)
        return;
    m_pTrack->Reset();
    const float start = GetStartLineDistance();
    for (unsigned int i = 0; i < m_cars.GetCount(); ++i)
    {
        Vehicle& car = *m_cars[i];
        car.Reset(GetGridTransform(i));
        car.GetStats().Restart();
        car.GetRespot().Restart();
        car.GetRespot().m_fMinDistance = start * 0.5f;
        car.GetStats().m_fFinishLineDistance = GetFinishLineDistance();
        const unsigned int splits = m_pStage->m_numSplits < 3 ? m_pStage->m_numSplits : 3u;
        for (unsigned int c = 0; c < splits; ++c)
            car.GetStats().AddCheckpoint(m_pTrack->m_fSplitDistances[c]);
        car.GetStats().UpdateDistanceAlongTrack(0);
        car.GetController().m_bHoldBrake = 1;
        car.GetController().m_bClutchDown = 1;
    }
}

void World::OnGameGo()
{
    for (unsigned int i = 0; i < m_cars.GetCount(); ++i)
    {
        Vehicle& car = *m_cars[i];
        car.GetStats().m_bStatsActive = 1;
        car.GetRespot().SetRespotActive(1, k_RESPOT_DELAY);
        car.GetRespot().m_bChecksEnabled = 1;
        car.GetController().m_bHoldBrake = 0;
        car.GetController().m_bClutchDown = 0;
    }
}

void World::Step()
{
    if (!m_uLoaded || m_uLoadFailed)
        return;
    m_pPhysicsWorld->m_fixedStep = k_STEP;
    m_pPhysicsWorld->OnUpdate(k_STEP);
    SortRaceOrder();
    // Each step is one frame of the race: the cars' looks follow it.
    for (unsigned int i = 0; i < m_cars.GetCount(); ++i)
        m_cars[i]->UpdateVisuals(k_STEP);
}

void World::OnPreIntegrate(float step)
{
    for (unsigned int i = 0; i < m_cars.GetCount(); ++i)
        m_cars[i]->OnPreIntegrate(step);
}

void World::OnPostIntegrate(float step)
{
    for (unsigned int i = 0; i < m_cars.GetCount(); ++i)
        m_cars[i]->OnPostIntegrate(step);
}

void World::Respot(Vehicle* car, float speedMph, float extra)
{
    if (!car || !car->GetRespot().m_bRespotActive)
        return;
    car->ResetOnTrack(speedMph, extra);
}

void World::SortRaceOrder()
{
    // Insertion sort by distance along the stage, leader first: stable, so
    // equal cars keep their order and the list does not flicker.
    for (unsigned int i = 1; i < m_raceOrder.GetCount(); ++i)
    {
        Vehicle* car = m_raceOrder[i];
        const float d = car->GetStats().m_fDistanceAlongTrack;
        unsigned int j = i;
        while (j > 0 && m_raceOrder[j - 1]->GetStats().m_fDistanceAlongTrack < d)
        {
            m_raceOrder[j] = m_raceOrder[j - 1];
            --j;
        }
        m_raceOrder[j] = car;
    }
}
