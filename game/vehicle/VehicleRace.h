#pragma once

#include "game/vehicle/VehicleDatabase.h"

#include <cstdio>

// One car driven by the AI from a standing start to the finish of a stage,
// timed through three splits: the run behind 'kesim vehicle', the stand-in
// game's headless race and the tests that pin it. Game thread.
struct VehicleRaceResult
{
    unsigned int m_bFinished = 0;
    float m_fFinishTime = 0.0f;      // s from "go"
    float m_fSplitTimes[3] = {-1.0f, -1.0f, -1.0f};
    float m_fTopSpeedMph = 0.0f;
    float m_fDistance = 0.0f;        // m along the stage when the run ended
    unsigned int m_uSteps = 0;
    unsigned int m_uRespots = 0;
    unsigned int m_bFinite = 1;      // 0 when the car's state went non-finite
};

class VehicleRace
{
public:
    // Generates the fixed stage of seed (length m between start and finish),
    // puts car 10 m behind the start line and drives it under the AI for at
    // most maxSeconds, printing a line per simulated second to trace when it
    // is not null. With renderDebug the car also gets its race services and,
    // once the run ends, draws its debug listings (Vehicle::RenderDebug).
    // weatherFactor is the stage weather's grip as the race world gives it
    // (1 sun, 0.95 rain, 0.9 snow). 0 when the stage or the car cannot be built.
    static unsigned int Run(const VehicleDatabase::Car& car, unsigned int seed, float length, float maxSeconds,
                            VehicleRaceResult& outResult, FILE* trace, unsigned int renderDebug = 0,
                            float weatherFactor = 1.0f);

    static constexpr float k_START_DISTANCE = 60.0f;  // m of road before the start line
};
