/*
 * Generates a stage with a debug record and turns that record into render resources, in two steps
 * on two threads. Create does the generation, makes the objects the render task relies on and
 * queues RenderThreadCreate, which builds the materials' pass states, meshes, ribbon and texture.
 * The render state is the handover between them: while it reads queued, the members belong to the
 * task, and Create and Reset both refuse to touch them. The task stores its outcome last, which
 * gives the members back to the game side.
 */
#include "game/trackgen/debug/TrackDebugRenderable.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/KeRenderTextureCreationParams.h"
#include "engine/render/KeRenderTextureLock.h"
#include "engine/scene/KeSceneNodeRuntimePrims.h"
#include "game/trackgen/debug/RenderUtil.h"
#include "game/trackgen/debug/SplineRenderable.h"
#include "game/trackgen/debug/TrackDebugHeightmapTexels.h"
#include "game/trackgen/debug/TrackDebugMeshSplitter.h"
#include "game/trackgen/TrackGenDebugSwitches.h"
#include "game/trackgen/TrackGenOutput.h"
#include "game/trackgen/TrackGenTunables.h"
#include "game/trackgen/TrackGenerator.h"
#include "game/trackgen/debug/TrackMeshSupportRenderable.h"
#include "game/trackgen/centreline/TrackSpline.h"
#include "game/trackgen/terrain/TrackVertexHelper.h"

namespace
{
// The renderer's packed pass states these debug materials have always used.
constexpr unsigned long long k_splinePassState = 0x0002A054003E6646ull;
constexpr unsigned long long k_heightmapPassState = 0x0002A054003E66C6ull;
// 32-bit texels, one level (format word of the texture creation record).
constexpr unsigned int k_heightmapFormat = 33;
constexpr unsigned int k_runtimePrimsCapacity = 100;
}

TrackDebugRenderable::TrackDebugRenderable() : m_eGenerateResult(TRACKGEN_OK), m_uRenderState(k_STATE_NONE) {}

TrackDebugRenderable::~TrackDebugRenderable() {}

unsigned int TrackDebugRenderable::Create(const TrackGenParameters& params)
{
    if (GetRenderState() == k_STATE_QUEUED)
        return 0;
    // Without a renderer nothing could be shown: not worth a generation.
    if (g_pRenderManager == nullptr)
    {
        m_uRenderState.store(k_STATE_FAILED, std::memory_order_release);
        return 0;
    }

    m_params = params;
    TrackGenOutput output;
    // The record is emptied first so that products of an earlier generation cannot be mixed with
    // this one's.
    m_debugOutput = TrackGenDebugOutput();
    // The generator keeps a reference to its tunables: the snapshot must outlive it.
    const TrackGenTunables tunables = TrackGenTunables::Capture();
    const TrackGenerator generator(tunables);
    m_eGenerateResult = generator.GenerateMesh(m_params, output, &m_debugOutput);
    // The mesh is taken over before the result is checked, so after a failed generation it is
    // whatever the output held, not the previous stage's mesh.
    m_pMesh = output.m_pMesh;
    if (m_eGenerateResult != TRACKGEN_OK)
    {
        m_uRenderState.store(k_STATE_FAILED, std::memory_order_release);
        return 0;
    }

    // Everything the render task touches is made before the task is queued:
    // with a render thread the task may run before Create returns.
    if (m_pHeightmapTexture == nullptr)
        m_pHeightmapTexture = KeCoreAllocator::New<KeRenderTexture>();
    if (m_pHeightmapMaterial == nullptr)
        m_pHeightmapMaterial = RenderUtil::CreateMaterial("ShaderPosColUv2d.shader");
    if (m_pHeightmapTexture == nullptr || m_pHeightmapMaterial == nullptr)
    {
        m_uRenderState.store(k_STATE_FAILED, std::memory_order_release);
        return 0;
    }
    // The child is made once and kept by later calls. The member is set only after OnCreate has
    // succeeded and the node is linked, so a failed attempt leaves it null and the next Create
    // tries again.
    if (m_pRuntimePrims == nullptr)
    {
        KeCoreRefPtr<KeSceneNodeRuntimePrims> prims(KeCoreAllocator::New<KeSceneNodeRuntimePrims>());
        if (prims == nullptr || !prims->OnCreate(k_runtimePrimsCapacity, 0))
        {
            m_uRenderState.store(k_STATE_FAILED, std::memory_order_release);
            return 0;
        }
        AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(prims.Get()));
        m_pRuntimePrims = prims;
    }

    // The state must be stored before the task is added. The task may finish at once and store its
    // own result, and a later store here would overwrite that and leave the node queued for good.
    m_uRenderState.store(k_STATE_QUEUED, std::memory_order_release);
    if (!g_pRenderManager->AddTaskRefPtr(this, &TrackDebugRenderable::RenderThreadCreate))
    {
        // No task will run to change the state now, so it has to leave queued here, or every later
        // Create and Reset would be refused.
        m_uRenderState.store(k_STATE_FAILED, std::memory_order_release);
        return 0;
    }
    return 1;
}

unsigned int TrackDebugRenderable::Reset()
{
    if (GetRenderState() == k_STATE_QUEUED)
        return 0;
    // The link to the parent is undone while the pointer is still held; clearing the member alone
    // would leave the child attached to this node.
    if (m_pRuntimePrims != nullptr)
        m_pRuntimePrims->RemoveFromParent(1);
    m_pRuntimePrims = nullptr;
    m_params = TrackGenParameters();
    m_eGenerateResult = TRACKGEN_OK;
    m_debugOutput = TrackGenDebugOutput();
    m_pMesh = nullptr;
    m_supportMeshes.RemoveAll();
    m_supportRenderables.RemoveAll();
    m_worldMeshRenderables.RemoveAll();
    m_pSplineRenderable = nullptr;
    m_pVertexHelper = nullptr;
    m_pSplineMaterial = nullptr;
    m_pHeightmapTexture = nullptr;
    m_pHeightmapMaterial = nullptr;
    m_uRenderState.store(k_STATE_NONE, std::memory_order_release);
    return 1;
}

void TrackDebugRenderable::RenderThreadCreate(KeRenderContext& context)
{
    CreateSplineMaterial();
    // A failure is remembered but does not stop the rest, so a node in the failed state can still
    // hold the resources that did succeed. A record without a height map does not count as a
    // failure.
    unsigned int ok = CreateTrack(context);
    if (m_debugOutput.m_pHeightMap != nullptr && !CreateAndFillHeightmapTexture(context, *m_debugOutput.m_pHeightMap))
        ok = 0;
    // This store comes last and has release order: a game thread that reads the created state
    // through GetRenderState also sees the lists and pointers written above.
    m_uRenderState.store(ok ? k_STATE_CREATED : k_STATE_FAILED, std::memory_order_release);
}

void TrackDebugRenderable::CreateSplineMaterial()
{
    m_pSplineMaterial = RenderUtil::CreateMaterial("shaderposcol.shader");
    RenderUtil::SetFirstPassState(m_pSplineMaterial.Get(), k_splinePassState);
}

unsigned int TrackDebugRenderable::CreateTrack(KeRenderContext& context)
{
    unsigned int ok = 1;
    m_supportMeshes = m_debugOutput.m_supportMeshes;
    // The assignment gives no result to test, so an incomplete copy is recognised by its count.
    if (m_supportMeshes.GetCount() != m_debugOutput.m_supportMeshes.GetCount())
        ok = 0;

    const TrackGenDebugSwitches switches = TrackGenDebugSwitches::Capture();
    // Both lists are emptied before the switches are looked at, since the functions below append.
    // A second creation would otherwise keep the previous stage's meshes, even with a switch now
    // off.
    m_supportRenderables.RemoveAll();
    m_worldMeshRenderables.RemoveAll();
    if (switches.m_bCreateSupportMeshRenderables &&
        !CreateTrackMeshSupportRenderables(context, m_supportMeshes, m_supportRenderables))
        ok = 0;
    if (switches.m_bCreateWorldMeshRenderable && m_debugOutput.m_pTrackMesh != nullptr &&
        !CreateWorldMeshRenderable(context, *m_debugOutput.m_pTrackMesh))
        ok = 0;
    m_pVertexHelper = m_debugOutput.m_pVertexHelper;

    TrackSpline* trackSpline = m_debugOutput.m_pTrackSpline.Get();
    if (trackSpline == nullptr || trackSpline->GetSpline() == nullptr)
    {
        m_pSplineRenderable = nullptr;
        return ok;
    }
    // The ribbon width is measured edge to edge, so an 8 m track with a 1 m border gives 9 m, or
    // 4.5 m either side of the spline.
    const float width = m_params.m_fTrackWidth + m_params.m_roadStyle1.m_fBorderWidth;
    const KeCoreArray<SplineInterpolatedPoint>& points = trackSpline->GetInterpolatedPoints();
    if (m_pSplineRenderable != nullptr && m_pSplineRenderable->GetSpline() == trackSpline->GetSpline())
    {
        // The width goes in before the streams are filled because it is baked into the vertex
        // positions.
        m_pSplineRenderable->m_fWidth = width;
        if (!m_pSplineRenderable->RenderThreadCreateDynamic(context, points, 1))
            ok = 0;
        return ok;
    }
    m_pSplineRenderable = KeCoreAllocator::New<SplineRenderable>(trackSpline->GetSpline());
    if (m_pSplineRenderable == nullptr)
        return 0;
    m_pSplineRenderable->m_fWidth = width;
    if (!m_pSplineRenderable->RenderThreadCreate(context, m_pSplineMaterial, points, 1))
        ok = 0;
    return ok;
}

unsigned int TrackDebugRenderable::CreateWorldMeshRenderable(KeRenderContext& context,
                                                             const Mesh<TrackMeshVertex>& mesh)
{
    // A mesh within the limit is drawn from the original without a copy; only a larger one pays
    // for splitting.
    if (mesh.m_vertices.GetCount() <= TrackMeshSupportRenderable::k_maxVertices)
    {
        KeCoreRefPtr<TrackMeshSupportRenderable> renderable(KeCoreAllocator::New<TrackMeshSupportRenderable>());
        if (renderable == nullptr || !renderable->RenderThreadCreate(context, mesh))
            return 0;
        return m_worldMeshRenderables.Add(renderable) != 0xFFFFFFFFu ? 1u : 0u;
    }

    KeCoreArray<KeCoreRefPtr<Mesh<TrackMeshVertex> > > pieces;
    if (!TrackDebugMeshSplitter::Split(mesh, TrackMeshSupportRenderable::k_maxVertices, pieces))
        return 0;
    unsigned int ok = 1;
    // A piece that fails is left out and the others are still made, so the road can show in part
    // although the result is 0.
    for (unsigned int p = 0; p < pieces.GetCount(); ++p)
    {
        KeCoreRefPtr<TrackMeshSupportRenderable> renderable(KeCoreAllocator::New<TrackMeshSupportRenderable>());
        if (renderable == nullptr || !renderable->RenderThreadCreate(context, *pieces[p]) ||
            m_worldMeshRenderables.Add(renderable) == 0xFFFFFFFFu)
            ok = 0;
    }
    return ok;
}

unsigned int TrackDebugRenderable::CreateTrackMeshSupportRenderables(
    KeRenderContext& context, const KeCoreArray<KeCoreRefPtr<Mesh<TrackMeshVertex> > >& meshes,
    KeCoreArray<KeCoreRefPtr<TrackMeshSupportRenderable> >& out)
{
    unsigned int ok = 1;
    for (unsigned int m = 0; m < meshes.GetCount(); ++m)
    {
        const Mesh<TrackMeshVertex>* mesh = meshes[m].Get();
        // A cell that triangulated to nothing has nothing to show.
        if (mesh == nullptr || mesh->m_indices.GetCount() < 3)
            continue;
        KeCoreRefPtr<TrackMeshSupportRenderable> renderable(KeCoreAllocator::New<TrackMeshSupportRenderable>());
        if (renderable == nullptr || !renderable->RenderThreadCreate(context, *mesh) ||
            out.Add(renderable) == 0xFFFFFFFFu)
            ok = 0;
    }
    return ok;
}

unsigned int TrackDebugRenderable::CreateHeightmapTextureAndMaterial(KeRenderContext& context, unsigned int width,
                                                                     unsigned int height)
{
    // The range is checked before the casts to 16 bits below: a width of 65536 would otherwise
    // become 0.
    if (m_pHeightmapTexture == nullptr || width == 0 || height == 0 || width > 0xFFFFu || height > 0xFFFFu)
        return 0;
    KeRenderTextureCreationParams params;
    params.m_width = (unsigned short)width;
    params.m_height = (unsigned short)height;
    params.m_format = k_heightmapFormat;
    m_pHeightmapTexture->RenderThreadCreate(context, &params);
    // Success is judged by the size the texture reports after the call, and the material is bound
    // only once that matches.
    if (m_pHeightmapTexture->GetWidth() != width || m_pHeightmapTexture->GetHeight() != height)
        return 0;
    if (m_pHeightmapMaterial != nullptr)
    {
        RenderUtil::SetFirstPassState(m_pHeightmapMaterial.Get(), k_heightmapPassState);
        m_pHeightmapMaterial->SetTexture(0, m_pHeightmapTexture.Get());
    }
    return 1;
}

unsigned int TrackDebugRenderable::CreateAndFillHeightmapTexture(KeRenderContext& context, const GenericMap<float>& map)
{
    if (!CreateHeightmapTextureAndMaterial(context, map.m_uWidth, map.m_uHeight))
        return 0;
    KeRenderTextureLock lock;
    m_pHeightmapTexture->RenderThreadLock(context, 0, 0, lock);
    if (lock.m_pData == nullptr)
        return 0;
    // The pitch is in bytes while Fill counts texels, so a 512-byte pitch is passed as 128. A
    // pitch that is not a whole number of texels skips the fill and gives 0.
    const unsigned int filled = (lock.m_pitch % 4u) == 0 &&
                                TrackDebugHeightmapTexels::Fill(map, map.m_uWidth, map.m_uHeight,
                                                                reinterpret_cast<unsigned int*>(lock.m_pData),
                                                                lock.m_pitch / 4u);
    // The fill result is kept in a variable instead of being returned at once, so that the texture
    // is unlocked after a failed fill too.
    m_pHeightmapTexture->RenderThreadUnlock(context, 0, 0, lock);
    return filled;
}
