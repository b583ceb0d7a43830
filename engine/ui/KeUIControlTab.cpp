/*
 * Lays out a row of tabs over the child list and shows one child at a time. OnUpdate rebuilds
 * m_tabs from the children and then settles the selection, so a tab's index is its child's place
 * among the siblings. OnTouch marks a tab on press and selects it on release, and OnRender draws
 * the row last built. The tabs hold plain child pointers, good only until the children change, so
 * UpdateTabs must run again after that.
 */
#include "engine/ui/KeUIControlTab.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/core/KeNameHash.h"
#include "engine/ui/KeUIControlButton.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceFont.h"

KeUIControlTab::KeUIControlTab() : m_uSelected(k_none), m_fOverlap(10.0f)
{
    m_uReceivesTouches = 1;
}

void KeUIControlTab::OnUpdate(float dt)
{
    KeUIControlBase::OnUpdate(dt);
    UpdateTabs();
    const unsigned int count = m_tabs.GetCount();
    // Both k_none and an index past the end fall to the last tab: with 3 tabs, index 2.
    if (count)
        SelectTab(m_uSelected < count ? m_uSelected : count - 1);
}

void KeUIControlTab::UpdateTabs()
{
    // 1, 2.
    unsigned int n = 0;
    for (KeUIControlBase* child = GetFirstChild(); child; child = child->GetNextSibling())
        ++n;
    // With fewer than two children there is no row, and OnUpdate then leaves the children's
    // visibility alone.
    if (n < 2)
    {
        m_tabs.RemoveAll();
        return;
    }
    m_tabs.SetCount(n);
    unsigned int i = 0;
    for (KeUIControlBase* child = GetFirstChild(); child; child = child->GetNextSibling())
        m_tabs[i++].m_pContent = child;
    // 3. Tab size from the texture.
    float w = 100.0f;
    float h = 30.0f;
    if (g_pKeUIManager)
    {
        KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
        if (const KeUIManager::TextureEntry* entry = g_pKeUIManager->GetTexture(m_uTextureHash))
        {
            w = float(entry->m_uWidth);
            h = float(entry->m_uHeight);
        }
    }
    // 4. The row, centred; a row wider than the control shrinks its tabs to fit,
    // never below one unit.
    const float count = float(n);
    float offset = 0.0f;
    const float row = w * count - (m_fOverlap * count - 1.0f);
    if (row <= m_rect.width)
        offset = (m_rect.width - row) * 0.5f;
    else
    {
        // Solves the row formula above for w. With width 200, 3 tabs and overlap 10: (200 + 30 -
        // 1) / 3 = 76.3.
        const float fitted = (m_rect.width + m_fOverlap * count - 1.0f) / count;
        w = fitted > 1.0f ? fitted : 1.0f;
    }
    // 5, 6.
    const KeUIResourceFont* font = g_pKeUIManager ? g_pKeUIManager->GetFont(m_uFontHash) : nullptr;
    for (i = 0; i < n; ++i)
    {
        Tab& tab = m_tabs[i];
        // Each tab starts w less the overlap after the last: 0, 90, 180 for w 100 and overlap 10.
        tab.m_rect = KeUIRect(m_rect.x + offset + w * float(i) - m_fOverlap * float(i), m_rect.y, w, h);
        if (font)
        {
            const KeStringT<unsigned short> text(g_pKeUIManager->GetString(KeNameHash(tab.m_pContent->m_name.GetText())));
            tab.m_caption.Update(font, GetWorldMatrix(), text, float(font->m_uEmSize), tab.m_rect, m_uTextAlign | 0x230u,
                                 0.0f, 1, nullptr);
        }
    }
}

void KeUIControlTab::SelectTab(unsigned int index)
{
    if (index == m_uSelected)
        return;
    for (unsigned int i = 0; i < m_tabs.GetCount(); ++i)
    {
        KeUIControlBase* content = m_tabs[i].m_pContent;
        const unsigned int visible = i == index ? 1u : 0u;
        // Only a child whose visibility flips has its touch state reset; the others keep theirs.
        if (content->m_uVisible != visible)
        {
            content->m_uVisible = visible;
            content->ResetTouch();
        }
    }
    m_uSelected = index;
}

unsigned int KeUIControlTab::TabContains(const Tab& tab, float x, float y)
{
    KeUIRect scaled = tab.m_rect;
    scaled.Scale(m_fTouchScaleX, m_fTouchScaleY);
    return GetIsTouchInside(scaled, x, y, nullptr);
}

void KeUIControlTab::OnTouch(const KeUITouch& touch)
{
    if (touch.m_uType == KeUITouch::eType_Press)
    {
        // Neighbours overlap, so the first match takes the press and the search stops.
        for (Tab& tab : m_tabs)
        {
            if (TabContains(tab, touch.m_fX, touch.m_fY))
            {
                tab.m_uDown = 1;
                break;
            }
        }
    }
    else if (touch.m_uType == KeUITouch::eType_Release)
    {
        for (unsigned int i = 0; i < m_tabs.GetCount(); ++i)
        {
            // Selects only when the release lands on a tab that was pressed; sliding off cancels
            // the choice.
            if (m_tabs[i].m_uDown && TabContains(m_tabs[i], touch.m_fX, touch.m_fY))
            {
                SelectTab(i);
                if (g_pKeUIManager)
                    g_pKeUIManager->TriggerAudio(KeUIControlButton::k_defaultSound, 1.0f);
            }
        }
        // Cleared wherever the release landed, or a stale mark would let a later release select
        // the tab.
        for (Tab& tab : m_tabs)
            tab.m_uDown = 0;
    }
}

void KeUIControlTab::OnRender()
{
    KeUIControlBase::OnRender();
    if (m_finalColour.c[3] == 0.0f || !m_pCanvas)
        return;
    KeUIRenderer& renderer = m_pCanvas->GetRenderer();
    const Colour dim(m_finalColour.c[0], m_finalColour.c[1], m_finalColour.c[2], m_finalColour.c[3] * 0.6f);
    // Goes from last to first with the selected tab left for the end, so where tabs overlap the
    // later draw belongs to the tab nearer the left, or to the selected one.
    for (unsigned int n = m_tabs.GetCount(); n > 0; --n)
    {
        const unsigned int i = n - 1;
        if (i == m_uSelected)
            continue;
        renderer.RenderQuad(GetWorldMatrix(), m_tabs[i].m_rect, dim, m_uTextureHash, nullptr, nullptr);
        renderer.RenderFont(m_tabs[i].m_caption, m_finalColour, 0);
    }
    if (m_uSelected < m_tabs.GetCount())
    {
        renderer.RenderQuad(GetWorldMatrix(), m_tabs[m_uSelected].m_rect, m_finalColour, m_uTextureHash, nullptr,
                            nullptr);
        renderer.RenderFont(m_tabs[m_uSelected].m_caption, m_finalColour, 0);
    }
}
