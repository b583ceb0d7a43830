/*
 * Shows a tree as a scrolling list of rows around the current node. OnUpdate threads the nodes
 * that are on show into a doubly linked list, m_pPrevVisible and m_pNextVisible, going into
 * expanded nodes only. OnRender measures the rows, picks the row for m_pCurrent, then walks that
 * list outward from it in both directions, and DrawNode draws a row from left to right. The links
 * must be rebuilt after nodes are added, removed, expanded or collapsed, before drawing again.
 */
#include "engine/ui/KeUIControlTreeView.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceControlSetup.h"
#include "engine/ui/KeUIResourceFont.h"

#include <cmath>
#include <cstdio>

namespace
{
const KeUIManager::TextureEntry* FindTexture(unsigned int hash)
{
    if (!g_pKeUIManager)
        return nullptr;
    KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
    return g_pKeUIManager->GetTexture(hash);
}
}  // namespace

KeUIControlTreeView::KeUIControlTreeView()
    : m_uFolder(0), m_uExpandedTexture(0), m_uCollapsedTexture(0), m_fIconFontSize(0.0f),
      m_iconFontColour(1.0f, 1.0f, 1.0f, 1.0f), m_fRowHeight(0.0f), m_fIconOffset(0.0f), m_fIconSize(0.0f),
      m_fToggleOffset(0.0f), m_fToggleSize(0.0f), m_uRowGap(2), m_uToggleGap(0), m_uIconGap(5), m_pCurrent(nullptr),
      m_pFirstVisible(nullptr), m_pLastVisible(nullptr)
{
}

void KeUIControlTreeView::OnCreate(const KeUIResourceControlSetup& setup)
{
    KeUIControlBase::OnCreate(setup);
    for (unsigned int i = 0; i < setup.m_uPropertyCount; ++i)
    {
        const KeUIResourceControlSetup::Property& property = setup.m_pProperties[i];
        const char* value = property.m_pValue;
        if (property.m_key.Compare("folder"))
            m_uFolder = HashValue(value);
        else if (property.m_key.Compare("expanded"))
            m_uExpandedTexture = HashValue(value);
        else if (property.m_key.Compare("collapsed"))
            m_uCollapsedTexture = HashValue(value);
        else if (!value)
            continue;
        else if (property.m_key.Compare("icon_font_size"))
        {
            float f = 0.0f;
            if (std::sscanf(value, "%f", &f) == 1)
                m_fIconFontSize = f;
        }
        else if (property.m_key.Compare("icon_font_colour"))
        {
            unsigned int rgb[3] = {0, 0, 0};
            // All three numbers must parse or the colour stays as it was. 255 and above give 1,
            // and 51 gives 51 / 255 = 0.2.
            if (std::sscanf(value, "%u,%u,%u", &rgb[0], &rgb[1], &rgb[2]) == 3)
            {
                for (unsigned int c = 0; c < 3; ++c)
                    m_iconFontColour.c[c] = rgb[c] >= 255 ? 1.0f : float(rgb[c]) / 255.0f;
                m_iconFontColour.c[3] = 1.0f;
            }
        }
    }
}

void KeUIControlTreeView::OnUpdate(float dt)
{
    KeUIControlBase::OnUpdate(dt);
    BuildVisualTree();
    // With no current node OnRender draws no rows, so the first top-level node is taken once there
    // is one.
    if (!m_pCurrent && m_root.GetChildCount())
        m_pCurrent = m_root.GetChild(0);
}

void KeUIControlTreeView::BuildVisualTree()
{
    m_pFirstVisible = m_root.GetChildCount() ? m_root.GetChild(0) : nullptr;
    if (m_pFirstVisible)
        m_pFirstVisible->m_pPrevVisible = nullptr;
    // m_root itself is never linked, so the list starts at its first child; an empty tree gives
    // null for both ends.
    m_pLastVisible = BuildVisualTreeRecurse(&m_root, nullptr);
    // The last node may still point onward from an earlier build, so its link is cut.
    if (m_pLastVisible)
        m_pLastVisible->m_pNextVisible = nullptr;
}

// Returns the last node linked, which becomes the previous node of whatever follows. With A
// expanded over A1 and then B, the order is A, A1, B and B is returned; if A is collapsed, A1 is
// skipped.
KeUIControlTreeViewNode* KeUIControlTreeView::BuildVisualTreeRecurse(KeUIControlTreeViewNode* node,
                                                                     KeUIControlTreeViewNode* previous)
{
    for (unsigned int i = 0; i < node->GetChildCount(); ++i)
    {
        KeUIControlTreeViewNode* child = node->GetChild(i);
        child->m_pPrevVisible = previous;
        if (previous)
            previous->m_pNextVisible = child;
        previous = child;
        if (child->m_uExpanded)
            previous = BuildVisualTreeRecurse(child, previous);
    }
    return previous;
}

void KeUIControlTreeView::UpdateIconSizes()
{
    const KeUIResourceFont* font = g_pKeUIManager ? g_pKeUIManager->GetFont(m_uFontHash) : nullptr;
    m_fRowHeight = (font ? float(font->m_uEmSize) : 0.0f) + float(m_uRowGap);
    m_fToggleSize = 0.0f;
    m_fToggleOffset = 0.0f;
    if (const KeUIManager::TextureEntry* toggle = FindTexture(m_uExpandedTexture))
    {
        // The toggle is a square no taller than the row. A 16 high texture in a 22 high row keeps
        // 16 and moves down (22 - 16) / 2 = 3.
        m_fToggleSize = m_fRowHeight;
        if (float(toggle->m_uHeight) < m_fRowHeight)
        {
            m_fToggleSize = float(toggle->m_uHeight);
            m_fToggleOffset = (m_fRowHeight - m_fToggleSize) * 0.5f;
        }
    }
    m_fIconSize = 0.0f;
    m_fIconOffset = 0.0f;
    if (const KeUIManager::TextureEntry* icon = FindTexture(m_uFolder))
    {
        m_fIconSize = m_fRowHeight;
        if (float(icon->m_uHeight) < m_fToggleSize)
        {
            m_fIconSize = float(icon->m_uHeight);
            m_fIconOffset = (m_fToggleSize - m_fIconSize) * 0.5f;
        }
    }
}

// Keeps the current node mid-view when there are enough nodes around it. With 5 rows half is 2:
// one node before it puts it in row 1, two or more on either side put it in row 2.
unsigned int KeUIControlTreeView::GetCurrentRow(unsigned int rows) const
{
    const unsigned int half = rows / 2;
    unsigned int fromFirst = 0;
    for (const KeUIControlTreeViewNode* node = m_pCurrent ? m_pCurrent->m_pPrevVisible : nullptr; node;
         node = node->m_pPrevVisible)
        ++fromFirst;
    if (fromFirst < half)
        return fromFirst;
    unsigned int fromLast = 0;
    for (const KeUIControlTreeViewNode* node = m_pCurrent ? m_pCurrent->m_pNextVisible : nullptr; node;
         node = node->m_pNextVisible)
        ++fromLast;
    if (fromLast < half)
        return (rows & ~1u) - fromLast;
    return half;
}

void KeUIControlTreeView::OnRender()
{
    KeUIControlBase::OnRender();
    const KeUIResourceFont* font = g_pKeUIManager ? g_pKeUIManager->GetFont(m_uFontHash) : nullptr;
    if (!font || !m_pCurrent || !m_pCanvas)
        return;
    UpdateIconSizes();
    // Written as a negated test so NaN stops here too; the division below needs a height above 0.
    if (!(m_fRowHeight > 0.0f))
        return;
    const float rowsFloat = std::floor(m_rect.height / m_fRowHeight);
    if (!(rowsFloat >= 1.0f))
        return;
    const unsigned int rows = rowsFloat < 4096.0f ? unsigned(rowsFloat) : 4096u;
    const unsigned int k = GetCurrentRow(rows);
    KeUIRenderer& renderer = m_pCanvas->GetRenderer();
    const KeUIRect highlight(m_rect.x, m_rect.y + float(k) * m_fRowHeight, m_rect.width, m_fRowHeight);
    renderer.RenderQuad(GetWorldMatrix(), highlight,
                        Colour(m_finalColour.c[0], m_finalColour.c[1], m_finalColour.c[2], m_finalColour.c[3] * 0.25f),
                        nullptr);
    DrawNode(m_pCurrent, highlight, font);
    float y = highlight.y + m_fRowHeight;
    // Goes down while a whole row still fits: in a height of 120 with rows of 22, a row at 88 is
    // drawn and one at 110 is not.
    for (KeUIControlTreeViewNode* node = m_pCurrent->m_pNextVisible;
         node && y - m_rect.y + m_fRowHeight <= m_rect.height; node = node->m_pNextVisible, y += m_fRowHeight)
        DrawNode(node, KeUIRect(m_rect.x, y, m_rect.width, m_fRowHeight), font);
    y = highlight.y - m_fRowHeight;
    for (KeUIControlTreeViewNode* node = m_pCurrent->m_pPrevVisible; node && y - m_rect.y >= 0.0f;
         node = node->m_pPrevVisible, y -= m_fRowHeight)
        DrawNode(node, KeUIRect(m_rect.x, y, m_rect.width, m_fRowHeight), font);
}

void KeUIControlTreeView::DrawNode(KeUIControlTreeViewNode* node, const KeUIRect& row, const KeUIResourceFont* font)
{
    if (!m_pCanvas || !node)
        return;
    KeUIRenderer& renderer = m_pCanvas->GetRenderer();
    const KeMatrix4& matrix = GetWorldMatrix();
    // Each ancestor indents by one em, so two ancestors at an em of 20 start 40 in.
    unsigned int depth = 0;
    for (const KeUIControlTreeViewNode* parent = node->m_pParent; parent; parent = parent->m_pParent)
        ++depth;
    const float em = float(font->m_uEmSize);
    float x = row.x + em * float(depth);
    // The toggle's space is taken even when no toggle is drawn, so what follows starts at the same
    // x for leaves and branches of one depth.
    if (FindTexture(m_uExpandedTexture))
    {
        const unsigned int toggle =
            node->m_uExpanded ? m_uExpandedTexture : (node->GetChildCount() ? m_uCollapsedTexture : 0u);
        if (toggle)
            renderer.RenderQuad(matrix, KeUIRect(x, row.y + m_fToggleOffset, m_fToggleSize, m_fToggleSize),
                                m_finalColour, toggle, nullptr, nullptr);
        x += m_fToggleSize + float(m_uToggleGap);
    }
    // The node's own icon wins, then the folder; with neither, x does not move and the label
    // starts earlier.
    const unsigned int icon = FindTexture(node->m_uIcon) ? node->m_uIcon : (FindTexture(m_uFolder) ? m_uFolder : 0u);
    const KeUIRect iconBox(x, row.y + m_fIconOffset, m_fIconSize, m_fIconSize);
    if (icon)
    {
        renderer.RenderQuad(matrix, iconBox, m_finalColour, icon, nullptr, nullptr);
        x += m_fIconSize + float(m_uIconGap);
    }
    if (m_fIconFontSize > 0.0f)
    {
        node->m_iconTextLayout.Update(font, matrix, node->m_iconText, m_fIconFontSize, iconBox, 0x134u, 0.0f, 1,
                                      nullptr);
        const Colour tint(m_finalColour.c[0] * m_iconFontColour.c[0], m_finalColour.c[1] * m_iconFontColour.c[1],
                          m_finalColour.c[2] * m_iconFontColour.c[2], m_finalColour.c[3] * m_iconFontColour.c[3]);
        renderer.RenderFont(node->m_iconTextLayout, tint, 0);
    }
    // The label gets what is left of the row: 60 in on a 300 wide row leaves 240.
    node->m_labelLayout.Update(font, matrix, node->m_label, em, KeUIRect(x, row.y, row.width - (x - row.x), row.height),
                               0x091u, 0.0f, 1, nullptr);
    renderer.RenderFont(node->m_labelLayout, m_finalColour, 0);
}
