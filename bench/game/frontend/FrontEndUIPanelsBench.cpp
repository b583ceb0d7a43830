// Frames of the two busiest panels, each against a baseline in the same binary:
// - the leaderboard's world table of 150 rows (149 others and ours, centred on
//   ours) through the update and render walks, against the same quads and
//   glyphs handed to the renderer by bare calls: what the panel's own work
//   costs on top of drawing;
// - the tuning panel's frame when nothing it shows changed, against a frame
//   whose texts are all laid out afresh (as after opening the panel), and
//   the floor under it: the same draws by bare renderer calls.
// Each frame is timed by hand, so the render hand-shake between frames and
// any preparation stay outside without pausing the timer. Every frame must
// hand the renderer at least a draw per row the panel shows (every row shows
// a text), so a frame that drew nothing fails the benchmark instead of
// counting as a fast frame.
// Headless GL, unthreaded; the game's fonts pack; panel pictures are texture
// entries of fixed sizes without images; a new save in a folder of the
// benchmark's own with a fixed clock.
#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceLayout.h"
#include "game/frontend/FrontEndUIControlTypes.h"
#include "game/frontend/FrontEndUILeaderboard.h"
#include "game/frontend/FrontEndUISliderTrack.h"
#include "game/frontend/FrontEndUITuning.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataRally.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/savedata/ProfileId.h"
#include "tests/engine/render/KeRenderTestSupport.h"
#include "tests/engine/ui/KeUIRecordedDraws.h"
#include "tests/engine/ui/KeUITestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
const uint64_t k_now = 1425513600;
const float k_dt = 1.0f / 60.0f;
const unsigned int k_movedRow = 12;   // a shown row of its own (not tied to others)

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<unsigned short> Utf16(const char* ascii)
{
    std::vector<unsigned short> units;
    for (const char* c = ascii; *c; ++c)
        units.push_back((unsigned short)(unsigned char)*c);
    units.push_back(0);
    return units;
}

class FixedCar : public FrontEndUITuning::Listener
{
public:
    void OnTuningValueChanged(FrontEndUITuning*, const VehicleSetup&) override {}
    void GetVehicleInfo(float& topSpeed, float& front, float& rear) const override
    {
        topSpeed = 120.6f;
        front = 0.31f;
        rear = 0.295f;
    }
};

// The render manager, UI manager, fonts pack, the panels' pictures and texts,
// a save, and one canvas per panel, for the whole program.
struct PanelsFixture
{
    PanelsFixture() : m_resources(), m_render(0, 8u << 20, 1280, 720)
    {
        KeUIManager::Open();
        FrontEndUIControlTypes::Register();
        const std::string fonts = std::string(KE_TEST_BUILD_DIR) + "/data/database/fonts";
        m_packs.push_back(std::make_unique<KeUITestPack>(ReadFile(fonts + ".cpu"), ReadFile(fonts + ".gpu")));
        if (!m_packs.back()->Register())
            m_error = fonts + ": " + m_packs.back()->GetError();
        OpenSave();
        AddPictures();
        AddTexts();
        m_pBoard = Build<FrontEndUILeaderboard>("kestaleaderboard", m_boardTree, {{"showdelta", "1"}});
        m_pTuning = Build<FrontEndUITuning>("kestatuning", m_tuningTree, {{"showstats", "1"}});
        if (m_pBoard)
            FillWorld();
        if (m_pTuning)
        {
            m_pTuning->m_pListener = &m_car;
            VehicleSetup setup;
            m_pTuning->SetDefaultSetup(setup);
            m_pTuning->SetSetup(setup, 0);
        }
        m_render.manager().Flush();
    }
    ~PanelsFixture()
    {
        for (KeCoreRefPtr<KeUIControlBase>* tree : {&m_boardTree, &m_tuningTree})
        {
            if (*tree)
                (*tree)->RemoveFromParent(1);
            *tree = nullptr;
        }
        for (unsigned int hash : m_textureHashes)
            g_pKeUIManager->RemoveTexture(hash);
        m_packs.clear();
        m_render.manager().Flush();
        if (g_pGameSaveDataManager)
            GameSaveDataManager::Close();
        KeFileManager::Close();
        GameSaveDataServices::SetCurrent(nullptr);
        KeUIManager::Close();
        m_render.manager().Flush();
    }

    void OpenSave()
    {
        const std::string dir = std::string(KE_TEST_BUILD_DIR) + "/frontend-bench/panels";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        m_services.SetFixedTime(k_now);
        GameSaveDataServices::SetCurrent(&m_services);
        KeFileManager::Open(KeFileManagerParams());
        g_pFileManager->GetPlatform().SetDocumentsPath(dir.c_str());
        GameSaveDataManager::Open();
        g_pGameSaveDataManager->LoadLocalData(nullptr);
    }

    void AddTexture(unsigned int hash, unsigned int width, unsigned int height)
    {
        m_entries.emplace_back();
        KeUIManager::TextureEntry& entry = m_entries.back();
        entry.m_uWidth = width;
        entry.m_uHeight = height;
        entry.m_fRight = 1.0f;
        entry.m_fBottom = 1.0f;
        entry.m_uResident = 1;
        g_pKeUIManager->AddTexture(hash, &entry);
        m_textureHashes.push_back(hash);
    }
    void AddPictures()
    {
        typedef FrontEndUILeaderboard L;
        for (unsigned int t = 0; t < L::TEX_COUNT; ++t)
            AddTexture(L::TextureHash(L::eTexture(t)), 32, 32);
        AddTexture(Profile::k_DEFAULT_PICTURE, 64, 64);
        AddTexture(0xD675A4B7u, 40, 40);   // information icon
        AddTexture(0x1FCF22C2u, 40, 40);
        AddTexture(0x2AD223D1u, 48, 48);   // knob
        AddTexture(0x4830C22Au, 48, 48);
        AddTexture(0xE19139BDu, 16, 64);   // default marker
        for (unsigned int hash : FrontEndUISliderTrack::k_set0)
            AddTexture(hash, 16, 64);
        for (unsigned int hash : FrontEndUISliderTrack::k_set1)
            AddTexture(hash, 16, 32);
    }
    void AddText(unsigned int id, const char* ascii)
    {
        const std::vector<unsigned short> units = Utf16(ascii);
        g_pKeUIManager->AddDynamicString(id, units.data());
    }
    void AddTexts()
    {
        typedef FrontEndUITuning T;
        const char* const labels[] = {"Final drive", "Brake bias", "Rear wing", "Front wing", "Differential",
                                      "Camber",      "Toe",        "Ride height", "Springs",  "Anti-roll",
                                      "Bump",        "Rebound"};
        unsigned int next = 0;
        for (unsigned int r = 0; r < T::k_ROW_COUNT; ++r)
        {
            if (T::k_SETUPS[r].m_labelId && !g_pKeUIManager->GetString(T::k_SETUPS[r].m_labelId).GetLength())
                AddText(T::k_SETUPS[r].m_labelId, labels[next++ % (sizeof(labels) / sizeof(labels[0]))]);
            if (T::k_SETUPS[r].m_sectionId && !g_pKeUIManager->GetString(T::k_SETUPS[r].m_sectionId).GetLength())
                AddText(T::k_SETUPS[r].m_sectionId, "Section");
        }
        AddText(T::k_FINAL_DRIVE_FORMAT, "%.2f (%i %s)");
        AddText(T::k_METRIC_SPEED_UNIT, "km/h");
        AddText(T::k_IMPERIAL_SPEED_UNIT, "mph");
        AddText(T::k_SPRING_FORMAT, "%i N/m (%.1f cm)");
        AddText(T::k_LENGTH_FORMAT, "%.1f cm");
        AddText(T::k_FORMAT_HASHES[2], "%i");
        AddText(T::k_FORMAT_HASHES[3], "%i");
        AddText(T::k_FORMAT_HASHES[5], "%i deg");
        AddText(T::k_FORMAT_HASHES[6], "%.1f deg");
    }

    template <class P>
    P* Build(const char* type, KeCoreRefPtr<KeUIControlBase>& tree,
             std::vector<std::pair<std::string, std::string>> properties)
    {
        KeUIResourceLayout::SourceNode root;
        root.m_name = "root";
        root.m_type = "canvas";
        root.m_fWidth = 1280.0f;
        root.m_fHeight = 720.0f;
        root.m_properties = {{"num_verts", "60000"}};
        KeUIResourceLayout::SourceNode panel;
        panel.m_name = "panel";
        panel.m_type = type;
        panel.m_fX = 100.0f;
        panel.m_fY = 40.0f;
        panel.m_fWidth = 1080.0f;
        panel.m_fHeight = 640.0f;
        panel.m_font = "ui24";
        panel.m_properties = std::move(properties);
        root.m_children.push_back(panel);
        const std::string name = std::string("bench.layout.") + type;
        KeResourceChunkWriter writer;
        std::string error;
        if (!KeUIResourceLayout::WriteChunk(writer, name.c_str(), root, error))
            m_error = error;
        m_packs.push_back(std::make_unique<KeUITestPack>(writer));
        if (!m_packs.back()->Register())
            m_error = name + ": " + m_packs.back()->GetError();
        tree = g_pKeUIManager->CreateFromLayout(name.c_str(), nullptr);
        P* built = tree ? dynamic_cast<P*>(tree->GetFirstChild()) : nullptr;
        if (!built && m_error.empty())
            m_error = std::string("no ") + type;
        return built;
    }

    // 300 other players a second apart from 100 s, ours between the 199th and
    // 200th: 149 rows and ours as the 150th.
    void FillWorld()
    {
        GameSaveData& save = *g_pGameSaveDataManager->GetSaveData();
        GameSaveDataProfiles& profiles = *save.GetProfiles();
        profiles.UpdateMyProfile(ProfileId(&ProfileIdType::FACEBOOK, KeStringT<char>("me")), "Me", "", 0);
        save.GetProgress()->m_uLastRally = 1;
        save.GetProgress()->m_uLastStage = 0;
        GameSaveDataStage& stage = *save.GetCurrentStageData();
        for (unsigned int i = 0; i < 300; ++i)
        {
            char id[16];
            char name[32];
            std::snprintf(id, sizeof(id), "p%u", i);
            std::snprintf(name, sizeof(name), "Driver %u", i);
            const ProfileId other(&ProfileIdType::FACEBOOK, KeStringT<char>(id));
            profiles.CreateOrUpdateProfile(GameSaveDataProfiles::PROFILE_OTHER, other, name, "", 0);
            stage.m_world.UpdateEntry(other, 100.0f + float(i), k_now - 1000 * i, 0, 0);
        }
        stage.m_fBestTime = 299.5f;
        m_pBoard->m_worldEnabled = 1;
        m_pBoard->m_showWorld = 1;
        m_pBoard->RefreshWorldRankingTable();
        if (m_pBoard->GetShownItems().GetCount() != FrontEndUILeaderboard::k_WORLD_ROWS && m_error.empty())
            m_error = "the world table has " + std::to_string(m_pBoard->GetShownItems().GetCount()) + " rows";
    }

    static void Frame(KeUIControlBase& tree)
    {
        tree.StartTraverseUpdate(k_dt);
        tree.StartTraverseRender();
    }
    static KeUIRenderer& RendererOf(KeUIControlBase& tree)
    {
        return static_cast<KeUIControlCanvas&>(tree).GetRenderer();
    }
    struct Resources
    {
        Resources()
        {
            setenv("SDL_VIDEODRIVER", "offscreen", 0);
            KeResourceManager::Open(KeResourceManagerParams());
        }
        ~Resources() { KeResourceManager::Close(); }
    } m_resources;
    KeRenderTestManagerScope m_render;
    GameSaveDataServices m_services;
    std::vector<std::unique_ptr<KeUITestPack>> m_packs;
    std::deque<KeUIManager::TextureEntry> m_entries;
    std::vector<unsigned int> m_textureHashes;
    KeCoreRefPtr<KeUIControlBase> m_boardTree;
    KeCoreRefPtr<KeUIControlBase> m_tuningTree;
    FrontEndUILeaderboard* m_pBoard = nullptr;
    FrontEndUITuning* m_pTuning = nullptr;
    FixedCar m_car;
    std::string m_error;
};

PanelsFixture& Fixture()
{
    static PanelsFixture s_fixture;
    return s_fixture;
}

bool Ready(benchmark::State& state)
{
    PanelsFixture& fixture = Fixture();
    if (!fixture.m_render.ok() || !fixture.m_error.empty())
    {
        state.SkipWithError(fixture.m_render.ok() ? fixture.m_error.c_str() : "no render device");
        return false;
    }
    return true;
}

// The rows a panel shows: the least draws its frame makes.
unsigned int RowsOf(KeUIControlBase& tree)
{
    PanelsFixture& fixture = Fixture();
    return &tree == fixture.m_boardTree.Get() ? fixture.m_pBoard->GetShownItems().GetCount()
                                              : FrontEndUITuning::k_ROW_COUNT;
}

// Times what frame does, by hand: the render hand-shake after it and the
// preparation before it stay outside, without the cost of pausing the timer.
// Stops, failing the benchmark, at a frame of fewer than least draws.
template <class Prepare, class Work>
unsigned int TimeFrames(benchmark::State& state, KeUIRenderer& renderer, unsigned int least, Prepare prepare,
                        Work frame)
{
    PanelsFixture& fixture = Fixture();
    static std::string s_error; // kept for the benchmark library, which reports it later
    unsigned int draws = 0;
    for (auto _ : state)
    {
        prepare();
        const unsigned int start = renderer.GetDrawCount();
        const auto begin = std::chrono::steady_clock::now();
        frame();
        const auto end = std::chrono::steady_clock::now();
        draws = renderer.GetDrawCount() - start;
        // The frame's hand-shake flips the primitive, so the next frame has room.
        fixture.m_render.manager().Synchronise();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        if (draws < least)
        {
            s_error = "a frame drew " + std::to_string(draws) + " times for " + std::to_string(least) + " rows";
            state.SkipWithError(s_error.c_str());
            break;
        }
    }
    state.counters["draws"] = double(draws);
    return draws;
}

// Frames of tree, each prepared first.
template <class Prepare>
void Frames(benchmark::State& state, KeUIControlBase& tree, Prepare prepare)
{
    TimeFrames(state, PanelsFixture::RendererOf(tree), RowsOf(tree), prepare, [&tree] { PanelsFixture::Frame(tree); });
}

void BM_FrontEndUILeaderboard_Frame150Rows(benchmark::State& state)
{
    if (!Ready(state))
        return;
    PanelsFixture& fixture = Fixture();
    Frames(state, *fixture.m_boardTree, [] {});
    state.counters["rows"] = double(fixture.m_pBoard->GetShownItems().GetCount());
}
BENCHMARK(BM_FrontEndUILeaderboard_Frame150Rows)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The quads, triangles and laid-out glyphs of one settled frame of tree, by
// bare renderer calls.
void BareCalls(benchmark::State& state, KeUIControlBase& tree)
{
    PanelsFixture& fixture = Fixture();
    KeUIRenderer& renderer = PanelsFixture::RendererOf(tree);
    KeUIRecordedDraws list;
    PanelsFixture::Frame(tree);
    fixture.m_render.manager().Synchronise();
    tree.StartTraverseUpdate(k_dt);
    renderer.SetRecorder(&list);
    tree.StartTraverseRender();
    renderer.SetRecorder(nullptr);
    fixture.m_render.manager().Synchronise();
    TimeFrames(state, renderer, RowsOf(tree), [] {}, [&] { list.Replay(renderer); });
    state.counters["calls"] = double(list.m_draws.size());
}

// Baseline: the same table's draws by bare renderer calls.
void BM_FrontEndUILeaderboard_BareRendererCalls(benchmark::State& state)
{
    if (!Ready(state))
        return;
    BareCalls(state, *Fixture().m_boardTree);
}
BENCHMARK(BM_FrontEndUILeaderboard_BareRendererCalls)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A frame in which nothing the panel shows changed.
void BM_FrontEndUITuning_UnchangedFrame(benchmark::State& state)
{
    if (!Ready(state))
        return;
    PanelsFixture& fixture = Fixture();
    PanelsFixture::Frame(*fixture.m_tuningTree);
    fixture.m_render.manager().Synchronise();
    Frames(state, *fixture.m_tuningTree, [] {});
}
BENCHMARK(BM_FrontEndUITuning_UnchangedFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Baseline: the same frame laid out afresh, as on the frame after the panel
// opens: a knob moved and every text to be laid out again (both done before
// the timing starts).
void BM_FrontEndUITuning_FreshLayoutFrame(benchmark::State& state)
{
    if (!Ready(state))
        return;
    PanelsFixture& fixture = Fixture();
    Frames(state, *fixture.m_tuningTree, [&fixture] {
        float& knob = fixture.m_pTuning->m_entries[k_movedRow].m_knob;
        knob = knob == 0.25f ? 0.75f : 0.25f;
        for (FrontEndUITuning::Entry& entry : fixture.m_pTuning->m_entries)
        {
            entry.m_headingText = KeUIFontString();
            entry.m_labelText = KeUIFontString();
            entry.m_valueText = KeUIFontString();
        }
    });
}
BENCHMARK(BM_FrontEndUITuning_FreshLayoutFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The floor under an unchanged frame: its draws by bare renderer calls.
void BM_FrontEndUITuning_BareRendererCalls(benchmark::State& state)
{
    if (!Ready(state))
        return;
    BareCalls(state, *Fixture().m_tuningTree);
}
BENCHMARK(BM_FrontEndUITuning_BareRendererCalls)->UseManualTime()->Unit(benchmark::kMicrosecond);
}  // namespace
