/*
 * Keeps a node's world matrix, and the render thread's copy of it, in step with its local matrix
 * through two marks. Setting or restoring the local matrix raises both marks. The update pass then
 * spreads the dirty mark from the nearest transform ancestor and puts marked nodes on the scene's
 * transform list. OnUpdateWorldTransform does the multiplication, hands the result to the render
 * thread and clears the marks. It reads the ancestor's world matrix as it stands, so ancestors
 * have to be worked out first.
 */
#include "engine/scene/KeSceneNodeTransform.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "engine/scene/KeSceneNodeScene.h"

KeSceneRTTI KeSceneNodeTransform::ms_RTTI("KeSceneNodeTransform", &KeSceneNodeBase::ms_RTTI,
                                          &new_KeSceneNodeTransform);

void* new_KeSceneNodeTransform()
{
    // The pointer becomes a KeSceneNodeBase* before it turns into void*, so the receiver must cast
    // it back to KeSceneNodeBase* and not to the derived type.
    return static_cast<KeSceneNodeBase*>(KeCoreAllocator::New<KeSceneNodeTransform>(KeSceneRTTIInit()));
}

KeSceneNodeTransform::KeSceneNodeTransform() : m_uAttachIndex(0), m_uWorldDirty(1), m_uTransformChanged(1)
{
}

KeSceneNodeTransform::KeSceneNodeTransform(const KeSceneRTTIInit& init)
    : KeSceneNodeBase(init), m_uAttachIndex(0), m_uWorldDirty(1), m_uTransformChanged(1)
{
}

KeSceneNodeTransform* KeSceneNodeTransform::FindTransformParent() const
{
    return static_cast<KeSceneNodeTransform*>(FindFirstParentThatDervesFrom(KeSceneNodeTransform::ms_RTTI));
}

const KeMatrix4& KeSceneNodeTransform::GetAttachWorldTransform(unsigned int) const
{
    return m_world;
}

void KeSceneNodeTransform::SetLocalTransform(const KeMatrix4& local)
{
    m_local = local;
    m_uWorldDirty = 1;
    m_uTransformChanged = 1;
}

void KeSceneNodeTransform::OnUpdate()
{
    // Only the nearest transform ancestor is consulted, during a traversal that
    // visits children before their parent: a move reaches the direct transform
    // children in the same frame, grandchildren when their parent is marked.
    const KeSceneNodeTransform* parent = FindTransformParent();
    // Only the dirty mark is inherited. m_uTransformChanged stays as it was, so a node carried
    // along by its ancestor does not count as having had its own local matrix set.
    if (parent && (parent->m_uWorldDirty || parent->m_uTransformChanged))
        m_uWorldDirty = 1;
}

void KeSceneNodeTransform::TraverseUpdate()
{
    // The marks are tested after the base traversal, so one raised during it counts in this frame.
    // A node outside a scene is not listed and keeps its marks.
    KeSceneNodeBase::TraverseUpdate();
    if ((m_uWorldDirty || m_uTransformChanged) && m_pScene)
        m_pScene->AddToTransformList(this);
}

void KeSceneNodeTransform::OnUpdateWorldTransform()
{
    const KeSceneNodeTransform* parent = FindTransformParent();
    if (!parent)
        m_world = m_local;
    else
        m_world = m_local * parent->GetAttachWorldTransform(m_uAttachIndex);
    if (!g_pRenderManager)
        m_renderWorld = m_world;
    else if (!g_pRenderManager->AddTaskRefPtr<KeSceneNodeTransform, KeMatrix4>(
                 this, &KeSceneNodeTransform::RenderThreadCopyTransformData, &m_world, sizeof(KeMatrix4)))
        return; // out of memory: stays dirty, so the next frame sends the copy again
    m_uWorldDirty = 0;
    m_uTransformChanged = 0;
}

void KeSceneNodeTransform::RenderThreadCopyTransformData(KeRenderContext&, KeMatrix4* matrix)
{
    m_renderWorld = matrix ? *matrix : m_world;
}

// The first sibling walks the rest of its row and later ones do not, so each is visited once: for
// children a, b and c, the call on a visits b and c, and those two find a previous sibling and
// stop. Called on a node with no previous sibling, it therefore covers that node's siblings too. A
// disabled node hides its own subtree but not its siblings.
void KeSceneNodeTransform::TraverseUpdateWorldTransforms(KeSceneNodeBase* node)
{
    if (!node)
        return;
    if (node->IsEnabled())
    {
        if (node->GetDerivedFrom(KeSceneNodeTransform::ms_RTTI))
            static_cast<KeSceneNodeTransform*>(node)->OnUpdateWorldTransform();
        TraverseUpdateWorldTransforms(node->GetFirstChild());
    }
    if (!node->GetPrevSibling())
    {
        for (KeSceneNodeBase* next = node->GetNextSibling(); next; next = next->GetNextSibling())
            TraverseUpdateWorldTransforms(next);
    }
}

KeCoreRefPtr<KeSceneNodeBase> KeSceneNodeTransform::Instance(const char* name, KeSceneNodeBase* parent)
{
    KeCoreRefPtr<KeSceneNodeBase> node(KeCoreAllocator::New<KeSceneNodeTransform>());
    if (node)
        InstanceHierarchy(name, node, KeCoreRefPtr<KeSceneNodeBase>(parent));
    return node;
}

void KeSceneNodeTransform::InstanceData(KeSceneNodeBase* node)
{
    if (!node)
        return;
    if (node->GetDerivedFrom(KeSceneNodeTransform::ms_RTTI))
    {
        KeSceneNodeTransform* target = static_cast<KeSceneNodeTransform*>(node);
        target->m_local = m_local;
        target->m_world = m_world;
        // The copy's saved state is this node's current local matrix, not its saved one, so
        // restoring the copy brings it back to where it was instanced. The marks are not copied.
        target->m_savedLocal = m_local;
        target->m_renderWorld = m_world;
        target->m_uAttachIndex = m_uAttachIndex;
    }
    KeSceneNodeBase::InstanceData(node);
}

void KeSceneNodeTransform::OnRestoreState()
{
    m_local = m_savedLocal;
    m_uWorldDirty = 1;
    m_uTransformChanged = 1;
}

void KeSceneNodeTransform::OnSaveState()
{
    m_savedLocal = m_local;
}

void KeSceneNodeTransform::OnEnabledChanged(unsigned int enabled)
{
    KeSceneNodeBase::OnEnabledChanged(enabled);
    // TraverseUpdateWorldTransforms passes over disabled nodes, so the world matrix may be out of
    // date by the time the node is enabled again.
    m_uWorldDirty = 1;
}

unsigned int KeSceneNodeTransform::ValidateImage(const unsigned char* image, unsigned int size)
{
    if (size < KeSceneNodeImage::k_transformSize)
        return 0;
    return KeSceneNodeBase::ValidateImage(image, size);
}

unsigned int KeSceneNodeTransform::ReadImage(const unsigned char* image, unsigned int size)
{
    // Both tests come before the first assignment, so a refused image leaves this class's fields
    // untouched.
    if (size < KeSceneNodeImage::k_transformSize || !KeSceneNodeBase::ReadImage(image, size))
        return 0;
    m_local = KeSceneNodeImage::ReadMatrix(image, KeSceneNodeImage::k_offLocal);
    m_world = KeSceneNodeImage::ReadMatrix(image, KeSceneNodeImage::k_offWorld);
    m_savedLocal = KeSceneNodeImage::ReadMatrix(image, KeSceneNodeImage::k_offSavedLocal);
    m_renderWorld = KeSceneNodeImage::ReadMatrix(image, KeSceneNodeImage::k_offRenderWorld);
    m_uAttachIndex = KeSceneNodeImage::ReadU32(image, KeSceneNodeImage::k_offAttachIndex);
    // The marks come back as stored instead of being raised, so a node stored clean keeps its
    // stored world and render matrices until something marks it.
    m_uWorldDirty = KeSceneNodeImage::ReadU32(image, KeSceneNodeImage::k_offWorldDirty);
    m_uTransformChanged = KeSceneNodeImage::ReadU32(image, KeSceneNodeImage::k_offTransformChanged);
    return 1;
}
