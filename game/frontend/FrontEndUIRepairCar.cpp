/*
 * Shows a scrolling list of damaged parts as sliders and lets the player share a limited repair
 * budget among them. A knob runs from 0, nothing left to repair, to 1, and starts at the part's
 * damage; moving it down spends budget and moving it back up returns it. Touch and focus input
 * both end in MoveKnob, which keeps the limits, changes the budget and tells the listener.
 * OnUpdate lays out the rows, and rendering, hit tests and focus scrolling use the rects it
 * stored. Held and focused rows are kept as indices into the entry list.
 */
#include "game/frontend/FrontEndUIRepairCar.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIFocusEvent.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceControlSetup.h"
#include "engine/ui/KeUIResourceFont.h"
#include "game/frontend/FrontEndUIPanelRows.h"
#include "game/frontend/FrontEndUISliderTrack.h"
#include "game/savedata/GameSaveDataServices.h"

#include <cmath>

namespace
{
// Label and track take 0.88 of the width between them; the value text and its margins get the
// rest.
constexpr float k_labelShare = 0.35f;   // of the width, the label column
constexpr float k_trackShare = 0.53f;
// The share of the control's height at which a newly focused row should come to rest.
constexpr float k_focusPlace = 0.45f;
}  // namespace

FrontEndUIRepairCar::FrontEndUIRepairCar()
    : m_pListener(nullptr), m_budget(1.0f), m_knobTexture(0x2AD223D1u), m_knobHeldTexture(0x4830C22Au),
      m_defaultTexture(0xE19139BDu), m_capWidth(0.0f), m_defaultWidth(16.0f), m_infoTexture(0xD675A4B7u),
      m_infoPressedTexture(0x1FCF22C2u), m_infoSize(0), m_heldKnob(k_NONE), m_focusedRow(k_NONE), m_heldInfo(k_NONE)
{
    for (unsigned int i = 0; i < 6; ++i)
        m_sliderTextures[i] = FrontEndUISliderTrack::k_set0[i];
    m_uReceivesTouches = 1;
    m_uFocusable = 1;
}

void FrontEndUIRepairCar::OnCreate(const KeUIResourceControlSetup& setup)
{
    KeUIControlBase::OnCreate(setup);
    // Measures the textures chosen in the constructor. The property read below changes only the
    // held knob, which needs no measuring because a knob is drawn as a square of the track's
    // height.
    FrontEndUISliderTrack::MeasureTextures(m_infoTexture, m_sliderTextures[0], m_defaultTexture, m_infoSize, m_capWidth,
                                           m_defaultWidth);
    for (unsigned int i = 0; i < setup.m_uPropertyCount; ++i)
    {
        if (setup.m_pProperties[i].m_key.Compare("knobheld"))
            m_knobHeldTexture = HashValue(setup.m_pProperties[i].m_pValue);
    }
}

void FrontEndUIRepairCar::Clear()
{
    // Rows are blanked before the count drops, so that no old text or layout stays in the unused
    // slots. The budget is left as it is.
    for (unsigned int i = 0; i < m_entries.GetCount(); ++i)
        m_entries[i] = Entry();
    m_entries.SetCount(0);
}

void FrontEndUIRepairCar::AddEntry(unsigned int titleId, float value, float min, float max, float step,
                                   unsigned int infoId)
{
    Entry entry;
    entry.m_titleId = titleId;
    entry.m_infoId = infoId;
    entry.m_min = min;
    entry.m_max = max;
    entry.m_step = step;
    // A damage that is not a number (a broken save) counts as none to repair.
    entry.m_knob = entry.m_start = std::isfinite(value) ? FrontEndUISliderTrack::KnobFromValue(value, min, max) : 0.0f;
    // When the list cannot take the row, the listener is not told of it.
    if (m_entries.Add(entry) == 0xFFFFFFFFu)
        return;
    // The listener gets the stored row rather than the local copy; the 1 marks a row being set up,
    // where later moves pass 0.
    if (m_pListener)
        m_pListener->OnValueChanged(this, m_entries[m_entries.GetCount() - 1], 1);
}

// Gives the first row with this title. An unknown title gives 0, the same answer as a part with
// nothing left to repair.
float FrontEndUIRepairCar::GetEntryKnobPos(unsigned int titleId) const
{
    for (unsigned int i = 0; i < m_entries.GetCount(); ++i)
    {
        if (m_entries[i].m_titleId == titleId)
            return m_entries[i].m_knob;
    }
    return 0.0f;
}

// Looks at the knobs as they stand now, not at the starting damage, so it turns to 0 once the
// player has brought every knob down.
unsigned int FrontEndUIRepairCar::GetHasStuffToRepair() const
{
    for (unsigned int i = 0; i < m_entries.GetCount(); ++i)
    {
        if (m_entries[i].m_knob > 0.0f)
            return 1;
    }
    return 0;
}

void FrontEndUIRepairCar::AutoRepairAll()
{
    // Manual repairs are undone first: the full budget returns and each knob goes back to its
    // start, so the result does not depend on earlier moves.
    m_budget = 1.0f;
    float total = 0.0f;
    for (unsigned int i = 0; i < m_entries.GetCount(); ++i)
    {
        m_entries[i].m_knob = m_entries[i].m_start;
        total += m_entries[i].m_knob;
    }
    // Without damage there is nothing to divide by; the budget stays whole and the listener is not
    // called.
    if (total <= 0.0f)
        return;
    // Shares come from the knobs before any is repaired, so the budget of 1 is
    // spread in proportion to the damage.
    for (unsigned int i = 0; i < m_entries.GetCount(); ++i)
    {
        Entry& entry = m_entries[i];
        // Starts of 0.8, 0.4 and 0.8 total 2, so the shares are 0.4, 0.2 and 0.4 and half of each
        // damage remains. With a total below 1 a damaged row's share exceeds its knob, and the
        // fmin stops the knob at 0.
        const float share = entry.m_start / total;
        entry.m_knob -= std::fmin(entry.m_knob, share);
    }
    m_budget = 0.0f;
    // The listener is called only after all knobs and the budget are final, so it never sees a
    // half-repaired list.
    for (unsigned int i = 0; i < m_entries.GetCount() && m_pListener; ++i)
        m_pListener->OnValueChanged(this, m_entries[i], 0);
}

// Runs from green at 0 through yellow at 0.5 to red at 1: 0.25 gives (0.5, 1, 0) and 0.75 gives
// (1, 0.5, 0). Both halves meet at yellow, so the colour does not jump. Callers set the alpha
// themselves.
KeUIControlBase::Colour FrontEndUIRepairCar::GetDamageColour(float knob)
{
    const float t = std::fmin(std::fmax(knob, 0.0f), 1.0f);
    if (t < 0.5f)
        return Colour(2.0f * t, 1.0f, 0.0f, 1.0f);
    return Colour(1.0f, 1.0f - 2.0f * (t - 0.5f), 0.0f, 1.0f);
}

// Moves one row's knob as far towards the wanted place as budget and starting damage allow. The
// row must be a valid index; callers check it. Snap rounds to the row's step grid, which touch
// uses and focus input does not.
void FrontEndUIRepairCar::MoveKnob(unsigned int row, float knob, bool snap)
{
    Entry& entry = m_entries[row];
    const float old = entry.m_knob;
    // The remaining budget is the furthest the knob may go down, and the start is the furthest it
    // may go up, so a part never ends up asked to be worse than it came in.
    const float low = std::fmax(old - m_budget, 0.0f);
    float moved = std::fmax(low, std::fmin(knob, entry.m_start));
    if (snap && entry.m_step > 0.0f)
    {
        // Snapping to the step grid may overshoot the budget or the start by
        // up to half a step.
        const float value = entry.m_max * moved + entry.m_min * (1.0f - moved);
        // With min 0, max 100, step 10, a knob at 0.8 and a budget of 0.32, a drag to 0.1 is held
        // at 0.48; value 48 rounds to 5 steps, the knob lands on 0.5 and 0.02 of budget remains.
        const float steps = std::floor((value - entry.m_min) / entry.m_step + 0.5f);
        moved = FrontEndUISliderTrack::KnobFromValue(entry.m_min + entry.m_step * steps, entry.m_min, entry.m_max);
    }
    entry.m_knob = moved;
    // Charged by the distance really moved, after limits and snapping, so that budget minus the
    // sum of all knobs stays the same through every move.
    m_budget += moved - old;
    if (m_pListener)
        m_pListener->OnValueChanged(this, entry, 0);
}

void FrontEndUIRepairCar::OnUpdate(float dt)
{
    KeUIControlBase::OnUpdate(dt);
    // Focus regions are built anew on each update, since scrolling moves the rows; without this
    // they would pile up.
    ClearFocusSubAABBs();
    if (!g_pKeUIManager)
        return;
    KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
    const FrontEndUIPanelRows::Fonts fonts = FrontEndUIPanelRows::GetFonts(m_uFontHash, m_uFontHash);
    const KeUIResourceFont* font = fonts.m_pFont;
    const float size = fonts.m_fSize;
    const KeMatrix4& matrix = GetWorldMatrix();
    m_scrollBar.SetFromRect(m_rect);
    m_scrollBar.Update(dt);
    const float W = m_scrollBar.GetContentRect().width;
    float y = -m_scrollBar.GetScrollOffset();
    const KeStringT<unsigned short> format(g_pKeUIManager->GetString(k_VALUE_FORMAT));
    // The format is a translated string handed to Sprintf, so it is checked first to take one
    // unsigned number. If it does not, the value text stays empty.
    const bool formatUsable = GameSaveDataServices::FormatTakes(format, "u");
    for (unsigned int i = 0; i < m_entries.GetCount(); ++i)
    {
        Entry& entry = m_entries[i];
        entry.m_rowRect = KeUIRect(0.0f, y, W, k_ROW_HEIGHT);
        const float s = entry.m_infoId ? float(m_infoSize) : 0.0f;
        // Rebuilt at full size each time, because LayOutIcon trims the rect in place.
        entry.m_iconRect = KeUIRect(W - s, y + (k_ROW_HEIGHT - s) * 0.5f, s, s);
        const float iconMargin = s != 0.0f ? 25.0f : 0.0f;
        FrontEndUIPanelRows::LayOutIcon(m_heldInfo == i ? m_infoPressedTexture : m_infoTexture, entry.m_iconRect,
                                        entry.m_iconUv, m_rect);
        entry.m_labelRect = KeUIRect(10.0f, y - 2.0f, k_labelShare * W - 40.0f, k_ROW_HEIGHT);
        // The icon's width is taken from the track: with W at 1000 and an icon of 50, the track
        // runs from 350 to 830 and the value starts at 860.
        entry.m_trackRect = KeUIRect(k_labelShare * W, y + 5.0f, k_trackShare * W - s, k_ROW_HEIGHT - 10.0f);
        const KeUIRect& track = entry.m_trackRect;
        entry.m_valueRect = KeUIRect(k_labelShare * W + track.width + 30.0f, y - 2.0f,
                                     iconMargin + W - k_labelShare * W - track.width - s - 40.0f, k_ROW_HEIGHT);
        // Rounded up, so that any damage left reads at least 1 %.
        const float percent = std::ceil(std::fmin(std::fmax(entry.m_knob * 100.0f, 0.0f), 100.0f));
        entry.m_valueText.IntDeleteAll();
        if (formatUsable)
            entry.m_valueText.Sprintf(format.GetText(), unsigned(percent));
        if (font)
        {
            entry.m_valueString.Update(font, matrix, entry.m_valueText, size, entry.m_valueRect, 0x2B2u, 0.0f, 1,
                                       nullptr);
            entry.m_labelString.Update(font, matrix, g_pKeUIManager->GetString(entry.m_titleId), size,
                                       entry.m_labelRect, 0x2A1u, 0.0f, 1, nullptr);
        }
        // The knob is centred on its position, so at 0 or 1 half of it hangs over the end of the
        // track.
        entry.m_knobRect = KeUIRect(track.x + entry.m_knob * track.width - track.height * 0.5f, track.y, track.height,
                                    track.height);
        // The pointer carries the row's index, not an address, and must not be dereferenced.
        AddFocusSubAABB(CalculateFocusAABB(entry.m_rowRect), CalculateFocusAABB(entry.m_knobRect),
                        reinterpret_cast<void*>(uintptr_t(i)));
        y += k_ROW_HEIGHT;
    }
    // Adding the offset back gives the list's full height whatever the scroll position; what
    // exceeds the visible height can be scrolled.
    m_scrollBar.SetMaxScroll(y + m_scrollBar.GetScrollOffset() - m_scrollBar.GetContentRect().height);
}

void FrontEndUIRepairCar::OnRender()
{
    KeUIControlBase::OnRender();
    if (!m_pCanvas)
        return;
    KeUIRenderer& renderer = m_pCanvas->GetRenderer();
    const KeMatrix4& matrix = GetWorldMatrix();
    const Colour& colour = m_finalColour;
    for (unsigned int i = 0; i < m_entries.GetCount(); ++i)
    {
        const Entry& entry = m_entries[i];
        Colour damage = GetDamageColour(entry.m_knob);
        damage.c[3] = colour.c[3];
        const Colour fills[4] = {damage, damage, damage, damage};
        FrontEndUISliderTrack::Draw(renderer, matrix, m_sliderTextures, m_capWidth, colour, fills, 1,
                                    entry.m_trackRect, entry.m_knob);
        const KeUIRect& track = entry.m_trackRect;
        // Marks the starting damage, which shows how far the knob has been brought down. Drawn
        // before the knob so that the knob covers it.
        if (m_defaultTexture)
            renderer.RenderQuad(matrix,
                                KeUIRect(track.x + entry.m_start * track.width - m_defaultWidth * 0.5f, track.y,
                                         m_defaultWidth, track.height),
                                colour, m_defaultTexture, nullptr, nullptr);
        const bool held = m_heldKnob == i || m_focusedRow == i;
        renderer.RenderQuad(matrix, entry.m_knobRect, colour, held ? m_knobHeldTexture : m_knobTexture, nullptr,
                            nullptr);
        renderer.RenderFont(entry.m_labelString, colour, 0);
        renderer.RenderFont(entry.m_valueString, colour, 0);
        if (entry.m_iconRect.width > 0.0f)
            renderer.RenderQuad(matrix, entry.m_iconRect, colour, m_heldInfo == i ? m_infoPressedTexture : m_infoTexture,
                                &entry.m_iconUv, nullptr);
        FrontEndUIPanelRows::DrawRowLine(renderer, matrix, entry.m_rowRect, colour, nullptr);
    }
    m_scrollBar.Render(m_pCanvas, colour, matrix);
}

void FrontEndUIRepairCar::OnTouch(const KeUITouch& touch)
{
    if (!m_pCanvas)
        return;
    const float y = FrontEndUIPanelRows::TouchY(*this, touch);
    switch (touch.m_uType)
    {
    case KeUITouch::eType_Press:
        // At most one of the two is set by a press, and the search stops at the first row hit,
        // with its track tested before its icon.
        m_heldKnob = m_heldInfo = k_NONE;
        for (unsigned int i = 0; i < m_entries.GetCount(); ++i)
        {
            if (FrontEndUIPanelRows::GetIsOnTrack(*this, m_entries[i].m_trackRect, touch))
            {
                m_heldKnob = i;
                break;
            }
            if (GetIsTouchInside(m_entries[i].m_iconRect, touch.m_fX, touch.m_fY, nullptr))
            {
                m_heldInfo = i;
                break;
            }
        }
        // Started even when a knob or icon was hit; the held case below decides whether the list
        // follows the finger.
        m_scrollBar.StartTouchScroll(y);
        break;
    case KeUITouch::eType_Held:
        // The list may have been cleared or shortened since the press, so the held index is
        // checked again.
        if (m_heldKnob != k_NONE && m_heldKnob < m_entries.GetCount())
        {
            KeVector4 local;
            GetIsTouchInside(m_entries[m_heldKnob].m_trackRect, touch.m_fX, touch.m_fY, &local);
            // The place across the track is passed on directly as the wanted knob, and MoveKnob
            // limits it.
            MoveKnob(m_heldKnob, local.x, true);
        }
        else if (m_heldInfo == k_NONE)
            m_scrollBar.UpdateTouchScroll(y);
        break;
    case KeUITouch::eType_Release:
    case KeUITouch::eType_Cancel:
    {
        // The bounds test covers both no icon held, as k_NONE lies above any row index, and a list
        // that has shrunk since the press.
        const Entry* icon = m_heldInfo < m_entries.GetCount() ? &m_entries[m_heldInfo] : nullptr;
        FrontEndUIPanelRows::ReleaseHeld(*this, touch, m_heldKnob != k_NONE ? 1u : 0u,
                                         icon ? &icon->m_iconRect : nullptr, icon ? icon->m_titleId : 0u,
                                         icon ? icon->m_infoId : 0u);
        m_heldKnob = m_heldInfo = k_NONE;
        m_scrollBar.StopTouchScroll();
        break;
    }
    default:
        break;
    }
}

void FrontEndUIRepairCar::OnFocusGained(unsigned int index)
{
    const unsigned int row = FrontEndUISliderTrack::RowOfFocusRegion(*this, index, m_entries.GetCount());
    if (row == k_NONE)
        return;
    m_focusedRow = row;
    // Adding the offset turns the row's place on screen into its place in the list. With offset
    // 100, a value rect at 300 and a height of 400, the target is 220, which brings the row to
    // 180, or 0.45 of the height.
    m_scrollBar.SetTargetScroll(m_scrollBar.GetScrollOffset() + m_entries[row].m_valueRect.y -
                                k_focusPlace * m_rect.height);
}

void FrontEndUIRepairCar::OnFocusLost(unsigned int)
{
    m_focusedRow = k_NONE;
}

// Returns 1 only when the event moved the knob's value through MoveKnob; a release that just opens
// the information box returns 0.
unsigned int FrontEndUIRepairCar::OnFocusEvent(const KeUIFocusEvent& event, unsigned int index)
{
    const unsigned int row = FrontEndUISliderTrack::RowOfFocusRegion(*this, index, m_entries.GetCount());
    if (row == k_NONE)
        return 0;
    if (event.m_uType == KeUITouch::eType_Release)
    {
        if (g_pKeUIManager)
            g_pKeUIManager->TriggerAudio(k_CLICK_SOUND, 1.0f);
        FrontEndUIPanelRows::ShowInfo(m_entries[row].m_titleId, m_entries[row].m_infoId);
    }
    const float a = event.m_values[2];
    const float b = event.m_values[4];
    if (a == 0.0f && b == 0.0f)
        return 0;
    const Entry& entry = m_entries[row];
    float value = entry.m_max * entry.m_knob + entry.m_min * (1.0f - entry.m_knob);
    // The second input sweeps up to half the range and wins over the first, which counts in steps.
    // With range 0 to 100, step 5 and value 60, a of -1 gives 55, while b of -0.5 gives 35.
    value += b != 0.0f ? (entry.m_max - entry.m_min) * b * 0.5f : a * entry.m_step;
    const float startValue = entry.m_max * entry.m_start + entry.m_min * (1.0f - entry.m_start);
    const float low = std::fmax(entry.m_knob - m_budget, 0.0f);
    const float lowValue = entry.m_max * low + entry.m_min * (1.0f - low);
    // Limits the value as MoveKnob limits the knob: not above the starting damage, nor below what
    // the budget can pay for.
    value = std::fmax(std::fmin(value, startValue), lowValue);
    // Not snapped, because a sweep of less than half a step would be rounded back to where it
    // began and the knob would never get away.
    MoveKnob(row, FrontEndUISliderTrack::KnobFromValue(value, entry.m_min, entry.m_max), false);
    return 1;
}
