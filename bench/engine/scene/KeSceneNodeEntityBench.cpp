// Gathering 1,000 placements of a two-segment model (the sign post) into the
// forward lists, against testing the same 1,000 placement spheres with
// KeRenderCullPlanes alone (the least any gather must do). Headless GL,
// unthreaded render manager, the built shader and model packs. Goal: at most 3x
// per placement, and no allocation once warm.
#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeModelResourceModel.h"
#include "engine/render/KeRenderManager.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeRenderContext.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "tests/engine/render/KeRenderShaderTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
// Both benchmarks report this many items per iteration. The grid below has 40 columns, so 1000
// fills exactly 25 rows.
constexpr uint32_t k_placements = 1000;

// Shared by both benchmarks. Every early return in the constructor leaves ok false, so a benchmark
// must test ok before it touches the entity, the lists or the spheres.
struct Fixture
{
    Fixture() : scope(0), database(1)
    {
        if (!scope.ok())
            return;
        database.InstallModelHandlers();
        if (!database.Load(KeRenderShaderTest::ReadBuiltPack("shaders")) ||
            !database.Load(KeRenderShaderTest::ReadBuiltPack("models"), KeRenderShaderTest::ReadBuiltPackGpu("models")))
            return;
        scope.manager().Synchronise();
        KeModelResourceModel* post = database.Find<KeModelResourceModel>("models.model.signpost");
        // A post with another segment count would change the work per gather, so the fixture gives
        // up rather than measure something else.
        if (!post || post->GetSegmentCount() != 2)
            return;
        KeSceneNodeDefEntity::Record record;
        KeSceneNodeDefEntity::Reference reference;
        reference.m_pResource = post;
        reference.m_uKind = KeSceneNodeDefEntity::KIND_MODEL;
        definition = KeCoreAllocator::New<KeSceneNodeDefEntity>();
        definition->SetRecords(&record, 1, &reference, 1);
        scene = KeCoreAllocator::New<KeSceneNodeScene>();
        KeCoreRefPtr<KeSceneNodeBase> node = definition->Instance("posts", scene);
        // The cast relies on the definition being an entity definition. The local reference keeps
        // the node until entity holds its own.
        entity = static_cast<KeSceneNodeEntity*>(node.Get());
        // A 40 x 25 grid in front of the camera (a camera node looks along its
        // node's +z), all in view.
        for (uint32_t i = 1; i < k_placements; ++i)
            entity->AddInstance();
        // Starts at 0, unlike the loop above: the entity already has its first placement, and 999
        // calls of AddInstance make up the rest.
        for (uint32_t i = 0; i < k_placements; ++i)
        {
            // The division is on integers and picks the row. Placement 0 lands at x = -10, z = 30;
            // placement 999 is column 39 of row 24, at x = 9.5, z = 126.
            entity->GetNode(i).m_local =
                KeMatrix4::Translation({float(i % 40) * 0.5f - 10.0f, 0.0f, 30.0f + float(i / 40) * 4.0f, 1.0f});
            // The matrix was written straight into the node, so the instance is marked by hand,
            // and the entity after the loop, before the updates run.
            entity->GetInstance(i).m_uDirty = 1;
        }
        entity->SetWorldDirty(1);
        entity->OnUpdate();
        entity->OnUpdateWorldTransform();
        // The render instances are read only after this hand-over. Their spheres are copied, so
        // the baseline tests the same values without going through the entity.
        scope.manager().Synchronise();
        for (uint32_t i = 0; i < k_placements; ++i)
            spheres.push_back(entity->GetRenderInstance(i).m_sphere);

        camera = KeCoreAllocator::New<KeSceneNodeCamera>();
        // The camera stands at z = -5 and the last row at z = 126, a depth of 131, well inside
        // this far distance.
        camera->GetData().m_fFar = 500.0f;
        camera->SetLocalTransform(KeMatrix4::Translation({0.0f, 3.0f, -5.0f, 1.0f}));
        camera->OnUpdateWorldTransform();
        scope.manager().Synchronise();
        // Set once for the whole run: neither benchmark sets a camera of its own, and the sphere
        // test takes its planes from the manager.
        camera->RenderThreadSet(scope.manager().GetContext());
        // The order fixes the list indices. The gather benchmark reads GetList(1), the 0x14 list,
        // as the opaque one, so a mask inserted before it would change what the counters report.
        const unsigned int masks[] = {0x1, 0x14, 0x80000012, 0x80000050, 0x20, 0x8, 0x86};
        renderContext.SetLists(7, masks);
        renderContext.m_camera = camera->GetRenderData().m_camera;
        renderContext.m_view = camera->GetRenderData().m_view;
        ok = entity->GetRenderInstanceCount() == k_placements;
    }
    // The scene pointer is null when the constructor returned early. The scene and entity
    // references go before the database unloads what they were built from.
    ~Fixture()
    {
        if (scene)
            scene->RemoveFromParent(1);
        scene = nullptr;
        entity = nullptr;
        if (scope.ok())
            scope.manager().Flush();
        database.UnloadAll();
        if (scope.ok())
            scope.manager().Synchronise();
    }

    // Members are destroyed in reverse order, so the scope, declared first, outlives the database
    // and every reference below it.
    KeRenderTestManagerScope scope;
    KeRenderShaderTestDatabase database;
    KeCoreRefPtr<KeSceneNodeDefEntity> definition;
    KeCoreRefPtr<KeSceneNodeScene> scene;
    KeCoreRefPtr<KeSceneNodeEntity> entity;
    KeCoreRefPtr<KeSceneNodeCamera> camera;
    KeSceneNodeRenderContext renderContext;
    std::vector<KeVector4> spheres;
    bool ok = false;
};

Fixture& GetFixture()
{
    // Built on the first call and then reused. The plain pointer is not deleted, so no GL or
    // manager teardown runs during static destruction.
    static Fixture* fixture = new Fixture();
    return *fixture;
}

void BM_KeSceneNodeEntity_Gather(benchmark::State& state)
{
    Fixture& f = GetFixture();
    if (!f.ok)
    {
        state.SkipWithError("no GL device or packs");
        return;
    }
    KeRenderContext& context = f.scope.manager().GetContext();
    for (auto _ : state)
    {
        // Emptying the lists is part of the timed work; without it the entries would pile up from
        // one iteration to the next.
        f.renderContext.ClearLists();
        f.entity->RenderThreadGatherRenderables(context, f.renderContext);
        benchmark::DoNotOptimize(f.renderContext.GetList(1).m_drawOrder.GetCount());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * k_placements);
    // What one gather produced: draw-order items of the opaque list and the nodes in them.
    const KeSceneNodeRenderContext::RenderList& opaque = f.renderContext.GetList(1);
    uint32_t nodes = 0;
    for (uint32_t i = 0; i < opaque.m_drawOrder.GetCount(); ++i)
    {
        uint32_t header;
        // m_uData is a byte offset into the scratch memory. Copying the four bytes out makes no
        // demand on the alignment there.
        std::memcpy(&header, f.renderContext.m_pScratch + opaque.m_drawOrder[i].m_uData, 4);
        // The node count is the 15 bits above the lowest three: a header of 0x1F43 gives 0x1F43 >>
        // 3 = 1000.
        nodes += (header >> 3) & 0x7FFFu;
    }
    state.counters["items"] = double(opaque.m_drawOrder.GetCount());
    state.counters["nodes"] = double(nodes);
}
BENCHMARK(BM_KeSceneNodeEntity_Gather);

void BM_KeRenderCullPlanes_Spheres(benchmark::State& state)
{
    Fixture& f = GetFixture();
    if (!f.ok)
    {
        state.SkipWithError("no GL device or packs");
        return;
    }
    const KeRenderCullPlanes& planes = f.scope.manager().GetCullPlanes();
    for (auto _ : state)
    {
        uint32_t visible = 0;
        // Summing the outcomes makes every test count towards a value that is used, so the
        // compiler cannot drop the loop.
        for (const KeVector4& sphere : f.spheres)
            visible += planes.IsCulled(sphere) ? 0u : 1u;
        benchmark::DoNotOptimize(visible);
    }
    // The same item count as the gather benchmark, so the two per-item rates can be divided
    // directly to get the ratio.
    state.SetItemsProcessed(int64_t(state.iterations()) * k_placements);
}
BENCHMARK(BM_KeRenderCullPlanes_Spheres);
} // namespace
