#pragma once

#include "game/vehicle/VehicleSetup.h"

#include <cstdint>
#include <string>
#include <vector>

// The rows of the track, car and AI-driver tables that the save data reads:
// which rallies and stages exist, their unlock chains and goals, which cars can
// be driven. The game fills them from its databases once the base packs are in
// (ReadSaveDataTables, beside the game); tools and tests without the packs use
// the small built-in set (MakeDefault) the save fixtures are written with.
// Handed to GameSaveDataServices; constant once handed over; read from any
// thread.

struct SaveDataStageDef
{
    std::string m_name;             // display name
    uint32_t m_uId = 0;             // KeNameHash of "RALLY %s STAGE %i"
    uint32_t m_uRallyNameHash = 0;
    uint32_t m_uIndex = 0;          // in its rally
    uint32_t m_eGameType = 0;       // 8 is a race (position goals)
    uint32_t m_uLaps = 1;
    uint32_t m_uGoal = 1;           // the stage has a goal (coins decide "passed")
    uint32_t m_uLooped = 0;
    float m_fGoalTimes[4] = {0, 0, 0, 0};     // seconds per difficulty, 0 = none
    uint32_t m_uGoalPositions[4] = {3, 3, 3, 3};
    float m_fTimeAdjustment = 0.0f;

    // The first positive goal time at difficulty or above (4 and up read from
    // 0), 0 when none; plus the adjustment when addAdjustment; divided by
    // factor when factor is above 0.
    float GetTimeFromDifficulty(uint32_t difficulty, float factor, uint32_t addAdjustment) const;
    // Goal finishing position of a difficulty (4 and up read slot 0).
    uint32_t GetPosFromDifficulty(uint32_t difficulty) const;
    bool GetGhostAllowed() const { return !m_uLooped && m_uLaps <= 1; }
};

struct SaveDataRallyDef
{
    std::string m_name;
    std::string m_shortName;
    std::string m_crossId;
    std::string m_skillId;
    uint32_t m_uTutorial = 0;
    uint32_t m_uActive = 1;
    uint32_t m_uOnline = 1;
    uint32_t m_uRallyToUnlock = 0;       // short-name hash of another rally, 0 for none
    uint32_t m_uChampionshipUnlock = 0;  // short-name hash, 0 for none
    uint32_t m_uChampionshipPosition = 0xFFFFFFFFu;
    uint32_t m_uNextRally = 0;           // short-name hash, 0 for none
    float m_fChampionshipTimeDelta = 0.0f;  // seconds between neighbouring AI ranks
    float m_fChampionshipTimePower = 1.0f;  // above 1 pulls AI times toward the fast end
    std::vector<SaveDataStageDef> m_stages;
    uint32_t m_uNameHash = 0;       // KeNameHash of m_name, set by FinishStages (0: computed on use)
    uint32_t m_uShortNameHash = 0;  // likewise for m_shortName

    uint32_t GetNameHash() const;
    uint32_t GetShortNameHash() const;
    // No cross or skill id, a championship position, not the tutorial.
    bool GetIsChampionshipRally() const;
};

struct SaveDataCarDef
{
    std::string m_name;
    uint32_t m_uUnlocked = 1;
    float m_fDifficultyScale = 1.0f;
    VehicleSetup m_defaultSetup;
    uint32_t m_uNameHash = 0;  // KeNameHash of m_name, set by FinishStages (0: computed on use)

    uint32_t GetNameHash() const;
};

struct SaveDataAIDriverDef
{
    std::string m_name;
    uint32_t m_uPictureId = 0x460633FDu;
};

class GameSaveDataTables
{
public:
    std::vector<SaveDataRallyDef> m_rallies;
    std::vector<SaveDataCarDef> m_cars;
    std::vector<SaveDataAIDriverDef> m_aiDrivers;

    const SaveDataRallyDef* GetRallyFromHash(uint32_t nameHash) const;
    // Sets outIndex (when given) to the row's index, or 0 when none matches.
    const SaveDataRallyDef* GetRallyFromShortNameHash(uint32_t hash, uint32_t* outIndex) const;
    // The index of the car with that name hash; 0 when none (also for no cars).
    uint32_t GetCarIndexFromHash(uint32_t hash) const;
    // The same hash when that car is available, else the first available car's; 0 when none is.
    uint32_t GetUnlockedVehicleHash(uint32_t hash) const;
    // The default setup of the car with that hash (the first car's for an unknown hash).
    VehicleSetup GetDefaultSetup(uint32_t carHash) const;
    float GetDifficultyScale(uint32_t carHash) const;

    // Fills the name hashes, stage ids and indices from the names; call it
    // after changing any name.
    void FinishStages();

    // The built-in tables: four rallies (a tutorial, an inactive one, one with
    // a cross id) with unlock, championship-unlock and next-rally chains;
    // stages with and without goals, a race with goal positions, one without
    // goal times, one of several laps; three cars, one locked; four AI drivers.
    static void MakeDefault(GameSaveDataTables& out);
};
