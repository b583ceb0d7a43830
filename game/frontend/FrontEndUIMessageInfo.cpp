/*
 * Shows a scrolling list of messages grouped under date headings, where a tap on a message's icon
 * deletes it from the list and from the save data. Adding messages builds one flat array that
 * mixes heading rows and message rows. Each update then stacks the rows from the top, shifts them
 * by the scroll offset and stores their rectangles in the items. Drawing, touch and focus handling
 * read those stored rectangles, so they work from the layout of the last update.
 */
#include "game/frontend/FrontEndUIMessageInfo.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIControlImage.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceFont.h"
#include "game/frontend/FrontEndUIPanelRows.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataCurrent.h"
#include "game/savedata/GameSaveDataMessages.h"
#include "game/savedata/GameSaveDataProgress.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{
constexpr float k_textTopGap = 10.0f;
constexpr float k_pictureGap = 30.0f;        // picture's side plus this is the text's left edge
constexpr float k_iconGap = 15.0f;
constexpr float k_messagePadding = 25.0f;    // below a message's text
constexpr float k_datePadding = 20.0f;
constexpr float k_pictureInset = 15.0f;
// Fraction of the view height at which a newly focused row's top is aimed.
constexpr float k_focusPlace = 0.45f;
constexpr float k_deleteHitScale = 1.5f;

// Laid out as if unbounded below: the row's height follows its text.
float UnboundedHeight()
{
    // memcpy carries the exact bit pattern into the float without breaking the aliasing rules.
    const uint32_t bits = 0x7DCCCCCCu;
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// The texture entry stores edges while the draw calls take origin and size, so left 0.25 and right
// 0.75 become x 0.25 and width 0.5.
KeUIRect UvOf(const KeUIManager::TextureEntry& entry)
{
    return KeUIRect(entry.m_fLeft, entry.m_fTop, entry.m_fRight - entry.m_fLeft, entry.m_fBottom - entry.m_fTop);
}

// Compares calendar days in local time, not elapsed time: 23:59 and 00:01 two minutes later count
// as different dates.
bool SameDate(uint64_t a, uint64_t b)
{
    int da = 0, ma = 0, ya = 0, db = 0, mb = 0, yb = 0;
    const bool okA = FrontEndUIMessageInfo::GetLocalDate(a, da, ma, ya);
    const bool okB = FrontEndUIMessageInfo::GetLocalDate(b, db, mb, yb);
    // Times without a date share the one undated heading.
    if (!okA || !okB)
        return okA == okB;
    return da == db && ma == mb && ya == yb;
}
}  // namespace

FrontEndUIMessageInfo::FrontEndUIMessageInfo() : m_pictureSize(50.0f), m_iconSize(30.0f), m_dateFontHash(k_dateFont)
{
    m_uReceivesTouches = 1;
    m_uFocusable = 1;
}

void FrontEndUIMessageInfo::OnCreate(const KeUIResourceControlSetup& setup)
{
    KeUIControlBase::OnCreate(setup);
    // These sizes replace the constructor's 50 and 30, so rows of a created control are laid out
    // with 60 and 50.
    m_pictureSize = 60.0f;
    m_iconSize = 50.0f;
    m_dateFontHash = k_dateFont;
}

// Returns false and leaves the three outputs untouched when the time has no local date, so callers
// must check the result before using them.
bool FrontEndUIMessageInfo::GetLocalDate(uint64_t time, int& outDay, int& outMonth, int& outYear)
{
    // A larger value would turn negative in the signed cast below and give a date before 1970.
    if (time > uint64_t(INT64_MAX))
        return false;
    const std::time_t t = std::time_t(time);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return false;
    outDay = local.tm_mday;
    // The C library counts months from 0 and years from 1900, so tm_mon 0 with tm_year 124 becomes
    // month 1 of 2024.
    outMonth = local.tm_mon + 1;
    outYear = local.tm_year + 1900;
    return true;
}

void FrontEndUIMessageInfo::Clear()
{
    // Entries go back to defaults before the count drops, so slots past the end don't keep old
    // text.
    for (unsigned int i = 0; i < m_items.GetCount(); ++i)
        m_items[i] = MenuItem();
    m_items.SetCount(0);
    m_scrollBar.Reset();
}

void FrontEndUIMessageInfo::AddItem(uint32_t id, uint32_t pictureHash, const KeStringT<unsigned short>& text,
                                    uint64_t time)
{
    // Checked before the heading is made, so an empty message can't leave a heading with nothing
    // under it.
    if (text.GetLength() == 0)
        return;
    const unsigned int count = m_items.GetCount();
    // Only the last row is compared, so messages of one day share a heading only if they are added
    // next to each other. Adding days A, B, A gives three headings.
    if (count == 0 || !SameDate(m_items[count - 1].m_time, time))
    {
        MenuItem date;
        date.m_time = time;
        date.m_isDate = 1;
        int day = 0, month = 0, year = 0;
        // A time the C library cannot place gets a heading with no text.
        if (GetLocalDate(time, day, month, year))
        {
            char narrow[48];
            std::snprintf(narrow, sizeof(narrow), "--- %02i/%02i/%i ---", day, month, year);
            KeStringtoKeString16(narrow, date.m_dateText);
        }
        m_items.Add(date);
    }
    MenuItem message;
    bool exists = false;
    if (g_pKeUIManager)
    {
        KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
        exists = g_pKeUIManager->GetTexture(pictureHash) != nullptr;
    }
    // The picture is settled here, once: a texture that is not loaded at this moment leaves the
    // row on the default picture for good.
    message.m_pictureHash = exists ? pictureHash : k_defaultPicture;
    message.m_time = time;
    message.m_text = text;
    message.m_id = id;
    m_items.Add(message);
}

// Narrows the item's text rectangle to the space between picture and icon and returns the row
// height. With the sizes from OnCreate and a 600 wide row, the text starts 90 in and is 445 wide,
// which leaves 15 of gap and 50 for the icon.
float FrontEndUIMessageInfo::LayOutMessage(MenuItem& item, const KeUIResourceFont* font, float size,
                                           const KeUIRect& visible)
{
    KeUIRect& text = item.m_textRect;
    text.y += k_textTopGap;
    text.x += m_pictureSize + k_pictureGap;
    text.width -= (m_pictureSize + k_pictureGap) + (m_iconSize + k_iconGap);
    text.height = UnboundedHeight();
    const unsigned int flags = KeUIFontString::eFlag_Left | KeUIFontString::eFlag_Top | KeUIFontString::eFlag_Justify;
    const KeMatrix4& matrix = GetWorldMatrix();
    float textHeight = 0.0f;
    if (font)
    {
        // This first pass has to run before the height is known, because the wrapped text decides
        // it.
        item.m_textString.Update(font, matrix, item.m_text, size, text, flags, 0.0f, 1, &visible);
        textHeight = item.m_textString.m_fTotalHeight;
    }
    const float h = textHeight + k_messagePadding;
    // Smallest row height: the taller of picture and font size, plus one unit, which leaves room
    // for the separator line drawn at the row's bottom.
    const float m = (m_pictureSize > size ? m_pictureSize : size) + 1.0f;
    // Short text is laid out again, moved down by half the spare height. Text 20 high with a
    // picture of 60 gives h 45 and m 61, so the offset is 8 and the row is 61 high.
    if (m > h && font)
        item.m_textString.Update(font, matrix, item.m_text, size, text, flags, std::floor((m - h) * 0.5f), 1,
                                 &visible);
    return h > m ? h : m;
}

float FrontEndUIMessageInfo::LayOutDate(MenuItem& item, const KeUIResourceFont* font, float size,
                                        const KeUIRect& visible, uint64_t now)
{
    const float height = size + k_datePadding;
    item.m_textRect.height = height;
    if (font && g_pKeUIManager)
    {
        // Decided anew on each update, so a heading changes from the today text to its date once
        // the local day rolls over. The length check keeps a heading without a date blank even if
        // the current time can't be placed either.
        const KeStringT<unsigned short> shown(SameDate(item.m_time, now) && item.m_dateText.GetLength()
                                                  ? g_pKeUIManager->GetString(k_todayText)
                                                  : item.m_dateText);
        item.m_textString.Update(font, GetWorldMatrix(), shown, size, item.m_textRect,
                                 KeUIFontString::eFlag_CentreH | KeUIFontString::eFlag_CentreV, 0.0f, 1, &visible);
    }
    return height;
}

void FrontEndUIMessageInfo::OnUpdate(float dt)
{
    KeUIControlBase::OnUpdate(dt);
    // Message rows register their focus boxes again below; without this the boxes would pile up
    // with every update.
    ClearFocusSubAABBs();
    const uint64_t now = GameSaveDataServices::Get().GetTimeNow();
    if (!g_pKeUIManager)
        return;
    // Held for the rest of the layout, because the font and texture pointers fetched below are
    // used until the last row is placed.
    KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
    const FrontEndUIPanelRows::Fonts fonts = FrontEndUIPanelRows::GetFonts(m_uFontHash, m_dateFontHash);
    const KeUIResourceFont* font = fonts.m_pFont;
    const float size = fonts.m_fSize;
    const KeUIResourceFont* dateFont = fonts.m_pSecond;
    const float dateSize = fonts.m_fSecondSize;

    m_scrollBar.SetFromRect(m_rect);
    m_scrollBar.Update(dt);
    const KeUIRect visible = m_scrollBar.GetContentRect();
    const unsigned int count = m_items.GetCount();
    if (count == 0)
    {
        if (dateFont)
            m_emptyText.Update(dateFont, GetWorldMatrix(), g_pKeUIManager->GetString(k_emptyListText), dateSize,
                               visible, KeUIFontString::eFlag_CentreH | KeUIFontString::eFlag_CentreV, 0.0f, 1,
                               &visible);
        // Same formula as at the end of the function, with a content height of zero.
        m_scrollBar.SetMaxScroll(0.0f - visible.height);
        return;
    }
    const KeUIManager::TextureEntry* deleteIcon = g_pKeUIManager->GetTexture(k_deleteIcon);
    float y = 0.0f;
    for (unsigned int i = 0; i < count; ++i)
    {
        MenuItem& item = m_items[i];
        item.m_rowRect = visible;
        // y is the row's place in the whole list; subtracting the scroll offset turns it into a
        // place on screen.
        item.m_rowRect.y = visible.y + y - m_scrollBar.GetScrollOffset();
        item.m_textRect = item.m_rowRect;
        const float height = item.m_isDate ? LayOutDate(item, dateFont, dateSize, visible, now)
                                           : LayOutMessage(item, font, size, visible);
        item.m_rowRect.height = height;

        item.m_pictureRect = KeUIRect(item.m_rowRect.x + k_pictureInset,
                                      item.m_rowRect.y + (height - m_pictureSize) * 0.5f, m_pictureSize, m_pictureSize);
        item.m_pictureUV = KeUIRect(0.0f, 0.0f, 1.0f, 1.0f);
        if (const KeUIManager::TextureEntry* picture = g_pKeUIManager->GetTexture(item.m_pictureHash))
        {
            KeUIControlImage::FitDrawRect(item.m_pictureRect, 0, picture);
            item.m_pictureUV = UvOf(*picture);
        }
        // Clipping comes after the fit and takes the UVs along, so a partly hidden picture is cut
        // off at the edge and not squashed.
        ClipAgainstRect(item.m_pictureRect, item.m_pictureUV, visible);

        item.m_iconRect = KeUIRect(item.m_textRect.x + item.m_textRect.width + k_iconGap, item.m_rowRect.y,
                                   m_iconSize, m_iconSize);
        item.m_iconUV = KeUIRect(0.0f, 0.0f, 1.0f, 1.0f);
        if (deleteIcon)
        {
            if (deleteIcon->m_uWidth)
            {
                // Keeps the texture's proportions at full width and centres the result in the
                // square: a 64 by 32 texture at size 50 becomes 25 high and moves down 12.5. The
                // width check avoids a division by zero.
                const float iconHeight = m_iconSize * float(deleteIcon->m_uHeight) / float(deleteIcon->m_uWidth);
                item.m_iconRect.y += (m_iconSize - iconHeight) * 0.5f;
                item.m_iconRect.height = iconHeight;
            }
            item.m_iconUV = UvOf(*deleteIcon);
        }
        // Registered before the icon is clipped, so rows scrolled out of view keep full-size
        // boxes. Only messages are added, in list order, which is the numbering OnFocusGained
        // relies on.
        if (!item.m_isDate)
            AddFocusSubAABB(CalculateFocusAABB(item.m_rowRect), CalculateFocusAABB(item.m_iconRect), nullptr);
        ClipAgainstRect(item.m_iconRect, item.m_iconUV, visible);
        y += height;
    }
    m_scrollBar.SetMaxScroll(y - visible.height);
}

void FrontEndUIMessageInfo::OnRender()
{
    KeUIControlBase::OnRender();
    if (!m_pCanvas)
        return;
    KeUIRenderer& renderer = m_pCanvas->GetRenderer();
    const KeMatrix4& matrix = GetWorldMatrix();
    const Colour& world = m_finalColour;
    // Alpha is scaled by the control's own, so bands and lines fade with it: at 0.5 the band is
    // drawn at 0.1.
    const Colour band(0.0f, 0.0f, 0.0f, world.c[3] * 0.2f);
    const Colour line(0.0f, 0.0f, 0.0f, world.c[3] * 0.3f);
    if (m_items.GetCount() == 0)
        renderer.RenderFont(m_emptyText, world, 0);
    for (unsigned int i = 0; i < m_items.GetCount(); ++i)
    {
        const MenuItem& item = m_items[i];
        const KeUIRect& row = item.m_rowRect;
        if (item.m_isDate)
            renderer.RenderQuad(matrix, row, band, &m_rect);
        renderer.RenderQuad(matrix, KeUIRect(row.x, row.y + row.height - 1.0f, row.width, 1.0f), line, &m_rect);
        if (!item.m_isDate)
        {
            // No clip rectangle is passed here because OnUpdate already cut the picture and icon
            // to the visible area.
            renderer.RenderQuad(matrix, item.m_pictureRect, world, item.m_pictureHash, &item.m_pictureUV, nullptr);
            renderer.RenderQuad(matrix, item.m_iconRect, world, k_deleteIcon, &item.m_iconUV, nullptr);
        }
        renderer.RenderFont(item.m_textString, world, 0);
    }
    const Colour edge(0.0f, 0.0f, 0.0f, world.c[3]);
    renderer.RenderQuad(matrix, KeUIRect(m_rect.x, m_rect.y, m_rect.width, 1.0f), edge, &m_rect);
    renderer.RenderQuad(matrix, KeUIRect(m_rect.x, m_rect.y + m_rect.height - 1.0f, m_rect.width, 1.0f), edge,
                        &m_rect);
    m_scrollBar.Render(m_pCanvas, world, matrix);
}

// Closes the gap by moving later rows down one slot, which changes their indices. It removes just
// the one row; clearing a heading left without messages is up to the caller.
void FrontEndUIMessageInfo::RemoveRow(unsigned int index)
{
    const unsigned int count = m_items.GetCount();
    if (index >= count)
        return;
    for (unsigned int i = index + 1; i < count; ++i)
        m_items[i - 1] = m_items[i];
    m_items[count - 1] = MenuItem();
    m_items.SetCount(count - 1);
}

void FrontEndUIMessageInfo::OnTouch(const KeUITouch& touch)
{
    if (!m_pCanvas)
        return;
    const float y = touch.m_fY * m_pCanvas->GetRenderer().GetCanvasHeight();
    if (touch.m_uType == KeUITouch::eType_Held)
    {
        // Movement scrolls the list only if the press began inside the control.
        if (m_uDragging)
            m_scrollBar.UpdateTouchScroll(y);
        return;
    }
    if (touch.m_uType == KeUITouch::eType_Press)
    {
        m_uDragging = GetIsTouchInside(m_rect, touch.m_fX, touch.m_fY, nullptr);
        if (m_uDragging)
            m_scrollBar.StartTouchScroll(y);
        return;
    }
    // Movement under one unit still counts as a tap, so a slightly shaky finger can delete while a
    // real scroll can't.
    const bool still = !m_uDragging || std::fabs(m_scrollBar.GetTouchScrollDelta()) < 1.0f;
    if (touch.m_uType == KeUITouch::eType_Release && still)
    {
        for (unsigned int i = 0; i < m_items.GetCount(); ++i)
        {
            KeUIRect hit = m_items[i].m_iconRect;
            hit.Scale(k_deleteHitScale, k_deleteHitScale);
            if (!GetIsTouchInside(hit, touch.m_fX, touch.m_fY, nullptr))
                continue;
            // Headings also get an icon rectangle during layout, though it is never drawn, so they
            // must be skipped here.
            if (m_items[i].m_isDate)
                continue;
            const GameSaveData* save = CurrentSaveData();
            // The id has to be read before RemoveRow, which puts another row at index i.
            if (save && save->GetProgress())
                save->GetProgress()->GetMessages().RemoveByID(m_items[i].m_id);
            RemoveRow(i);
            // Drops headings with no message after them. Deleting the first message from heading,
            // message, heading, message leaves two headings in a row, and the first of them goes.
            // k stays put after a removal because the next row has slid into its place.
            for (unsigned int k = 0; k < m_items.GetCount();)
            {
                const bool dangling = m_items[k].m_isDate &&
                                      (k + 1 == m_items.GetCount() || m_items[k + 1].m_isDate);
                if (dangling)
                    RemoveRow(k);
                else
                    ++k;
            }
            // The indices have shifted, and one tap deletes at most one message.
            break;
        }
    }
    if (m_uDragging)
        m_scrollBar.StopTouchScroll();
    m_uDragging = 0;
}

// The index counts messages only. In the list heading, message, message, heading, message, index 2
// means the row at position 4.
void FrontEndUIMessageInfo::OnFocusGained(unsigned int index)
{
    unsigned int k = 0;
    for (unsigned int i = 0; i < m_items.GetCount(); ++i)
    {
        if (m_items[i].m_isDate)
            continue;
        if (k++ != index)
            continue;
        const float top = m_items[i].m_rowRect.y - m_scrollBar.GetContentRect().y;
        // Adding the current offset turns the on-screen position back into a list position. With
        // offset 100, top 300 and view height 400 the target is 220, which puts the row 180 below
        // the view's top.
        m_scrollBar.SetTargetScroll(m_scrollBar.GetScrollOffset() + top -
                                    k_focusPlace * m_scrollBar.GetContentRect().height);
        return;
    }
}
