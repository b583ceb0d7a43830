#pragma once

#include "engine/core/KeAABB.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeStringT.h"
#include "engine/physics/KePhysicsBodySleepCallback.h"
#include "engine/scene/KeSceneNodeRenderable.h"

#include <atomic>
#include <cstdint>

class KeCollisionObject;
class KeModelResourceModelInstance;
class KePhysicsWorld;
class KeModelResourceModelSegment;
class KeRenderMaterial;
class KeRenderTexture;
class KeSceneNodeDefEntity;

// The scene's ordinary drawable object: its definition's record hierarchy shown
// at one or more placements, each placement with its own copy of the record
// nodes, so that a row of identical posts is one node.
//
// Game thread: placements, node local and world matrices, enabled flags, bounds
// and the collision objects and bodies of collision records. Render thread: a
// mirror of the placements (sphere, first node) and nodes (world matrix,
// enabled) written only by the tasks the game thread queues with a copy of what
// changed. A task the full ring refuses is not lost: the change stays pending and
// is sent again at the next update (placements in order, so a placement's
// matrices never reach the render thread before the placement itself).
//
// Drawing (RenderThreadGatherRenderables, RenderThreadRender and the swaps) is
// in KeSceneNodeEntityRender.cpp; the gather's decisions are KeSceneEntityGather.
class KeSceneNodeEntity : public KeSceneNodeRenderable, public KePhysicsBodySleepCallback
{
public:
    struct MainThreadInstance
    {
        uint32_t m_uDirty;          // matrices need recomputing
        uint32_t m_uAwake;          // some physics body of the placement is awake
        uint32_t m_uEnabledChanged; // enabled flags need sending
        uint32_t m_uFirstNode;
        uint32_t m_uMatricesPending; // a refused matrix copy waits to be sent again
    };
    struct MainThreadNode
    {
        KeMatrix4 m_local;
        KeMatrix4 m_savedLocal;
        KeMatrix4 m_world;
        KeVector4 m_boundsMin;
        KeVector4 m_boundsMax;
        uint32_t m_uEnabled;
        uint32_t m_uEffectiveEnabled; // enabled and every ancestor record enabled
        uint32_t m_uRelative;         // 1: local is relative to the parent; 0: it is the world matrix
        KeCollisionObject* m_pCollision; // owned; null for model records
        uint32_t m_uKind;                // the record's variant-0 reference kind (0xFFFFFFFF: none)
        uint32_t m_uHasShape;            // the collision object got its shape
    };
    struct RenderThreadInstance
    {
        KeVector4 m_sphere; // centre xyz, radius w
        uint32_t m_uFirstNode;
    };
    struct RenderThreadNode
    {
        KeMatrix4 m_world;
        uint32_t m_uEnabled;
    };

    // Switches shared by all entities ("KestaEngine/KeScene/Entity/..."; the game
    // and render threads read them while the exposed-variable registry writes them).
    static std::atomic<bool> ms_showMainAABBs;
    static std::atomic<bool> ms_showInstanceAABBs;
    // The distance and screen-size limits are off; the frustum test stays.
    static std::atomic<bool> ms_ignoreCulling;

    KeSceneNodeEntity();
    // The type factory's object: the same defaults.
    explicit KeSceneNodeEntity(const KeSceneRTTIInit&);
    ~KeSceneNodeEntity() override;

    void OnUpdate() override;
    void OnRemoveFromScene() override;
    void OnAddToScene(KeSceneNodeScene* scene) override;
    void OnRestoreState() override;
    void OnSaveState() override;
    void OnEnabledChanged(unsigned int enabled) override;
    void OnUpdateWorldTransform() override;
    unsigned int GetDerivedFrom(const KeSceneRTTI& type) const override { return ms_RTTI.GetDerivedFrom(type); }
    const KeSceneRTTI* GetActualClassRTTI() const override { return &ms_RTTI; }
    void RenderThreadGatherRenderables(KeRenderContext& context,
                                       const KeSceneNodeRenderContext& renderContext) const override;
    void RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& renderContext,
                            unsigned int offset) const override;

    // A physics body of placement (unsigned) userData changed its sleep state.
    void OnSleepStateChanged(eKePhysicsBodySleepState state, void* userData) override;
    // Draws the requested debug boxes (Show Main / Instance AABBs).
    virtual void OnRenderDebugAABB();

    // Chooses the physics world the entity's objects and bodies join while it
    // is in a scene (null: the physics manager's). Objects already in a world
    // move to the chosen one at once.
    void SetPhysicsWorld(KePhysicsWorld* world);
    KePhysicsWorld* GetPhysicsWorld() const;
    // With on, the objects and bodies stand in the physics world from now on,
    // in a scene or not, so a program that draws nothing collides as one that
    // draws. With off they follow the scene again: out of one, out of the
    // world.
    void SetCollisionWithoutScene(uint32_t on);

    // Adds a placement with the definition's matrices; returns its index. Game
    // code then writes its nodes' local matrices and sets its dirty flag.
    uint32_t AddInstance();

    // Render-thread entry points run by the tasks the game thread queues.
    void RenderThreadAddInstance(KeRenderContext& context);
    void RenderThreadCopyWorldMatrices(KeRenderContext& context, void* data);
    void RenderThreadCopyEnabledStatus(KeRenderContext& context, void* data);
    // Material and texture swaps on every model instance (render thread).
    // A material swap replaces only the slots whose material's second name
    // hashes to nameHash; it has no hash that means "all" (0xFFFFFFFF is the
    // hash of an empty name).
    void RenderThreadSwapMaterial(KeRenderContext& context, unsigned int nameHash, KeRenderMaterial* material);
    // In the materials whose second name hashes to materialHash (0xFFFFFFFF:
    // every material), the texture slots holding textureHash.
    void RenderThreadSwapTextureOnMaterial(KeRenderContext& context, unsigned int materialHash,
                                           unsigned int textureHash, KeRenderTexture* texture);
    void RenderThreadSwapTexture(KeRenderContext& context, const KeStringT<char>& name, KeRenderTexture* texture);

    // Accessors for game code and tests.
    const KeSceneNodeDefEntity* GetEntityDefinition() const;
    uint32_t GetInstanceCount() const { return m_mainInstances.GetCount(); }
    MainThreadInstance& GetInstance(uint32_t index) { return m_mainInstances[index]; }
    uint32_t GetNodeCount() const { return m_mainNodes.GetCount(); }
    MainThreadNode& GetNode(uint32_t index) { return m_mainNodes[index]; }
    uint32_t GetRenderInstanceCount() const { return m_renderInstances.GetCount(); }
    const RenderThreadInstance& GetRenderInstance(uint32_t index) const { return m_renderInstances[index]; }
    const RenderThreadNode& GetRenderNode(uint32_t index) const { return m_renderNodes[index]; }
    uint32_t GetAwakeCount() const { return m_awakeInstances.GetCount(); }
    uint32_t GetAwakeInstance(uint32_t index) const { return m_awakeInstances[index]; }
    KeModelResourceModelInstance* GetModelInstance(uint32_t slot) const;
    const KeAABB_MinMax& GetBounds() const { return m_bounds; }
    // Placements whose add task the full ring refused so far.
    uint32_t GetPendingAddCount() const { return m_mainInstances.GetCount() - m_uQueuedInstances; }
    // The matrix a transform child at attach index (a record number) is placed by:
    // that record's node of placement 0.
    const KeMatrix4& GetAttachWorldTransform(unsigned int attachIndex) const override;

    KeVector4 m_boundsCentre;
    KeVector4 m_boundsHalfExtents;
    uint32_t m_uEnabledStatusChanged;
    uint32_t m_uRigidBodyRecord;
    uint32_t m_uPhantomRecord;
    uint32_t m_uBodyDrivesRoot;
    uint32_t m_uCustomPass;
    float m_fMinimumScreenSize;
    float m_fSizeTestDistance;
    float m_fMaximumDistance;
    float m_fCubeMapDistanceScale;

    static KeSceneRTTI ms_RTTI;

private:
    friend class KeSceneNodeDefEntity;

    void Defaults();
    // Makes the collision object or body of record r's node (kinds 3 to 5).
    void CreateCollision(MainThreadNode& node, uint32_t record, uint32_t kind, const void* resource,
                         uint32_t instance);
    void SetObjectEnabled(KeCollisionObject* object, uint32_t enabled);
    void AddObjectToWorld(KeCollisionObject* object);
    void RemoveObjectFromWorld(KeCollisionObject* object);
    // Queues what earlier updates could not (adds, then matrices and flags).
    void SendPendingAdds();
    uint32_t SendEnabledStatus(uint32_t instance);
    void SendMatrices(uint32_t instance, const KeVector4& sphere);
    uint32_t Queue(void (KeSceneNodeEntity::*member)(KeRenderContext&, void*), const void* data, uint32_t size);
    void SetAwake(uint32_t instance, uint32_t awake);

    // Render thread: whether a placement's node of record draws the segment
    // (enabled, and its segment sphere not culled when that is tested).
    uint32_t IsNodeDrawn(uint32_t placement, uint32_t record, const KeModelResourceModelSegment& segment) const;
    // Render thread: adds one segment's items to list (route: KeSceneEntityGather::eRoute).
    void GatherSegment(const KeSceneNodeRenderContext& rc, uint32_t list, uint32_t route, uint32_t header,
                       KeModelResourceModelInstance* instance, const KeModelResourceModelSegment& segment,
                       uint32_t record, uint32_t mask) const;

    void ApplyAddInstance();
    void ApplyWorldMatrices(const void* data);
    void ApplyEnabledStatus(const void* data);

    KePhysicsWorld* m_pPhysicsWorld;  // chosen world, not owned; null: the manager's
    uint32_t m_uCollisionWithoutScene; // 1: objects stay in the world out of a scene
    KeCoreArray<KeCoreRefPtr<KeModelResourceModelInstance>> m_modelInstances;
    KeCoreArray<MainThreadInstance> m_mainInstances;
    KeCoreArray<MainThreadNode> m_mainNodes;
    KeCoreArray<uint32_t> m_awakeInstances;
    KeAABB_MinMax m_bounds;
    KeCoreArray<RenderThreadInstance> m_renderInstances;
    KeCoreArray<RenderThreadNode> m_renderNodes;
    uint32_t m_uQueuedInstances; // placements whose add task is queued
    KeCoreArray<unsigned char> m_sendBuffer; // game-thread scratch for task copies
    // Render-thread scratch of one gather or draw, kept so that a warm gather
    // does not allocate.
    mutable KeCoreArray<uint32_t> m_rtVisible;
    mutable KeCoreArray<uint8_t> m_rtTested;
    mutable KeCoreArray<uint8_t> m_rtCulled;
    mutable KeCoreArray<KeMatrix4> m_rtMatrices;
};

void* new_KeSceneNodeEntity();
