// A frame of the stage carousel with its six cards settled (enabled, past
// their first frames) against the same carousel with its cards disabled:
// the cards' share of a carousel frame (update, scene update, drawing the
// ring into its texture). Headless GL, unthreaded, with the game's shaders
// and the front end's pack, whose ring model the carousel draws.

#include "bench/game/frontend/FrontEndBenchScope.h"
#include "engine/render/KeModelManager.h"
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/ui/KeUIManager.h"
#include "game/flow/KeRacingGameCompiledResources.h"
#include "game/frontend/FrontEndCarosel.h"
#include "game/hud/FrontEndStageCard.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace
{


void CaroselFrames(benchmark::State& state, bool cardsOn)
{
    FrontEndBenchScope scope({"data/shaders/gameshaders.res", "data/database/frontend.res"});
    if (!scope.m_ok)
    {
        state.SkipWithError("no render device");
        return;
    }
    auto carosel = std::make_unique<FrontEndCarosel>();
    carosel->Create(1024, 512);
    carosel->SetEnabled(1);
    for (unsigned int i = 0; i < FrontEndCarosel::k_CARD_COUNT; ++i)
        carosel->GetCard(i)->SetEnabled(cardsOn ? 1u : 0u);
    // Settle: the ring turned to its card, the cards past their first frames.
    for (int i = 0; i < 30; ++i)
    {
        carosel->Update(1.0f / 60.0f);
        g_pKeSceneManager->Update(1.0f / 60.0f);
        g_pKeSceneManager->Render();
        g_pRenderManager->Flush();
    }
    for (auto _ : state)
    {
        carosel->Update(1.0f / 60.0f);
        g_pKeSceneManager->Update(1.0f / 60.0f);
        g_pKeSceneManager->Render();
        g_pRenderManager->Flush();
    }
    state.SetItemsProcessed(state.iterations());
    g_pRenderManager->Flush();
    carosel.reset();
}

void BM_FrontEndCarosel_SettledCards(benchmark::State& state)
{
    CaroselFrames(state, true);
}
BENCHMARK(BM_FrontEndCarosel_SettledCards)->Unit(benchmark::kMicrosecond);

void BM_FrontEndCarosel_CardsDisabled(benchmark::State& state)
{
    CaroselFrames(state, false);
}
BENCHMARK(BM_FrontEndCarosel_CardsDisabled)->Unit(benchmark::kMicrosecond);
}  // namespace
