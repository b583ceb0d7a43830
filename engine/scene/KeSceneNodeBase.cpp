/*
 * Implements the node tree: linking and unlinking, the recursive walks over it, instancing from
 * definitions and reading nodes from pack images. A node holds its first child and its next
 * sibling, so the walks go down through m_firstChild and along m_nextSibling. AddChildTail and
 * RemoveFromParent change those links under ms_mutex and pass scene entry and exit down the moved
 * subtree. A loaded node goes through ValidateImage, then ReadImage, which only records its
 * parent, then RegisterResource, which makes the real link. A definition's Instance builds a
 * run-time node, and InstanceHierarchy repeats that for the definition's children.
 */
#include "engine/scene/KeSceneNodeBase.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/render/KeRenderManager.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "engine/scene/KeSceneNodeScene.h"

// Must allow the same thread to take it again: AddChildTail holds it while calling
// RemoveFromParent, which locks it too.
KeCoreMutex KeSceneNodeBase::ms_mutex;
float KeSceneNodeBase::ms_TimeStep = 0.0f;
float KeSceneNodeBase::ms_rtTimeStep = 0.0f;
KeSceneRTTI KeSceneNodeBase::ms_RTTI("KeSceneNodeBase", nullptr, &new_KeSceneNodeBase);

void* new_KeSceneNodeBase()
{
    // The cast comes before the conversion to void*, so whoever receives the pointer can turn it
    // back into a KeSceneNodeBase* whatever class was made.
    return static_cast<KeSceneNodeBase*>(KeCoreAllocator::New<KeSceneNodeBase>(KeSceneRTTIInit()));
}

KeSceneNodeBase::KeSceneNodeBase()
    : m_uVisClassA(0), m_uVisClassB(0xFFFFFFFFu), m_pScene(nullptr), m_pUpdateWindow(nullptr),
      m_uFlags(k_flagEnabled)
{
}

KeSceneNodeBase::KeSceneNodeBase(const KeSceneRTTIInit&) : KeSceneNodeBase()
{
}

KeSceneNodeBase::~KeSceneNodeBase()
{
}

unsigned int KeSceneNodeBase::GetDerivedFrom(const KeSceneRTTI& type) const
{
    return ms_RTTI.GetDerivedFrom(type);
}

// For a parent with children A, B and C the parent calls only A; A updates its own subtree and
// itself, then calls B and C. B has a previous sibling and so does not go on to C, which would
// otherwise be updated twice. Disabling A skips A and its subtree, but B and C are still reached.
void KeSceneNodeBase::TraverseUpdate()
{
    if (m_uFlags & k_flagEnabled)
    {
        if (m_firstChild)
            m_firstChild->TraverseUpdate();
        if (m_pUpdateWindow)
        {
            // A node with an update window is handed to the scene's list instead of being updated
            // here; without a scene it gets no update in this walk.
            if (m_pScene)
                m_pScene->AddToWindowNodeList(this);
        }
        else
        {
            OnUpdate();
        }
    }
    // A first child (or a root) carries its whole sibling chain; later siblings are
    // reached from it, never recursively from each other.
    if (!m_prevSibling)
    {
        for (KeSceneNodeBase* next = m_nextSibling.Get(); next; next = next->m_nextSibling.Get())
            next->TraverseUpdate();
    }
}

void KeSceneNodeBase::TraverseSaveState()
{
    if (m_uFlags & k_flagEnabled)
    {
        if (m_firstChild)
            m_firstChild->TraverseSaveState();
        OnSaveState();
    }
    if (!m_prevSibling)
    {
        for (KeSceneNodeBase* next = m_nextSibling.Get(); next; next = next->m_nextSibling.Get())
            next->TraverseSaveState();
    }
}

void KeSceneNodeBase::TraverseRestoreState()
{
    if (m_uFlags & k_flagEnabled)
    {
        if (m_firstChild)
            m_firstChild->TraverseRestoreState();
        OnRestoreState();
    }
    if (!m_prevSibling)
    {
        for (KeSceneNodeBase* next = m_nextSibling.Get(); next; next = next->m_nextSibling.Get())
            next->TraverseRestoreState();
    }
}

KeCoreRefPtr<KeSceneNodeBase> KeSceneNodeBase::Instance(const char* name, KeSceneNodeBase* parent)
{
    KeCoreRefPtr<KeSceneNodeBase> node(KeCoreAllocator::New<KeSceneNodeBase>());
    if (node)
        InstanceHierarchy(name, node, KeCoreRefPtr<KeSceneNodeBase>(parent));
    return node;
}

// Runs on the definition and fills in node. A null name means the definition's own name, unless
// k_flagKeepName is set on node, which then keeps the name it has.
void KeSceneNodeBase::InstanceHierarchy(const char* name, KeSceneNodeBase* node,
                                        const KeCoreRefPtr<KeSceneNodeBase>& parent)
{
    if (!node)
        return;
    if (!(node->m_uFlags & k_flagKeepName))
    {
        if (name)
            node->m_nodeName = name;
        else
            node->m_nodeName = m_nodeName;
    }
    node->m_definition = this;
    // Comes before the link under parent, so the definition's data is in place when AddChildTail
    // makes the scene callbacks.
    InstanceData(node);
    if (parent)
        parent->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(node));
    // Instance is virtual, so each child definition makes a node of its own class. The null name
    // lets each take its definition's name, and since node is already linked, the children enter
    // its scene as they are added.
    for (KeSceneNodeBase* child = m_firstChild.Get(); child; child = child->m_nextSibling.Get())
        child->Instance(nullptr, node);
}

void KeSceneNodeBase::AddChildTail(const KeCoreRefPtr<KeSceneNodeBase>& child)
{
    if (!child)
        return;
    // The caller's holder may be a link that the move below rewrites.
    KeCoreRefPtr<KeSceneNodeBase> held(child);
    // The whole move holds the lock: a parent read before taking it could be
    // stale by the time the node is linked, and two threads moving the same node
    // would then both link it, under two parents.
    KeCoreMutexLock lock(ms_mutex);
    // Non-recursive, so the child's own subtree moves along with it. This also takes the child out
    // of its old scene before it can enter this one.
    if (held->m_parent)
        held->RemoveFromParent(0);
    KeSceneNodeBase* previous = nullptr;
    if (!m_firstChild)
    {
        m_firstChild = held;
    }
    else
    {
        // No tail pointer is kept, so each append walks the whole chain. Adding C to A, B stops at
        // B, then sets B's next to C and C's previous to B.
        KeSceneNodeBase* last = m_firstChild.Get();
        while (last->m_nextSibling)
            last = last->m_nextSibling.Get();
        last->m_nextSibling = held;
        previous = last;
    }
    held->m_prevSibling = previous;
    held->m_parent = this;
    // Runs after the links are set, so an OnAddToScene override can already use the parent and
    // siblings.
    if (m_pScene)
        held->OnAddToScene(m_pScene);
}

void KeSceneNodeBase::RemoveFromParent(unsigned int recursive)
{
    // The links cleared below may hold the last references to this node; this one keeps it alive
    // until the method returns.
    KeCoreRefPtr<KeSceneNodeBase> self(this);
    {
        // Tested under the lock for the same reason as in AddChildTail.
        KeCoreMutexLock lock(ms_mutex);
        if (m_parent)
        {
            // Called while the node is still linked, so overrides can still reach the parent they
            // are leaving.
            OnRemoveFromScene();
            KeCoreRefPtr<KeSceneNodeBase> next = m_nextSibling;
            if (next)
                next->m_prevSibling = m_prevSibling;
            // Taking B out of A, B, C sets C's previous to A and A's next to C. A node without a
            // previous sibling is the first child, so the parent's m_firstChild moves on to the
            // next one instead.
            if (m_prevSibling)
                m_prevSibling->m_nextSibling = next;
            else if (m_parent)
                m_parent->m_firstChild = next;
            m_parent = nullptr;
            m_nextSibling = nullptr;
            m_prevSibling = nullptr;
        }
    }
    // Also runs for a root, which has no parent and skips the block above; this is how a whole
    // tree is cut apart.
    if (recursive)
    {
        KeCoreRefPtr<KeSceneNodeBase> child = m_firstChild;
        while (child)
        {
            // Read before the child is removed, as the removal clears the child's m_nextSibling
            // and the walk would end after one child.
            KeCoreRefPtr<KeSceneNodeBase> following = child->m_nextSibling;
            child->RemoveFromParent(recursive);
            child = following;
        }
    }
}

void KeSceneNodeBase::RegisterResource()
{
    if (!m_parent)
        return;
    KeCoreRefPtr<KeSceneNodeBase> parent = m_parent;
    // ReadImage set m_parent without putting this node into the parent's child chain. If it stayed
    // set, AddChildTail would first call RemoveFromParent, which, finding no previous sibling,
    // would overwrite the parent's m_firstChild with this node's null next link and drop the
    // children already there.
    m_parent = nullptr;
    parent->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(this));
}

void KeSceneNodeBase::InstanceData(KeSceneNodeBase* node)
{
    if (!node)
        return;
    node->m_definitionString = m_definitionString;
    // Passes the definition's enabled bit on as a notification; this body does not write node's
    // m_uFlags.
    node->OnEnabledChanged(m_uFlags & k_flagEnabled);
}

void KeSceneNodeBase::OnRemoveFromScene()
{
    // Stops the descent at a node that is in no scene, which relies on nodes below it being in
    // none either.
    if (!m_pScene)
        return;
    SetBaseScene(nullptr);
    for (KeSceneNodeBase* child = m_firstChild.Get(); child; child = child->m_nextSibling.Get())
        child->OnRemoveFromScene();
}

void KeSceneNodeBase::OnAddToScene(KeSceneNodeScene* scene)
{
    SetBaseScene(scene);
    // Children get m_pScene rather than the argument, so a class that overrides SetBaseScene
    // decides which scene its subtree joins.
    for (KeSceneNodeBase* child = m_firstChild.Get(); child; child = child->m_nextSibling.Get())
        child->OnAddToScene(m_pScene);
}

void KeSceneNodeBase::OnEnabledChanged(unsigned int enabled)
{
    // A disabled node sends 0 down even when told 1, so its descendants hear the combined state of
    // the chain above them. Their own flag bits stay as they are.
    const unsigned int e = enabled ? (m_uFlags & k_flagEnabled) : 0u;
    for (KeSceneNodeBase* child = m_firstChild.Get(); child; child = child->m_nextSibling.Get())
        child->OnEnabledChanged(e);
}

void KeSceneNodeBase::ModifyNodeBaseFlags(unsigned int set, unsigned int clear)
{
    const unsigned int old = m_uFlags;
    // Set wins over clear: with old 1, clear 1 and set 1 the result is 1 and nothing is announced.
    // With old 3, clear 1 and set 0 it is 2, and OnEnabledChanged gets 0. The new value is stored
    // first because OnEnabledChanged reads m_uFlags.
    const unsigned int updated = (old & ~clear) | set;
    m_uFlags = updated;
    if (((old ^ updated) & k_flagEnabled) != 0)
        OnEnabledChanged(updated & k_flagEnabled);
}

KeSceneNodeBase* KeSceneNodeBase::FindFirstParentThatDervesFrom(const KeSceneRTTI& type) const
{
    for (KeSceneNodeBase* p = m_parent.Get(); p; p = p->m_parent.Get())
    {
        if (p->GetDerivedFrom(type))
            return p;
    }
    return nullptr;
}

KeSceneNodeBase* KeSceneNodeBase::FindFirstDecendantThatDervesFrom(const KeSceneRTTI& type)
{
    if (GetDerivedFrom(type))
        return this;
    for (KeSceneNodeBase* child = m_firstChild.Get(); child; child = child->m_nextSibling.Get())
    {
        if (KeSceneNodeBase* found = child->FindFirstDecendantThatDervesFrom(type))
            return found;
    }
    return nullptr;
}

void KeSceneNodeBase::SetTimeStep(float dt)
{
    ms_TimeStep = dt;
    // The render thread's copy changes through its task queue, in order with the other queued
    // work; without a render manager it is written at once.
    if (g_pRenderManager)
        g_pRenderManager->AddTaskStatic(&KeSceneNodeBase::RenderThreadSetTimeStep, dt);
    else
        ms_rtTimeStep = dt;
}

void KeSceneNodeBase::RenderThreadSetTimeStep(KeRenderContext&, float* dt)
{
    if (dt)
        ms_rtTimeStep = *dt;
}

unsigned int KeSceneNodeBase::ValidateImage(const unsigned char* image, unsigned int size)
{
    if (!image || size < KeSceneNodeImage::k_baseSize)
        return 0;
    // Links that registration builds must arrive empty; anything else is a pointer
    // that no loader ever made.
    static constexpr uint32_t k_emptyLinks[] = {
        KeSceneNodeImage::k_offFirstChild, KeSceneNodeImage::k_offNextSibling, KeSceneNodeImage::k_offPrevSibling,
        KeSceneNodeImage::k_offDefinition, KeSceneNodeImage::k_offScene,       KeSceneNodeImage::k_offUpdateWindow,
    };
    for (uint32_t offset : k_emptyLinks)
    {
        if (KeSceneNodeImage::ReadU64(image, offset) != 0)
            return 0;
    }
    if (!KeSceneNodeImage::CheckString(image, size, KeSceneNodeImage::k_offCountedName) ||
        !KeSceneNodeImage::CheckString(image, size, KeSceneNodeImage::k_offName) ||
        !KeSceneNodeImage::CheckString(image, size, KeSceneNodeImage::k_offDefinitionString))
        return 0;
    const uint64_t parent = KeSceneNodeImage::ReadU64(image, KeSceneNodeImage::k_offParent);
    if (parent != 0)
    {
        // The stored parent value serves only as a key for the table of loaded nodes, so a parent
        // has to be loaded before its children. The 1 counts the new node: a parent already at
        // k_maxDepth is refused.
        const KeSceneNodeBase* live = KeSceneNodeImage::Find(reinterpret_cast<const void*>(uintptr_t(parent)));
        if (!live || KeSceneNodeImage::GetDepth(live) + 1 > KeSceneNodeImage::k_maxDepth)
            return 0;
    }
    return 1;
}

unsigned int KeSceneNodeBase::ReadImage(const unsigned char* image, unsigned int size)
{
    if (!image || size < KeSceneNodeImage::k_baseSize)
        return 0;
    // The parent is looked up before any member is written, so a failed read leaves the node
    // unchanged.
    KeSceneNodeBase* parent = nullptr;
    const uint64_t parentImage = KeSceneNodeImage::ReadU64(image, KeSceneNodeImage::k_offParent);
    if (parentImage != 0)
    {
        parent = KeSceneNodeImage::Find(reinterpret_cast<const void*>(uintptr_t(parentImage)));
        if (!parent)
            return 0;
    }
    m_uVisClassA = KeSceneNodeImage::ReadU32(image, KeSceneNodeImage::k_offVisClassA);
    m_uVisClassB = KeSceneNodeImage::ReadU32(image, KeSceneNodeImage::k_offVisClassB);
    m_uFlags = KeSceneNodeImage::ReadU32(image, KeSceneNodeImage::k_offFlags);
    KeSceneNodeImage::ReadString(image, KeSceneNodeImage::k_offCountedName, m_name);
    KeSceneNodeImage::ReadString(image, KeSceneNodeImage::k_offName, m_nodeName);
    KeSceneNodeImage::ReadString(image, KeSceneNodeImage::k_offDefinitionString, m_definitionString);
    // Only half a link: the parent does not list this node until RegisterResource runs.
    m_parent = parent;
    return 1;
}
