/*
 * Copies the loaded track, vehicle and AI driver databases into the plain tables the save data
 * works from, and lets a command-line tool bring up enough of the game to do so.
 * OpenGameTablesForTool opens the managers, pumps loading on the calling thread until the base
 * packs are in, then has ReadSaveDataTables fill the tables held by the shared
 * GameSaveDataServices. CloseGameTablesForTool takes the managers down in the reverse order. The
 * databases are reached through global pointers, so they must be loaded before the tables are
 * read.
 */
#include "game/flow/SaveDataTablesFromDatabase.h"

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/ui/KeUIManager.h"
#include "game/flow/GameDatabase.h"
#include "game/savedata/GameSaveDataServices.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "game/savedata/GameSaveDataTables.h"
#include "game/track/TrackDatabase.h"
#include "game/vehicle/AIDriverManager.h"
#include "game/vehicle/VehicleDatabase.h"

namespace
{
std::string Text(const KeStringT<char>& text)
{
    // A std::string must not be built from a null pointer, so a text without characters becomes an
    // empty string.
    return text.GetText() ? std::string(text.GetText()) : std::string();
}
}  // namespace

void ReadSaveDataTables(GameSaveDataTables& out)
{
    // Starting from blank tables keeps a second call from appending to the rows of the first; a
    // database that is absent simply leaves its list empty.
    out = GameSaveDataTables();
    if (g_pTrackDatabase)
    {
        for (unsigned int r = 0; r < g_pTrackDatabase->GetNumRallies(); ++r)
        {
            const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(r);
            SaveDataRallyDef def;
            def.m_name = Text(rally.m_name);
            def.m_shortName = Text(rally.m_shortName);
            def.m_crossId = Text(rally.m_crossLocator);
            def.m_skillId = Text(rally.m_skillLocator);
            def.m_uTutorial = rally.m_tutorial;
            def.m_uActive = rally.m_active;
            def.m_uOnline = rally.m_online;
            def.m_uRallyToUnlock = rally.m_rallyToUnlock;
            def.m_uChampionshipUnlock = rally.m_unlockingChampionship;
            def.m_uChampionshipPosition = rally.m_championshipPosition;
            def.m_uNextRally = rally.m_nextRally;
            def.m_fChampionshipTimeDelta = rally.m_fChampionshipTimeDelta;
            def.m_fChampionshipTimePower = rally.m_fChampionshipTimePower;
            for (unsigned int s = 0; s < rally.m_stages.GetCount(); ++s)
            {
                const TrackDatabase::Stage& stage = rally.m_stages[s];
                SaveDataStageDef row;
                row.m_name = Text(stage.m_name);
                row.m_eGameType = stage.m_gameType;
                row.m_uLaps = stage.m_numLaps;
                row.m_uGoal = stage.m_hasAGoal;
                row.m_uLooped = stage.m_looped;
                for (unsigned int d = 0; d < 4; ++d)
                {
                    row.m_fGoalTimes[d] = stage.m_fGoalTimes[d];
                    row.m_uGoalPositions[d] = stage.m_goalPositions[d];
                }
                row.m_fTimeAdjustment = stage.m_fTimeAdjust;
                def.m_stages.push_back(row);
            }
            // One entry per database rally, in database order and with no rally skipped: the stage
            // ids are later matched by index alone, so a filter here would pair them wrongly.
            out.m_rallies.push_back(def);
        }
    }
    if (g_pVehicleDatabase)
    {
        for (unsigned int i = 0; i < g_pVehicleDatabase->m_cars.GetCount(); ++i)
        {
            const VehicleDatabase::Car& car = g_pVehicleDatabase->m_cars[i];
            SaveDataCarDef def;
            def.m_name = Text(car.m_fileName);
            // A car with unlock conditions starts locked; the save data's
            // fallback car is then one that needs nothing.
            def.m_uUnlocked = car.m_rallyUnlocks.GetCount() == 0 && car.m_championshipUnlocks.GetCount() == 0 ? 1u : 0u;
            def.m_fDifficultyScale = car.m_fDifficultyMul;
            def.m_defaultSetup = car.m_defaultSetup;
            out.m_cars.push_back(def);
        }
    }
    // Rally and car hashes from the names; a stage keeps the id the track
    // database gave it, the one the race reports its records under.
    out.FinishStages();
    // This pass comes after FinishStages so that the database's ids are the ones that remain.
    // Entry r, s here is stage s of database rally r.
    if (g_pTrackDatabase)
    {
        for (unsigned int r = 0; r < out.m_rallies.size(); ++r)
        {
            const TrackDatabase::Zorav& rally = g_pTrackDatabase->GetRally(r);
            for (unsigned int s = 0; s < out.m_rallies[r].m_stages.size(); ++s)
                out.m_rallies[r].m_stages[s].m_uId = rally.m_stages[s].m_stageId;
        }
    }
    if (g_pAIDriverManager)
    {
        for (unsigned int i = 0; i < g_pAIDriverManager->m_drivers.GetCount(); ++i)
        {
            const AIDriverManager::Driver& driver = g_pAIDriverManager->m_drivers[i];
            out.m_aiDrivers.push_back({Text(driver.m_displayName), driver.m_uPicture});
        }
    }
}

// The game's base packs, loaded as the game loads them (the fonts pack's
// tables register with the UI manager). 0 with a message when any fails or
// loading does not end within a minute.
int OpenGameTablesForTool(const std::string& buildDir, const char* tool)
{
    KeResourceManager::Open(KeResourceManagerParams());
    // The path has to be set before GameDatabase::Open and the loading loop below.
    g_pFileManager->GetPlatform().SetBundlePath(buildDir.c_str());
    KeUIManager::Open();
    g_pKeUIManager->SetCurrentLanguage(KeNameHash("en"));
    GameDatabase::Open();
    bool done = false;
    // The limit counts passes, not time: 60000 passes with a sleep of at least 1 ms after each
    // unfinished one make a minute the least it waits.
    for (uint32_t tries = 0; tries < 60000 && !done; ++tries)
    {
        done = g_pGameDatabase->UpdateLoading() != 0;
        // Loading advances only as this loop calls both updates, since nothing else here drives
        // them.
        g_pKeResourceManager->Update();
        if (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Loading can end with packs that failed, so the failed count is checked as well as the end.
    if (!done || g_pGameDatabase->GetFailedCount())
    {
        const char* reason = g_pGameDatabase->GetStartUpError();
        std::fprintf(stderr, "%s: the game's packs under %s/data did not load: %s\n", tool, buildDir.c_str(),
                     !done ? "still loading after a minute" : (reason ? reason : "a base pack failed"));
        // The managers opened above are still open on this return; CloseGameTablesForTool is what
        // closes them.
        return 0;
    }
    GameSaveDataServices& services = GameSaveDataServices::Get();
    // Filled through a reference, so the shared services see the tables directly.
    ReadSaveDataTables(services.m_tables);
    services.DropBuiltInUI();
    return 1;
}

void CloseGameTablesForTool()
{
    // The steps below use the resource manager, so without one nothing is closed.
    if (!g_pKeResourceManager)
        return;
    GameDatabase::Close();
    g_pKeResourceManager->UnloadAllResources();
    // Messages still queued after the unload are worked off while the UI and resource managers
    // exist; the loop ends only when the count reaches zero.
    while (g_pKeResourceManager->GetMessageCount())
        g_pKeResourceManager->Update();
    KeUIManager::Close();
    KeResourceManager::Close();
}

