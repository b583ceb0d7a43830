#pragma once

#include "engine/core/KeCoreMutex.h"
#include "engine/core/KeCoreRefCountedName.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeCoreVTable.h"
#include "engine/core/KeStringT.h"
#include "engine/scene/KeSceneRTTI.h"
#include "engine/scene/KeSceneRTTIInit.h"

class KeRenderContext;
class KeSceneNodeCamera;
class KeSceneNodeScene;
class KeSceneNodeWindow;

// The base of every scene-graph object: nodes of a scene, the scene root, windows
// and the node definitions that resource packs deliver. A node is counted
// (KeCoreRefPtr), has a name, a place in a tree (parent, first child, next and
// previous sibling, all counted both ways), the scene it belongs to, an enabled
// flag and the virtual operations through which the scene manager updates,
// instances, links and unlinks nodes.
//
// Because links are counted both ways a tree stays alive until it is cut apart
// with RemoveFromParent (usually RemoveFromParent(1) on its root); dropping the
// last outside reference to a linked node frees nothing.
//
// Threads: every link change (AddChildTail, RemoveFromParent, the scene entry
// and exit callbacks they make) holds ms_mutex, shared by all nodes, so any
// thread may link and unlink. Traversals, flag changes and instancing run on the
// game thread without the lock. The render thread never walks links.
//
// Nodes loaded from packs are ordinary objects built by the scene manager's chunk
// handlers (KeSceneNodeImage) from the bytes of a node image: no object is ever
// used in place inside pack data.
class KeSceneNodeBase : public KeCoreVTable, public KeCoreRefCountedName<KeSceneNodeBase>
{
public:
    static constexpr unsigned int k_flagEnabled = 1u;
    // Constructors and instancing leave the node's name alone.
    static constexpr unsigned int k_flagKeepName = 2u;

    KeSceneNodeBase();
    explicit KeSceneNodeBase(const KeSceneRTTIInit&);
    ~KeSceneNodeBase() override;

    // ---- Virtual operations ------------------------------------------------------
    virtual void OnUpdate() {}
    // Updates the node once per view of its update window; the camera is for the
    // classes that care.
    virtual void OnUpdateFromWindow(KeSceneNodeCamera*) { OnUpdate(); }
    // Enabled: children first, then this node's OnUpdate (or its entry in the
    // scene's window-node list); a first child or root also walks its later siblings.
    virtual void TraverseUpdate();
    // Makes the run-time node of this definition's class, names it, links it under
    // parent (may be null) and instances the definition's children under it.
    virtual KeCoreRefPtr<KeSceneNodeBase> Instance(const char* name, KeSceneNodeBase* parent);
    // Appends child as the last child (moving it from any old parent first); a node
    // in a scene brings the child's subtree into it. A null child does nothing.
    virtual void AddChildTail(const KeCoreRefPtr<KeSceneNodeBase>& child);
    // Leaves the parent (and its scene), keeping the subtree; with recursive non-zero
    // the subtree falls apart into single nodes as well.
    virtual void RemoveFromParent(unsigned int recursive);
    // A definition just built from a pack links itself under its stored parent.
    virtual void RegisterResource();
    virtual void UnRegisterResource() {}
    // Copies what a run-time node takes from its definition (this) into node.
    virtual void InstanceData(KeSceneNodeBase* node);
    virtual void OnRemoveFromScene();
    virtual void OnAddToScene(KeSceneNodeScene* scene);
    virtual void OnRestoreState() {}
    virtual void OnSaveState() {}
    // Tells the children: e = this node's enabled bit when enabled is non-zero, else 0.
    virtual void OnEnabledChanged(unsigned int enabled);
    virtual void SetBaseScene(KeSceneNodeScene* scene) { m_pScene = scene; }
    virtual unsigned int GetDerivedFrom(const KeSceneRTTI& type) const;
    virtual const KeSceneRTTI* GetActualClassRTTI() const { return &ms_RTTI; }

    // Reads this class's part of a node image (KeSceneNodeImage layout) that has
    // passed ValidateImage. The parent link becomes the live node already built
    // for the parent image, found in the image table. Returns 1, or 0 when the
    // image is too small or its parent is not a loaded node.
    virtual unsigned int ReadImage(const unsigned char* image, unsigned int size);
    // Checks the base part of an image before anything is built from it: size,
    // the three strings inside the payload, the links that must be 0, and a
    // parent that is null or an already loaded node no deeper than the table
    // allows. Returns 1 when sound.
    static unsigned int ValidateImage(const unsigned char* image, unsigned int size);

    // ---- Identity and search -------------------------------------------------------
    // The first ancestor (not this node) whose class derives from type, or null.
    KeSceneNodeBase* FindFirstParentThatDervesFrom(const KeSceneRTTI& type) const;
    // This node when it derives from type, else the first match of a depth-first,
    // pre-order search of the children in order; null when none.
    KeSceneNodeBase* FindFirstDecendantThatDervesFrom(const KeSceneRTTI& type);

    // ---- Flags, traversal, instancing ------------------------------------------------
    // new = (old AND NOT clear) OR set; tells the node (OnEnabledChanged) when bit 0 changed.
    void ModifyNodeBaseFlags(unsigned int set, unsigned int clear);
    void TraverseSaveState();
    void TraverseRestoreState();
    // Called on the definition by every Instance: name, definition link,
    // InstanceData, link under parent, then the definition's children.
    void InstanceHierarchy(const char* name, KeSceneNodeBase* node, const KeCoreRefPtr<KeSceneNodeBase>& parent);

    // Game thread: stores the frame step and queues its render-thread copy.
    static void SetTimeStep(float dt);
    static void RenderThreadSetTimeStep(KeRenderContext&, float* dt);

    // ---- Accessors -------------------------------------------------------------------
    KeSceneNodeBase* GetParent() const { return m_parent.Get(); }
    KeSceneNodeBase* GetFirstChild() const { return m_firstChild.Get(); }
    KeSceneNodeBase* GetNextSibling() const { return m_nextSibling.Get(); }
    KeSceneNodeBase* GetPrevSibling() const { return m_prevSibling.Get(); }
    KeSceneNodeBase* GetDefinition() const { return m_definition.Get(); }
    KeSceneNodeScene* GetScene() const { return m_pScene; }
    KeSceneNodeWindow* GetUpdateWindow() const { return m_pUpdateWindow; }
    void SetUpdateWindow(KeSceneNodeWindow* window) { m_pUpdateWindow = window; }
    unsigned int GetNodeBaseFlags() const { return m_uFlags; }
    unsigned int IsEnabled() const { return m_uFlags & k_flagEnabled; }
    const KeStringT<char>& GetNodeName() const { return m_nodeName; }
    void SetNodeName(const char* name) { m_nodeName = name; }
    const KeStringT<char>& GetDefinitionString() const { return m_definitionString; }
    void SetDefinitionString(const char* text) { m_definitionString = text; }

    static KeCoreMutex ms_mutex;
    static float ms_TimeStep;
    static float ms_rtTimeStep;
    static KeSceneRTTI ms_RTTI;

protected:
    // Visibility-tree classification words: carried for the node classes that set
    // them (lights, entities, cameras); nothing in the scene graph reads them.
    unsigned int m_uVisClassA;
    unsigned int m_uVisClassB;

    KeCoreRefPtr<KeSceneNodeBase> m_parent;
    KeCoreRefPtr<KeSceneNodeBase> m_firstChild;
    KeCoreRefPtr<KeSceneNodeBase> m_nextSibling;
    KeCoreRefPtr<KeSceneNodeBase> m_prevSibling;
    KeCoreRefPtr<KeSceneNodeBase> m_definition;
    KeSceneNodeScene* m_pScene;           // not counted
    KeSceneNodeWindow* m_pUpdateWindow;   // not counted
    unsigned int m_uFlags;
    KeStringT<char> m_nodeName;
    KeStringT<char> m_definitionString;
};

void* new_KeSceneNodeBase();
