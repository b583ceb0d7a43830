/*
 * Looks up rally and car rows, works out stage goals and builds the small built-in set. Rows refer
 * to each other by name hash, not by pointer, so a link is followed with a linear search.
 * FinishStages turns names into hashes and stage ids and has to run again after names or the order
 * of stages change; MakeDefault ends by filling them this way. Setup and difficulty lookups fall
 * back to the first car for an unknown hash.
 */
#include "game/savedata/GameSaveDataTables.h"

#include "engine/core/KeNameHash.h"

#include <cstdio>

float SaveDataStageDef::GetTimeFromDifficulty(uint32_t difficulty, float factor, uint32_t addAdjustment) const
{
    if (difficulty > 3)
        difficulty = 0;
    float time = 0.0f;
    // Searches toward higher difficulties only: Saltflat's first stage has 240, 220, 0, 200, so
    // difficulty 2 gets 200.
    for (uint32_t d = difficulty; d < 4; ++d)
    {
        if (m_fGoalTimes[d] > 0.0f)
        {
            time = m_fGoalTimes[d];
            break;
        }
    }
    // Leaves before the adjustment, which could otherwise turn a missing goal time into a real
    // one.
    if (time <= 0.0f)
        return 0.0f;
    // Added before the division, so the factor scales it too: 180 s plus 5 at factor 1.1 gives
    // 168.2 s.
    if (addAdjustment)
        time += m_fTimeAdjustment;
    if (factor > 0.0f)
        time /= factor;
    return time;
}

uint32_t SaveDataStageDef::GetPosFromDifficulty(uint32_t difficulty) const
{
    return m_uGoalPositions[difficulty > 3 ? 0 : difficulty];
}

// Once FinishStages has run this is the stored value, which a later rename leaves stale; until
// then each call hashes the name.
uint32_t SaveDataRallyDef::GetNameHash() const
{
    return m_uNameHash ? m_uNameHash : KeNameHash(m_name.c_str());
}

// The link fields of a rally hold this hash, not the one from GetNameHash: that of "pinewood", not
// of "Pinewood Rally".
uint32_t SaveDataRallyDef::GetShortNameHash() const
{
    return m_uShortNameHash ? m_uShortNameHash : KeNameHash(m_shortName.c_str());
}

// Of the built-in rallies, Pinewood and Saltflat qualify; Training Ground is a tutorial, Highland
// Cross has a cross id and Coastal Rally a skill id. m_uActive plays no part.
bool SaveDataRallyDef::GetIsChampionshipRally() const
{
    return m_crossId.empty() && m_skillId.empty() && m_uChampionshipPosition != 0xFFFFFFFFu && !m_uTutorial;
}

uint32_t SaveDataCarDef::GetNameHash() const
{
    return m_uNameHash ? m_uNameHash : KeNameHash(m_name.c_str());
}

const SaveDataRallyDef* GameSaveDataTables::GetRallyFromHash(uint32_t nameHash) const
{
    for (const SaveDataRallyDef& rally : m_rallies)
    {
        if (rally.GetNameHash() == nameHash)
            return &rally;
    }
    return nullptr;
}

// An index of 0 can mean the first row or no match; the returned pointer tells which.
const SaveDataRallyDef* GameSaveDataTables::GetRallyFromShortNameHash(uint32_t hash, uint32_t* outIndex) const
{
    if (outIndex)
        *outIndex = 0;
    for (uint32_t i = 0; i < m_rallies.size(); ++i)
    {
        if (m_rallies[i].GetShortNameHash() == hash)
        {
            if (outIndex)
                *outIndex = i;
            return &m_rallies[i];
        }
    }
    return nullptr;
}

uint32_t GameSaveDataTables::GetCarIndexFromHash(uint32_t hash) const
{
    for (uint32_t i = 0; i < m_cars.size(); ++i)
    {
        if (m_cars[i].GetNameHash() == hash)
            return i;
    }
    return 0;
}

// The first pass looks for the wanted car itself; the second takes the first unlocked one in table
// order. With the built-in cars, the locked vuva_coupe yields the hash of kesta_hatch.
uint32_t GameSaveDataTables::GetUnlockedVehicleHash(uint32_t hash) const
{
    for (const SaveDataCarDef& car : m_cars)
    {
        if (car.GetNameHash() == hash && car.m_uUnlocked)
            return hash;
    }
    for (const SaveDataCarDef& car : m_cars)
    {
        if (car.m_uUnlocked)
            return car.GetNameHash();
    }
    return 0;
}

VehicleSetup GameSaveDataTables::GetDefaultSetup(uint32_t carHash) const
{
    // The index lookup gives 0 even with no cars, so the empty test has to come before indexing.
    if (m_cars.empty())
        return VehicleSetup();
    return m_cars[GetCarIndexFromHash(carHash)].m_defaultSetup;
}

float GameSaveDataTables::GetDifficultyScale(uint32_t carHash) const
{
    if (m_cars.empty())
        return 1.0f;
    return m_cars[GetCarIndexFromHash(carHash)].m_fDifficultyScale;
}

void GameSaveDataTables::FinishStages()
{
    // Hashes the names directly, since GetNameHash would hand back the old non-zero hash after a
    // rename.
    for (SaveDataCarDef& car : m_cars)
        car.m_uNameHash = KeNameHash(car.m_name.c_str());
    for (SaveDataRallyDef& rally : m_rallies)
    {
        rally.m_uNameHash = KeNameHash(rally.m_name.c_str());
        rally.m_uShortNameHash = KeNameHash(rally.m_shortName.c_str());
        for (uint32_t i = 0; i < rally.m_stages.size(); ++i)
        {
            char name[256];
            // The id depends on the short name and the zero-based position, as in "RALLY pinewood
            // STAGE 0", so inserting a stage changes the ids of those after it.
            std::snprintf(name, sizeof(name), "RALLY %s STAGE %u", rally.m_shortName.c_str(), i);
            rally.m_stages[i].m_uId = KeNameHash(name);
            rally.m_stages[i].m_uRallyNameHash = rally.GetNameHash();
            rally.m_stages[i].m_uIndex = i;
        }
    }
}

namespace
{
// The remaining fields keep their defaults, m_uGoal = 1 among them, so four zeros remove the time
// goals but not the goal flag; callers clear that themselves where needed.
SaveDataStageDef TimeStage(float t0, float t1, float t2, float t3)
{
    SaveDataStageDef stage;
    stage.m_fGoalTimes[0] = t0;
    stage.m_fGoalTimes[1] = t1;
    stage.m_fGoalTimes[2] = t2;
    stage.m_fGoalTimes[3] = t3;
    return stage;
}

SaveDataCarDef Car(const char* name, uint32_t unlocked, float scale, uint32_t colour)
{
    SaveDataCarDef car;
    car.m_name = name;
    car.m_uUnlocked = unlocked;
    car.m_fDifficultyScale = scale;
    car.m_defaultSetup.m_uColour = colour;
    car.m_defaultSetup.m_fDistance = -1.0f;
    for (uint32_t i = 0; i < VehicleSetup::k_PARAM_COUNT; ++i)
    {
        if (VehicleSetup::GetParamIsFloat(i))
            car.m_defaultSetup.SetParamF32(i, 0.5f + 0.25f * float(i));
        else
            car.m_defaultSetup.m_uParams[i] = i;
    }
    return car;
}
}  // namespace

void GameSaveDataTables::MakeDefault(GameSaveDataTables& out)
{
    out = GameSaveDataTables();
    // Short-name hashes are needed up front because rallies link to others built further down:
    // training leads to pinewood, then saltflat, then highland.
    const uint32_t pinewood = KeNameHash("pinewood");
    const uint32_t saltflat = KeNameHash("saltflat");
    const uint32_t highland = KeNameHash("highland");

    SaveDataRallyDef training;
    training.m_name = "Training Ground";
    training.m_shortName = "training";
    training.m_uTutorial = 1;
    training.m_uOnline = 0;
    training.m_uNextRally = pinewood;
    training.m_uRallyToUnlock = pinewood;
    SaveDataStageDef tutorial = TimeStage(0, 0, 0, 0);
    tutorial.m_eGameType = 13;
    tutorial.m_uGoal = 0;
    training.m_stages.push_back(tutorial);

    SaveDataRallyDef pine;
    pine.m_name = "Pinewood Rally";
    pine.m_shortName = "pinewood";
    pine.m_uChampionshipPosition = 3;
    pine.m_fChampionshipTimeDelta = 4.0f;
    pine.m_fChampionshipTimePower = 1.5f;
    pine.m_uNextRally = saltflat;
    pine.m_stages.push_back(TimeStage(150, 130, 115, 100));
    SaveDataStageDef race = TimeStage(0, 0, 0, 0);
    race.m_eGameType = 8;
    race.m_uLaps = 2;
    race.m_uLooped = 1;
    race.m_uGoalPositions[0] = 5;
    race.m_uGoalPositions[1] = 4;
    race.m_uGoalPositions[2] = 3;
    race.m_uGoalPositions[3] = 1;
    pine.m_stages.push_back(race);
    SaveDataStageDef coins = TimeStage(0, 0, 0, 0);
    coins.m_eGameType = 1;
    pine.m_stages.push_back(coins);

    SaveDataRallyDef salt;
    salt.m_name = "Saltflat Rally";
    salt.m_shortName = "saltflat";
    salt.m_uRallyToUnlock = pinewood;
    salt.m_uChampionshipUnlock = pinewood;
    salt.m_uChampionshipPosition = 2;
    salt.m_uNextRally = highland;
    salt.m_fChampionshipTimeDelta = 6.0f;
    salt.m_fChampionshipTimePower = 2.0f;
    salt.m_stages.push_back(TimeStage(240, 220, 0, 200));
    SaveDataStageDef freeStage = TimeStage(0, 0, 0, 0);
    freeStage.m_uGoal = 0;
    salt.m_stages.push_back(freeStage);
    SaveDataStageDef laps = TimeStage(200, 180, 160, 150);
    laps.m_uLaps = 3;
    laps.m_uLooped = 1;
    laps.m_fTimeAdjustment = 5.0f;
    salt.m_stages.push_back(laps);
    salt.m_stages.push_back(TimeStage(260, 240, 220, 210));

    SaveDataRallyDef cross;
    cross.m_name = "Highland Cross";
    cross.m_shortName = "highland";
    cross.m_crossId = "cross_highland";
    cross.m_uRallyToUnlock = saltflat;
    cross.m_stages.push_back(TimeStage(90, 80, 70, 60));

    SaveDataRallyDef closed;
    closed.m_name = "Coastal Rally";
    closed.m_shortName = "coastal";
    closed.m_uActive = 0;
    closed.m_skillId = "skill_coastal";
    closed.m_stages.push_back(TimeStage(120, 110, 100, 90));

    out.m_rallies = {training, pine, salt, cross, closed};
    static const char* const k_STAGE_NAMES[] = {"Cone Yard",   "Needle Wood", "Sawmill Ring", "Resin Run",
                                                "Mirror Flats", "Dust Bowl",  "Crust Circuit", "Brine Sprint",
                                                "Heather Cut", "Harbour Hill"};
    // The counter runs on across rallies: Training Ground takes the first name and Pinewood the
    // next three, so Saltflat starts at "Mirror Flats". An added stage shifts all later names.
    uint32_t named = 0;
    for (SaveDataRallyDef& rally : out.m_rallies)
    {
        for (SaveDataStageDef& stage : rally.m_stages)
            stage.m_name = k_STAGE_NAMES[named++ % (sizeof(k_STAGE_NAMES) / sizeof(k_STAGE_NAMES[0]))];
    }
    out.m_cars = {Car("kesta_hatch", 1, 1.0f, 0xDC281Eu), Car("vuva_coupe", 0, 1.1f, 0x1E3CC8u),
                  Car("dune_buggy", 1, 0.9f, 0xF0C814u)};
    // Must follow the filling of m_rallies and m_cars, since it writes into the rows stored there.
    out.FinishStages();
    out.m_aiDrivers = {{"Aino Kesta", KeNameHash("ai_pic_01")},
                       {"Bram Vuvaz", KeNameHash("ai_pic_02")},
                       {"Cleo Dunmore", 0x460633FDu},
                       {"Dario Pinefield", KeNameHash("ai_pic_04")}};
}
