// A renderable's light choice for 1000 renderables among 16 lights of every type
// (the game-thread work of a frame's scene update), against the brute-force
// reference the tests check it with. Goal: no slower than the reference.
#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/scene/KeSceneNodeDefLight.h"
#include "engine/scene/KeSceneNodeLight.h"
#include "engine/scene/KeSceneNodeRenderable.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "tests/engine/scene/KeSceneLightChoiceReference.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
// The fixed scene: lights and renderables scattered over 40 m x 40 m by a fixed
// sequence, a fifth of the lights switched off, renderables of radius 0 to 3 m.
struct LightScene
{
    // Each benchmark builds its own scene, and the fixed seed makes the two equal. Every value
    // comes from one sequence, so an added, removed or reordered call of next() changes all that
    // follows.
    LightScene()
    {
        scene = KeCoreAllocator::New<KeSceneNodeScene>();
        uint32_t seed = 12345u;
        auto next = [&seed]() {
            // The unsigned product wraps at 32 bits by design. The top 24 bits divided by 2^24
            // give a value from 0 up to but not including 1, exact in a float: a seed of
            // 0x80000000 gives 0.5.
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1u << 24);
        };
        const eKeLightType types[] = {eKeLightType_Point, eKeLightType_Directional, eKeLightType_Ambient,
                                      eKeLightType_Spot};
        for (unsigned int i = 0; i < 16; ++i)
        {
            KeCoreRefPtr<KeSceneNodeDefLight> definition(KeCoreAllocator::New<KeSceneNodeDefLight>());
            KeModelResourceLight* resource = definition->GetLightResource();
            // Sixteen lights over four types in turn make four of each.
            resource->SetTypeValue(types[i % 4]);
            // The first component falls between 2 and 10. Type and parameters are both set before
            // the box is updated.
            resource->SetParameters(KeVector4(2.0f + 8.0f * next(), 0.0f, -2.0f, 1.0f));
            resource->UpdateAABB();
            definitions.push_back(definition);
            KeCoreRefPtr<KeSceneNodeBase> node = definition->Instance(nullptr, scene);
            KeSceneNodeLight* light = static_cast<KeSceneNodeLight*>(node.Get());
            // Braces evaluate their elements from left to right, so x takes its random number
            // before z; ordinary function arguments would leave that order open.
            light->SetLocalTransform(KeMatrix4::Translation({40 * next() - 20, 0, 40 * next() - 20, 1}));
            // Brings the world transform up to date with the local one just set, as is done for
            // the renderables below.
            KeSceneNodeTransform::TraverseUpdateWorldTransforms(light);
            if (next() < 0.2f)
                light->ModifyNodeBaseFlags(0, KeSceneNodeBase::k_flagEnabled);
        }
        for (unsigned int i = 0; i < 1000; ++i)
        {
            // Renderables are added once all lights are in place, switched on or off.
            KeCoreRefPtr<KeSceneNodeRenderable> node(KeCoreAllocator::New<KeSceneNodeRenderable>());
            const KeVector4 at = {40 * next() - 20, 0, 40 * next() - 20, 1};
            node->SetLocalTransform(KeMatrix4::Translation(at));
            scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(node.Get()));
            KeSceneNodeTransform::TraverseUpdateWorldTransforms(node.Get());
            const float radius = 3.0f * next();
            KeAABB_MinMax box;
            // The box is flat, stretching only along x, so half its diagonal is exactly the
            // radius: x = 5 with radius 2 runs from 3 to 7.
            box.min = KeVector4(at.x - radius, at.y, at.z, 1.0f);
            box.max = KeVector4(at.x + radius, at.y, at.z, 1.0f);
            node->UpdateWorldBoundingSphere(box);
            nodes.push_back(node);
        }
    }
    // Detaches the scene while the vectors still hold their definitions and renderables; members
    // are released only after this body.
    ~LightScene() { scene->RemoveFromParent(1); }

    KeCoreRefPtr<KeSceneNodeScene> scene;
    std::vector<KeCoreRefPtr<KeSceneNodeDefLight>> definitions;
    std::vector<KeCoreRefPtr<KeSceneNodeRenderable>> nodes;
};

void BM_KeSceneNodeRenderable_LightChoice(benchmark::State& state)
{
    // Built before the loop, so set-up is not timed. Nothing moves between iterations, and each
    // pass repeats the same choices.
    LightScene scene;
    for (auto _ : state)
    {
        for (const KeCoreRefPtr<KeSceneNodeRenderable>& node : scene.nodes)
        {
            // The light choice happens inside this call; the record is read afterwards so that its
            // result is used.
            node->OnUpdate();
            benchmark::DoNotOptimize(node->GetLightRecord(1).m_uCount);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(scene.nodes.size()));
}
BENCHMARK(BM_KeSceneNodeRenderable_LightChoice);

void BM_BruteForce_LightChoice(benchmark::State& state)
{
    LightScene scene;
    for (auto _ : state)
    {
        for (const KeCoreRefPtr<KeSceneNodeRenderable>& node : scene.nodes)
        {
            // The reference returns a new vector for each renderable, so building and freeing it
            // is part of the baseline's time.
            std::vector<KeSceneNodeBase*> chosen = KeSceneLightChoiceReference(*scene.scene, *node);
            benchmark::DoNotOptimize(chosen.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(scene.nodes.size()));
}
BENCHMARK(BM_BruteForce_LightChoice);
} // namespace
