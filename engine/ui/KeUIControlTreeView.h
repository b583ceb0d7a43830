#pragma once

#include "engine/ui/KeUIControlBase.h"
#include "engine/ui/KeUIControlTreeViewNode.h"

struct KeUIResourceFont;

// A tree of nodes drawn as indented rows with toggle and icon images, kept
// centred on a current node. Layout type "treeview". Owners add nodes under
// GetRoot and move the current node. Game thread.
class KeUIControlTreeView : public KeUIControlBase
{
public:
    KeUIControlTreeView();

    void OnUpdate(float dt) override;
    void OnRender() override;
    void OnCreate(const KeUIResourceControlSetup& setup) override;

    // Links the visible nodes (children follow only expanded nodes).
    void BuildVisualTree();
    KeUIControlTreeViewNode* BuildVisualTreeRecurse(KeUIControlTreeViewNode* node, KeUIControlTreeViewNode* previous);
    void UpdateIconSizes();
    void DrawNode(KeUIControlTreeViewNode* node, const KeUIRect& row, const KeUIResourceFont* font);
    // The row the current node is drawn in, for rows rows: the view keeps the
    // current node in the middle when it can.
    unsigned int GetCurrentRow(unsigned int rows) const;

    KeUIControlTreeViewNode& GetRoot() { return m_root; }
    KeUIControlTreeViewNode* GetCurrent() const { return m_pCurrent; }
    void SetCurrent(KeUIControlTreeViewNode* node) { m_pCurrent = node; }

    unsigned int m_uFolder;
    unsigned int m_uExpandedTexture;
    unsigned int m_uCollapsedTexture;
    float m_fIconFontSize;
    Colour m_iconFontColour;
    float m_fRowHeight;
    float m_fIconOffset;
    float m_fIconSize;
    float m_fToggleOffset;
    float m_fToggleSize;
    unsigned int m_uRowGap;
    unsigned int m_uToggleGap;
    unsigned int m_uIconGap;
    KeUIControlTreeViewNode* m_pCurrent;
    KeUIControlTreeViewNode* m_pFirstVisible;
    KeUIControlTreeViewNode* m_pLastVisible;
    KeUIControlTreeViewNode m_root;
};
