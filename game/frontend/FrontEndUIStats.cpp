#include "game/frontend/FrontEndUIStats.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceControlSetup.h"
#include "engine/ui/KeUIResourceFont.h"
#include "game/frontend/FrontEndUIParentColour.h"

#include <cstdio>

namespace
{
constexpr float k_titleHeightScale = 1.1f;
constexpr float k_iconInset = 10.0f;
constexpr float k_textGap = 10.0f;
constexpr float k_badgeInset = 6.0f;
constexpr float k_nameShare = 0.44f;          // of the row height, achievement names
constexpr float k_descriptionShare = 0.56f;
constexpr float k_descriptionSize = 0.8f;     // of the font size
constexpr float k_focusPlace = 0.45f;         // of the visible height, where a focused row's top goes

// The part of a row inside the list, cut vertically only.
KeUIRect CutToList(const KeUIRect& row, const KeUIRect& list)
{
    KeUIRect cut = row;
    const float top = cut.y > list.y ? cut.y : list.y;
    const float rowBottom = row.y + row.height;
    const float listBottom = list.y + list.height;
    const float bottom = rowBottom < listBottom ? rowBottom : listBottom;
    cut.y = top;
    cut.height = bottom > top ? bottom - top : 0.0f;
    return cut;
}

KeUIRect UvOf(const KeUIManager::TextureEntry& entry)
{
    return KeUIRect(entry.m_fLeft, entry.m_fTop, entry.m_fRight - entry.m_fLeft, entry.m_fBottom - entry.m_fTop);
}
}  // namespace

FrontEndUIStats::FrontEndUIStats()
    : m_rowHeight(60), m_verticalAlign(0.5f), m_rowHeightScale(1.0f), m_hasBorder(0), m_isAchievement(0),
      m_titleFont(k_defaultTitleFont), m_titleText(0), m_titleTexture(0), m_titleHeightScale(k_titleHeightScale)
{
    m_uReceivesTouches = 1;
    m_uFocusable = 1;
}

void FrontEndUIStats::OnCreate(const KeUIResourceControlSetup& setup)
{
    m_titleFont = k_defaultTitleFont;
    m_titleText = 0;
    m_titleTexture = 0;
    m_hasBorder = 0;
    m_isAchievement = 0;
    KeUIControlBase::OnCreate(setup);
    for (unsigned int i = 0; i < setup.m_uPropertyCount; ++i)
    {
        const KeUIResourceControlSetup::Property& property = setup.m_pProperties[i];
        const char* value = property.m_pValue;
        int n = 0;
        if (property.m_key.Compare("title_text"))
            m_titleText = HashValue(value);
        else if (property.m_key.Compare("title_texture"))
            m_titleTexture = HashValue(value);
        else if (property.m_key.Compare("title_font"))
            m_titleFont = HashValue(value);
        else if (!value || std::sscanf(value, "%i", &n) != 1)
            continue;
        else if (property.m_key.Compare("has_border"))
            m_hasBorder = unsigned(n);
        else if (property.m_key.Compare("is_achievement"))
            m_isAchievement = unsigned(n);
        else if (property.m_key.Compare("row_height") && n >= 0)
            m_rowHeight = unsigned(n);
    }
}

void FrontEndUIStats::AddItem(unsigned int iconKey, unsigned int nameKey, unsigned int valueKey,
                              unsigned int completed)
{
    MenuItem item;
    item.m_iconKey = iconKey;
    item.m_nameKey = nameKey;
    item.m_valueKey = valueKey;
    item.m_completed = completed;
    m_items.Add(item);
}

void FrontEndUIStats::Clear()
{
    for (unsigned int i = 0; i < m_items.GetCount(); ++i)
        m_items[i] = MenuItem();
    m_items.SetCount(0);
    m_scrollBar.Reset();
}

void FrontEndUIStats::OnUpdate(float dt)
{
    KeUIControlBase::OnUpdate(dt);
    ClearFocusSubAABBs();
    const float R = float(m_rowHeight);
    const float T = R * m_titleHeightScale;
    const float P = R * m_rowHeightScale;
    const unsigned int n = m_items.GetCount();

    m_panelRect = m_rect;
    const float content = T + P * float(n);
    if (content < m_panelRect.height)
    {
        m_panelRect.y += (m_panelRect.height - content) * m_verticalAlign;
        m_panelRect.height = content;
    }
    m_listRect = KeUIRect(m_panelRect.x, m_panelRect.y + T, m_panelRect.width, m_panelRect.height - T);
    m_scrollBar.SetFromRect(m_listRect);
    m_scrollBar.Update(dt);
    const float visibleWidth = m_scrollBar.GetContentRect().width;
    m_listRect.width = visibleWidth;
    m_scrollBar.SetMaxScroll(P * float(n) - m_listRect.height);
    if (P <= 0.0f || !g_pKeUIManager)
        return;

    KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
    const KeUIResourceFont* font = g_pKeUIManager->GetFont(m_uFontHash);
    const float offset = m_scrollBar.GetScrollOffset();
    for (unsigned int i = 0; i < n; ++i)
    {
        const KeUIRect row(m_listRect.x, m_listRect.y + P * float(i) - offset, visibleWidth, P);
        LayOutRow(m_items[i], row, font);
    }
}

void FrontEndUIStats::LayOutRow(MenuItem& item, const KeUIRect& row, const KeUIResourceFont* font)
{
    const float R = float(m_rowHeight);
    const float P = row.height;
    const KeMatrix4& matrix = GetWorldMatrix();
    item.m_iconRect = KeUIRect();
    if (const KeUIManager::TextureEntry* icon = g_pKeUIManager->GetTexture(item.m_iconKey))
    {
        item.m_iconRect = KeUIRect(0.0f, row.y, R, row.height);
        item.m_iconRect.Shrink(k_iconInset, k_iconInset);
        item.m_iconUv = UvOf(*icon);
        ClipAgainstRect(item.m_iconRect, item.m_iconUv, m_listRect);
    }
    const KeUIRect clip = CutToList(row, m_listRect);
    const KeUIRect text(row.x + P + k_textGap, row.y, row.width - P - k_textGap, row.height);
    if (font)
    {
        const float size = float(font->m_uEmSize);
        const KeStringT<unsigned short> name(g_pKeUIManager->GetString(item.m_nameKey));
        const KeStringT<unsigned short> value(g_pKeUIManager->GetString(item.m_valueKey));
        if (!m_isAchievement)
        {
            const KeUIRect area(text.x, text.y, text.width - k_textGap, text.height);
            item.m_nameText.Update(font, matrix, name, size, area, 0x91u, 0.0f, 1, &clip);
            item.m_valueText.Update(font, matrix, value, size, area, 0x94u, 0.0f, 1, &clip);
        }
        else
        {
            const float nameHeight = text.height < k_nameShare * R ? text.height : k_nameShare * R;
            const float descHeight = text.height < k_descriptionShare * R ? text.height : k_descriptionShare * R;
            item.m_nameText.Update(font, matrix, name, size, KeUIRect(text.x, text.y, text.width - R, nameHeight),
                                   0x91u, 0.0f, 1, &clip);
            item.m_valueText.Update(font, matrix, value, size * k_descriptionSize,
                                    KeUIRect(text.x, text.y + k_nameShare * R, text.width - R, descHeight), 0x81u,
                                    0.0f, 1, &clip);
        }
    }
    if (m_isAchievement)
    {
        item.m_badgeRect = KeUIRect(text.x + text.width - R, text.y, R, text.height);
        const unsigned int badgeKey = item.m_completed ? k_completedBadge : k_notCompletedBadge;
        if (const KeUIManager::TextureEntry* badge = g_pKeUIManager->GetTexture(badgeKey))
        {
            if (badge->m_uHeight)
                item.m_badgeRect.width = float(badge->m_uWidth) / float(badge->m_uHeight) * R;
            item.m_badgeRect.Shrink(k_badgeInset, k_badgeInset);
            item.m_badgeUv = UvOf(*badge);
        }
        ClipAgainstRect(item.m_badgeRect, item.m_badgeUv, m_listRect);
    }
    item.m_focusRect = row;
    const KeAABB_MinMax box = CalculateFocusAABB(row);
    AddFocusSubAABB(box, box, nullptr);
    item.m_rowRect = clip;
}

void FrontEndUIStats::OnRender()
{
    KeUIControlBase::OnRender();
    if (!m_pCanvas || !g_pKeUIManager)
        return;
    KeUIRenderer& renderer = m_pCanvas->GetRenderer();
    const KeMatrix4& matrix = GetWorldMatrix();
    const Colour& parent = FrontEndUIParentColour::Get(*this);
    const Colour line(0.0f, 0.0f, 0.0f, 0.3f * parent.c[3]);
    for (unsigned int i = 0; i < m_items.GetCount(); ++i)
    {
        const MenuItem& item = m_items[i];
        Colour K = parent;
        if (m_isAchievement)
        {
            const unsigned int badgeKey = item.m_completed ? k_completedBadge : k_notCompletedBadge;
            renderer.RenderQuad(matrix, item.m_badgeRect, K, badgeKey, &item.m_badgeUv, nullptr);
            if (!item.m_completed)
                K.c[3] = 0.5f;
        }
        if (item.m_iconKey)
            renderer.RenderQuad(matrix, item.m_iconRect, K, item.m_iconKey, &item.m_iconUv, nullptr);
        renderer.RenderFont(item.m_nameText, K, 0);
        renderer.RenderFont(item.m_valueText, K, 0);
        const float thickness = item.m_rowRect.height < 1.0f ? item.m_rowRect.height : 1.0f;
        renderer.RenderQuad(matrix,
                            KeUIRect(item.m_rowRect.x, item.m_rowRect.y + item.m_rowRect.height - thickness,
                                     item.m_rowRect.width, thickness),
                            line, nullptr);
    }

    const float T = float(m_rowHeight) * m_titleHeightScale;
    const KeUIRect title(m_panelRect.x, m_panelRect.y, m_panelRect.width, T);
    renderer.RenderQuad(matrix, title, Colour(0.0f, 0.0f, 0.0f, 0.2f * parent.c[3]), nullptr);
    renderer.RenderQuad(matrix, KeUIRect(title.x, title.y + T - 1.0f, title.width, 1.0f), line, nullptr);
    {
        KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
        if (const KeUIResourceFont* font = g_pKeUIManager->GetFont(m_titleFont))
        {
            KeUIRect area = title;
            area.Shrink(10.0f, 0.0f);
            const KeStringT<unsigned short> text(g_pKeUIManager->GetString(m_titleText));
            m_titleString.Update(font, matrix, text, float(font->m_uEmSize), area, 0x82u, 0.0f, 1, nullptr);
            renderer.RenderFont(m_titleString, m_finalColour, 0);
        }
    }
    if (m_hasBorder)
    {
        const Colour B(0.0f, 0.0f, 0.0f, 1.0f);
        const Colour W(1.0f, 1.0f, 1.0f, 1.0f);
        const KeUIRect& p = m_panelRect;
        const Colour left[4] = {B, B, W, W};
        const Colour right[4] = {W, W, B, B};
        const Colour top[4] = {B, W, B, W};
        const Colour bottom[4] = {W, B, W, B};
        renderer.RenderQuad(matrix, KeUIRect(p.x - 2.0f, p.y - 2.0f, 2.0f, p.height + 4.0f), left, nullptr);
        renderer.RenderQuad(matrix, KeUIRect(p.x + p.width, p.y - 2.0f, 2.0f, p.height + 4.0f), right, nullptr);
        renderer.RenderQuad(matrix, KeUIRect(p.x - 2.0f, p.y - 2.0f, p.width + 4.0f, 2.0f), top, nullptr);
        renderer.RenderQuad(matrix, KeUIRect(p.x - 2.0f, p.y + p.height, p.width + 4.0f, 2.0f), bottom, nullptr);
    }
    if (m_titleTexture)
    {
        KeUIRect badge(m_panelRect.x - 10.0f, m_panelRect.y - 5.0f, T, T);
        badge.Shrink(-20.0f, -20.0f);
        renderer.RenderQuad(matrix, badge, Colour(1.0f, 1.0f, 1.0f, 1.0f), m_titleTexture, nullptr, nullptr);
    }
    m_scrollBar.Render(m_pCanvas, m_finalColour, matrix);
}

void FrontEndUIStats::OnTouch(const KeUITouch& touch)
{
    if (!m_pCanvas)
        return;
    const float y = touch.m_fY * m_pCanvas->GetRenderer().GetCanvasHeight();
    switch (touch.m_uType)
    {
    case KeUITouch::eType_Press:
        m_uDragging = GetIsTouchInside(m_listRect, touch.m_fX, touch.m_fY, nullptr);
        if (m_uDragging)
            m_scrollBar.StartTouchScroll(y);
        break;
    case KeUITouch::eType_Held:
        if (m_uDragging)
            m_scrollBar.UpdateTouchScroll(y);
        break;
    case KeUITouch::eType_Release:
    case KeUITouch::eType_Cancel:
        if (m_uDragging)
            m_scrollBar.StopTouchScroll();
        m_uDragging = 0;
        break;
    default:
        break;
    }
}

void FrontEndUIStats::OnFocusGained(unsigned int index)
{
    unsigned int k = 0;
    for (unsigned int i = 0; i < m_items.GetCount(); ++i)
    {
        const MenuItem& item = m_items[i];
        if (item.m_focusRect.height == 0.0f)
            continue;
        if (k++ != index)
            continue;
        float target = m_scrollBar.GetScrollOffset() + (item.m_focusRect.y - m_listRect.y) -
                       k_focusPlace * m_scrollBar.GetContentRect().height;
        m_scrollBar.SetTargetScroll(target);
        return;
    }
}
