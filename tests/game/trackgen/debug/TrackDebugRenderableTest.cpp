/*
 * Runs the debug renderable against a real resource manager and a render manager that has no
 * render thread. Create generates a stage at once and queues the building of its render resources.
 * That work runs in the next Flush, so the tests look at the state on both sides of it. Work that
 * needs a KeRenderContext is written as a free function with a small job struct, passed through
 * RunOnRenderThread, which flushes before it returns. The jobs carry raw pointers to the test's
 * locals and hand results back through them.
 */
#include "game/trackgen/debug/TrackDebugRenderable.h"

#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderPrimitive.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/KeRenderTextureLock.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneNodeRenderContext.h"
#include "engine/scene/KeSceneNodeRuntimePrims.h"
#include "game/trackgen/debug/SplineRenderable.h"
#include "game/trackgen/debug/TrackDebugHeightmapTexels.h"
#include "game/trackgen/TrackGenDebugSwitches.h"
#include "game/trackgen/debug/TrackMeshSupportRenderable.h"
#include "game/trackgen/centreline/TrackSpline.h"
#include "tests/game/trackgen/TrackGenTestStages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// The Mesa GL driver keeps process-lifetime allocations and is unloaded before
// LeakSanitizer runs, so its leaks can be neither attributed nor suppressed;
// leak checking is off for this binary only, which is why these tests live
// apart from the generator's own.
extern "C" int __lsan_is_turned_off()
{
    return 1;
}

namespace
{
// Opens a resource manager (so the renderer's own shaders register and the
// debug materials find theirs) and a render manager without a render thread,
// so queued tasks run inline at each hand-shake; closes both again.
class TrackDebugRenderableTest : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the bodies can use both
    // managers without checking them again. The switches are reset first because they are shared
    // by the whole process, and a test that set them would otherwise change what the next one
    // builds.
    void SetUp() override
    {
        TrackGenDebugSwitches::ResetLive();
        KeResourceManager::Open(KeResourceManagerParams());
        ASSERT_NE(g_pKeResourceManager, nullptr);
        KeRenderManagerInitParams init;
        init.m_threaded = 0;
        KeRenderDisplayParams display;
        display.m_width = 64;
        display.m_height = 48;
        ASSERT_NE(KeRenderManager::Open(init, display), 0u);
        ASSERT_NE(g_pRenderManager, nullptr);
    }
    // GoogleTest calls this even when SetUp failed, and one test closes the render manager itself,
    // hence the null check. Flush runs whatever is still queued while both managers exist. The
    // resource manager closes last, the reverse of the opening order.
    void TearDown() override
    {
        if (g_pRenderManager != nullptr)
        {
            g_pRenderManager->Flush();
            KeRenderManager::Close();
        }
        KeResourceManager::Close();
        TrackGenDebugSwitches::ResetLive();
    }

    static TrackGenParameters SmallStage() { return TrackGenTestStages::OpenStage(3, 500.0f); }

    // Runs fn(context, data) on the render thread and waits for it.
    template <class P>
    static void RunOnRenderThread(void (*fn)(KeRenderContext&, P*), const P& data)
    {
        // A failed assertion here leaves only this helper, and the calling test goes on. Callers
        // therefore preset their outputs to a value no check accepts, such as 9, so a job that
        // never ran is still noticed.
        ASSERT_NE(g_pRenderManager->AddTaskStatic(fn, data), 0u);
        g_pRenderManager->Flush();
    }

    // Counts the meshes that should have a renderable: present, and with the three indices a strip
    // needs for its first triangle. Entries that are null, or that have 2, 3 and 10 indices, give
    // 2.
    static unsigned int CountDrawableMeshes(const KeCoreArray<KeCoreRefPtr<Mesh<TrackMeshVertex> > >& meshes)
    {
        unsigned int count = 0;
        for (unsigned int m = 0; m < meshes.GetCount(); ++m)
            count += (meshes[m] != nullptr && meshes[m]->m_indices.GetCount() >= 3) ? 1u : 0u;
        return count;
    }
};

struct TexelReadback
{
    KeRenderTexture* texture;
    std::vector<unsigned int>* out;
};

// Copies level 0 of the texture into a tightly packed vector. The rows are copied one at a time
// because the locked rows lie m_pitch apart, which may be more than the width * 4 bytes that hold
// texels.
void ReadTexels(KeRenderContext& context, TexelReadback* job)
{
    KeRenderTextureLock lock;
    job->texture->RenderThreadLock(context, 0, 0, lock);
    // Without data the output stays empty, and the caller's check of its size reports the failure.
    if (lock.m_pData == nullptr)
        return;
    const unsigned int width = job->texture->GetWidth();
    const unsigned int height = job->texture->GetHeight();
    job->out->resize(width * height);
    for (unsigned int y = 0; y < height; ++y)
        std::memcpy(job->out->data() + y * width, lock.m_pData + y * lock.m_pitch, width * 4u);
    job->texture->RenderThreadUnlock(context, 0, 0, lock);
}

// outTaken must point to at least three counts, one for each list that GatherIntoThreeLists sets
// up.
struct GatherJob
{
    const TrackMeshSupportRenderable* renderable;
    unsigned int* outTaken;
};

void GatherIntoThreeLists(KeRenderContext& context, GatherJob* job)
{
    KeSceneNodeRenderContext renderContext;
    // The renderable joins a list only when the list's mask has both bits of 0x14. The first mask
    // is exactly those bits, 0x04 lacks one of them, and 0x1C has both and one more. The expected
    // counts are therefore 1, 0 and 1.
    const unsigned int masks[3] = {0x14u, 0x04u, 0x1Cu};
    renderContext.SetLists(3, masks);
    job->renderable->RenderThreadGatherRenderables(context, renderContext);
    for (unsigned int l = 0; l < 3; ++l)
        job->outTaken[l] = renderContext.GetList(l).m_sorted.GetCount();
}

struct DrawJob
{
    const TrackMeshSupportRenderable* renderable;
};

// Has no result to check: it shows that a created renderable can be drawn once with a fresh scene
// context.
void DrawOnce(KeRenderContext& context, DrawJob* job)
{
    KeSceneNodeRenderContext renderContext;
    job->renderable->RenderThreadRender(context, renderContext, 0);
}

// The pointers are borrowed. They stay valid because RunOnRenderThread flushes before it returns,
// while the caller's mesh, owner and result are still in scope.
struct WorldMeshJob
{
    TrackDebugRenderable* owner;
    const Mesh<TrackMeshVertex>* mesh;
    unsigned int* outResult;
};

void CreateWorldMesh(KeRenderContext& context, WorldMeshJob* job)
{
    *job->outResult = job->owner->CreateWorldMeshRenderable(context, *job->mesh);
}

struct SupportMeshJob
{
    TrackMeshSupportRenderable* renderable;
    const Mesh<TrackMeshVertex>* mesh;
    unsigned int* outResult;
};

void CreateSupportMesh(KeRenderContext& context, SupportMeshJob* job)
{
    *job->outResult = job->renderable->RenderThreadCreate(context, *job->mesh);
}

// Builds a flat grid as one triangle strip, with the column in x and the row in z, so with 7
// columns vertex 9 lies at (2, 0, 1). The strip has 2 * columns indices per pair of rows and 2
// more per join, which is 14 for a 3 x 3 grid. The mesh is newly allocated, and the caller must
// put it in a KeCoreRefPtr.
Mesh<TrackMeshVertex>* MakeRoadStrip(unsigned int rows, unsigned int columns)
{
    Mesh<TrackMeshVertex>* mesh = KeCoreAllocator::New<Mesh<TrackMeshVertex> >(rows * columns, 0u);
    for (unsigned int v = 0; v < rows * columns; ++v)
    {
        TrackMeshVertex vertex;
        vertex.m_vPosition = KeVector4(float(v % columns), 0.0f, float(v / columns));
        mesh->m_vertices.Add(vertex);
    }
    for (unsigned int r = 0; r + 1 < rows; ++r)
    {
        // Together with the index added after each run, this joins the runs by triangles without
        // area. A 3 x 3 grid gives 0 3 1 4 2 5, then 5 3, then 3 6 4 7 5 8. Adding two indices,
        // not one, starts the next run at an even position, so its triangles keep their winding.
        if (r > 0)
            mesh->m_indices.Add(r * columns);
        for (unsigned int c = 0; c < columns; ++c)
        {
            mesh->m_indices.Add(r * columns + c);
            mesh->m_indices.Add((r + 1) * columns + c);
        }
        if (r + 2 < rows)
            mesh->m_indices.Add((r + 1) * columns + columns - 1);
    }
    return mesh;
}
}

TEST_F(TrackDebugRenderableTest, CreateGeneratesTheStageAndBuildsItsResourcesOnTheRenderThread)
{
    KeCoreRefPtr<TrackDebugRenderable> debug(KeCoreAllocator::New<TrackDebugRenderable>());
    const TrackGenParameters params = SmallStage();
    ASSERT_EQ(debug->Create(params), 1u);
    // Checked before the Flush: without a render thread the queued task cannot have run yet.
    EXPECT_EQ(debug->GetRenderState(), TrackDebugRenderable::k_STATE_QUEUED);
    g_pRenderManager->Flush();
    ASSERT_EQ(debug->GetRenderState(), TrackDebugRenderable::k_STATE_CREATED);

    const TrackGenDebugOutput& output = debug->GetDebugOutput();
    ASSERT_NE(output.m_pTrackMesh, nullptr);
    ASSERT_NE(output.m_pHeightMap, nullptr);
    ASSERT_NE(output.m_pTrackSpline, nullptr);
    ASSERT_NE(debug->GetMesh(), nullptr);

    // By default only the road is made, in one piece for a short stage.
    EXPECT_EQ(debug->GetSupportRenderables().GetCount(), 0u);
    ASSERT_EQ(debug->GetWorldMeshRenderables().GetCount(), 1u);
    const KeRenderPrimitive* road = debug->GetWorldMeshRenderables()[0]->GetPrimitive();
    ASSERT_NE(road, nullptr);
    EXPECT_EQ(road->m_type, unsigned(eKeRenderPrimitiveType_TriangleStrip));
    // Counts equal to those of the source mesh show that the short road was neither split nor
    // given extra indices.
    EXPECT_EQ(road->m_vertexCount, output.m_pTrackMesh->m_vertices.GetCount());
    EXPECT_EQ(road->m_drawCount, output.m_pTrackMesh->m_indices.GetCount());
    RunOnRenderThread(&DrawOnce, DrawJob{debug->GetWorldMeshRenderables()[0].Get()});

    // Each debug material runs over its named shader (as registered by the
    // renderer) with the pass state it has always had.
    struct MaterialCase
    {
        const char* what;
        const KeRenderMaterial* material;
        const char* shader;
        unsigned long long state;
    };
    // The state words are compared whole, so a change to any bit of the pass state fails the test.
    const MaterialCase k_materials[] = {
        {"road", debug->GetWorldMeshRenderables()[0]->GetMaterial(), "shaderposcol.shader", 0x0002A001003E67C2ull},
        {"spline", debug->GetSplineMaterial(), "shaderposcol.shader", 0x0002A054003E6646ull},
        {"height map", debug->GetHeightmapMaterial(), "ShaderPosColUv2d.shader", 0x0002A054003E66C6ull},
    };
    for (const MaterialCase& m : k_materials)
    {
        SCOPED_TRACE(m.what);
        ASSERT_NE(m.material, nullptr);
        ASSERT_NE(m.material->GetPass(0), nullptr);
        // Compares pointers, so the pass must hold the very shader object registered under that
        // name.
        EXPECT_EQ(m.material->GetPass(0)->m_shader.Get(),
                  g_pKeResourceManager->GetDatabase().FindResourceByName<KeRenderShader>(m.shader).Get());
        EXPECT_EQ(m.material->GetPass(0)->m_state.GetWord(), m.state);
    }

    // The ribbon: two vertices per point of the open centre line, as wide as the road and its border.
    const SplineRenderable* ribbon = debug->GetSplineRenderable();
    ASSERT_NE(ribbon, nullptr);
    const unsigned int points = output.m_pTrackSpline->GetInterpolatedPoints().GetCount();
    EXPECT_EQ(ribbon->GetVertexCount(), 2u * points);
    EXPECT_EQ(ribbon->GetIndexCount(), 2u * points);
    EXPECT_EQ(ribbon->m_fWidth, params.m_fTrackWidth + params.m_roadStyle1.m_fBorderWidth);

    // The height map as texels, the texture bound to its material.
    const GenericMap<float>& map = *output.m_pHeightMap;
    KeRenderTexture* texture = debug->GetHeightmapTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetWidth(), map.m_uWidth);
    EXPECT_EQ(texture->GetHeight(), map.m_uHeight);
    ASSERT_NE(debug->GetHeightmapMaterial(), nullptr);
    EXPECT_EQ(debug->GetHeightmapMaterial()->GetTexture(0), texture);
    std::vector<unsigned int> texels;
    RunOnRenderThread(&ReadTexels, TexelReadback{texture, &texels});
    // Also catches a lock that gave no data, since ReadTexels then leaves the vector empty.
    ASSERT_EQ(texels.size(), size_t(map.m_uWidth) * map.m_uHeight);
    std::vector<unsigned int> expected(texels.size());
    // The pitch is the map's width because ReadTexels has already dropped any row padding, so the
    // two vectors can be compared as a whole.
    ASSERT_EQ(TrackDebugHeightmapTexels::Fill(map, map.m_uWidth, map.m_uHeight, expected.data(), map.m_uWidth), 1u);
    EXPECT_EQ(texels, expected);

    // The runtime-primitive child is linked until Reset cuts it loose.
    KeSceneNodeRuntimePrims* prims = debug->GetRuntimePrims();
    ASSERT_NE(prims, nullptr);
    EXPECT_EQ(debug->GetFirstChild(), prims);
    EXPECT_EQ(prims->GetParent(), debug.Get());
    // A second reference keeps the child alive after Reset, so that its cleared parent can still
    // be read.
    KeCoreRefPtr<KeSceneNodeRuntimePrims> keepPrims(prims);
    ASSERT_EQ(debug->Reset(), 1u);
    EXPECT_EQ(keepPrims->GetParent(), nullptr);
    EXPECT_EQ(debug->GetFirstChild(), nullptr);
    EXPECT_EQ(debug->GetRenderState(), TrackDebugRenderable::k_STATE_NONE);
    EXPECT_EQ(debug->GetWorldMeshRenderables().GetCount(), 0u);
}

TEST_F(TrackDebugRenderableTest, CreateSwitchesChooseTheMeshesAndSupportMeshesJoinOnlyListsWithBothBits)
{
    TrackGenDebugSwitches switches;
    switches.m_bCreateSupportMeshRenderables = true;
    switches.m_bCreateWorldMeshRenderable = false;
    // Must come before Create, which picks the meshes to build by the live switches.
    TrackGenDebugSwitches::SetLive(switches);

    KeCoreRefPtr<TrackDebugRenderable> debug(KeCoreAllocator::New<TrackDebugRenderable>());
    ASSERT_EQ(debug->Create(SmallStage()), 1u);
    g_pRenderManager->Flush();
    ASSERT_EQ(debug->GetRenderState(), TrackDebugRenderable::k_STATE_CREATED);

    EXPECT_EQ(debug->GetWorldMeshRenderables().GetCount(), 0u);
    const KeCoreArray<KeCoreRefPtr<Mesh<TrackMeshVertex> > >& meshes = debug->GetDebugOutput().m_supportMeshes;
    const unsigned int drawable = CountDrawableMeshes(meshes);
    ASSERT_GT(drawable, 0u);
    // Null meshes and those too short for a triangle get no renderable, so the two counts match
    // only after they are left out.
    ASSERT_EQ(debug->GetSupportRenderables().GetCount(), drawable);
    for (unsigned int r = 0; r < drawable; ++r)
        ASSERT_NE(debug->GetSupportRenderables()[r]->GetPrimitive(), nullptr);

    unsigned int taken[3] = {9, 9, 9};
    RunOnRenderThread(&GatherIntoThreeLists, GatherJob{debug->GetSupportRenderables()[0].Get(), taken});
    EXPECT_EQ(taken[0], 1u);
    EXPECT_EQ(taken[1], 0u);
    EXPECT_EQ(taken[2], 1u);
    debug->Reset();
}

TEST_F(TrackDebugRenderableTest, FailuresAreReturnedAndNothingIsQueuedTwice)
{
    KeCoreRefPtr<TrackDebugRenderable> debug(KeCoreAllocator::New<TrackDebugRenderable>());
    TrackGenParameters broken = SmallStage();
    // A length of zero makes generation itself fail, so the state is already FAILED without a
    // Flush. The next Create on the same object shows that a failure does not block a new attempt.
    broken.m_fLength = 0.0f;
    EXPECT_EQ(debug->Create(broken), 0u);
    EXPECT_NE(debug->GetGenerateResult(), TRACKGEN_OK);
    EXPECT_EQ(debug->GetRenderState(), TrackDebugRenderable::k_STATE_FAILED);

    // A second Create while the first is still queued would rewrite what the
    // render task is about to read: it is refused and the first one completes.
    ASSERT_EQ(debug->Create(SmallStage()), 1u);
    EXPECT_EQ(debug->Create(SmallStage()), 0u);
    // Reset is refused as well while the task is queued, and the state checked next shows that the
    // refusal changed nothing.
    EXPECT_EQ(debug->Reset(), 0u);
    EXPECT_EQ(debug->GetRenderState(), TrackDebugRenderable::k_STATE_QUEUED);
    g_pRenderManager->Flush();
    EXPECT_EQ(debug->GetRenderState(), TrackDebugRenderable::k_STATE_CREATED);
    // Releases the built resources while the render manager is still open, as the next step closes
    // it.
    debug->Reset();

    // Without a render manager nothing can be queued.
    KeRenderManager::Close();
    KeCoreRefPtr<TrackDebugRenderable> orphan(KeCoreAllocator::New<TrackDebugRenderable>());
    // The same stage generated without trouble above, so this failure comes from the missing
    // render manager and not from the parameters.
    EXPECT_EQ(orphan->Create(SmallStage()), 0u);
    EXPECT_EQ(orphan->GetRenderState(), TrackDebugRenderable::k_STATE_FAILED);
    orphan->Reset();
}

TEST_F(TrackDebugRenderableTest, RoadPastSixteenBitIndicesIsDrawnInPiecesNeverWrapped)
{
    // 10000 rows of 7 columns: 70000 vertices, past what a 16-bit stream reaches.
    KeCoreRefPtr<Mesh<TrackMeshVertex> > road(MakeRoadStrip(10000, 7));
    // The value goes from 9 to 0, to 1 and back to 0 over the three jobs. Each expected value
    // differs from the one before it, so a job that wrote nothing cannot pass.
    unsigned int result = 9;

    KeCoreRefPtr<TrackMeshSupportRenderable> whole(KeCoreAllocator::New<TrackMeshSupportRenderable>());
    RunOnRenderThread(&CreateSupportMesh, SupportMeshJob{whole.Get(), road.Get(), &result});
    // A 16-bit index can name 65536 vertices at most, so a single renderable must refuse all 70000
    // and keep no primitive.
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(whole->GetPrimitive(), nullptr);

    // Create is never called on this object: the world mesh is built straight from the hand-made
    // road, without generating a stage.
    KeCoreRefPtr<TrackDebugRenderable> debug(KeCoreAllocator::New<TrackDebugRenderable>());
    RunOnRenderThread(&CreateWorldMesh, WorldMeshJob{debug.Get(), road.Get(), &result});
    EXPECT_EQ(result, 1u);
    const KeCoreArray<KeCoreRefPtr<TrackMeshSupportRenderable> >& pieces = debug->GetWorldMeshRenderables();
    ASSERT_GE(pieces.GetCount(), 2u);
    unsigned int drawn = 0;
    for (unsigned int p = 0; p < pieces.GetCount(); ++p)
    {
        const KeRenderPrimitive* primitive = pieces[p]->GetPrimitive();
        ASSERT_NE(primitive, nullptr);
        EXPECT_LE(primitive->m_vertexCount, TrackMeshSupportRenderable::k_maxVertices);
        drawn += primitive->m_drawCount;
    }
    // The road has 9999 * 14 + 9998 * 2 = 159982 indices. Pieces may repeat some of them where the
    // strip is cut, so the sum can be larger but must not be smaller.
    EXPECT_GE(drawn, road->m_indices.GetCount());

    // An index past the vertices is refused rather than read out of the stream.
    KeCoreRefPtr<Mesh<TrackMeshVertex> > broken(MakeRoadStrip(3, 3));
    // A 3 x 3 grid has vertices 0 to 8, so 9 is the first index out of range.
    broken->m_indices.Add(9);
    RunOnRenderThread(&CreateSupportMesh, SupportMeshJob{whole.Get(), broken.Get(), &result});
    EXPECT_EQ(result, 0u);
}
