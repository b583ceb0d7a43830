#pragma once

#include "engine/core/KeMatrix4.h"
#include "engine/scene/KeSceneNodeBase.h"

// A scene node with a place: a local transform relative to its nearest transform
// ancestor (nodes of other classes in between are skipped) and a world transform
// derived from it. Every placed node and the definitions they come from derive
// from it.
//
// The world transform is recomputed on the game thread only when the node or its
// nearest transform ancestor is marked; each recomputation queues a render task
// that writes the render thread's own copy, so the render thread never reads a
// matrix the game thread is writing. Without a render manager (tools, tests) the
// copy is written at once.
//
// Game code that moves a node writes SetLocalTransform (which marks it). Threads:
// everything on the game thread except RenderThreadCopyTransformData and the
// render copy it writes.
class KeSceneNodeTransform : public KeSceneNodeBase
{
public:
    KeSceneNodeTransform();
    explicit KeSceneNodeTransform(const KeSceneRTTIInit&);
    ~KeSceneNodeTransform() override {}

    void OnUpdate() override;
    void TraverseUpdate() override;
    KeCoreRefPtr<KeSceneNodeBase> Instance(const char* name, KeSceneNodeBase* parent) override;
    void InstanceData(KeSceneNodeBase* node) override;
    void OnRestoreState() override;
    void OnSaveState() override;
    void OnEnabledChanged(unsigned int enabled) override;
    unsigned int GetDerivedFrom(const KeSceneRTTI& type) const override { return ms_RTTI.GetDerivedFrom(type); }
    const KeSceneRTTI* GetActualClassRTTI() const override { return &ms_RTTI; }
    unsigned int ReadImage(const unsigned char* image, unsigned int size) override;
    static unsigned int ValidateImage(const unsigned char* image, unsigned int size);

    // world = local times the nearest transform ancestor's world transform (local
    // alone without one); queues the render copy; clears both marks.
    virtual void OnUpdateWorldTransform();

    // Render thread: render world transform = *matrix, or the game-thread world
    // transform when matrix is null.
    void RenderThreadCopyTransformData(KeRenderContext&, KeMatrix4* matrix);

    // Recomputes a whole subtree, parents before children (enabled nodes only).
    static void TraverseUpdateWorldTransforms(KeSceneNodeBase* node);

    // Sets the local transform and marks the node dirty and changed.
    void SetLocalTransform(const KeMatrix4& local);
    const KeMatrix4& GetLocalTransform() const { return m_local; }
    const KeMatrix4& GetWorldTransform() const { return m_world; }
    const KeMatrix4& GetSavedLocalTransform() const { return m_savedLocal; }
    const KeMatrix4& GetRenderWorldTransform() const { return m_renderWorld; }
    unsigned int GetAttachIndex() const { return m_uAttachIndex; }
    void SetAttachIndex(unsigned int index) { m_uAttachIndex = index; }
    unsigned int GetWorldDirty() const { return m_uWorldDirty; }
    unsigned int GetTransformChanged() const { return m_uTransformChanged; }
    void SetWorldDirty(unsigned int dirty) { m_uWorldDirty = dirty; }
    void SetTransformChanged(unsigned int changed) { m_uTransformChanged = changed; }

    static KeSceneRTTI ms_RTTI;

protected:
    // The matrix a child hanging from attach index attachIndex of this node is
    // placed by. A plain transform node offers its world transform whatever the
    // index; a node with several attach points (entities) answers per index.
    virtual const KeMatrix4& GetAttachWorldTransform(unsigned int attachIndex) const;

    // The nearest ancestor deriving from KeSceneNodeTransform, or null.
    KeSceneNodeTransform* FindTransformParent() const;

    KeMatrix4 m_local;
    KeMatrix4 m_world;
    KeMatrix4 m_savedLocal;
    KeMatrix4 m_renderWorld;
    unsigned int m_uAttachIndex;
    unsigned int m_uWorldDirty;
    unsigned int m_uTransformChanged;
};

void* new_KeSceneNodeTransform();
