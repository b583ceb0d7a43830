#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/scene/KeSceneNodeRenderable.h"
#include "game/trackgen/heights/GenericMap.h"
#include "game/trackgen/road/Mesh.h"
#include "game/trackgen/debug/TrackGenDebugOutput.h"
#include "game/trackgen/TrackGenParameters.h"
#include "game/trackgen/road/TrackMeshVertex.h"

#include <atomic>

class KeRenderMaterial;
class KeRenderTexture;
class KeSceneNodeRuntimePrims;
class SplineRenderable;
class TrackMeshSupportRenderable;
class TrackVertexHelper;

// The developer's view of a stage's intermediate products: the generator runs
// a second time with a debug record, and what it leaves there becomes render
// resources: the centre spline as a ribbon, the road mesh before the terrain
// is joined to it, the terrain cells' own meshes, and the terrain height map
// as a texture. The "Game/TrackGen/Debug/Create ..." switches choose which
// meshes are made.
//
// A Track owns one only when a developer attaches it. Create runs on the
// thread that loads the stage and queues RenderThreadCreate, which builds
// every GPU resource on the render thread. The game side reads the render-side
// lists only once GetRenderState says k_STATE_CREATED (after the render
// manager has run the task, e.g. after a Flush).
//
// The node links its runtime-primitive child both ways, so the pair outlives
// every outside reference: the owner calls Reset before letting go.
class TrackDebugRenderable : public KeSceneNodeRenderable
{
public:
    enum eRenderState : unsigned int
    {
        k_STATE_NONE = 0,     // nothing created yet, or Reset
        k_STATE_QUEUED = 1,   // Create succeeded; the render task has not run
        k_STATE_CREATED = 2,  // every resource the switches ask for was made
        k_STATE_FAILED = 3,   // generation, queueing or a render resource failed
    };

    TrackDebugRenderable();
    ~TrackDebugRenderable() override;

    // Game side: generates the stage with a debug record, makes the height-map
    // texture object and material and the runtime-primitive child, then queues
    // RenderThreadCreate holding a reference. Returns 1 when the task is
    // queued; 0 when the stage cannot be generated (GetGenerateResult says
    // why), there is no render manager, the task does not fit, or a creation
    // is still queued (nothing is changed then).
    unsigned int Create(const TrackGenParameters& params);
    // Drops every resource and the child link; back to the constructed state.
    // Not while a creation is queued (returns 0 and changes nothing then).
    unsigned int Reset();

    // Render thread: spline material, track resources and, when the debug
    // record holds one, the height-map texture. Sets the render state.
    void RenderThreadCreate(KeRenderContext& context);
    void CreateSplineMaterial();
    // Support-mesh and road renderables by the switches, and the spline ribbon
    // (made, or refilled when it exists for the same spline). Returns 1, or 0
    // when a resource that was asked for could not be made.
    unsigned int CreateTrack(KeRenderContext& context);
    // One renderable for the road, or one per piece when it has more vertices
    // than a 16-bit stream reaches. Returns 1, or 0 when a piece failed.
    unsigned int CreateWorldMeshRenderable(KeRenderContext& context, const Mesh<TrackMeshVertex>& mesh);
    // One renderable per support mesh that has triangles, appended to out.
    // Returns 1, or 0 when one could not be made (the others are kept).
    unsigned int CreateTrackMeshSupportRenderables(KeRenderContext& context,
                                                   const KeCoreArray<KeCoreRefPtr<Mesh<TrackMeshVertex> > >& meshes,
                                                   KeCoreArray<KeCoreRefPtr<TrackMeshSupportRenderable> >& out);
    // The texture at width x height (each 1..65535, the creation record's
    // range) in 32-bit texels, bound to the height-map material. Returns 1, or
    // 0 for a size out of range or a texture that did not take it.
    unsigned int CreateHeightmapTextureAndMaterial(KeRenderContext& context, unsigned int width, unsigned int height);
    // Creates the texture at the map's size and writes its texels
    // (TrackDebugHeightmapTexels). Returns 1, or 0 when the map is empty or the
    // texture could not be made or locked.
    unsigned int CreateAndFillHeightmapTexture(KeRenderContext& context, const GenericMap<float>& map);

    eRenderState GetRenderState() const { return eRenderState(m_uRenderState.load(std::memory_order_acquire)); }
    eTrackGenResult GetGenerateResult() const { return m_eGenerateResult; }
    const TrackGenParameters& GetParameters() const { return m_params; }
    const TrackGenDebugOutput& GetDebugOutput() const { return m_debugOutput; }
    const KeCoreRefPtr<Mesh<TrackMeshVertex> >& GetMesh() const { return m_pMesh; }
    const KeCoreArray<KeCoreRefPtr<TrackMeshSupportRenderable> >& GetSupportRenderables() const
    {
        return m_supportRenderables;
    }
    const KeCoreArray<KeCoreRefPtr<TrackMeshSupportRenderable> >& GetWorldMeshRenderables() const
    {
        return m_worldMeshRenderables;
    }
    SplineRenderable* GetSplineRenderable() const { return m_pSplineRenderable.Get(); }
    KeRenderMaterial* GetSplineMaterial() const { return m_pSplineMaterial.Get(); }
    KeRenderTexture* GetHeightmapTexture() const { return m_pHeightmapTexture.Get(); }
    KeRenderMaterial* GetHeightmapMaterial() const { return m_pHeightmapMaterial.Get(); }
    KeSceneNodeRuntimePrims* GetRuntimePrims() const { return m_pRuntimePrims.Get(); }

private:
    TrackGenParameters m_params;
    eTrackGenResult m_eGenerateResult;
    TrackGenDebugOutput m_debugOutput;
    KeCoreRefPtr<Mesh<TrackMeshVertex> > m_pMesh;
    KeCoreArray<KeCoreRefPtr<Mesh<TrackMeshVertex> > > m_supportMeshes;
    KeCoreArray<KeCoreRefPtr<TrackMeshSupportRenderable> > m_supportRenderables;
    KeCoreArray<KeCoreRefPtr<TrackMeshSupportRenderable> > m_worldMeshRenderables;
    KeCoreRefPtr<SplineRenderable> m_pSplineRenderable;
    KeCoreRefPtr<TrackVertexHelper> m_pVertexHelper;
    KeCoreRefPtr<KeRenderMaterial> m_pSplineMaterial;
    KeCoreRefPtr<KeRenderTexture> m_pHeightmapTexture;
    KeCoreRefPtr<KeRenderMaterial> m_pHeightmapMaterial;
    KeCoreRefPtr<KeSceneNodeRuntimePrims> m_pRuntimePrims;
    std::atomic<unsigned int> m_uRenderState;
};
