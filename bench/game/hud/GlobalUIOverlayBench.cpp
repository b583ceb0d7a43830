// Frames of the global overlay, each against a baseline in the same binary:
// - the overlay with the loading screen, a question box and a toast shown
//   (GlobalUI::Update and its scene's update and render walks), against the
//   same quads, triangles and laid-out glyphs handed to the screens'
//   renderers by bare calls: what the overlay's own work costs on top of
//   drawing (goal: within 3x);
// - the overlay with every screen transparent, as it stands through a race
//   (the stage loaded, its screen faded out, no box, toast or cover), against
//   the shown one (goal: at most 1/4).
// Each frame is timed on its own on the thread's CPU clock, less the clock's
// own cost (ThreadClockFrames.h); the render manager runs inline, so the
// frame's work is all on this thread; the render hand-shake between frames
// stays outside; timed frames are not drawn (the GL work on the software
// renderer would take the run's time and measures nothing of the overlay's).
// Every screen that draws in a frame before the timing must draw in each
// timed frame of the shown overlay and its baseline, or the benchmark fails
// (RendererDraws.h); the transparent overlay draws nothing by design.
// Headless GL, unthreaded, at 1280x720; the game's frontend and fonts packs,
// whose overlay layouts, texts and pictures the screens build from.
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIManager.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIFadeScreen.h"
#include "game/hud/GlobalUIGenerateTrackTexture.h"
#include "game/hud/GlobalUILoadingScreen.h"
#include "game/hud/GlobalUIModalScreen.h"
#include "game/hud/GlobalUIToastScreen.h"
#include "game/hud/HUDObjBase.h"
#include "game/hud/UniqueScreenKeys.h"
#include "game/track/InternalTrackGenNode.h"
#include "tests/engine/render/KeRenderTestSupport.h"
#include "bench/game/hud/RendererDraws.h"
#include "bench/game/hud/ThreadClockFrames.h"
#include "tests/engine/ui/KeUIRecordedDraws.h"
#include "tests/engine/ui/KeUITestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
const float k_dt = 1.0f / 60.0f;
// A first time trial's coin toast (easy), as the results queue it: icon,
// title and text ids, and the coin picture beside it.
const unsigned int k_COIN_TOAST[3] = {0xD1AA7B74u, 0x154E292Bu, 0xE20D8DAFu};
const unsigned int k_COIN_TOAST_ICON2 = 0x2D62F98Cu;
// Long enough that the toast stays for the whole run.
const float k_TOAST_SECONDS = 1.0e6f;
// Frames before timing: every fade finished, the card's map given up.
const unsigned int k_SETTLE_FRAMES = 60;

std::vector<uint8_t> ReadBuilt(const std::string& relative)
{
    std::ifstream in(std::string(KE_TEST_BUILD_DIR) + "/data/" + relative, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The render, resource, scene and UI managers with the frontend and fonts
// packs, for the whole program; each benchmark opens an overlay of its own.
struct OverlayFixture
{
    OverlayFixture() : m_resources(), m_render(0, 8u << 20, 1280, 720)
    {
        if (!m_render.ok())
            return;
        KeSceneManager::Open();
        KeUIManager::Open();
        for (const char* pack : {"database/frontend", "database/fonts"})
        {
            const std::vector<uint8_t> cpu = ReadBuilt(std::string(pack) + ".cpu");
            const std::vector<uint8_t> gpu = ReadBuilt(std::string(pack) + ".gpu");
            m_packs.push_back(std::make_unique<KeUITestPack>(cpu, gpu));
            if (cpu.empty() || !m_packs.back()->Register())
                m_error = std::string(pack) + ": not built or not taken";
        }
        m_render.manager().Flush();
    }
    ~OverlayFixture()
    {
        if (!m_render.ok())
            return;
        GlobalUI::Close();
        m_packs.clear();
        m_render.manager().Flush();
        KeUIManager::Close();
        KeSceneManager::Close();
        m_render.manager().Flush();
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
    std::vector<std::unique_ptr<KeUITestPack>> m_packs;
    std::string m_error;
};

OverlayFixture& Fixture()
{
    static OverlayFixture s_fixture;
    return s_fixture;
}

bool Ready(benchmark::State& state)
{
    OverlayFixture& fixture = Fixture();
    if (!fixture.m_render.ok() || !fixture.m_error.empty())
    {
        state.SkipWithError(fixture.m_render.ok() ? fixture.m_error.c_str() : "no render device");
        return false;
    }
    return true;
}

// One overlay frame on the game thread: what the benchmarks time.
void OverlayFrame()
{
    g_pGlobalUI->Update(k_dt);
    g_pKeSceneManager->Update(k_dt);
}

// The scene's render tasks and the flush that draws them: frames that settle
// the overlay are drawn as in the game, so its render-thread state is real.
void DrawFrame()
{
    g_pKeSceneManager->Render();
    g_pRenderManager->Flush();
}

// The hand-shake between timed frames, which flips the screens' primitives
// so the next frame has room.
void HandShake()
{
    g_pRenderManager->Synchronise();
}

// A fresh overlay as the game makes it, its cover lifted, a stage's loading
// screen with its card shown; then either kept shown as while the stage loads,
// with a question box and a toast, or, as through a race, the stage loaded and
// its screen faded out, so every screen is transparent; run until its fades
// have settled.
void OpenOverlay(bool shown)
{
    GlobalUI::Close();
    GlobalUI::Open();
    g_pGlobalUI->Init();
    g_pGlobalUI->PostCreate();
    GlobalUIFadeScreen* fade = g_pGlobalUI->GetFade();
    fade->m_fade.Set(0.0f, 0.0f, 6000.0f);
    fade->UpdateFade(0.0000001f);
    TrackDatabase::Stage stage;
    stage.m_name = KeStringT<char>("Stage 1");
    stage.m_fLength = 12340.0f;
    g_pGlobalUI->UpdateStageCard(stage, 0);
    GlobalUILoadingScreen* loading = g_pGlobalUI->GetInfoScreen();
    loading->Reset();
    loading->Show(0, 0);
    if (shown)
    {
        g_pGlobalUI->GetModal()->Show(UniqueScreenKeys::RETRY_TITLE, UniqueScreenKeys::RETRY_TEXT,
                                      GlobalUIModalScreen::TYPE_CONFIRM, 1.0f, nullptr, nullptr, 0);
        g_pGlobalUI->GetToasts()->ToastMessage(k_COIN_TOAST[0], k_COIN_TOAST[1], k_COIN_TOAST[2], k_TOAST_SECONDS,
                                               k_COIN_TOAST_ICON2, 0);
    }
    else
    {
        loading->SetLoaded();
        loading->Fadeout();
    }
    for (unsigned int i = 0; i < k_SETTLE_FRAMES; ++i)
    {
        OverlayFrame();
        if (InternalTrackGenNode* node = g_pGlobalUI->m_stageCard.GetCardUI().GetMap().GetNode())
            node->WaitForGenerateThread();
        DrawFrame();
    }
}

// The draws each screen made in one frame (in slot order), and the renderer
// it made them on.
struct ScreenDraws
{
    KeUIRenderer* m_pRenderer = nullptr;
    KeUIRecordedDraws m_draws;
};

KeUIRenderer* RendererOf(const HUDObjBase* screen)
{
    KeUIControlCanvas* canvas = screen ? dynamic_cast<KeUIControlCanvas*>(screen->GetControl()) : nullptr;
    return canvas ? &canvas->GetRenderer() : nullptr;
}



unsigned int CountDraws(std::vector<ScreenDraws>& screens)
{
    unsigned int draws = 0;
    for (const ScreenDraws& screen : screens)
        draws += unsigned(screen.m_draws.m_draws.size());
    return draws;
}

// Records one settled frame of the open overlay, screen by screen.
std::vector<ScreenDraws> RecordFrame()
{
    std::vector<ScreenDraws> screens(GlobalUI::SLOT_COUNT);
    for (unsigned int slot = 0; slot < GlobalUI::SLOT_COUNT; ++slot)
    {
        screens[slot].m_pRenderer = RendererOf(g_pGlobalUI->GetScreen(slot));
        if (screens[slot].m_pRenderer)
            screens[slot].m_pRenderer->SetRecorder(&screens[slot].m_draws);
    }
    OverlayFrame();
    for (ScreenDraws& screen : screens)
    {
        if (screen.m_pRenderer)
            screen.m_pRenderer->SetRecorder(nullptr);
    }
    HandShake();
    return screens;
}

std::vector<KeUIRenderer*> Renderers()
{
    std::vector<KeUIRenderer*> renderers;
    for (unsigned int slot = 0; slot < GlobalUI::SLOT_COUNT; ++slot)
        renderers.push_back(RendererOf(g_pGlobalUI->GetScreen(slot)));
    return renderers;
}

// Times frame, each checked against the draws of one frame run before.
template <class Frame>
void TimeDrawnFrames(benchmark::State& state, Frame frame)
{
    RendererDraws draws(Renderers());
    frame();
    HandShake();
    draws.Read();
    if (!draws.TakeReference())
    {
        state.SkipWithError("the frame before the timing drew nothing");
        return;
    }
    ThreadClockFrames::Time(state, frame, HandShake, [&] { return draws.Check(state); });
    state.counters["renderer_draws"] = double(draws.ReferenceDraws());
}

void OverlayFrames(benchmark::State& state, bool shown)
{
    if (!Ready(state))
        return;
    OpenOverlay(shown);
    std::vector<ScreenDraws> recorded = RecordFrame();
    if (shown)
        TimeDrawnFrames(state, [] { OverlayFrame(); });
    else
        ThreadClockFrames::Time(state, [] { OverlayFrame(); }, HandShake);
    state.counters["draws"] = double(CountDraws(recorded));
    state.counters["boxes"] = double(g_pGlobalUI->GetModal()->GetCount());
    GlobalUI::Close();
}

void BM_GlobalUI_ShownFrame(benchmark::State& state)
{
    OverlayFrames(state, true);
}
BENCHMARK(BM_GlobalUI_ShownFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Baseline: the shown frame's draws by bare renderer calls.
void BM_GlobalUI_ShownFrameBareRendererCalls(benchmark::State& state)
{
    if (!Ready(state))
        return;
    OpenOverlay(true);
    std::vector<ScreenDraws> recorded = RecordFrame();
    TimeDrawnFrames(state, [&recorded] {
        for (ScreenDraws& screen : recorded)
        {
            if (screen.m_pRenderer)
                screen.m_draws.Replay(*screen.m_pRenderer);
        }
    });
    state.counters["draws"] = double(CountDraws(recorded));
    GlobalUI::Close();
}
BENCHMARK(BM_GlobalUI_ShownFrameBareRendererCalls)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Every screen transparent, as through a race: to compare with the shown frame.
void BM_GlobalUI_TransparentFrame(benchmark::State& state)
{
    OverlayFrames(state, false);
}
BENCHMARK(BM_GlobalUI_TransparentFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);
}  // namespace
