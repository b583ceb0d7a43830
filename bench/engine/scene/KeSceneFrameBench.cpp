// A whole frame of a yard-like scene at 1280 x 720 (the models pack's ground
// slab, car body on four wheels, cones and two sign posts, lit by a sun, a sky,
// a lamp and a spot light) through the scene manager: the game-thread update
// (traversal, transforms, light choice) and the render-thread frame (window,
// forward pass, sorted lists, per-renderable lights) against drawing the same
// segments with the same lights in a plain loop. Both end by reading one pixel,
// which waits for the frame. Goal: the scene within 1.25x the plain loop.
// The pixel read lies on a model, and a frame whose pixel there is the colour
// the frame clears to has drawn nothing: the benchmark fails instead of
// counting it.
#include "bench/engine/scene/KeSceneBenchDisplay.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeModelManager.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTargetClear.h"
#include "engine/render/KeRenderViewport.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeDefLight.h"
#include "engine/scene/KeSceneNodeLight.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "tests/engine/render/KeRenderGeometryTestSupport.h"
#include "tests/engine/render/KeRenderShaderTestSupport.h"
#include "tests/engine/scene/KeSceneTestModelRenderable.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
struct Placement
{
    const char* m_model;
    KeVector4 m_at;
};

// In front of the camera, which looks down +z from the origin.
const Placement k_yard[] = {
    {"models.model.cube", {0, -2.5f, 12, 1}},      {"models.model.carbody", {0, -1.2f, 9, 1}},
    {"models.model.wheel", {-0.8f, -1.7f, 8, 1}},  {"models.model.wheel", {0.8f, -1.7f, 8, 1}},
    {"models.model.wheel", {-0.8f, -1.7f, 10, 1}}, {"models.model.wheel", {0.8f, -1.7f, 10, 1}},
    {"models.model.cones", {-3, -2, 10, 1}},       {"models.model.signpost", {-5, -2, 13, 1}},
    {"models.model.signpost", {5, -2, 13, 1}},
};

struct Yard
{
    Yard() : display(KeSceneBenchDisplay::Get()), database(1)
    {
        if (!display.m_scope.ok())
            return;
        KeRenderManager& manager = display.m_scope.manager();
        database.InstallModelHandlers();
        loaded = database.Load(KeRenderShaderTest::ReadBuiltPack("shaders")) &&
                 database.Load(KeRenderShaderTest::ReadBuiltPack("models"), KeRenderShaderTest::ReadBuiltPackGpu("models"));
        if (!loaded)
            return;
        KeModelManager::Open();
        manager.Synchronise();
        KeSceneManager::Open();
        // The plain loop draws straight into the frame; the frame's filter has a
        // benchmark of its own.
        g_pKeSceneManager->SetAntiAliasing(0);
        scene = KeCoreAllocator::New<KeSceneNodeScene>();
        camera = KeCoreAllocator::New<KeSceneNodeCamera>();
        scene->AddChildTail(camera);
        for (const Placement& p : k_yard)
        {
            KeCoreRefPtr<KeSceneTestModelRenderable> node(KeCoreAllocator::New<KeSceneTestModelRenderable>(
                database.Find<KeModelResourceModel>(p.m_model)));
            node->SetLocalTransform(KeMatrix4::Translation(p.m_at));
            scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(node.Get()));
            models.push_back(node);
        }
        AddLight(eKeLightType_Directional, {1, 1, 1, 1}, {0.3f, -0.8f, 0.5f, 0}, {0, 0, 0, 1}, 0.8f);
        AddLight(eKeLightType_Ambient, {1, 1, 1, 1}, {0, 0, 1, 0}, {0, 0, 0, 1}, 0.3f);
        AddLight(eKeLightType_Point, {2, 0.5f, -2, 1}, {0, 0, 1, 0}, {-5, 0.6f, 13, 1}, 1.5f);
        AddLight(eKeLightType_Spot, {5, 0.5f, 0.9f, 10}, {0, -1, 0, 0}, {5, 1, 13, 1}, 1.5f);
        window = KeCoreAllocator::New<KeSceneNodeWindow>();
        window->QueueRenderField(&window->m_uClearColourEnabled, 1u);
        window->QueueRenderField(&window->m_uClearDepthEnabled, 1u);
        window->OnCreate(KeSceneNodeWindowCreationParams());
        window->QueueRenderField(&window->m_viewport, KeCoreRect(0.0f, 0.0f, 1.0f, 1.0f));
        window->SetCamera(camera);
        window->SetScene(scene);
        g_pKeSceneManager->AddWindow(1, window);
        // Settle: shaders compiled, transforms and light choices in both parities.
        for (unsigned int i = 0; i < 8; ++i)
            SceneFrame();
        FindProbe();
    }

    // A frame that clears as the given kind of frame does and draws nothing.
    void ClearedFrame(KeRenderTargetClear clear)
    {
        KeRenderManager& manager = display.m_scope.manager();
        KeRenderContext& context = manager.GetContext();
        manager.StartRender();
        KeRenderViewport viewport;
        viewport.m_width = KeSceneBenchDisplay::k_width;
        viewport.m_height = KeSceneBenchDisplay::k_height;
        manager.RenderThreadSetViewport(context, viewport);
        manager.RenderThreadClearRenderTarget(context, &clear);
        manager.EndRender();
        manager.Present();
        manager.Synchronise();
    }

    // The first point of a coarse grid where both kinds of frame show a
    // model, and the colour each kind clears to there; probed stays 0 when no
    // such point exists.
    void FindProbe()
    {
        KeRenderContext& context = display.m_scope.manager().GetContext();
        const unsigned int columns = 16, rows = 9;
        std::vector<std::vector<uint8_t>> empty[2], drawn[2];
        KeRenderTargetClear clears[2];
        clears[0].m_flags = clears[1].m_flags = KeRenderTargetClear::k_colour | KeRenderTargetClear::k_depth;
        clears[1].m_red = window->m_clearColour.c[0];
        clears[1].m_green = window->m_clearColour.c[1];
        clears[1].m_blue = window->m_clearColour.c[2];
        clears[1].m_alpha = window->m_clearColour.c[3];
        auto readGrid = [&](std::vector<std::vector<uint8_t>>& out) {
            for (unsigned int y = 0; y < rows; ++y)
                for (unsigned int x = 0; x < columns; ++x)
                    out.push_back(KeRenderGeometryTest::RenderThreadReadPixel(context, int(GridX(x, columns)),
                                                                              int(GridY(y, rows))));
        };
        for (unsigned int kind = 0; kind < 2; ++kind)
        {
            ClearedFrame(clears[kind]);
            readGrid(empty[kind]);
            if (kind)
                SceneFrame();
            else
                PlainFrame();
            readGrid(drawn[kind]);
        }
        for (unsigned int i = 0; i < columns * rows && !probed; ++i)
            if (drawn[0][i] != empty[0][i] && drawn[1][i] != empty[1][i])
            {
                probeX = GridX(i % columns, columns);
                probeY = GridY(i / columns, rows);
                emptyPixel[0] = empty[0][i];
                emptyPixel[1] = empty[1][i];
                probed = 1;
            }
    }
    static unsigned int GridX(unsigned int x, unsigned int columns)
    {
        return (2 * x + 1) * KeSceneBenchDisplay::k_width / (2 * columns);
    }
    static unsigned int GridY(unsigned int y, unsigned int rows)
    {
        return (2 * y + 1) * KeSceneBenchDisplay::k_height / (2 * rows);
    }

    // True when the frame just drawn shows a model at the probe (kind 0 the
    // plain loop, 1 the scene); otherwise fails the benchmark.
    bool Drew(benchmark::State& state, unsigned int kind) const
    {
        KeRenderContext& context = display.m_scope.manager().GetContext();
        if (KeRenderGeometryTest::RenderThreadReadPixel(context, int(probeX), int(probeY)) != emptyPixel[kind])
            return true;
        state.SkipWithError("a frame drew nothing: the probe shows the colour it clears to");
        return false;
    }
    ~Yard()
    {
        if (!loaded)
            return;
        g_pKeSceneManager->RemoveWindow(window.Get());
        scene->RemoveFromParent(1);
        window = nullptr;
        scene = nullptr;
        camera = nullptr;
        models.clear();
        lights.clear();
        definitions.clear();
        display.m_scope.manager().Flush();
        KeSceneManager::Close();
        KeModelManager::Close();
        database.UnloadAll();
        display.m_scope.manager().Synchronise();
    }

    void AddLight(eKeLightType type, const KeVector4& parameters, const KeVector4& direction, const KeVector4& at,
                  float intensity)
    {
        KeCoreRefPtr<KeSceneNodeDefLight> definition(KeCoreAllocator::New<KeSceneNodeDefLight>());
        KeModelResourceLight* resource = definition->GetLightResource();
        resource->SetTypeValue(type);
        resource->SetParameters(parameters);
        resource->SetColour({1, 0.9f, 0.8f, 0});
        resource->SetIntensity(intensity);
        resource->UpdateAABB();
        KeCoreRefPtr<KeSceneNodeBase> node = definition->Instance(nullptr, scene);
        KeMatrix4 place;
        place.r[2] = direction;
        place.r[3] = at;
        static_cast<KeSceneNodeTransform*>(node.Get())->SetLocalTransform(place);
        definitions.push_back(definition);
        lights.push_back(static_cast<KeSceneNodeLight*>(node.Get()));
    }

    void SceneFrame()
    {
        KeRenderManager& manager = display.m_scope.manager();
        g_pKeSceneManager->Update(1.0f / 60.0f);
        manager.StartRender();
        g_pKeSceneManager->Render();
        manager.EndRender();
        manager.Present();
        manager.Synchronise();
    }

    // The same draws without the scene: clear, camera, then per model the lights
    // its renderable chose (set as the forward pass sets them) and its segments.
    // Unthreaded, so this thread is the render thread.
    void PlainFrame()
    {
        KeRenderManager& manager = display.m_scope.manager();
        KeRenderContext& context = manager.GetContext();
        manager.StartRender();
        KeRenderViewport viewport;
        viewport.m_width = KeSceneBenchDisplay::k_width;
        viewport.m_height = KeSceneBenchDisplay::k_height;
        manager.RenderThreadSetViewport(context, viewport);
        KeRenderTargetClear clear;
        clear.m_flags = KeRenderTargetClear::k_colour | KeRenderTargetClear::k_depth;
        manager.RenderThreadClearRenderTarget(context, &clear);
        camera->RenderThreadSet(context);
        for (const KeCoreRefPtr<KeSceneTestModelRenderable>& model : models)
        {
            model->RenderThreadSetLights(context, counts.m_uLightCount, counts.m_uType1LightCount);
            const unsigned int pass = counts.GetShaderPass(-1.0f);
            KeModelResourceModel* m = model->GetInstance()->GetModel();
            for (unsigned int s = 0; m && s < m->GetSegmentCount(); ++s)
                model->GetInstance()->RenderThreadRenderSegment(context, &model->GetRenderWorldTransform(), 1, s,
                                                                pass);
        }
        manager.EndRender();
        manager.Present();
        manager.Synchronise();
    }

    KeSceneBenchDisplay& display;
    KeRenderShaderTestDatabase database;
    KeSceneNodeRenderContext counts; // the plain loop's light counters
    unsigned int loaded = 0;
    unsigned int probed = 0;
    unsigned int probeX = 0, probeY = 0;   // a pixel on a model in both kinds of frame
    std::vector<uint8_t> emptyPixel[2];    // there, after a clear only: plain loop, scene
    KeCoreRefPtr<KeSceneNodeScene> scene;
    KeCoreRefPtr<KeSceneNodeCamera> camera;
    KeCoreRefPtr<KeSceneNodeWindow> window;
    std::vector<KeCoreRefPtr<KeSceneTestModelRenderable>> models;
    std::vector<KeCoreRefPtr<KeSceneNodeDefLight>> definitions;
    std::vector<KeSceneNodeLight*> lights;
};

Yard& GetYard()
{
    static std::unique_ptr<Yard> yard(new Yard());
    return *yard;
}

void BM_KeSceneManager_YardFrame_1280x720(benchmark::State& state)
{
    Yard& yard = GetYard();
    if (!yard.loaded || !yard.probed)
    {
        state.SkipWithError("no GL ES device, no built packs, or the yard drew nothing");
        return;
    }
    for (auto _ : state)
    {
        yard.SceneFrame();
        if (!yard.Drew(state, 1))
            break;
    }
}
BENCHMARK(BM_KeSceneManager_YardFrame_1280x720)->Unit(benchmark::kMillisecond);

void BM_PlainLoop_YardFrame_1280x720(benchmark::State& state)
{
    Yard& yard = GetYard();
    if (!yard.loaded || !yard.probed)
    {
        state.SkipWithError("no GL ES device, no built packs, or the yard drew nothing");
        return;
    }
    for (auto _ : state)
    {
        yard.PlainFrame();
        if (!yard.Drew(state, 0))
            break;
    }
}
BENCHMARK(BM_PlainLoop_YardFrame_1280x720)->Unit(benchmark::kMillisecond);
} // namespace
