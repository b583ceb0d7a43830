/*
 * Ties the lifetime of a subtree to its top node, and deletes at once a child AddChild cannot
 * store.
 */
#include "engine/ui/KeUIControlTreeViewNode.h"

KeUIControlTreeViewNode::~KeUIControlTreeViewNode()
{
    for (unsigned int i = 0; i < m_children.GetCount(); ++i)
        delete m_children[i];
    m_children.RemoveAll();
}

void KeUIControlTreeViewNode::AddChild(KeUIControlTreeViewNode* child)
{
    if (!child)
        return;
    child->m_pParent = this;
    if (!m_children.Add(child))
        delete child;
}
