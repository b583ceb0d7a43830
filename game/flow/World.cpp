#include "game/flow/World.h"

#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleTestStage.h"

#include <cstdio>

namespace
{
const float k_WEATHER_GRIP[3] = {1.0f, 0.95f, 0.9f};
const float k_GRID_BEHIND_LINE = 10.0f;  // m behind the start line of the first car
const float k_GRID_SPACING = 12.0f;      // m between cars on the grid
const float k_RESPOT_DELAY = 2.0f;       // s after "go" before respots are allowed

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
    : m_pStage(nullptr), m_pRespotHandler(new WorldRespotHandler(*this)), m_uGameType(0), m_fStartLineDistance(0.0f), m_fLength(0.0f), m_fWeatherGrip(1.0f)
{
}

World::~World()
{
    Destroy();
    delete static_cast<WorldRespotHandler*>(m_pRespotHandler);
}

unsigned int World::Create(unsigned int seed, float length, float startLineDistance,
                           const VehicleDatabase::Car* const* cars, unsigned int carCount, unsigned int gameType,
                           eWeather weather)
{
    Destroy();
    m_pStage = new VehicleTestStage();
    if (!m_pStage->Create(VehicleTestStage::FixedStage(seed, length, startLineDistance)))
    {
        Destroy();
        return 0;
    }
    m_uGameType = gameType;
    m_fStartLineDistance = startLineDistance;
    m_fLength = length;
    m_fWeatherGrip = k_WEATHER_GRIP[weather <= WEATHER_SNOW ? unsigned(weather) : 0u];
    for (unsigned int i = 0; i < carCount; ++i)
    {
        if (!cars[i])
            continue;
        Vehicle* vehicle = new Vehicle();
        const float behind = k_GRID_BEHIND_LINE + k_GRID_SPACING * float(m_cars.GetCount());
        if (!vehicle->Create(*cars[i], m_pStage->GetWorld(),
                             m_pStage->GetTransformAtDistance(startLineDistance - behind, 1.0f, 0.0f)))
        {
            std::fprintf(stderr, "World: car \"%s\" cannot be driven and stays out of the race\n",
                         cars[i]->m_displayName.GetText() ? cars[i]->m_displayName.GetText() : "");
            delete vehicle;
            continue;
        }
        vehicle->SetTrack(&m_pStage->GetSpline());
        vehicle->SetRespotHandler(m_pRespotHandler);
        m_cars.Add(vehicle);
        m_raceOrder.Add(vehicle);
    }
    return 1;
}

void World::Destroy()
{
    for (unsigned int i = 0; i < m_cars.GetCount(); ++i)
        delete m_cars[i];
    m_cars.RemoveAll();
    m_raceOrder.RemoveAll();
    delete m_pStage;
    m_pStage = nullptr;
}

void World::Restart()
{
    if (!m_pStage)
        return;
    for (unsigned int i = 0; i < m_cars.GetCount(); ++i)
    {
        Vehicle& car = *m_cars[i];
        const float behind = k_GRID_BEHIND_LINE + k_GRID_SPACING * float(i);
        car.Reset(m_pStage->GetTransformAtDistance(m_fStartLineDistance - behind, 1.0f, 0.0f));
        car.GetStats().Restart();
        car.GetRespot().Restart();
        car.GetRespot().m_fMinDistance = m_fStartLineDistance * 0.5f;
        car.GetStats().m_fFinishLineDistance = GetFinishLineDistance();
        for (unsigned int c = 1; c <= 3; ++c)
            car.GetStats().AddCheckpoint(m_fStartLineDistance + m_fLength * 0.25f * float(c));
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
    if (!m_pStage)
        return;
    m_pStage->Step(m_cars.GetData(), m_cars.GetCount());
    SortRaceOrder();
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
