/*
 * Shows a number as a knob on a track and turns touches back into that number. OnCreate reads the
 * hashes and piece sizes, OnUpdate places the track and knob, and OnRender draws from those
 * rectangles, so an update must come before the first draw or knob grab. OnTouch opens and closes
 * a drag through m_uDragging and hands points to UpdateRatioBasedOnTouch, which writes the value
 * table entry and calls the listener. During a drag the shown ratio comes from the touch; at other
 * times it is read back from the table.
 */
#include "engine/ui/KeUIControlSlider.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/ui/KeUIControlBar.h"
#include "engine/ui/KeUIControlButton.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceControlSetup.h"

#include <cmath>

namespace
{
KeUIControlBase::Colour Mul(const KeUIControlBase::Colour& a, const KeUIControlBase::Colour& b)
{
    return KeUIControlBase::Colour(a.c[0] * b.c[0], a.c[1] * b.c[1], a.c[2] * b.c[2], a.c[3] * b.c[3]);
}

unsigned int PixelWidth(unsigned int hash, unsigned int fallback, bool height)
{
    if (!g_pKeUIManager)
        return fallback;
    // The size is read while the resource lock is held, so the entry pointer is not used after the
    // lock is released.
    KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
    const KeUIManager::TextureEntry* entry = g_pKeUIManager->GetTexture(hash);
    return entry ? (height ? entry->m_uHeight : entry->m_uWidth) : fallback;
}

float ReadValue(unsigned int id)
{
    if (!id || !g_pKeUIManager)
        return 0.0f;
    const auto* entry = g_pKeUIManager->m_valueTable.Find(id);
    return entry ? entry->m_value : 0.0f;
}
}  // namespace

KeUIControlSlider::KeUIControlSlider()
    : m_pListener(nullptr), m_trackColour(1, 1, 1, 1), m_knobColour(1, 1, 1, 1), m_uLeftWidth(16), m_uRightWidth(16),
      m_uNotchWidth(16), m_fKnobScale(1.0f), m_uKnob(0), m_uKnobDragged(0), m_uLeft(0), m_uRight(0), m_uCentre(0),
      m_uFill(0), m_uLeftFill(0), m_uRightFill(0), m_uNotch(0), m_uValueId(0), m_fMinimum(0.0f), m_fMaximum(10.0f),
      m_fStep(1.0f), m_uNotchInterval(1), m_uGrabAnywhere(1), m_uDragging(0), m_fTouchRatio(0.0f),
      m_fShownRatio(0.0f)
{
    m_uReceivesTouches = 1;
}

void KeUIControlSlider::OnCreate(const KeUIResourceControlSetup& setup)
{
    KeUIControlBase::OnCreate(setup);
    // Range and value id go back to defaults here, but texture hashes do not: a texture with no
    // property keeps the hash it had.
    m_uValueId = 0;
    m_uGrabAnywhere = 1;
    m_fMinimum = 0.0f;
    m_fMaximum = 10.0f;
    m_fStep = 1.0f;
    m_uNotchInterval = 1;
    struct Texture
    {
        const char* key;
        unsigned int* hash;
    };
    const Texture textures[] = {{"knob", &m_uKnob},           {"knobselect", &m_uKnobDragged}, {"bgleft", &m_uLeft},
                                {"bgright", &m_uRight},       {"bgcentre", &m_uCentre},        {"bgfill", &m_uFill},
                                {"leftfill", &m_uLeftFill},   {"rightfill", &m_uRightFill},    {"notch", &m_uNotch},
                                {"value", &m_uValueId}};
    for (unsigned int i = 0; i < setup.m_uPropertyCount; ++i)
    {
        const KeUIResourceControlSetup::Property& property = setup.m_pProperties[i];
        for (const Texture& texture : textures)
        {
            if (property.m_key.Compare(texture.key))
                *texture.hash = HashValue(property.m_pValue);
        }
    }
    m_track.height = float(PixelWidth(m_uCentre, 16, true));
    m_uLeftWidth = PixelWidth(m_uLeft, m_uLeftWidth, false);
    m_uRightWidth = PixelWidth(m_uRight, m_uRightWidth, false);
    m_uNotchWidth = PixelWidth(m_uNotch, m_uNotchWidth, false);
}

void KeUIControlSlider::OnUpdate(float dt)
{
    KeUIControlBase::OnUpdate(dt);
    m_track = KeUIControlBar::BarRect(m_rect, m_track.height);
    // The touch ratio is not snapped, so after a drag with whole steps the knob settles on the
    // stored value: on 0 to 10, a drag left at 0.34 stores 3 and then shows 0.3.
    m_fShownRatio = m_fTouchRatio;
    if (!m_uDragging)
    {
        const float value = ReadValue(m_uValueId);
        // The ends may be given in reverse, so they are sorted first. On 0 to 10 a value of 7.5
        // gives 0.75; an empty range never divides and gives 0 or 1.
        const float lo = m_fMinimum < m_fMaximum ? m_fMinimum : m_fMaximum;
        const float hi = m_fMinimum < m_fMaximum ? m_fMaximum : m_fMinimum;
        float ratio = 0.0f;
        if (value > hi)
            ratio = 1.0f;
        else if (value > lo && hi > lo)
            ratio = (value - lo) / (hi - lo);
        m_fShownRatio = ratio;
    }
    const float size = m_track.height;
    // A square as high as the track, centred on the ratio, so half of it overhangs at either end.
    // With x 100, width 200, height 20 and ratio 0.25, the knob starts at 100 + 50 - 10 = 140.
    m_knob = KeUIRect(m_track.x + m_fShownRatio * m_track.width - size * 0.5f, m_track.y, size, size);
}

void KeUIControlSlider::UpdateRatioBasedOnTouch(float x, float y)
{
    KeVector4 local;
    // A point outside the control leaves the last ratio in place, and the value is still worked
    // out from it and sent on.
    if (GetIsTouchInside(x, y, &local))
        m_fTouchRatio = local.x < 0.0f ? 0.0f : (local.x > 1.0f ? 1.0f : local.x);
    const float lo = m_fMinimum < m_fMaximum ? m_fMinimum : m_fMaximum;
    const float hi = m_fMinimum < m_fMaximum ? m_fMaximum : m_fMinimum;
    float value = hi * m_fTouchRatio + lo * (1.0f - m_fTouchRatio);
    if (m_fStep == 1.0f)
        value = std::floor(value + 0.5f);
    if (m_uValueId && g_pKeUIManager)
    {
        auto* entry = g_pKeUIManager->m_valueTable.Find(m_uValueId);
        if (entry)
            entry->m_value = value;
    }
    // Called even when no table entry took the value, and again for each touch that repeats the
    // same value.
    if (m_pListener)
        m_pListener->OnValueChanged(this, value);
}

void KeUIControlSlider::OnTouch(const KeUITouch& touch)
{
    // A release with no drag jumps the value to that point. One that ends a drag does not move it,
    // because m_uDragging is cleared before the test at the end, so the last position followed
    // stands.
    if (touch.m_uType == KeUITouch::eType_Release || touch.m_uType == KeUITouch::eType_Cancel)
    {
        if (!m_uDragging && touch.m_uType == KeUITouch::eType_Release)
            UpdateRatioBasedOnTouch(touch.m_fX, touch.m_fY);
        if (m_uDragging && g_pKeUIManager)
            g_pKeUIManager->TriggerAudio(KeUIControlButton::k_defaultSound, 1.0f);
        m_uDragging = 0;
    }
    else if (touch.m_uType == KeUITouch::eType_Press)
    {
        if (m_uGrabAnywhere)
            m_uDragging = 1;
        else
        {
            KeVector4 local;
            if (GetIsTouchInside(touch.m_fX, touch.m_fY, &local))
            {
                // Works on a copy so the drawn knob keeps its size. local.x is a fraction of the
                // control's width: with width 200, 0.5 becomes 100, which hits a knob spanning 90
                // to 110 from the control's left edge.
                KeUIRect knob = m_knob;
                knob.Scale(m_fTouchScaleX, m_fTouchScaleY);
                const float x = local.x * m_rect.width;
                if (x >= knob.x - m_rect.x && x <= knob.x - m_rect.x + knob.width)
                    m_uDragging = 1;
            }
        }
    }
    if (m_uDragging)
        UpdateRatioBasedOnTouch(touch.m_fX, touch.m_fY);
}

void KeUIControlSlider::GetNotchCentres(const KeUIRect& b, float canvasWidth, KeCoreArray<float>& outCentres) const
{
    outCentres.RemoveAll();
    const float range = std::fabs(m_fMaximum - m_fMinimum);
    // n notch intervals: none when the range is under one, and nothing to divide by.
    if (!(range >= 1.0f) || !(range < 4294967040.0f))
        return;
    const unsigned int n = unsigned(range);
    // Caps the notches at one per canvas unit, or 1280 when the width is unusable. For n 10000,
    // interval 1 and width 1280 the interval becomes 10000 / 1280 + 1 = 8, giving 1251 notches.
    const unsigned int most = canvasWidth >= 1.0f && canvasWidth < 65536.0f ? unsigned(canvasWidth) : 1280u;
    unsigned int interval = m_uNotchInterval ? m_uNotchInterval : 1u;
    if (n / interval > most)
        interval = n / most + 1;
    for (unsigned int i = 0; i <= n; i += interval)
    {
        outCentres.Add(b.x + (float(i) / float(n)) * b.width);
        // Stops before i + interval could wrap past 32 bits and pass the loop test again.
        if (i > n - interval || i > 0xFFFFFFFFu - interval)
            break;
    }
}

void KeUIControlSlider::OnRender()
{
    if (m_finalColour.c[3] == 0.0f || !m_pCanvas)
    {
        KeUIControlBase::OnRender();
        return;
    }
    KeUIRenderer& renderer = m_pCanvas->GetRenderer();
    const KeMatrix4& matrix = GetWorldMatrix();
    KeUIRect a;
    KeUIRect b;
    KeUIRect c;
    KeUIControlBar::Pieces(m_track, float(m_uLeftWidth), float(m_uRightWidth), a, b, c);
    // 1. Notches.
    if (m_uNotch)
    {
        KeCoreArray<float> centres;
        GetNotchCentres(b, renderer.GetCanvasWidth(), centres);
        for (float centre : centres)
            renderer.RenderQuad(matrix, KeUIRect(centre - float(m_uNotchWidth) * 0.5f, a.y, float(m_uNotchWidth), a.height),
                                m_finalColour, m_uNotch, nullptr, nullptr);
    }
    // 2. The track.
    const Colour track = Mul(m_finalColour, m_trackColour);
    renderer.RenderQuad(matrix, a, track, m_uLeft ? m_uLeft : m_uCentre, nullptr, nullptr);
    renderer.RenderQuad(matrix, b, track, m_uCentre, nullptr, nullptr);
    renderer.RenderQuad(matrix, c, track, m_uRight ? m_uRight : m_uCentre, nullptr, nullptr);
    // 3. The fill.
    if (m_uFill)
    {
        // At least two colours are needed because the segment width divides by the count less one;
        // 64 is the size of the array below. Any other count uses the plain fill.
        const unsigned int colourCount = m_pListener ? m_pListener->GetFillColourCount() : 0u;
        if (colourCount >= 2 && colourCount <= 64)
        {
            Colour colours[64];
            m_pListener->GetFillColours(colours, colourCount);
            // Three colours over a 200 wide centre make two 100 wide segments; at ratio 0.75 the
            // first is whole and the second is cut to 50.
            const float end = b.x + m_fShownRatio * b.width;
            const float segment = b.width / float(colourCount - 1);
            for (unsigned int j = 0; j + 1 < colourCount; ++j)
            {
                const float start = b.x + float(j) * segment;
                if (start >= end)
                    break;
                const float width = start + segment > end ? end - start : segment;
                const Colour corners[4] = {colours[j], colours[j + 1], colours[j], colours[j + 1]};
                renderer.RenderQuad(matrix, KeUIRect(start, b.y, width, b.height), corners, m_uFill, nullptr, nullptr);
            }
            // The left cap is filled as soon as the ratio leaves 0, the right cap only at 1.
            if (m_fShownRatio > 0.0f)
                renderer.RenderQuad(matrix, a, colours[0], m_uLeftFill, nullptr, nullptr);
            if (m_fShownRatio >= 1.0f)
                renderer.RenderQuad(matrix, c, colours[colourCount - 1], m_uRightFill, nullptr, nullptr);
        }
        else
        {
            renderer.RenderQuad(matrix, KeUIRect(b.x, b.y, b.width * m_fShownRatio, b.height), track, m_uFill, nullptr,
                                nullptr);
            if (m_fShownRatio > 0.0f)
                renderer.RenderQuad(matrix, a, track, m_uLeftFill, nullptr, nullptr);
            if (m_fShownRatio >= 1.0f)
                renderer.RenderQuad(matrix, c, track, m_uRightFill, nullptr, nullptr);
        }
    }
    // 4. The knob.
    KeUIRect knob = m_knob;
    knob.Scale(m_fKnobScale, m_fKnobScale);
    renderer.RenderQuad(matrix, knob, Mul(m_finalColour, m_knobColour), m_uDragging ? m_uKnobDragged : m_uKnob,
                        nullptr, nullptr);
    KeUIControlBase::OnRender();
}
