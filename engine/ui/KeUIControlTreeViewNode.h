#pragma once

#include "engine/core/KeCorePtrArray.h"
#include "engine/core/KeStringT.h"
#include "engine/ui/KeUIFontString.h"

// One row of a tree view: a label, an optional icon with text over it, and
// children it owns (destroying a node destroys its children). The visible
// links are rebuilt by the tree view every update. Game thread.
class KeUIControlTreeViewNode
{
public:
    KeUIControlTreeViewNode() {}
    ~KeUIControlTreeViewNode();
    KeUIControlTreeViewNode(const KeUIControlTreeViewNode&) = delete;
    KeUIControlTreeViewNode& operator=(const KeUIControlTreeViewNode&) = delete;

    // Takes ownership of the child and appends it.
    void AddChild(KeUIControlTreeViewNode* child);
    unsigned int GetChildCount() const { return m_children.GetCount(); }
    KeUIControlTreeViewNode* GetChild(unsigned int index) const { return m_children[index]; }

    KeStringT<char> m_name;
    KeStringT<unsigned short> m_label;
    KeUIFontString m_labelLayout;
    KeUIFontString m_iconTextLayout;
    unsigned int m_uColour = 0xFFFFFFFFu;
    unsigned int m_uIcon = 0;
    KeStringT<unsigned short> m_iconText;
    unsigned int m_uUnused[2] = {0, 0};
    unsigned int m_uExpanded = 0;
    KeCorePtrArray<KeUIControlTreeViewNode> m_children;
    unsigned int m_uUnused2 = 1;
    KeUIControlTreeViewNode* m_pParent = nullptr;
    KeUIControlTreeViewNode* m_pNextVisible = nullptr;
    KeUIControlTreeViewNode* m_pPrevVisible = nullptr;
};
