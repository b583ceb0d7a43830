// One particle manager update of 100 emitters with 200 live sprites each, in
// steady state (as many sprites spawn as die each frame), against a plain loop
// that advances the same number of sprites with the same arithmetic over a
// std::vector. Goal: at most 2x the loop.
#include "engine/core/KeCoreAllocator.h"
#include "engine/particle/KeParticleEmitter.h"
#include "engine/particle/KeParticleEmitterDef.h"
#include "engine/particle/KeParticleManager.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr unsigned int k_emitters = 100;
constexpr float k_dt = 1.0f / 60.0f;

// Dust-like sprites: 200 a second living a second, so 200 live per emitter.
KeCoreRefPtr<KeParticleEmitterDef> MakeDefinition()
{
    KeCoreRefPtr<KeParticleEmitterDef> d(KeCoreAllocator::New<KeParticleEmitterDef>());
    d->m_spawnRate = {200.0f, 200.0f, 0, 0, nullptr};
    d->m_life = {1.0f, 1.0f, 0, 0, nullptr};
    d->m_size = {0.5f, 1.0f, 0, 0, nullptr};
    d->m_aspect = {1.0f, 1.0f, 0, 0, nullptr};
    d->m_velocityX = {-1.0f, 1.0f, 0, 0, nullptr};
    d->m_velocityY = {1.0f, 2.0f, 0, 0, nullptr};
    d->m_growth = {0.2f, 0.4f, 0, 0, nullptr};
    d->m_spin = {0.5f, 1.0f, 1, 0, nullptr};
    d->m_drag = {0.1f, 0.2f, 0, 0, nullptr};
    d->m_verticalAcceleration = {0.3f, 0.3f, 0, 0, nullptr};
    d->m_colourFade.m_min = KeCoreColourF32T<0, 1, 2, 3>(0.0f, 0.0f, 0.0f, 0.2f);
    d->m_colourFade.m_max = KeCoreColourF32T<0, 1, 2, 3>(0.0f, 0.0f, 0.0f, 0.3f);
    d->m_sheetWidth = 4;
    d->m_sheetHeight = 2;
    d->m_sheetSpeed = 4.0f;
    return d;
}

// 100 emitters spread over a field, run for two seconds to reach steady state.
struct Field
{
    Field()
    {
        KeParticleManager::Open();
        KeParticleEmitter::ms_Random.init_genrand(5489);
        definition = MakeDefinition();
        for (unsigned int i = 0; i < k_emitters; ++i)
        {
            emitters.push_back(definition->Instance());
            emitters.back()->m_matrix.r[3] = KeVector4(float(i % 10) * 5.0f, 0.0f, float(i / 10) * 5.0f, 1.0f);
            emitters.back()->SetEnabled(1, 1);
        }
        for (unsigned int frame = 0; frame < 120; ++frame)
            g_pKeParticleManager->Update(k_dt);
    }
    ~Field()
    {
        emitters.clear();
        KeParticleManager::Close();
    }
    unsigned int LiveSprites() const
    {
        unsigned int n = 0;
        for (const auto& e : emitters)
            n += e->GetSpriteCount();
        return n;
    }

    KeCoreRefPtr<KeParticleEmitterDef> definition;
    std::vector<KeCoreRefPtr<KeParticleEmitter>> emitters;
};

void BM_KeParticleManager_Update(benchmark::State& state)
{
    Field field;
    const unsigned int sprites = field.LiveSprites();
    for (auto _ : state)
    {
        g_pKeParticleManager->Update(k_dt);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * sprites);
    state.counters["sprites"] = double(sprites);
}
BENCHMARK(BM_KeParticleManager_Update)->Unit(benchmark::kMicrosecond);

// The same sprites, copied out of the steady field, advanced in place by the
// same per-sprite update; deaths are ignored so the count stays put.
void BM_StdVector_SpriteLoop(benchmark::State& state)
{
    std::vector<KeParticleSprite> sprites;
    KeCoreRefPtr<KeParticleEmitterDef> definition;
    {
        Field field;
        definition = field.definition;
        for (const auto& e : field.emitters)
            for (unsigned int i = 0; i < e->GetSpriteCount(); ++i)
                sprites.push_back(e->GetSprite(i));
    }
    for (KeParticleSprite& s : sprites)
        s.m_life = 0.0f; // no age limit and no fading: the loop keeps every sprite
    for (KeParticleSprite& s : sprites)
        s.m_colourFade[3] = 0.0f;
    const KeMatrix4 m = KeMatrix4Identity;
    for (auto _ : state)
    {
        unsigned int alive = 0;
        for (KeParticleSprite& s : sprites)
            alive += s.Update(k_dt, definition.Get(), m);
        benchmark::DoNotOptimize(alive);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sprites.size()));
    state.counters["sprites"] = double(sprites.size());
}
BENCHMARK(BM_StdVector_SpriteLoop)->Unit(benchmark::kMicrosecond);
} // namespace
