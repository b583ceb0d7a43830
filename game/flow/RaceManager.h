#pragma once

#include "engine/app/KeExposedVarsBoolVariable.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRandom.h"

#include <cstdio>

class Vehicle;
class World;

// Keeps a race close: every AI-driven car goes through pacing phases, each
// giving its driver a throttle multiplier, a line across the road and a
// random duration, chosen against where the human-driven ("real") cars are.
// A race mode owns one, restarts it at every restart, releases it at the go
// signal and updates it every running frame. With one car it has nothing to
// pace. Game thread only.
class RaceManager
{
public:
    enum eRacePhase : unsigned int
    {
        PHASE_GRID = 0,
        PHASE_START = 1,
        PHASE_SPREAD_OUT = 2,
        PHASE_CATCH_UP = 3,
        PHASE_IN_FRONT = 4,  // ahead of the leading real car
        PHASE_EASE_OFF = 5,  // level with another car at nearly its speed
        PHASE_COUNT = 6,
    };

    // One per car of the world, in the world's car order.
    struct RacerState
    {
        unsigned int m_uPhase;
        float m_fTimer;     // s until a new phase is chosen
        float m_fThrottle;  // the AI driver's throttle multiplier
    };

    RaceManager();
    // Its world no longer answers to "Force AI".
    virtual ~RaceManager();

    // Restarts the generator from seed (runs that must repeat fix it).
    void Seed(unsigned int seed) { m_random.init_genrand(seed); }
    // The race whose cars are paced (null: none; nothing happens). It must
    // outlive the manager or be replaced first.
    void SetWorld(World* world);
    // Every car on the grid, held there; the player's car human unless the
    // AI is forced to drive it. The states follow the world's car count.
    void OnRestart();
    // Releases the cars into the start phase; the pacing difficulty takes
    // the smallest "difficulty_mul" of the real cars.
    void OnGameGo();
    // Once per running frame in which the race moved (dt in s).
    void Update(float dt);
    // Eight lines per car in race order and the global block, through the
    // AI debug renderer, while "Game/RaceManager/Enable Debug" is on.
    void RenderDebug();

    // The car directly ahead of car in the race order (null for the leader
    // or a car not in it).
    Vehicle* GetVehilceInFrontOf(const Vehicle& car) const;
    // The pacing difficulty: the override when it is 0 or more, else the
    // car difficulty times the stage's AI level.
    float GetDifficulty() const;
    static const char* GetPhaseName(unsigned int phase);
    // A car is real when a person drives it (human or network), or it is the
    // player's car while the AI is forced to drive it.
    static unsigned int GetIsReal(const Vehicle& car, unsigned int index);

    const RacerState* GetState(unsigned int car) const { return car < m_states.GetCount() ? &m_states[car] : nullptr; }
    unsigned int GetStateCount() const { return m_states.GetCount(); }
    float GetFurthestRealDistance() const { return m_fFurthestRealDistance; }
    unsigned int GetFurthestRealPosition() const { return m_uFurthestRealPosition; }
    Vehicle* GetFurthestRealCar() const { return m_pFurthestRealCar; }
    float GetLastRealDistance() const { return m_fLastRealDistance; }
    unsigned int GetRaceActive() const { return m_uRaceActive; }
    float GetCarDifficulty() const { return m_fCarDifficulty; }

    // The stage's AI level for the player's difficulty; the mode sets it when
    // the countdown starts (1.0 in the detection and attract runs).
    float m_fStageAILevel;
    unsigned int m_uEnabled;

    // Where each phase change is reported as "pacing: frame F car C PHASE"
    // (null: nowhere). Frames are counted from the last restart.
    static FILE* ms_pReport;

    // The pacing's exposed tunables (flags and floats, as registered).
    static KeExposedVarsBoolVariable ms_enableDebug;
    static KeExposedVarsBoolVariable ms_forceAI;
    static KeExposedVarsF32Variable ms_difficultyOverride;
    static KeExposedVarsBoolVariable ms_allowOverrideOffset;
    static KeExposedVarsF32Variable ms_offsetOverride;
    static KeExposedVarsF32Variable ms_stateMinTime;
    static KeExposedVarsF32Variable ms_stateMaxTime;
    static KeExposedVarsF32Variable ms_cornerDistanceUseLimit;
    static KeExposedVarsF32Variable ms_cornerOffsetLimit;
    static KeExposedVarsF32Variable ms_startThrottleMinMul;
    static KeExposedVarsF32Variable ms_spreadoutAccelMin;
    static KeExposedVarsF32Variable ms_spreadoutAccelMax;
    static KeExposedVarsF32Variable ms_spreadLineVary;
    static KeExposedVarsF32Variable ms_accelFavourPositionPower;
    static KeExposedVarsF32Variable ms_easeTime;
    static KeExposedVarsF32Variable ms_easeAccel;
    static KeExposedVarsF32Variable ms_easeSpeedDiff;
    static KeExposedVarsF32Variable ms_inFrontTimerMul;
    static KeExposedVarsF32Variable ms_inFrontAccelMin;
    static KeExposedVarsF32Variable ms_inFrontDistanceMax;
    static KeExposedVarsF32Variable ms_inFrontDistanceMin;
    static KeExposedVarsF32Variable ms_inFrontMaxSpeedDeltaMin;
    static KeExposedVarsF32Variable ms_catchupDistanceMinHuman;
    static KeExposedVarsF32Variable ms_catchupDistanceMaxHuman;
    static KeExposedVarsF32Variable ms_catchupDistanceMinAI;
    static KeExposedVarsF32Variable ms_catchupLineVary;
    static KeExposedVarsF32Variable ms_catchupSlipstreamEffect;
    static KeExposedVarsF32Variable ms_lineBlendSpeedMin;
    static KeExposedVarsF32Variable ms_lineBlendSpeedMax;

    // Sets "Force AI" and switches car 0 of the open race at once.
    static void SetForceAI(unsigned int on);

protected:
    // The next draw u in [0, 1) of the manager's generator (tests script it).
    virtual float Draw();

private:
    void UpdateFurthestRealPlayer();
    void UpdateState(unsigned int car, float dt);
    void ChangeState(unsigned int car, eRacePhase phase);
    float Uniform(float a, float b) { return a + (b - a) * Draw(); }
    // The car's slot in the world's car list.
    Vehicle* GetCar(unsigned int car) const;

    KeCoreRandom m_random;
    KeCoreArray<RacerState> m_states;
    float m_fFurthestRealDistance;
    unsigned int m_uFurthestRealPosition;
    Vehicle* m_pFurthestRealCar;
    float m_fLastRealDistance;
    unsigned int m_uRaceActive;
    float m_fCarDifficulty;
    World* m_pWorld;
    unsigned int m_uFrame;     // updates since the last restart
    unsigned int m_uForcedAI;  // "Force AI" as last applied
};
