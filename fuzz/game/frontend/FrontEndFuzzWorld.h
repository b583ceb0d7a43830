#pragma once

#include "engine/physics/KePhysicsManager.h"
#include "engine/render/KeModelManager.h"
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceExcel.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/ui/KeUIManager.h"
#include "fuzz/game/track/TrackFuzzPack.h"
#include "game/flow/SaveDataTablesFromDatabase.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/track/LightingDatabase.h"
#include "game/track/StyleDatabase.h"
#include "game/track/TrackDatabase.h"
#include "tests/game/track/TrackTestSheet.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// The world the menus' fuzzers run in, opened once per process: a headless
// renderer on this thread, the managers the views and screens draw through,
// six rallies and a new save in a folder of the fuzzer's own.
namespace FrontEndFuzz
{
// The rallies: three on the globe (a, b, c; c locked behind a; a with a
// championship whose first three places win trophies and a flag), a cross
// and a skill rally on the pinboard's "board" faces, and one with no place
// at all. Two stages each.
inline std::vector<uint8_t> BuildTablePack()
{
    KeResourceChunkWriter writer;
    std::string error;
    KeResourceExcel::WriteChunk(
        writer, "database.excel.rallys.xls",
        {TrackTest::Sheet("rallys",
                          "track_list,rally_name,rally_shortname,globe_locator,cross_id,skill_id,next_rally,"
                          "rally_to_unlock,championship_position:uint,active:uint,tutorial:uint,texture_flag_name,"
                          "pinboard_texture_name",
                          {"a,A,a,globe_loc_a,,,b,,3,1,0,flag_a,", "b,B,b,globe_loc_b,,,,,3,1,0,,",
                           "c,C,c,globe_loc_c,,,,a,3,1,0,flag_a,", "d,D,d,,cross_d,,,,,1,0,flag_a,board",
                           "e,E,e,,,skill_e,,,,1,0,,board", "f,F,f,,,,,,,1,0,,"})},
        &error);
    const std::string stages = "type,distance:float,seed:uint,lighting,weather,roadset,num_laps:uint";
    std::vector<KeResourceExcel::SourceSheet> tracks;
    for (const char* name : {"a", "b", "c", "d", "e", "f"})
        tracks.push_back(
            TrackTest::Sheet(name, stages, {"timetrial,2,7,dusk,sun,tarmac,1", "timetrial,2,8,dusk,sun,tarmac,1"}));
    KeResourceExcel::WriteChunk(writer, "database.excel.tracks.xls", tracks, &error);
    KeResourceExcel::WriteChunk(writer, "database.excel.lighting.xls",
                                {TrackTest::Sheet("lighting", "name,dir_yaw:float", {"dusk,20"})}, &error);
    return writer.GetCpu();
}

// Opens everything on the first call (the folder is named for the fuzzer);
// false when the renderer or the rallies could not be had.
inline bool OpenWorld(const char* folder)
{
    static bool s_open = false;
    static bool s_ok = false;
    if (s_open)
        return s_ok;
    s_open = true;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // First, so that the renderer installs its texture, material and shader
    // handlers on the database.
    KeResourceManager::Open(KeResourceManagerParams());
    KeRenderManagerInitParams init;
    init.m_threaded = 0;
    init.m_taskBufferSize = 8u << 20;
    KeRenderDisplayParams display;
    display.m_width = 64;
    display.m_height = 48;
    if (!KeRenderManager::Open(init, display))
        return false;
    KeModelManager::Open();
    KePhysicsManager::Open();
    KeSceneManager::Open();
    KeUIManager::Open();
    const std::vector<uint8_t> tables = BuildTablePack();
    // Kept for the whole run: the databases point into it.
    static TrackFuzz::Pack* s_tables = new TrackFuzz::Pack(tables.data(), tables.size());
    (void)s_tables;
    LightingDatabase::Open();
    g_pLightingDatabase->ParseFile("database.excel.lighting.xls");
    StyleDatabase::Open();
    TrackDatabase::Open();
    g_pTrackDatabase->ParseFile("database.excel.rallys.xls", "database.excel.tracks.xls");
    const std::string dir = std::filesystem::temp_directory_path().string() + "/" + folder;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    static GameSaveDataServices* services = new GameSaveDataServices();
    services->SetFixedTime(1700000000ull);
    ReadSaveDataTables(services->m_tables);
    GameSaveDataServices::SetCurrent(services);
    KeFileManager::Open(KeFileManagerParams());
    g_pFileManager->GetPlatform().SetDocumentsPath(dir.c_str());
    GameSaveDataManager::Open();
    g_pGameSaveDataManager->LoadLocalData(nullptr);
    s_ok = g_pTrackDatabase->GetNumRallies() == 6;
    return s_ok;
}

// The scene's update walk (which draws the windows) and the renderer's catch-up.
inline void Frame(float dt = 1.0f / 60.0f)
{
    g_pKeSceneManager->Update(dt);
    g_pRenderManager->Flush();
}
}  // namespace FrontEndFuzz
