#pragma once

#include "engine/core/KeCoreArray.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleDatabase.h"

class VehicleTestStage;

// The world of one race, as far as the cars need it: the stage they drive on,
// the cars (the player's first) and the list of them sorted by race position,
// the game type, the start-line distance and the weather grip. It steps the
// cars inside each physics step and carries out their respots. Owned by the
// game while a race runs; game thread only.
//
// The stage here is the generator's mesh and centre line for the stage row
// (VehicleTestStage) until the track world with its load thread, surfaces and
// scenery takes its place; the race mode is the game's stand-in.
class World
{
public:
    static const unsigned int k_GAME_TYPE_FREE_RUN = 14;

    // Side grip of the stage's weather.
    enum eWeather : unsigned int
    {
        WEATHER_SUN = 0,
        WEATHER_RAIN = 1,
        WEATHER_SNOW = 2,
    };

    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Generates the stage (seed, length from start to finish and the road
    // before the start) and puts cars on it, the first being the player's; a
    // car that cannot be built is left out with a message. 0 when the stage
    // cannot be generated (nothing kept).
    unsigned int Create(unsigned int seed, float length, float startLineDistance, const VehicleDatabase::Car* const* cars,
                        unsigned int carCount, unsigned int gameType, eWeather weather);
    void Destroy();

    // Every car back behind the start line, its services restarted, the
    // finish line and the three checkpoints set, the brake held.
    void Restart();
    // "Go": the clocks run, respots are allowed after 2 s, the brakes let go.
    void OnGameGo();
    // One physics step of 1/60 s.
    void Step();
    // A car's request to be put back on the stage (nothing while its respot
    // service is inactive).
    void Respot(Vehicle* car, float speedMph, float extra);

    unsigned int GetCarCount() const { return m_cars.GetCount(); }
    Vehicle* GetCar(unsigned int i) const { return i < m_cars.GetCount() ? m_cars[i] : nullptr; }
    Vehicle* GetPlayer() const { return GetCar(0); }
    // The cars by race position, leader first.
    const KeCoreArray<Vehicle*>& GetRaceOrder() const { return m_raceOrder; }
    unsigned int GetGameType() const { return m_uGameType; }
    float GetStartLineDistance() const { return m_fStartLineDistance; }
    float GetFinishLineDistance() const { return m_fStartLineDistance + m_fLength; }
    float GetWeatherGrip() const { return m_fWeatherGrip; }
    const VehicleTestStage* GetStage() const { return m_pStage; }

private:
    void SortRaceOrder();

    VehicleTestStage* m_pStage;
    Vehicle::RespotHandler* m_pRespotHandler;
    KeCoreArray<Vehicle*> m_cars;
    KeCoreArray<Vehicle*> m_raceOrder;
    unsigned int m_uGameType;
    float m_fStartLineDistance;
    float m_fLength;
    float m_fWeatherGrip;
};
