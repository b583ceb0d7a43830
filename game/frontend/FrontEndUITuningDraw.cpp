// The tuning panel's layout, drawing, touch and focus; its values and rules are
// in FrontEndUITuning.cpp.
#include "game/frontend/FrontEndUITuning.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIFocusEvent.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceFont.h"
#include "game/frontend/FrontEndUIPanelRows.h"
#include "game/frontend/FrontEndUISliderTrack.h"
#include "game/savedata/GameSaveDataServices.h"

#include <cstdint>
#include <cstring>

namespace
{
// Stands in for the knob texture's height while that texture is not found.
constexpr float k_defaultKnobSize = 64.0f;
// Share of the panel's height at which a newly focused row's track is placed.
constexpr float k_focusPlace = 0.45f;
// These limits keep the colour knob just inside the ramp's ends. At the upper one the mix is
// 0.99992 of the way from red to white, so UpdateSetupFromKnobs stores 255 for red and 254 for
// green and blue.
constexpr float k_colourKnobMin = 0.00001f;
constexpr float k_colourKnobMax = 0.99999f;
}  // namespace

// Advances the scroll bar, then lays the rows out again if anything they depend on has changed.
// The scroll bar goes first because its content rectangle and offset are part of the layout key.
void FrontEndUITuning::OnUpdate(float dt)
{
    KeUIControlBase::OnUpdate(dt);
    if (!g_pKeUIManager)
    {
        // Dropping the key makes the first update with a manager lay out afresh, since a built key
        // is never empty.
        ClearFocusSubAABBs();
        m_layoutKey.clear();
        return;
    }
    // Held to the end, because the font and texture pointers fetched below are used throughout the
    // layout.
    KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
    const FrontEndUIPanelRows::Fonts fonts = FrontEndUIPanelRows::GetFonts(m_uFontHash, k_SECTION_FONT);
    const KeUIManager::TextureEntry* knob = g_pKeUIManager->GetTexture(m_knobTexture);
    const float knobSize = knob ? float(knob->m_uHeight) : k_defaultKnobSize;

    m_scrollBar.SetFromRect(m_rect);
    m_scrollBar.Update(dt);
    // Laying the rows out formats every value and measures every text; most
    // frames show exactly what the last one did, so they keep its layout.
    MakeLayoutKey(m_nextKey, fonts, knobSize);
    if (m_nextKey == m_layoutKey)
    {
        m_scrollBar.SetMaxScroll(m_maxScroll);
        return;
    }
    // Swapping keeps both buffers allocated. The old key left in m_nextKey is cleared at the next
    // MakeLayoutKey.
    m_layoutKey.swap(m_nextKey);
    ++m_layoutCount;
    // Each row adds its focus region while it is laid out, so the previous ones have to go first
    // or they would pile up.
    ClearFocusSubAABBs();
    const float width = m_scrollBar.GetContentRect().width;
    float y = -m_scrollBar.GetScrollOffset();
    unsigned int section = 0;
    for (unsigned int r = 0; r < k_ROW_COUNT; ++r)
        LayOutRow(r, y, section, width, fonts.m_pFont, fonts.m_fSize, fonts.m_pSecond, fonts.m_fSecondSize, knobSize);
    // The rows began at minus the scroll offset, so adding it back gives their full height. With
    // an offset of 100 and rows 900 high, y ends at 800, and a view of 600 leaves 800 + 100 - 600
    // = 300 to scroll. The result is negative when the rows fit.
    m_maxScroll = y + m_scrollBar.GetScrollOffset() - m_scrollBar.GetContentRect().height;
    m_scrollBar.SetMaxScroll(m_maxScroll);
}

namespace
{
// Floats are compared by their bits, so a value that is not a number still matches itself and does
// not force a layout each frame. Integers go into the key through push_back directly: passed to
// Push they would convert to float and could lose low bits above 16777216.
void Push(std::vector<uint32_t>& key, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    key.push_back(bits);
}

void Push(std::vector<uint32_t>& key, const void* pointer)
{
    // Two words are written whatever the pointer size, and widening first keeps the shift by 32
    // defined on 32-bit builds.
    const uint64_t bits = uint64_t(reinterpret_cast<uintptr_t>(pointer));
    key.push_back(uint32_t(bits));
    key.push_back(uint32_t(bits >> 32));
}

void Push(std::vector<uint32_t>& key, const KeUIRect& rect)
{
    Push(key, rect.x);
    Push(key, rect.y);
    Push(key, rect.width);
    Push(key, rect.height);
}

// The text's units, so that a string replaced in place is seen as well.
void Push(std::vector<uint32_t>& key, const KeStringT<unsigned short>& text)
{
    // An FNV-1a style hash taken over 16-bit units, where the unsigned multiplication wraps by
    // design. The length goes into the key beside it.
    uint32_t hash = 2166136261u;
    const unsigned int length = text.GetLength();
    const unsigned short* units = text.GetText();
    for (unsigned int i = 0; i < length; ++i)
        hash = (hash ^ units[i]) * 16777619u;
    key.push_back(length);
    key.push_back(hash);
}

// Records the entry's contents as well as its address, so a texture whose size or edges change in
// place is noticed. A missing texture leaves a null pointer in the key, which changes once the
// texture appears.
void PushTexture(std::vector<uint32_t>& key, unsigned int hash)
{
    const KeUIManager::TextureEntry* entry = g_pKeUIManager->GetTexture(hash);
    Push(key, static_cast<const void*>(entry));
    if (!entry)
        return;
    key.push_back(entry->m_uWidth);
    key.push_back(entry->m_uHeight);
    Push(key, entry->m_fLeft);
    Push(key, entry->m_fTop);
    Push(key, entry->m_fRight);
    Push(key, entry->m_fBottom);
}
}  // namespace

// Collects what LayOutRow and ConvertFormat read. Anything new that they come to depend on has to
// be added here, or the panel goes on showing the old layout. The held knob, the focused row and
// the step are left out because the layout does not use them. The caller has already checked the
// manager and holds the resource lock.
void FrontEndUITuning::MakeLayoutKey(std::vector<uint32_t>& key, const FrontEndUIPanelRows::Fonts& fonts,
                                     float knobSize) const
{
    key.clear();
    Push(key, m_rect);
    const KeMatrix4& matrix = GetWorldMatrix();
    for (unsigned int i = 0; i < 4; ++i)
    {
        Push(key, matrix.r[i].x);
        Push(key, matrix.r[i].y);
        Push(key, matrix.r[i].z);
        Push(key, matrix.r[i].w);
    }
    Push(key, m_scrollBar.GetContentRect());
    Push(key, m_scrollBar.GetScrollOffset());
    Push(key, static_cast<const void*>(fonts.m_pFont));
    Push(key, fonts.m_fSize);
    Push(key, static_cast<const void*>(fonts.m_pSecond));
    Push(key, fonts.m_fSecondSize);
    Push(key, knobSize);
    key.push_back(g_pKeUIManager->GetRemovalCount());
    key.push_back(g_pKeUIManager->GetCurrentLanguage());
    key.push_back(m_rowHeight);
    key.push_back(m_colourRowHeight);
    key.push_back(m_infoSize);
    // The held icon matters to the layout because LayOutRow picks the pressed or the ordinary
    // texture when it places the icon.
    key.push_back(m_heldInfo);
    PushTexture(key, m_infoTexture);
    PushTexture(key, m_infoPressedTexture);
    // What the value texts read besides the knobs: units, the car and the formats.
    key.push_back(GameSaveDataServices::Get().m_uAppUnits);
    Push(key, static_cast<const void*>(m_pListener));
    if (m_pListener)
    {
        float topSpeed = 0.0f;
        float frontRest = 0.0f;
        float rearRest = 0.0f;
        m_pListener->GetVehicleInfo(topSpeed, frontRest, rearRest);
        Push(key, topSpeed);
        Push(key, frontRest);
        Push(key, rearRest);
    }
    for (unsigned int id : k_FORMAT_HASHES)
        if (id)
            Push(key, g_pKeUIManager->GetString(id));
    for (unsigned int id : {k_FINAL_DRIVE_FORMAT, k_LENGTH_FORMAT, k_SPRING_FORMAT, k_METRIC_SPEED_UNIT,
                            k_IMPERIAL_SPEED_UNIT})
        Push(key, g_pKeUIManager->GetString(id));
    for (unsigned int r = 0; r < k_ROW_COUNT; ++r)
    {
        const Entry& entry = m_entries[r];
        key.push_back(entry.m_visible);
        key.push_back(entry.m_sectionId);
        key.push_back(entry.m_format);
        Push(key, entry.m_knob);
        Push(key, entry.m_knobHeight);
        Push(key, entry.m_min);
        Push(key, entry.m_max);
        // A hidden row's section heading goes to the next shown row.
        if (entry.m_sectionId)
            Push(key, g_pKeUIManager->GetString(entry.m_sectionId));
        // LayOutRow returns before it reads the label of a hidden row, so a change to that text
        // need not cause a new layout.
        if (entry.m_visible)
            Push(key, g_pKeUIManager->GetString(k_SETUPS[r].m_labelId));
    }
}

// Places one row at ioY and moves ioY past it. ioSection carries a heading that is still waiting
// for a visible row; it is set back to 0 once a row has taken it, so the rows have to be laid out
// in ascending order.
void FrontEndUITuning::LayOutRow(unsigned int r, float& ioY, unsigned int& ioSection, float W,
                                 const KeUIResourceFont* font, float size, const KeUIResourceFont* headingFont,
                                 float headingSize, float knobSize)
{
    Entry& entry = m_entries[r];
    // This comes before the visibility test so that a hidden row can still open its section. Row
    // 10 does so: OnCreate hides it, and its heading lands above the next visible row.
    if (entry.m_sectionId)
        ioSection = entry.m_sectionId;
    if (!entry.m_visible)
        return;
    const KeMatrix4& matrix = GetWorldMatrix();
    const SetupRow& row = k_SETUPS[r];
    if (ioSection)
    {
        entry.m_headingRect = KeUIRect(0.0f, ioY, W, headingSize + 20.0f);
        if (headingFont)
            entry.m_headingText.Update(headingFont, matrix, g_pKeUIManager->GetString(ioSection), headingSize,
                                       entry.m_headingRect, 0x82u, 0.0f, 1, nullptr);
        ioY += entry.m_headingRect.height;
    }
    else
        entry.m_headingRect = KeUIRect();

    // With the default heights, row 0 takes 10 + 32 = 42 units, the colour row 50 + 32 = 82 and
    // the other rows 10 + 64 = 74.
    const float h = r == 1 ? float(m_colourRowHeight) : (r == 0 ? float(m_rowHeight) * 0.5f : float(m_rowHeight));
    const float p = r == 1 ? 50.0f : 10.0f;
    entry.m_rowRect = KeUIRect(0.0f, ioY, W, p + h);
    const float s = row.m_infoId ? float(m_infoSize) : 0.0f;
    entry.m_iconRect = KeUIRect(W - s, ioY + (p + h - s) * 0.5f, s, s);
    const float iconMargin = s != 0.0f ? 25.0f : 0.0f;
    const float labelWidth = r == 0 ? W : (r == 1 ? 0.0f : 180.0f);
    // Width kept free to the right of the track. With W = 1000 and an icon of 48 this is 163, so
    // the track runs from 180 for 657 units. The value box then starts at 867 and is 25 + 1000 -
    // 180 - 657 - 48 - 40 = 100 wide; a tuning row without an icon gets 100 as well.
    const float valueWidth = r <= 1 ? 0.0f : (s != 0.0f ? s - 25.0f + 140.0f : 140.0f);
    entry.m_trackRect = KeUIRect(labelWidth, ioY + p * 0.5f, W - labelWidth - valueWidth, h);
    if (r == 1)
        entry.m_trackRect.Shrink(30.0f, 0.0f);
    const KeUIRect& track = entry.m_trackRect;
    entry.m_valueRect = KeUIRect(labelWidth + track.width + 30.0f, ioY - 2.0f,
                                 iconMargin + W - labelWidth - track.width - s - 40.0f, p + h);
    entry.m_labelRect = KeUIRect(10.0f, ioY - 2.0f, labelWidth - 40.0f, p + h);

    if (font)
    {
        // ConvertFormat takes the resource lock that OnUpdate already holds, so this relies on the
        // mutex allowing nested takes by one thread.
        ConvertFormat(m_text, entry.m_format, entry.GetValue());
        entry.m_valueText.Update(font, matrix, m_text, size, entry.m_valueRect, 0x2B2u, 0.0f, 1, nullptr);
        KeStringT<unsigned short> label(g_pKeUIManager->GetString(row.m_labelId));
        if (label.GetLength() == 0)
            KeStringtoKeString16(row.m_debugName, label);
        entry.m_labelText.Update(font, matrix, label, size, entry.m_labelRect, r == 0 ? 0x2A2u : 0x2A1u, 0.0f, 1,
                                 nullptr);
    }
    FrontEndUIPanelRows::LayOutIcon(m_heldInfo == r ? m_infoPressedTexture : m_infoTexture, entry.m_iconRect,
                                    entry.m_iconUv, m_rect);
    // The knob is centred on its value, so at either end half of it reaches beyond the track. On a
    // track from 180 with a width of 657, a knob of size 64 at 0.5 starts at 180 + 328.5 - 32 =
    // 476.5.
    entry.m_knobRect = KeUIRect(track.x + entry.m_knob * track.width - knobSize * 0.5f,
                                track.y + entry.m_knobHeight * track.height - knobSize * 0.5f, knobSize, knobSize);
    // The region carries its row number as its user pointer, since hidden rows make region numbers
    // differ from row numbers. Row 0 has no slider to focus.
    if (r != 0)
        AddFocusSubAABB(CalculateFocusAABB(entry.m_rowRect), CalculateFocusAABB(entry.m_knobRect),
                        reinterpret_cast<void*>(uintptr_t(r)));
    ioY += p + h;
    ioSection = 0;
}

// Draws the rectangles and texts left by the last layout. The section variable is carried from row
// to row just as in LayOutRow, so that a heading is drawn with the row that laid it out.
void FrontEndUITuning::OnRender()
{
    KeUIControlBase::OnRender();
    if (!m_pCanvas)
        return;
    // Each textured draw looks its texture up under this lock; taking it once
    // for the whole panel makes those nested takes cheap.
    KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
    KeUIRenderer& renderer = m_pCanvas->GetRenderer();
    const KeMatrix4& matrix = GetWorldMatrix();
    const Colour& colour = m_finalColour;
    unsigned int section = 0;
    // Texts cannot be cut at the list's edge, so a row (with its heading) is
    // drawn only while all of it lies inside the list; the rest scroll in.
    const KeUIRect& list = m_scrollBar.GetContentRect();
    for (unsigned int r = 0; r < k_ROW_COUNT; ++r)
    {
        const Entry& entry = m_entries[r];
        if (entry.m_sectionId)
            section = entry.m_sectionId;
        if (!entry.m_visible)
            continue;
        const float top = section ? entry.m_headingRect.y : entry.m_rowRect.y;
        // The half unit of slack keeps rounding from dropping a row that sits exactly on the
        // list's edge.
        if (top < list.y - 0.5f || entry.m_rowRect.y + entry.m_rowRect.height > list.y + list.height + 0.5f)
        {
            // The heading belongs to the row being skipped. Carried on, it would be drawn with the
            // next row, whose own heading rectangle the layout left empty.
            section = 0;
            continue;
        }
        if (section)
        {
            FrontEndUIPanelRows::DrawHeading(renderer, matrix, entry.m_headingRect, entry.m_headingText, colour, 0,
                                             nullptr);
            section = 0;
        }
        if (r == 0)
        {
            renderer.RenderFont(entry.m_labelText, colour, 0);
        }
        else if (r == 1)
        {
            // The whole hue ramp, eight segments from black to white.
            Colour corners[32];
            // Each segment ends in the colour with which the next begins, so the ramp has no
            // visible joins. The stops are multiplied by the control's colour to make them fade
            // and tint with the panel.
            for (unsigned int s = 0; s < 8; ++s)
            {
                const Colour a = GetColourFromRatios(float(s) / 8.0f, 0.0f);
                const Colour b = GetColourFromRatios(float(s + 1) / 8.0f, 0.0f);
                for (unsigned int c = 0; c < 4; ++c)
                {
                    corners[4 * s + 0].c[c] = a.c[c] * colour.c[c];
                    corners[4 * s + 1].c[c] = b.c[c] * colour.c[c];
                    corners[4 * s + 2].c[c] = a.c[c] * colour.c[c];
                    corners[4 * s + 3].c[c] = b.c[c] * colour.c[c];
                }
            }
            FrontEndUISliderTrack::Draw(renderer, matrix, m_colourSliderTextures, m_capWidth, colour, corners, 8,
                                        entry.m_trackRect, 1.0f);
        }
        else
        {
            renderer.RenderFont(entry.m_labelText, colour, 0);
            renderer.RenderFont(entry.m_valueText, colour, 0);
            if (entry.m_iconRect.width > 0.0f)
                renderer.RenderQuad(matrix, entry.m_iconRect, colour,
                                    m_heldInfo == r ? m_infoPressedTexture : m_infoTexture, &entry.m_iconUv, nullptr);
            const Colour fills[4] = {colour, colour, colour, colour};
            FrontEndUISliderTrack::Draw(renderer, matrix, m_sliderTextures, m_capWidth, colour, fills, 1,
                                        entry.m_trackRect, entry.m_knob);
            // Marks the default setup's value on the track. A spring's range moves with mass and
            // length and may leave the default outside it, so the mark is held at the nearer end.
            const float k = std::fmin(std::fmax(FrontEndUISliderTrack::KnobFromValue(
                                                    m_defaultSetup.GetParamF32(r - 2), entry.m_min, entry.m_max),
                                                0.0f),
                                      1.0f);
            const KeUIRect& track = entry.m_trackRect;
            renderer.RenderQuad(matrix,
                                KeUIRect(track.x + k * track.width - m_defaultWidth * 0.5f, track.y, m_defaultWidth,
                                         track.height),
                                colour, m_defaultTexture, nullptr, nullptr);
        }
        if (r >= 1)
        {
            const bool held = m_heldKnob == r || m_focusedRow == r;
            renderer.RenderQuad(matrix, entry.m_knobRect, colour, held ? m_knobHeldTexture : m_knobTexture, nullptr,
                                nullptr);
            if (r == 1)
            {
                // The colour knob carries a smaller copy of itself, filled with the colour at its
                // place on the ramp. A 64 unit knob gets one of 48.
                KeUIRect inner = entry.m_knobRect;
                inner.Scale(0.75f, 0.75f);
                Colour chosen = GetColourFromRatios(entry.GetValue(), 0.0f);
                for (unsigned int c = 0; c < 4; ++c)
                    chosen.c[c] *= colour.c[c];
                renderer.RenderQuad(matrix, inner, chosen, m_knobTexture, nullptr, nullptr);
            }
        }
        FrontEndUIPanelRows::DrawRowLine(renderer, matrix, entry.m_rowRect, colour, nullptr);
    }
    m_scrollBar.Render(m_pCanvas, colour, matrix);
}

// Common path for changes by touch and by focus. The tied rows have to be settled before
// UpdateSetupFromKnobs reads the knobs, and the setup has to be complete before the listener
// receives it; in another order the listener would get values from before the change.
void FrontEndUITuning::MoveKnob(unsigned int r, float knob)
{
    Entry& entry = m_entries[r];
    if (r == 1)
    {
        entry.m_knob = std::fmin(std::fmax(knob, k_colourKnobMin), k_colourKnobMax);
        entry.m_knobHeight = 0.5f;
    }
    else
        entry.m_knob = knob;
    // Rows 0 and 1 have no tuning value, and subtracting 2 from them would wrap round.
    if (r >= 2)
        ValidateParam(r - 2);
    UpdateSetupFromKnobs();
    TellListener();
}

void FrontEndUITuning::OnTouch(const KeUITouch& touch)
{
    if (!m_pCanvas)
        return;
    const float y = FrontEndUIPanelRows::TouchY(*this, touch);
    switch (touch.m_uType)
    {
    case KeUITouch::eType_Press:
        // A press takes hold of one thing at most: the first visible row that is hit wins, and
        // within a row the track and knob come before the icon.
        m_heldKnob = m_heldInfo = k_NONE;
        for (unsigned int r = 0; r < k_ROW_COUNT; ++r)
        {
            const Entry& entry = m_entries[r];
            // The layout does not refresh a hidden row's rectangles, so they may be out of date
            // and must not catch touches.
            if (!entry.m_visible)
                continue;
            if (FrontEndUIPanelRows::GetIsOnTrack(*this, entry.m_trackRect, touch) ||
                GetIsTouchInside(entry.m_knobRect, touch.m_fX, touch.m_fY, nullptr))
            {
                m_heldKnob = r;
                break;
            }
            if (GetIsTouchInside(entry.m_iconRect, touch.m_fX, touch.m_fY, nullptr))
            {
                m_heldInfo = r;
                break;
            }
        }
        m_scrollBar.StartTouchScroll(y);
        break;
    case KeUITouch::eType_Held:
        if (m_heldKnob != k_NONE)
        {
            KeVector4 local;
            // The result is ignored on purpose, so a drag goes on when the finger leaves the
            // track. local.x is used as the fraction along the track, and the clamp holds the knob
            // at the nearer end.
            GetIsTouchInside(m_entries[m_heldKnob].m_trackRect, touch.m_fX, touch.m_fY, &local);
            MoveKnob(m_heldKnob, std::fmin(std::fmax(local.x, 0.0f), 1.0f));
        }
        else if (m_heldInfo == k_NONE)
            m_scrollBar.UpdateTouchScroll(y);
        break;
    case KeUITouch::eType_Release:
    case KeUITouch::eType_Cancel:
    {
        // The colour and statistics rows open no information box.
        const bool icon = m_heldInfo >= 2 && m_heldInfo < k_ROW_COUNT;
        FrontEndUIPanelRows::ReleaseHeld(*this, touch, m_heldKnob != k_NONE ? 1u : 0u,
                                         icon ? &m_entries[m_heldInfo].m_iconRect : nullptr,
                                         icon ? k_SETUPS[m_heldInfo].m_labelId : 0u,
                                         icon ? k_SETUPS[m_heldInfo].m_infoId : 0u);
        // Cleared after ReleaseHeld, whose arguments depend on what was held.
        m_heldKnob = m_heldInfo = k_NONE;
        m_scrollBar.StopTouchScroll();
        break;
    }
    default:
        break;
    }
}

void FrontEndUITuning::OnFocusGained(unsigned int index)
{
    const unsigned int r = FrontEndUISliderTrack::RowOfFocusRegion(*this, index, k_ROW_COUNT);
    if (r == k_NONE)
        return;
    m_focusedRow = r;
    // The track's y already has the scroll offset taken off, so adding it back gives the place
    // within the whole list. With an offset of 200, a track at 500 and a panel 600 high, the
    // target is 200 + 500 - 270 = 430, which puts the track at 270.
    m_scrollBar.SetTargetScroll(m_scrollBar.GetScrollOffset() + m_entries[r].m_trackRect.y -
                                k_focusPlace * m_rect.height);
}

void FrontEndUITuning::OnFocusLost(unsigned int)
{
    m_focusedRow = k_NONE;
}

// Moves the row's knob from the event's values and returns 1 if it did so, otherwise 0. Value 4
// takes precedence over value 2 when both are set.
unsigned int FrontEndUITuning::OnFocusEvent(const KeUIFocusEvent& event, unsigned int index)
{
    const unsigned int r = FrontEndUISliderTrack::RowOfFocusRegion(*this, index, k_ROW_COUNT);
    if (r == k_NONE)
        return 0;
    Entry& entry = m_entries[r];
    const float a = event.m_values[2];
    const float b = event.m_values[4];
    if (r >= 2)
    {
        // With no movement, a release on a tuning row opens its information instead.
        if (a == 0.0f && b == 0.0f)
        {
            if (event.m_uType == KeUITouch::eType_Release)
                FrontEndUIPanelRows::ShowInfo(k_SETUPS[r].m_labelId, k_SETUPS[r].m_infoId);
            return 0;
        }
        float value = entry.GetValue();
        // Value 4 is scaled by half the row's range and value 2 by its step. On the mass row, 0.1
        // in value 4 adds 0.1 * 1500 * 0.5 = 75, while 1 in value 2 adds 15.
        value += b != 0.0f ? b * (entry.m_max - entry.m_min) * 0.5f : a * entry.m_step;
        value = std::fmin(std::fmax(value, entry.m_min), entry.m_max);
        MoveKnob(r, FrontEndUISliderTrack::KnobFromValue(value, entry.m_min, entry.m_max));
        return 1;
    }
    if (a == 0.0f && b == 0.0f)
    {
        KeUIControlBase::OnFocusEvent(event, index);
        return 0;
    }
    // The colour row's range is 0 to 1, so its knob and its value are the same number and no
    // conversion is needed.
    MoveKnob(r, std::fmin(std::fmax(entry.m_knob + (b != 0.0f ? b * 0.5f : a * entry.m_step), k_colourKnobMin),
                          k_colourKnobMax));
    return 1;
}
