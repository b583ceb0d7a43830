/*
 * Lays out, draws and drives a scrolling list of option rows, while their meaning is left to the
 * FrontEndUIOptionsData that OnCreate makes. That object's Init fills the list through AddEntry.
 * OnUpdate works out each enabled row's rectangles and strings from the scroll offset, and
 * drawing, touch and focus then use those rectangles, so a row has no usable place until the next
 * OnUpdate. Input changes the normalised m_value and goes through Tell to the listener.
 * m_touchedRow and m_focusedRow are indexes into m_entries, or k_NONE.
 */
#include "game/frontend/FrontEndUIOptions.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIFocusEvent.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceControlSetup.h"
#include "engine/ui/KeUIResourceFont.h"
#include "game/frontend/FrontEndUIOptionsData.h"
#include "game/frontend/FrontEndUIPanelRows.h"
#include "game/frontend/FrontEndUISliderTrack.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace
{
constexpr float k_defaultWidgetSize = 32.0f;
constexpr float k_focusPlace = 0.45f;
}  // namespace

// Stores v as its place in the range: 3 in a 1..10 row becomes (3 - 1) / 9, about 0.22. m_min and
// m_max must be set first.
void FrontEndUIOptions::Entry::SetDecoded(float v)
{
    m_value = FrontEndUISliderTrack::KnobFromValue(v, m_min, m_max);
}

FrontEndUIOptions::FrontEndUIOptions()
    : m_pListener(nullptr), m_knobTexture(0x2AD223D1u), m_knobHeldTexture(0x4830C22Au), m_capWidth(0.0f),
      m_knobScale(1.0f), m_touchedRow(k_NONE), m_focusedRow(k_NONE), m_checkBoxTexture(0x68FB4C60u),
      m_tickTexture(0x9F50AF24u), m_checkBoxSize{k_defaultWidgetSize, k_defaultWidgetSize},
      m_buttonTexture(0xC03CD077u), m_buttonPressedTexture(0x585E3D82u),
      m_buttonSize{k_defaultWidgetSize, k_defaultWidgetSize}, m_pData(nullptr), m_inGame(0)
{
    for (unsigned int i = 0; i < 6; ++i)
        m_sliderTextures[i] = FrontEndUISliderTrack::k_set0[i];
    m_uReceivesTouches = 1;
    m_uFocusable = 1;
}

FrontEndUIOptions::~FrontEndUIOptions()
{
    delete m_pData;
}

void FrontEndUIOptions::OnCreate(const KeUIResourceControlSetup& setup)
{
    KeUIControlBase::OnCreate(setup);
    for (unsigned int i = 0; i < setup.m_uPropertyCount; ++i)
    {
        const KeUIResourceControlSetup::Property& property = setup.m_pProperties[i];
        int n = 0;
        if (property.m_key.Compare("knobheld"))
            m_knobHeldTexture = HashValue(property.m_pValue);
        else if (property.m_key.Compare("ingame") && property.m_pValue && std::sscanf(property.m_pValue, "%i", &n) == 1)
            m_inGame = unsigned(n);
    }
    // Widget sizes are taken from the textures, read under the resource lock. Without a UI manager
    // or a texture, the constructor's 32 by 32 sizes and zero cap width stay.
    if (g_pKeUIManager)
    {
        KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
        if (const KeUIManager::TextureEntry* cap = g_pKeUIManager->GetTexture(m_sliderTextures[0]))
            m_capWidth = float(cap->m_uWidth);
        if (const KeUIManager::TextureEntry* box = g_pKeUIManager->GetTexture(m_checkBoxTexture))
        {
            m_checkBoxSize[0] = float(box->m_uWidth);
            m_checkBoxSize[1] = float(box->m_uHeight);
        }
        if (const KeUIManager::TextureEntry* button = g_pKeUIManager->GetTexture(m_buttonTexture))
        {
            m_buttonSize[0] = float(button->m_uWidth);
            m_buttonSize[1] = float(button->m_uHeight);
        }
    }
    // A repeated OnCreate replaces the old data object. The listener must be set and m_inGame read
    // before Init, because Init adds the rows and AddEntry reports each one through m_pListener.
    delete m_pData;
    m_pData = new FrontEndUIOptionsData();
    m_pListener = m_pData;
    m_pData->Init(this, m_inGame);
}

void FrontEndUIOptions::AddEntry(unsigned int labelId, unsigned int sectionId, float value, float min, float max,
                                 float step, unsigned int optionId, unsigned int kind)
{
    Entry entry;
    entry.m_labelId = labelId;
    entry.m_sectionId = sectionId;
    entry.m_min = min;
    entry.m_max = max;
    entry.m_step = step;
    entry.m_optionId = optionId;
    entry.m_kind = kind;
    entry.SetDecoded(value);
    if (m_entries.Add(entry) == 0xFFFFFFFFu)
        return;
    // The listener gets the stored row, not the local copy, so the value text and any corrected
    // value it writes stay in the list.
    if (m_pListener)
        m_pListener->OnValueChanged(this, m_entries[m_entries.GetCount() - 1], 1);
}

// The row indexes are reset with the rows, or a finger still down would act on a different option
// after a rebuild.
void FrontEndUIOptions::ClearEntries()
{
    for (unsigned int i = 0; i < m_entries.GetCount(); ++i)
        m_entries[i] = Entry();
    m_entries.SetCount(0);
    m_touchedRow = m_focusedRow = k_NONE;
}

void FrontEndUIOptions::AutoDataReInit()
{
    if (m_pData)
        m_pData->Init(this, m_inGame);
}

FrontEndUIOptions::Entry* FrontEndUIOptions::FindEntry(unsigned int optionId)
{
    for (unsigned int i = 0; i < m_entries.GetCount(); ++i)
    {
        if (m_entries[i].m_optionId == optionId)
            return &m_entries[i];
    }
    return nullptr;
}

// Rounds to the nearest step counted from m_min, not from zero. On a 0.5..1 row with step 0.01,
// 0.737 is 23.7 steps, floor(24.2) gives 24 and the result is 0.74. A step of zero or less would
// break the division, so the value is left alone.
void FrontEndUIOptions::SnapToStep(Entry& entry)
{
    if (entry.m_step <= 0.0f)
        return;
    const float steps = std::floor((entry.GetDecoded() - entry.m_min) / entry.m_step + 0.5f);
    entry.SetDecoded(entry.m_min + entry.m_step * steps);
}

void FrontEndUIOptions::Tell(Entry& entry)
{
    if (m_pListener)
        m_pListener->OnValueChanged(this, entry, 0);
}

// Redoes the whole layout each frame, since scrolling moves every rectangle. The focus regions are
// cleared first because the loop adds a fresh one for each enabled row.
void FrontEndUIOptions::OnUpdate(float dt)
{
    KeUIControlBase::OnUpdate(dt);
    ClearFocusSubAABBs();
    m_scrollBar.SetFromRect(m_rect);
    m_scrollBar.Update(dt);
    if (!g_pKeUIManager)
        return;
    KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
    const FrontEndUIPanelRows::Fonts fonts = FrontEndUIPanelRows::GetFonts(m_uFontHash, k_HEADER_FONT);
    const KeUIResourceFont* font = fonts.m_pFont;
    const float size = fonts.m_fSize;
    const KeUIResourceFont* headerFont = fonts.m_pSecond;
    const float headerSize = fonts.m_fSecondSize;
    const KeMatrix4& matrix = GetWorldMatrix();
    const KeUIRect& visible = m_scrollBar.GetContentRect();
    const float W = visible.width;
    float y = -m_scrollBar.GetScrollOffset();
    unsigned int section = 0;
    for (unsigned int i = 0; i < m_entries.GetCount(); ++i)
    {
        Entry& entry = m_entries[i];
        if (!entry.m_enabled)
            continue;
        // The first enabled row of a new section carries the heading; section id 0 gives none.
        // OnRender repeats this test, and the two must agree, or it would draw a heading rectangle
        // that was not laid out here.
        if (entry.m_sectionId && entry.m_sectionId != section)
        {
            section = entry.m_sectionId;
            entry.m_headerRect = KeUIRect(0.0f, y, W, headerSize + 20.0f);
            if (headerFont)
                entry.m_headerString.Update(headerFont, matrix, g_pKeUIManager->GetString(section), headerSize,
                                            entry.m_headerRect, 0x82u, 0.0f, 1, &visible);
            y += entry.m_headerRect.height;
        }
        // Three columns: with W at 800 the label spans 10 to 170, the widget 200 to 600 and the
        // value text 630 to 790.
        entry.m_rowRect = KeUIRect(0.0f, y, W, k_ROW_HEIGHT);
        entry.m_labelRect = KeUIRect(10.0f, y - 2.0f, W * 0.25f - 40.0f, k_ROW_HEIGHT);
        entry.m_valueRect = KeUIRect(W * 0.25f, y + 5.0f, W * 0.5f, 64.0f);
        entry.m_controlRect = KeUIRect(W * 0.75f + 30.0f, y - 2.0f, W * 0.25f - 40.0f, k_ROW_HEIGHT);
        KeUIRect textRect = entry.m_controlRect;
        if (entry.m_kind == 1)
        {
            const KeUIRect& v = entry.m_valueRect;
            textRect = KeUIRect(v.x + (v.width - m_buttonSize[0]) * 0.5f, v.y + (v.height - m_buttonSize[1]) * 0.5f - 2.0f,
                                m_buttonSize[0], m_buttonSize[1]);
        }
        if (font)
        {
            entry.m_valueString.Update(font, matrix, entry.m_valueText, size, textRect, 0x2B2u, 0.0f, 1, &visible);
            entry.m_labelString.Update(font, matrix, g_pKeUIManager->GetString(entry.m_labelId), size,
                                       entry.m_labelRect, 0x2A1u, 0.0f, 1, &visible);
        }
        // The knob is a square centred on the value's point along the track. With a track from 200
        // to 600, value 0.25 and a 64 unit knob, the centre is 300 and the left edge 268.
        const KeUIRect& v = entry.m_valueRect;
        const float knob = m_knobScale * v.height;
        entry.m_knobRect = KeUIRect(v.x + entry.m_value * v.width - knob * 0.5f, v.y + (v.height - knob) * 0.5f, knob,
                                    knob);
        // The row index travels with the region, because disabled rows add no region and so a
        // region's index can differ from its row's.
        AddFocusSubAABB(CalculateFocusAABB(entry.m_rowRect),
                        CalculateFocusAABB(entry.GetIsSlider() ? entry.m_knobRect : entry.m_valueRect),
                        reinterpret_cast<void*>(uintptr_t(i)));
        y += k_ROW_HEIGHT;
    }
    // y ends at the content height less the offset, so adding the offset restores the full height.
    // Rows 1000 units high in a 600 unit view can scroll by 400.
    m_scrollBar.SetMaxScroll(y + m_scrollBar.GetScrollOffset() - visible.height);
}

// Box and tick share one rectangle, the box texture's size centred in rect. m_pCanvas must be set,
// which OnRender checks before it draws the rows.
void FrontEndUIOptions::DrawCheckbox(const Colour& colour, const KeUIRect& rect, unsigned int ticked)
{
    KeUIRenderer& renderer = m_pCanvas->GetRenderer();
    const KeUIRect box(rect.x + (rect.width - m_checkBoxSize[0]) * 0.5f, rect.y + (rect.height - m_checkBoxSize[1]) * 0.5f,
                       m_checkBoxSize[0], m_checkBoxSize[1]);
    renderer.RenderQuad(GetWorldMatrix(), box, colour, m_checkBoxTexture, nullptr, &m_rect);
    if (ticked)
        renderer.RenderQuad(GetWorldMatrix(), box, colour, m_tickTexture, nullptr, &m_rect);
}

void FrontEndUIOptions::DrawButton(const Colour& colour, const KeUIRect& rect, unsigned int pressed)
{
    const KeUIRect button(rect.x + (rect.width - m_buttonSize[0]) * 0.5f,
                          rect.y + (rect.height - m_buttonSize[1]) * 0.5f, m_buttonSize[0], m_buttonSize[1]);
    m_pCanvas->GetRenderer().RenderQuad(GetWorldMatrix(), button, colour,
                                        pressed ? m_buttonPressedTexture : m_buttonTexture, nullptr, &m_rect);
}

void FrontEndUIOptions::DrawSlider(const Colour* colours, unsigned int segments, const KeUIRect& rect, float fill)
{
    FrontEndUISliderTrack::Draw(m_pCanvas->GetRenderer(), GetWorldMatrix(), m_sliderTextures, m_capWidth,
                                m_finalColour, colours, segments, rect, fill, &m_rect);
}

void FrontEndUIOptions::OnRender()
{
    KeUIControlBase::OnRender();
    if (!m_pCanvas)
        return;
    KeUIRenderer& renderer = m_pCanvas->GetRenderer();
    const KeMatrix4& matrix = GetWorldMatrix();
    const Colour& colour = m_finalColour;
    unsigned int section = 0;
    for (unsigned int i = 0; i < m_entries.GetCount(); ++i)
    {
        const Entry& entry = m_entries[i];
        if (!entry.m_enabled)
            continue;
        if (entry.m_sectionId && entry.m_sectionId != section)
        {
            section = entry.m_sectionId;
            FrontEndUIPanelRows::DrawHeading(renderer, matrix, entry.m_headerRect, entry.m_headerString, colour,
                                             i == 0 ? 1u : 0u, &m_rect);
        }
        if (entry.GetIsCheckBox())
            DrawCheckbox(colour, entry.m_valueRect, entry.m_value > 0.5f ? 1u : 0u);
        else if (entry.GetIsButton())
            DrawButton(colour, entry.m_valueRect, i == m_touchedRow ? 1u : 0u);
        else
        {
            const Colour fills[4] = {colour, colour, colour, colour};
            DrawSlider(fills, 1, entry.m_valueRect, entry.m_value);
            // A focused slider gets the held look too, so the player can see which knob will move.
            const bool held = i == m_touchedRow || i == m_focusedRow;
            renderer.RenderQuad(matrix, entry.m_knobRect, colour, held ? m_knobHeldTexture : m_knobTexture, nullptr,
                                &m_rect);
        }
        renderer.RenderFont(entry.m_labelString, colour, 0);
        renderer.RenderFont(entry.m_valueString, colour, 0);
        FrontEndUIPanelRows::DrawRowLine(renderer, matrix, entry.m_rowRect, colour, &m_rect);
    }
    m_scrollBar.Render(m_pCanvas, colour, matrix);
}

// A press picks the row, and later events act on that row even after the finger has left it.
void FrontEndUIOptions::OnTouch(const KeUITouch& touch)
{
    if (!m_pCanvas)
        return;
    const float y = FrontEndUIPanelRows::TouchY(*this, touch);
    switch (touch.m_uType)
    {
    case KeUITouch::eType_Press:
        m_touchedRow = k_NONE;
        for (unsigned int i = 0; i < m_entries.GetCount(); ++i)
        {
            const Entry& entry = m_entries[i];
            if (!entry.m_enabled)
                continue;
            // A finger just beside a thin track still takes it.
            KeUIRect grab = entry.m_valueRect;
            grab.Shrink(-grab.height * 0.25f, 0.0f);
            // The knob is tested as well, since at either end of the track half of it sticks out
            // past the value rectangle.
            if (GetIsTouchInside(grab, touch.m_fX, touch.m_fY, nullptr) ||
                GetIsTouchInside(entry.m_knobRect, touch.m_fX, touch.m_fY, nullptr))
            {
                m_touchedRow = i;
                break;
            }
        }
        // Started even when a row was taken, but Held passes movement to the scroll bar only while
        // no row is touched.
        m_scrollBar.StartTouchScroll(y);
        break;
    case KeUITouch::eType_Held:
        if (m_touchedRow == k_NONE)
            m_scrollBar.UpdateTouchScroll(y);
        else if (m_touchedRow < m_entries.GetCount() && m_entries[m_touchedRow].GetIsSlider())
        {
            Entry& entry = m_entries[m_touchedRow];
            KeVector4 local;
            GetIsTouchInside(entry.m_valueRect, touch.m_fX, touch.m_fY, &local);
            entry.m_value = std::fmin(std::fmax(local.x, 0.0f), 1.0f);
            // Snapping before Tell means the listener receives grid values. It is told on each
            // Held event, even if the value did not move.
            SnapToStep(entry);
            Tell(entry);
        }
        break;
    case KeUITouch::eType_Release:
        if (m_touchedRow < m_entries.GetCount())
        {
            Entry& entry = m_entries[m_touchedRow];
            // A slider has nothing to report here, because Held has already sent its values; it
            // only plays the click.
            if (entry.GetIsCheckBox())
            {
                entry.m_value = entry.m_value <= 0.5f ? 1.0f : 0.0f;
                Tell(entry);
            }
            else if (entry.GetIsButton())
            {
                // Steps forward and wraps to the minimum: a 1..10 row at 10 reaches 11 and returns
                // to 1. A row with equal min and max keeps its value but still reports the press.
                float v = entry.GetDecoded() + entry.m_step;
                if (v > entry.m_max)
                    v = entry.m_min;
                entry.SetDecoded(v);
                Tell(entry);
            }
            else if (g_pKeUIManager)
                g_pKeUIManager->TriggerAudio(k_CLICK_SOUND, 1.0f);
        }
        m_touchedRow = k_NONE;
        m_scrollBar.StopTouchScroll();
        break;
    case KeUITouch::eType_Cancel:
        m_touchedRow = k_NONE;
        m_scrollBar.StopTouchScroll();
        break;
    default:
        break;
    }
}

unsigned int FrontEndUIOptions::RowOfFocusRegion(unsigned int index) const
{
    return FrontEndUISliderTrack::RowOfFocusRegion(*this, index, m_entries.GetCount());
}

void FrontEndUIOptions::OnFocusGained(unsigned int index)
{
    const unsigned int row = RowOfFocusRegion(index);
    if (row == k_NONE)
        return;
    // m_controlRect.y already includes the scroll, so the offset is added back. With offset 100, y
    // 500 and a 600 unit view the target is 100 + 500 - 270 = 330, a little above the middle.
    m_scrollBar.SetTargetScroll(m_scrollBar.GetScrollOffset() + m_entries[row].m_controlRect.y -
                                k_focusPlace * m_scrollBar.GetContentRect().height);
    if (m_entries[row].GetIsSlider())
        m_focusedRow = row;
}

void FrontEndUIOptions::OnFocusLost(unsigned int index)
{
    m_focusedRow = k_NONE;
    const unsigned int row = RowOfFocusRegion(index);
    if (row == k_NONE)
        return;
    Entry& entry = m_entries[row];
    const float before = entry.GetDecoded();
    // OnFocusEvent can leave the value between steps. It returns to the grid here and is reported
    // only if that changed it.
    SnapToStep(entry);
    if (entry.GetDecoded() != before)
        Tell(entry);
}

// Returns 1 when a slider used the input, even if it was already at its end, and 0 when both
// values are zero.
unsigned int FrontEndUIOptions::OnFocusEvent(const KeUIFocusEvent& event, unsigned int index)
{
    const unsigned int row = RowOfFocusRegion(index);
    if (row == k_NONE)
        return 0;
    Entry& entry = m_entries[row];
    if (!entry.GetIsSlider())
        return KeUIControlBase::OnFocusEvent(event, index);
    const float a = event.m_values[2];
    const float b = event.m_values[4];
    if (a == 0.0f && b == 0.0f)
        return 0;
    const float before = entry.GetDecoded();
    // A nonzero b takes priority over a. On a 0..100 row with step 1, a = 1 moves the value by 1,
    // while b = 0.1 moves it by 100 * 0.1 * 0.5 = 5.
    float v = before + (b == 0.0f ? entry.m_step * a : (entry.m_max - entry.m_min) * b * 0.5f);
    v = std::fmin(std::fmax(v, entry.m_min), entry.m_max);
    entry.SetDecoded(v);
    if (entry.GetDecoded() != before)
        Tell(entry);
    return 1;
}
