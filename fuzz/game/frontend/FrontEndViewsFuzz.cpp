// The menus' 3-D views built from fuzzed entity packs: the globe (its globe,
// pins, locked pin, pinboard and pinboard lock), the stage carousel and the
// model preview with a trophy, over a headless renderer. Every view must take
// whatever definitions the pack holds, or none: built, enabled, switched
// between globe and pinboard, its markers refreshed from the save, picked at,
// turned by touches, updated and drawn, then taken down with the pack.
//
// Input: first byte 0 -> the rest is a raw ".cpu" stream. Otherwise the rest is
// a list of (u16 offset, u8 value) patches applied to a sound pack of the
// views' entities (every record name the views look for, variants with and
// without references), which reaches the views far more often than random
// bytes do.
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreInterlockedS32.h"
#include "engine/core/KeNameHash.h"
#include "engine/physics/KePhysicsManager.h"
#include "engine/render/KeModelManager.h"
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/resource/KeResourceExcel.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneFile.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUITouch.h"
#include "game/frontend/FrontEndCarosel.h"
#include "game/frontend/FrontEndGlobe.h"
#include "game/frontend/FrontEndModel.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/track/LightingDatabase.h"
#include "game/track/StyleDatabase.h"
#include "game/track/TrackDatabase.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
typedef KeSceneNodeDefEntity::Record Record;
typedef KeSceneNodeDefEntity::Reference Reference;

// One entity definition: a root and named children, every child under the
// root; variant 0 refers to nothing, variant 1 to an outside model on the
// first child, so both paths of a reference are in the pack.
void AddEntity(KeResourceChunkWriter& writer, const char* name, const std::vector<const char*>& children)
{
    std::vector<Record> records(children.size() + 1);
    records[0].m_name = "root";
    for (size_t i = 0; i < children.size(); ++i)
    {
        records[i + 1].m_uParent = 0;
        records[i + 1].m_name = children[i];
        records[i + 1].m_local = KeMatrix4::Translation({0.1f * float(i), 1.0f, 0.0f, 1.0f});
        records[i + 1].m_entity = records[i + 1].m_local;
    }
    std::vector<Reference> references(records.size() * 2);
    // Every entity has a child, so variant 1's first child is inside the array.
    references[records.size() + 1].m_uKind = 0;
    references[records.size() + 1].m_uNameHash = KeNameHashFolded("frontend.model.absent");
    writer.AllowExternalReference(KeNameHashFolded("frontend.model.absent"));
    KeCoreRefPtr<KeSceneNodeDefEntity> entity(KeCoreAllocator::New<KeSceneNodeDefEntity>());
    entity->SetRecords(records.data(), uint32_t(records.size()), references.data(), 2);
    KeSceneNodeImage::WriteChunk(writer, name, *entity, nullptr, nullptr);
}

std::vector<uint8_t> BuildSoundPack()
{
    KeResourceChunkWriter writer;
    AddEntity(writer, FrontEndGlobe::k_GLOBE_MODEL, {"globe_loc_a", "globe_loc_b", "globe_loc_c"});
    AddEntity(writer, FrontEndGlobe::k_PIN_MODEL,
              {"ke_collision_collision", "ke_model_new", "ke_model_progress", "ke_model_trophy_1",
               "ke_model_trophy_2", "ke_model_trophy_3", "ke_model_flag"});
    AddEntity(writer, FrontEndGlobe::k_LOCKED_PIN_MODEL, {"ke_collision_collision"});
    AddEntity(writer, FrontEndGlobe::k_PINBOARD_MODEL,
              {"cross_d", "ke_collision_box_rc1", "ke_model_new", "skill_e", "ke_model_rallycross"});
    AddEntity(writer, FrontEndGlobe::k_PINBOARD_LOCK_MODEL, {"lock"});
    AddEntity(writer, "0x05C1728B", {"card1", "card2", "card3", "card4", "card5", "card6"});
    AddEntity(writer, "frontend.entity.trophy_gold", {"cup"});
    return writer.GetCpu();
}

// A worksheet from text: "name:type" columns (int, uint, float, else text) and
// rows of comma-separated cells, an empty cell being empty.
KeResourceExcel::SourceSheet Sheet(const std::string& name, const std::string& header,
                                   const std::vector<std::string>& rows)
{
    KeResourceExcel::SourceSheet sheet;
    sheet.m_name = name;
    auto split = [](const std::string& line) {
        std::vector<std::string> cells(1);
        for (char c : line)
        {
            if (c == ',')
                cells.emplace_back();
            else
                cells.back() += c;
        }
        return cells;
    };
    for (const std::string& column : split(header))
    {
        KeResourceExcel::SourceColumn c;
        const size_t colon = column.find(':');
        c.m_name = column.substr(0, colon);
        const std::string type = colon == std::string::npos ? "text" : column.substr(colon + 1);
        c.m_type = type == "int" ? KE_EXCEL_INT : type == "uint" ? KE_EXCEL_UINT : type == "float" ? KE_EXCEL_FLOAT
                                                                                                 : KE_EXCEL_TEXT;
        sheet.m_columns.push_back(c);
    }
    for (const std::string& line : rows)
    {
        std::vector<std::string> cells = split(line);
        cells.resize(sheet.m_columns.size());
        std::vector<KeResourceExcel::SourceCell> row;
        for (size_t i = 0; i < cells.size(); ++i)
        {
            KeResourceExcel::SourceCell cell;
            if (!cells[i].empty())
            {
                cell.m_type = sheet.m_columns[i].m_type;
                if (cell.m_type == KE_EXCEL_TEXT)
                    cell.m_text = cells[i];
                else if (cell.m_type == KE_EXCEL_FLOAT)
                {
                    const float f = std::strtof(cells[i].c_str(), nullptr);
                    std::memcpy(&cell.m_bits, &f, 4);
                }
                else
                    cell.m_bits = uint32_t(std::strtoll(cells[i].c_str(), nullptr, 0));
            }
            row.push_back(cell);
        }
        sheet.m_rows.push_back(row);
    }
    return sheet;
}

// The rallies the views place: three on the globe (one locked), a cross and
// a skill rally on the pinboard, and one with no place at all.
std::vector<uint8_t> BuildTablePack()
{
    KeResourceChunkWriter writer;
    std::string error;
    KeResourceExcel::WriteChunk(
        writer, "database.excel.rallys.xls",
        {Sheet("rallys",
               "track_list,rally_name,rally_shortname,globe_locator,cross_id,skill_id,next_rally,rally_to_unlock,"
               "championship_position:uint,active:uint,tutorial:uint",
               {"a,A,a,globe_loc_a,,,b,,3,1,0", "b,B,b,globe_loc_b,,,,,3,1,0", "c,C,c,globe_loc_c,,,,a,3,1,0",
                "d,D,d,,cross_d,,,,,1,0", "e,E,e,,,skill_e,,,,1,0", "f,F,f,,,,,,,1,0"})},
        &error);
    const std::string stages = "type,distance:float,seed:uint,lighting,weather,roadset,num_laps:uint";
    std::vector<KeResourceExcel::SourceSheet> tracks;
    for (const char* name : {"a", "b", "c", "d", "e", "f"})
        tracks.push_back(Sheet(name, stages, {"timetrial,2,7,dusk,sun,tarmac,1", "timetrial,2,8,dusk,sun,tarmac,1"}));
    KeResourceExcel::WriteChunk(writer, "database.excel.tracks.xls", tracks, &error);
    KeResourceExcel::WriteChunk(writer, "database.excel.lighting.xls",
                                {Sheet("lighting", "name,dir_yaw:float", {"dusk,20"})}, &error);
    return writer.GetCpu();
}

// A pack of bytes registered with the resource manager's database until it goes.
class Pack
{
public:
    explicit Pack(const std::vector<uint8_t>& bytes) : m_size(uint32_t(bytes.size()))
    {
        m_cpu = static_cast<uint8_t*>(KeCoreAllocator::ms_pAllocateFunc(m_size + 1, 16));
        if (m_size)
            std::memcpy(m_cpu, bytes.data(), m_size);
        KeCoreInterlockedS32 done;
        char error[KeResourceDatabase::k_ErrorTextSize];
        KeResourceDatabase& db = g_pKeResourceManager->GetDatabase();
        db.RegisterData(m_cpu, m_size, nullptr, 0, &done, 0xFFFFFFF0u, error, sizeof(error));
        while (done.Get() == 0)
            db.Update();
        m_loaded = done.Get() == KeResourceDatabase::k_DoneLoaded;
    }
    ~Pack()
    {
        if (m_loaded)
            g_pKeResourceManager->GetDatabase().UnregisterData(m_cpu, m_size, nullptr, 0);
        KeCoreAllocator::ms_pFreeFunc(m_cpu);
    }
    Pack(const Pack&) = delete;
    Pack& operator=(const Pack&) = delete;

private:
    uint8_t* m_cpu;
    uint32_t m_size;
    bool m_loaded = false;
};

GameSaveDataServices* s_pServices = nullptr;

bool OpenOnce()
{
    static bool s_open = false;
    static bool s_ok = false;
    if (s_open)
        return s_ok;
    s_open = true;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    KeRenderManagerInitParams init;
    init.m_threaded = 0;
    init.m_taskBufferSize = 8u << 20;
    KeRenderDisplayParams display;
    display.m_width = 64;
    display.m_height = 48;
    if (!KeRenderManager::Open(init, display))
        return false;
    KeResourceManager::Open(KeResourceManagerParams());
    KeModelManager::Open();
    KePhysicsManager::Open();
    KeSceneManager::Open();
    KeUIManager::Open();
    static Pack* tables = new Pack(BuildTablePack());
    (void)tables;
    LightingDatabase::Open();
    g_pLightingDatabase->ParseFile("database.excel.lighting.xls");
    StyleDatabase::Open();
    TrackDatabase::Open();
    g_pTrackDatabase->ParseFile("database.excel.rallys.xls", "database.excel.tracks.xls");
    const std::string dir = std::filesystem::temp_directory_path().string() + "/fuzz_frontend_views";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    s_pServices = new GameSaveDataServices();
    s_pServices->SetFixedTime(1700000000ull);
    GameSaveDataServices::SetCurrent(s_pServices);
    KeFileManager::Open(KeFileManagerParams());
    g_pFileManager->GetPlatform().SetDocumentsPath(dir.c_str());
    GameSaveDataManager::Open();
    g_pGameSaveDataManager->LoadLocalData(nullptr);
    s_ok = g_pTrackDatabase->GetNumRallies() == 6;
    return s_ok;
}

// A held touch that moved by (dx, dy) of the screen since its last report.
void HoldTouch(float dx, float dy)
{
    g_pKeUIManager->m_touches.RemoveAll();
    KeUITouch touch;
    touch.m_uType = KeUITouch::eType_Held;
    touch.m_fPrevX = touch.m_fPrevY = 0.5f;
    touch.m_fX = 0.5f + dx;
    touch.m_fY = 0.5f + dy;
    g_pKeUIManager->m_touches.Add(touch);
}

void Frame()
{
    g_pKeSceneManager->Update(1.0f / 60.0f);
    g_pRenderManager->Flush();
}

void UseGlobe(uint8_t choice)
{
    FrontEndGlobe globe;
    globe.Create(64, 64);
    globe.SetEnabled(1);
    const unsigned int rallies = g_pTrackDatabase->GetNumRallies();
    for (unsigned int pinboard = 0; pinboard < 2; ++pinboard)
    {
        globe.SetType(1, pinboard);
        globe.InitCamera(choice % rallies);
        globe.UpdateCoins();
        globe.BlendCameraToRally((choice / 7) % rallies, 0.5f, 0.1f);
        for (unsigned int i = 0; i < globe.GetNumViewportSpaceItems(); ++i)
            (void)globe.GetLocation(i);
        globe.StartGlobeTouch();
        HoldTouch(0.05f * float(choice % 5), -0.03f);
        globe.Update(1.0f / 60.0f);
        globe.StopGlobeTouch();
        g_pKeUIManager->m_touches.RemoveAll();
        for (int i = 0; i < 3; ++i)
        {
            globe.Update(0.25f);
            Frame();
        }
        for (float x : {0.5f, 0.25f, 0.75f})
            (void)globe.GetRallyRayCast(KeVector4(x, 0.5f, 0.0f, 0.0f), choice & 1 ? 0u : FrontEndGlobe::k_NONE);
    }
    globe.Reset();
    globe.SetEnabled(0);
    Frame();
}

void UseCarousel(uint8_t choice)
{
    FrontEndCarosel carousel;
    carousel.Create(64, 32);
    carousel.SetEnabled(1);
    carousel.InitCamera(choice % 7);
    carousel.StartTouch();
    HoldTouch(0.1f * float(choice % 9) - 0.4f, 0.0f);
    carousel.Update(1.0f / 60.0f);
    g_pKeUIManager->m_touches.RemoveAll();
    carousel.StopTouch();
    for (int i = 0; i < 3; ++i)
    {
        carousel.Update(0.2f);
        Frame();
    }
    carousel.SetEnabled(0);
    Frame();
}

void UseModel(uint8_t choice)
{
    KeCoreRefPtr<KeSceneNodeBase> def =
        KeSceneNodeImage::FindDefinition(g_pKeResourceManager->GetDatabase(), "frontend.entity.trophy_gold");
    KeSceneNodeDefEntity* entity =
        def && def->GetDerivedFrom(KeSceneNodeDefEntity::ms_RTTI) ? static_cast<KeSceneNodeDefEntity*>(def.Get()) : nullptr;
    FrontEndModel model;
    model.Create(40 + choice, 30, entity, choice & 1, 0.0f);
    model.InitCamera(entity, -45.0f, 0.0f, 0.25f, 1.0f + 0.01f * float(choice % 4));
    model.SetEnabled(1);
    for (int i = 0; i < 3; ++i)
    {
        model.Update(0.25f);
        Frame();
    }
    model.SetEnabled(0);
    Frame();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20) || !OpenOnce())
        return 0;
    static const std::vector<uint8_t> sound = BuildSoundPack();
    std::vector<uint8_t> bytes;
    if (data[0] == 0)
        bytes.assign(data + 1, data + size);
    else
    {
        bytes = sound;
        for (size_t i = 1; i + 3 <= size; i += 3)
        {
            const uint32_t offset = uint32_t(data[i]) | (uint32_t(data[i + 1]) << 8);
            if (offset < bytes.size())
                bytes[offset] = data[i + 2];
        }
    }
    if (bytes.empty())
        return 0;
    const uint8_t choice = data[size - 1];
    {
        Pack pack(bytes);
        UseGlobe(choice);
        UseCarousel(choice);
        UseModel(choice);
    }
    // The views let go of the last frame's windows at the scene's next update.
    Frame();
    return 0;
}
