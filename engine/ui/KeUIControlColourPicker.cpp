/*
 * Keeps a colour as hue, saturation and lightness, draws three gradient bars for it and changes it
 * by dragging. OnUpdate places the bars from the control's rectangle, OnTouch picks a bar on press
 * and writes the matching value, and OnRender draws bars and knobs from the same three values.
 * SetColour enters from the other side, through RgbToHsl. Both paths end in the listener, which
 * receives RGB. Hue has to stay below 1, because the sextant arithmetic covers 0 to 5 only.
 */
#include "engine/ui/KeUIControlColourPicker.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/ui/KeUIControlButton.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIControlProgress.h"
#include "engine/ui/KeUIManager.h"

#include <cmath>

namespace
{
KeUIControlBase::Colour Mul(const KeUIControlBase::Colour& a, const KeUIControlBase::Colour& b)
{
    return KeUIControlBase::Colour(a.c[0] * b.c[0], a.c[1] * b.c[1], a.c[2] * b.c[2], a.c[3] * b.c[3]);
}
}  // namespace

KeUIControlColourPicker::KeUIControlColourPicker()
    : m_pListener(nullptr), m_fHue(0.0f), m_fSaturation(0.0f), m_fLightness(0.0f), m_fBarHeight(64.0f),
      m_fBarStep(-5.0f), m_fKnobScale(1.0f), m_uDragged(k_none), m_uLeft(KeUIControlProgress::k_defaultLeft),
      m_uRight(KeUIControlProgress::k_defaultRight), m_uCentre(KeUIControlProgress::k_defaultCentre),
      m_uFill(KeUIControlProgress::k_defaultFill), m_uLeftFill(KeUIControlProgress::k_defaultLeftFill),
      m_uRightFill(KeUIControlProgress::k_defaultRightFill), m_fCapWidth(0.0f)
{
    m_uReceivesTouches = 1;
    m_fTouchScaleX = 1.1f;
    m_fTouchScaleY = 1.1f;
    // White gives hue 0, saturation 0 and lightness 1. m_pListener is still null here, so no
    // callback runs.
    SetColour(Colour(1.0f, 1.0f, 1.0f, 1.0f));
}

void KeUIControlColourPicker::OnCreate(const KeUIResourceControlSetup& setup)
{
    KeUIControlBase::OnCreate(setup);
    m_fBarHeight = 64.0f;
    m_fBarStep = -5.0f;
    // Stays 0 without a manager or a left cap texture, and DrawRect then leaves out both caps. The
    // lock is held while the entry is read.
    m_fCapWidth = 0.0f;
    if (g_pKeUIManager)
    {
        KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
        if (const KeUIManager::TextureEntry* entry = g_pKeUIManager->GetTexture(m_uLeft))
            m_fCapWidth = float(entry->m_uWidth);
    }
}

void KeUIControlColourPicker::OnUpdate(float dt)
{
    KeUIControlBase::OnUpdate(dt);
    // With the defaults, 64 and -5, the step is 59: the bars start at 0, 59 and 118 and overlap by
    // 5.
    const float step = m_fBarHeight + m_fBarStep;
    m_hueBar = KeUIRect(m_rect.x, m_rect.y, m_rect.width, m_fBarHeight);
    m_saturationBar = KeUIRect(m_rect.x, m_rect.y + step, m_rect.width, m_fBarHeight);
    m_lightnessBar = KeUIRect(m_rect.x, m_rect.y + 2.0f * step, m_rect.width, m_fBarHeight);
    // The height the three bars cover, 3 * 64 - 2 * 5 = 182 with the defaults. A smaller rectangle
    // grows to it; the width is left alone.
    const float least = 3.0f * m_fBarHeight + 2.0f * m_fBarStep;
    if (m_rect.height < least)
        m_rect.height = least;
}

// Finds the largest component v and the smallest m, then places the third between them by how far
// the hue lies into its sextant. Hue 0.25, saturation 1, lightness 0.5: v is 1, m is 0, the
// sextant is 1 and vsf is 0.5, which gives (0.5, 1, 0).
KeUIControlBase::Colour KeUIControlColourPicker::HslToRgb(float hue, float saturation, float lightness)
{
    const float v = lightness <= 0.5f ? lightness * (1.0f + saturation) : lightness + saturation - lightness * saturation;
    const float sextant = std::floor(hue * 6.0f);
    // Black would divide by a zero v below. A hue outside the six sextants, 1.0 included, comes
    // back as grey.
    if (!(v > 0.0f) || sextant < 0.0f || sextant > 5.0f)
        return Colour(lightness, lightness, lightness, 1.0f);
    const float m = 2.0f * lightness - v;
    const float vsf = v * ((v - m) / v) * (hue * 6.0f - sextant);
    const float mid1 = m + vsf;
    const float mid2 = v - vsf;
    switch (int(sextant))
    {
    case 0: return Colour(v, mid1, m, 1.0f);
    case 1: return Colour(mid2, v, m, 1.0f);
    case 2: return Colour(m, v, mid1, 1.0f);
    case 3: return Colour(m, mid2, v, 1.0f);
    case 4: return Colour(mid1, m, v, 1.0f);
    default: return Colour(v, m, mid2, 1.0f);
    }
}

// Reverses HslToRgb: the largest component selects a pair of sextants, the smallest decides
// between them, and the remaining one gives the position inside. (0.5, 1, 0) has lightness 0.5 and
// saturation 1; green is largest and blue smallest, so h is 1 + 0.5, and 1.5 / 6 returns hue 0.25.
void KeUIControlColourPicker::RgbToHsl(const Colour& rgb, float& outHue, float& outSaturation, float& outLightness)
{
    outHue = 0.0f;
    outSaturation = 0.0f;
    const float r = rgb.Red();
    const float g = rgb.Green();
    const float b = rgb.Blue();
    const float most = std::fmax(r, std::fmax(g, b));
    const float least = std::fmin(r, std::fmin(g, b));
    outLightness = (most + least) * 0.5f;
    if (outLightness <= 0.0f)
        return;
    outSaturation = most - least;
    // Greys leave here, before delta divides anything. White leaves here too, for which 2 - most -
    // least would be 0.
    if (outSaturation <= 0.0f)
        return;
    outSaturation /= outLightness <= 0.5f ? (most + least) : (2.0f - most - least);
    const float delta = most - least;
    const float dr = (most - r) / delta;
    const float dg = (most - g) / delta;
    const float db = (most - b) / delta;
    float h = 0.0f;
    if (r == most)
        h = g == least ? 5.0f + db : 1.0f - dg;
    else if (g == most)
        h = b == least ? 1.0f + dr : 3.0f - db;
    else
        h = r == least ? 3.0f + dg : 5.0f - dr;
    h /= 6.0f;
    // Pure red comes out as 6 / 6 = 1, which HslToRgb would show as grey, so it is held at 0.9999.
    outHue = h < 0.0001f ? 0.0001f : (h > 0.9999f ? 0.9999f : h);
}

// The listener gets the colour as passed in, not one converted back from the three values.
void KeUIControlColourPicker::SetColour(const Colour& rgb)
{
    RgbToHsl(rgb, m_fHue, m_fSaturation, m_fLightness);
    if (m_pListener)
        m_pListener->OnColourChanged(this, rgb);
}

void KeUIControlColourPicker::OnTouch(const KeUITouch& touch)
{
    // Ends the drag, with a click only if a bar was being dragged.
    if (touch.m_uType == KeUITouch::eType_Release || touch.m_uType == KeUITouch::eType_Cancel)
    {
        if (m_uDragged != k_none && g_pKeUIManager)
            g_pKeUIManager->TriggerAudio(KeUIControlButton::k_defaultSound, 1.0f);
        m_uDragged = k_none;
        return;
    }
    if (touch.m_uType == KeUITouch::eType_Press)
    {
        const KeUIRect* bars[3] = {&m_hueBar, &m_saturationBar, &m_lightnessBar};
        // The enlarged bars overlap, so the order decides: hue before saturation before lightness.
        // A press that hits none of them leaves m_uDragged as it was.
        for (unsigned int i = 0; i < 3; ++i)
        {
            KeUIRect scaled = *bars[i];
            scaled.Scale(1.1f, 1.1f);
            if (GetIsTouchInside(scaled, touch.m_fX, touch.m_fY, nullptr))
            {
                m_uDragged = i;
                break;
            }
        }
    }
    if (m_uDragged == k_none)
        return;
    // The inside result is ignored, so a drag goes on after the finger leaves the control, with
    // the value held at the nearer end. The bars share the control's x and width, so one local x
    // serves all three. A press passes through here as well and sets the value at once.
    KeVector4 local;
    GetIsTouchInside(touch.m_fX, touch.m_fY, &local);
    const float t = local.x < 0.0f ? 0.0f : (local.x > 1.0f ? 1.0f : local.x);
    if (m_uDragged == 2)
        m_fLightness = t;
    else if (m_uDragged == 1)
        m_fSaturation = t;
    else
        m_fHue = t < 0.999f ? t : 0.999f;
    if (m_pListener)
        m_pListener->OnColourChanged(this, HslToRgb(m_fHue, m_fSaturation, m_fLightness));
}

// Expects four corners per segment, ordered left, right, left, right as OnRender fills them. The
// caps lie outside the bar, both as wide as the left texture, and take the first and last corner's
// colour so the gradient runs on into them.
void KeUIControlColourPicker::DrawRect(const Colour* corners, unsigned int segments, const KeUIRect& bar)
{
    if (!m_pCanvas || segments == 0)
        return;
    KeUIRenderer& renderer = m_pCanvas->GetRenderer();
    const KeMatrix4& matrix = GetWorldMatrix();
    const float width = bar.width / float(segments);
    if (m_fCapWidth != 0.0f)
    {
        const KeUIRect left(bar.x - m_fCapWidth, bar.y, m_fCapWidth, bar.height);
        renderer.RenderQuad(matrix, left, m_finalColour, m_uLeft, nullptr, nullptr);
        renderer.RenderQuad(matrix, left, corners[0], m_uLeftFill, nullptr, nullptr);
        const KeUIRect right(bar.x + bar.width, bar.y, m_fCapWidth, bar.height);
        renderer.RenderQuad(matrix, right, m_finalColour, m_uRight, nullptr, nullptr);
        renderer.RenderQuad(matrix, right, corners[segments * 4 - 1], m_uRightFill, nullptr, nullptr);
    }
    for (unsigned int s = 0; s < segments; ++s)
    {
        const KeUIRect segment(bar.x + width * float(s), bar.y, width, bar.height);
        renderer.RenderQuad(matrix, segment, m_finalColour, m_uCentre, nullptr, nullptr);
        renderer.RenderQuad(matrix, segment, &corners[s * 4], m_uFill, nullptr, nullptr);
    }
}

// Centres a square on the value. On a bar 200 wide and 64 high, with scale 1 and value 0.5, the
// knob starts 100 - 32 = 68 from the bar's left. At 0 and 1 half of it hangs over the end.
void KeUIControlColourPicker::DrawKnob(const Colour& colour, float value, const KeUIRect& bar)
{
    if (!m_pCanvas)
        return;
    const float side = m_fKnobScale * bar.height;
    const KeUIRect knob(bar.x + bar.width * value - side * 0.5f, bar.y + bar.height * 0.5f - side * 0.5f, side, side);
    m_pCanvas->GetRenderer().RenderQuad(GetWorldMatrix(), knob, colour, m_uTextureHash, nullptr, nullptr);
}

void KeUIControlColourPicker::OnRender()
{
    if (m_finalColour.c[3] == 0.0f || !m_pCanvas)
    {
        KeUIControlBase::OnRender();
        return;
    }
    // 1. Hue: red, yellow, green, cyan, blue, magenta and back to red.
    static const Colour k_hues[7] = {Colour(1, 0, 0, 1), Colour(1, 1, 0, 1), Colour(0, 1, 0, 1), Colour(0, 1, 1, 1),
                                     Colour(0, 0, 1, 1), Colour(1, 0, 1, 1), Colour(1, 0, 0, 1)};
    // Six segments of four corners. Neighbours share a colour at their common edge, so the bar
    // shows no seam.
    Colour hue[24];
    for (unsigned int s = 0; s < 6; ++s)
    {
        const Colour left = Mul(k_hues[s], m_finalColour);
        const Colour right = Mul(k_hues[s + 1], m_finalColour);
        hue[s * 4 + 0] = left;
        hue[s * 4 + 1] = right;
        hue[s * 4 + 2] = left;
        hue[s * 4 + 3] = right;
    }
    DrawRect(hue, 6, m_hueBar);
    // 2. Saturation: grey to the pure hue.
    const float sextant = std::floor(m_fHue * 6.0f);
    // f is the position inside the sextant: hue 0.25 gives sextant 1 and f 0.5, so pure is (0.5,
    // 1, 0).
    const float f = m_fHue * 6.0f - sextant;
    Colour pure(0.5f, 0.5f, 0.5f, 1.0f);
    switch (int(sextant))
    {
    case 0: pure = Colour(1, f, 0, 1); break;
    case 1: pure = Colour(1 - f, 1, 0, 1); break;
    case 2: pure = Colour(0, 1, f, 1); break;
    case 3: pure = Colour(0, 1 - f, 1, 1); break;
    case 4: pure = Colour(f, 0, 1, 1); break;
    case 5: pure = Colour(1, 0, 1 - f, 1); break;
    default: break;
    }
    const Colour grey = Mul(Colour(0.5f, 0.5f, 0.5f, 1.0f), m_finalColour);
    const Colour p = Mul(pure, m_finalColour);
    const Colour saturation[4] = {grey, p, grey, p};
    DrawRect(saturation, 1, m_saturationBar);
    // 3. Lightness: black to the colour at half lightness to white.
    const Colour q = Mul(HslToRgb(m_fHue, m_fSaturation, 0.5f), m_finalColour);
    const Colour black = Mul(Colour(0, 0, 0, 1), m_finalColour);
    // Two segments that meet at q, since black to white in one blend would miss the full colour.
    // White times the tint is m_finalColour itself.
    const Colour lightness[8] = {black, q, black, q, q, m_finalColour, q, m_finalColour};
    DrawRect(lightness, 2, m_lightnessBar);
    // 4. Knobs.
    DrawKnob(m_finalColour, m_fHue, m_hueBar);
    DrawKnob(m_finalColour, m_fSaturation, m_saturationBar);
    DrawKnob(m_finalColour, m_fLightness, m_lightnessBar);
    KeUIControlBase::OnRender();
}
