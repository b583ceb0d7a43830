/*
 * Shows fuel as an icon and a row of segments, or as a text when no fuel is left. OnCreate
 * measures both textures once and derives the layout from them, OnUpdate copies the two fuel
 * values out of the UI manager's value table as whole counts, and OnRender draws from those stored
 * fields.
 */
#include "game/frontend/FrontEndUIFuel.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceControlSetup.h"
#include "engine/ui/KeUIResourceFont.h"

#include <cmath>

FrontEndUIFuel::FrontEndUIFuel()
    : m_fuelTextureHash(0), m_segmentStep(6.0f), m_segmentGap(-4.0f), m_segmentWidth(0.0f), m_segmentHeight(0.0f),
      m_iconWidth(0.0f), m_iconHeight(0.0f), m_segmentOffsetY(0.0f), m_maxFuel(8), m_fuel(4)
{
}

void FrontEndUIFuel::OnCreate(const KeUIResourceControlSetup& setup)
{
    KeUIControlBase::OnCreate(setup);
    m_segmentStep = 6.0f;
    m_segmentGap = -4.0f;
    m_fuelTextureHash = 0;
    for (unsigned int i = 0; i < setup.m_uPropertyCount; ++i)
    {
        if (setup.m_pProperties[i].m_key.Compare("fueltexture"))
            m_fuelTextureHash = HashValue(setup.m_pProperties[i].m_pValue);
    }
    // Cleared first, so that a missing manager or texture leaves sizes of 0 instead of those from
    // an earlier OnCreate.
    m_iconWidth = m_iconHeight = m_segmentWidth = m_segmentHeight = 0.0f;
    if (g_pKeUIManager)
    {
        // The entries are read only under this lock; their sizes are copied and no pointer is
        // kept.
        KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
        if (const KeUIManager::TextureEntry* icon = g_pKeUIManager->GetTexture(m_uTextureHash))
        {
            m_iconWidth = float(icon->m_uWidth);
            m_iconHeight = float(icon->m_uHeight);
        }
        if (const KeUIManager::TextureEntry* segment = g_pKeUIManager->GetTexture(m_fuelTextureHash))
        {
            m_segmentWidth = float(segment->m_uWidth);
            m_segmentHeight = float(segment->m_uHeight);
        }
    }
    // Centres the segments on the icon's height: an icon 64 high with segments 40 high gives an
    // offset of 12. Taller segments give a negative offset.
    m_segmentOffsetY = (m_iconHeight - m_segmentHeight) * 0.5f;
    // Shown until OnUpdate first runs with a UI manager.
    m_maxFuel = 8;
    m_fuel = 4;
}

unsigned int FrontEndUIFuel::ToSegments(const float* value)
{
    // Tested before the cast, since converting a NaN, an infinity or a negative number of -1 or
    // below to unsigned is undefined. Fractions are dropped: 3.9 gives 3, and 0.5 gives 0, an
    // empty tank.
    if (!value || !std::isfinite(*value) || *value <= 0.0f)
        return 0;
    // The drawing caps the count to what fits on the canvas; this only keeps the
    // conversion defined.
    return *value >= 16777216.0f ? 16777216u : unsigned(*value);
}

void FrontEndUIFuel::OnUpdate(float dt)
{
    KeUIControlBase::OnUpdate(dt);
    if (!g_pKeUIManager)
        return;
    const auto* fuel = g_pKeUIManager->m_valueTable.Find(k_fuelValue);
    const auto* maxFuel = g_pKeUIManager->m_valueTable.Find(k_maxFuelValue);
    // A value missing from the table becomes 0; the previous count is not kept.
    m_fuel = ToSegments(fuel ? &fuel->m_value : nullptr);
    m_maxFuel = ToSegments(maxFuel ? &maxFuel->m_value : nullptr);
}

KeUIControlBase::Colour FrontEndUIFuel::GetFillColour(float f)
{
    f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    // Green rises over the lower half and red falls over the upper: 0.25 gives (1, 0.5, 0) and
    // 0.75 gives (0.5, 1, 0). Both formulas meet in yellow at 0.5.
    if (f <= 0.5f)
        return Colour(1.0f, 2.0f * f, 0.0f, 1.0f);
    return Colour(1.0f - (2.0f * f - 1.0f), 1.0f, 0.0f, 1.0f);
}

void FrontEndUIFuel::OnRender()
{
    KeUIControlBase::OnRender();
    if (!m_pCanvas)
        return;
    KeUIRenderer& renderer = m_pCanvas->GetRenderer();
    const KeMatrix4& matrix = GetWorldMatrix();
    // Uses the texture's size, not the control's, and centres it vertically in the control.
    const KeUIRect icon(m_rect.x, m_rect.y + (m_rect.height - m_iconHeight) * 0.5f, m_iconWidth, m_iconHeight);
    if (m_uTextureHash)
    {
        // Only this copy is scaled; the segments are placed from the full-size rectangle.
        KeUIRect shrunk = icon;
        shrunk.Scale(0.8f, 0.8f);
        renderer.RenderQuad(matrix, shrunk, m_finalColour, m_uTextureHash, nullptr, nullptr);
    }
    // The default gap of -4 overlaps the icon's rectangle: an icon 64 wide puts the first segment
    // 60 from the control's left edge.
    KeUIRect segment(icon.x + m_iconWidth + m_segmentGap, icon.y + m_segmentOffsetY, m_segmentWidth, m_segmentHeight);
    if (!m_fuelTextureHash)
        return;
    if (m_fuel > 0)
    {
        // Also keeps the ratio below from dividing by zero.
        if (m_maxFuel == 0)
            return;
        // More fuel than the maximum gives a ratio above 1, which GetFillColour clamps to green.
        Colour fill = GetFillColour(float(m_fuel) / float(m_maxFuel));
        for (unsigned int c = 0; c < 4; ++c)
            fill.c[c] *= m_finalColour.c[c];
        const Colour empty(m_finalColour.c[0] * 0.5f, m_finalColour.c[1] * 0.5f, m_finalColour.c[2] * 0.5f,
                           m_finalColour.c[3]);
        // A save or pack value far beyond any tank would otherwise loop for ages
        // drawing segments off the canvas.
        const float fit = m_segmentStep > 0.0f ? renderer.GetCanvasWidth() / m_segmentStep + 1.0f : 1.0f;
        // With a canvas 1280 wide and a step of 6, fit is 214.3, so at most 214 segments are
        // drawn; a maximum of 8 draws 8.
        const unsigned int count = float(m_maxFuel) < fit ? m_maxFuel : unsigned(fit);
        for (unsigned int i = 0; i < count; ++i)
        {
            renderer.RenderQuad(matrix, segment, i < m_fuel ? fill : empty, m_fuelTextureHash, nullptr, nullptr);
            segment.x += m_segmentStep;
        }
        return;
    }
    if (!g_pKeUIManager)
        return;
    KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
    const KeUIResourceFont* font = g_pKeUIManager->GetFont(m_uFontHash);
    if (!font)
        return;
    const KeStringT<unsigned short> text(g_pKeUIManager->GetString(m_uTextId));
    // The text takes the segments' place, from the first segment's left edge to the control's
    // right edge.
    const KeUIRect area(segment.x, segment.y, m_rect.width - (segment.x - m_rect.x), m_segmentHeight);
    m_label.Update(font, matrix, text, float(font->m_uEmSize), area, m_uTextAlign, 0.0f, 1, nullptr);
    renderer.RenderFont(m_label, m_finalColour, 0);
}
