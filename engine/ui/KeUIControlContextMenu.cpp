/*
 * Lays out a header and a scrolling list, follows a finger to scroll or choose, and draws the
 * result. OnUpdate computes the row rectangles, the scroll limit and the text layouts; OnTouch and
 * OnRender use those, so they work on the last update's positions. A touch that hardly moves
 * counts as a tap and highlights or chooses a row, while a longer one only scrolls. Highlights
 * last for one drawing, as OnRender clears them.
 */
#include "engine/ui/KeUIControlContextMenu.h"

#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceFont.h"

#include <cmath>

// The press lock starts closed, so a touch already down when the menu opens cannot choose a row; a
// press inside the menu opens it.
KeUIControlContextMenu::KeUIControlContextMenu()
    : m_pListener(nullptr), m_uPressLock(1), m_fSincePress(0.0f), m_fLargestDrag(0.0f), m_fScrollAtPress(0.0f),
      m_fYAtPress(0.0f), m_fScroll(0.0f), m_fScrollLimit(0.0f)
{
    m_uReceivesTouches = 1;
}

void KeUIControlContextMenu::AddItem(const char* text, unsigned int icon)
{
    MenuItem item;
    item.m_text = text;
    item.m_uIcon = icon;
    m_items.Add(item);
}

void KeUIControlContextMenu::Hide()
{
    if (!m_uVisible)
        return;
    m_uVisible = 0;
    ResetTouch();
}

void KeUIControlContextMenu::OnUpdate(float dt)
{
    // 1, 2.
    KeUIControlBase::OnUpdate(dt);
    m_fSincePress += dt;
    const KeUIResourceFont* font = g_pKeUIManager ? g_pKeUIManager->GetFont(m_uFontHash) : nullptr;
    // A font with em size 30 gives 30 * 1.5 + 2 = 47, the same as the fallback used without a
    // font.
    const float rowHeight = font ? float(font->m_uEmSize) * 1.5f + 2.0f : 47.0f;
    // 3. Rows; every item but the header scrolls.
    const unsigned int count = m_items.GetCount();
    for (unsigned int i = 0; i < count; ++i)
    {
        KeUIRect& rect = m_items[i].m_rect;
        rect = m_rect;
        rect.y = m_rect.y + 2.0f + rowHeight * float(i) - (i ? m_fScroll : 0.0f);
        rect.height = rowHeight;
    }
    const float contentHeight = count ? rowHeight * float(count - 1) : 0.0f;
    // 4. The list area below the header.
    m_menuRect = m_rect;
    KeUIRect list = m_rect;
    list.Shrink(2.0f, 2.0f);
    list.y += rowHeight;
    list.height -= rowHeight;
    // Negative when the rows are shorter than the list area. The scroll range is then 0 to 0.
    m_fScrollLimit = contentHeight - list.height;
    const float most = m_fScrollLimit > 0.0f ? m_fScrollLimit : 0.0f;
    m_fScroll = m_fScroll < 0.0f ? 0.0f : (m_fScroll > most ? most : m_fScroll);
    // 5. Items that do not fill the area: the menu shrinks to them, centred.
    if (m_fScrollLimit < 0.0f)
    {
        // With a limit of -40 the menu loses 40 in height and moves down by 20, and the rows move
        // with it.
        const float spare = -m_fScrollLimit;
        m_menuRect.y += spare * 0.5f;
        m_menuRect.height -= spare;
        for (MenuItem& item : m_items)
            item.m_rect.y += spare * 0.5f;
    }
    // 6. Cut to the list area and lay the texts out.
    for (unsigned int i = 0; i < count; ++i)
    {
        MenuItem& item = m_items[i];
        if (!(item.m_rect.height > 0.0f))
            continue;
        // The text is laid out in the uncut row, so it keeps its place while the row slides past
        // an edge.
        KeUIRect uncut = item.m_rect;
        uncut.Shrink(2.0f, 1.0f);
        KeUIRect cut = uncut;
        if (i)
        {
            // For a list area from 100 to 300, a row from 290 to 337 keeps a height of 10. One
            // from 50 to 97 gets top 100 and bottom 97, and so height 0. The header is not cut.
            const float top = cut.y > list.y ? cut.y : list.y;
            const float bottom = cut.y + cut.height < list.y + list.height ? cut.y + cut.height : list.y + list.height;
            cut.y = top;
            cut.height = bottom - top > 0.0f ? bottom - top : 0.0f;
        }
        if (font)
        {
            KeStringtoKeString16(item.m_text, m_textBuffer);
            KeUIRect textRect = uncut;
            textRect.Shrink(20.0f, 0.0f);
            item.m_layout.Update(font, GetWorldMatrix(), m_textBuffer, float(font->m_uEmSize), textRect, 0x091u, 0.0f,
                                 1, &cut);
        }
        // Stores the visible part, so touches and drawing agree on where the row is.
        item.m_rect = cut;
    }
}

void KeUIControlContextMenu::OnTouch(const KeUITouch& touch)
{
    const float height = m_pCanvas ? m_pCanvas->m_rect.height : 720.0f;
    // Touch positions are fractions of the canvas height; scrolling needs canvas units. 720 stands
    // in when there is no canvas.
    const float y = touch.m_fY * height;
    if (touch.m_uType == KeUITouch::eType_Held)
    {
        // Moving the finger up gives a positive drag and scrolls towards later rows. The largest
        // drag is kept, not the current one, so a finger that moves 5 away and returns still does
        // not count as a tap.
        const float drag = m_fYAtPress - y;
        m_fLargestDrag = std::fabs(drag) > m_fLargestDrag ? std::fabs(drag) : m_fLargestDrag;
        const float most = m_fScrollLimit > 0.0f ? m_fScrollLimit : 0.0f;
        const float scroll = m_fScrollAtPress + drag;
        m_fScroll = scroll < 0.0f ? 0.0f : (scroll > most ? most : scroll);
    }
    else if (touch.m_uType == KeUITouch::eType_Press)
    {
        if (GetIsTouchInside(m_menuRect, touch.m_fX, touch.m_fY, nullptr))
        {
            m_fYAtPress = y;
            m_fScrollAtPress = m_fScroll;
            m_fLargestDrag = 0.0f;
            m_uPressLock = 0;
            m_fSincePress = 0.0f;
        }
        else
            Hide();
    }
    if (m_fLargestDrag < 2.0f && !m_uPressLock && m_items.GetCount() >= 2)
    {
        // Starts at 1 because the header cannot be chosen.
        for (unsigned int i = 1; i < m_items.GetCount(); ++i)
        {
            MenuItem& item = m_items[i];
            if (!GetIsTouchInside(item.m_rect, touch.m_fX, touch.m_fY, nullptr))
                continue;
            item.m_uHighlighted = 1;
            if (touch.m_uType == KeUITouch::eType_Release)
            {
                // Hidden before the listener is told, so a listener that makes the menu visible
                // again is not overruled afterwards.
                Hide();
                item.m_uHighlighted = 1;
                if (m_pListener)
                    m_pListener->OnItemChosen(item);
            }
            break;
        }
    }
}

void KeUIControlContextMenu::OnTouchDownMissed()
{
    Hide();
}

void KeUIControlContextMenu::OnRender()
{
    KeUIControlBase::OnRender();
    if (!m_pCanvas)
        return;
    KeUIRenderer& renderer = m_pCanvas->GetRenderer();
    const KeMatrix4& matrix = GetWorldMatrix();
    // The quads and texts take the parent's final colour; the header icon below uses this
    // control's own.
    const Colour parent = m_pParent ? m_pParent->m_finalColour : Colour(1.0f, 1.0f, 1.0f, 1.0f);
    auto times = [&](const Colour& c) {
        return Colour(parent.c[0] * c.c[0], parent.c[1] * c.c[1], parent.c[2] * c.c[2], parent.c[3] * c.c[3]);
    };
    renderer.RenderQuad(matrix, m_menuRect, Colour(parent.c[0] * 0.5f, parent.c[1] * 0.5f, parent.c[2] * 0.5f, parent.c[3]),
                        nullptr);
    for (unsigned int i = 0; i < m_items.GetCount(); ++i)
    {
        MenuItem& item = m_items[i];
        if (i == 0)
        {
            renderer.RenderQuad(matrix, item.m_rect, times(Colour(0, 0, 0, 1)), nullptr);
            renderer.RenderFont(item.m_layout, times(Colour(1, 1, 1, 1)), 0);
            const KeUIManager::TextureEntry* icon = g_pKeUIManager ? g_pKeUIManager->GetTexture(item.m_uIcon) : nullptr;
            if (icon && icon->m_uHeight)
            {
                // As high as the header and as wide as its aspect asks, against the right edge: a
                // 64 by 32 icon in a row 40 high is 80 wide.
                const float h = item.m_rect.height;
                const float w = h * float(icon->m_uWidth) / float(icon->m_uHeight);
                renderer.RenderQuad(matrix, KeUIRect(item.m_rect.x + item.m_rect.width - w, item.m_rect.y, w, h),
                                    m_finalColour, item.m_uIcon, nullptr, nullptr);
            }
        }
        else
        {
            renderer.RenderQuad(matrix, item.m_rect,
                                times(item.m_uHighlighted ? Colour(1, 0.5f, 0, 1) : Colour(1, 1, 1, 1)), nullptr);
            renderer.RenderFont(item.m_layout, times(Colour(0, 0, 0, 1)), 0);
        }
        // Cleared after drawing, so a row stays lit only while touches keep setting it.
        item.m_uHighlighted = 0;
    }
}
