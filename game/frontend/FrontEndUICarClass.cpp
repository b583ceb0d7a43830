/*
 * Draws a texture tinted by the first letter of the control's text, with that text centred on top.
 * OnUpdate lays the text out into m_classString and OnRender draws that stored layout, so a
 * changed text appears after the next update, while the tint is looked up afresh at each render.
 */
#include "game/frontend/FrontEndUICarClass.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceFont.h"

KeUIControlBase::Colour FrontEndUICarClass::GetColour(char letter)
{
    if (letter >= 'A' && letter <= 'Z')
        letter = char(letter - 'A' + 'a');
    switch (letter)
    {
    case 'a':
        return Colour(254.0f / 255.0f, 61.0f / 255.0f, 43.0f / 255.0f, 1.0f);
    case 'b':
        return Colour(1.0f, 214.0f / 255.0f, 0.0f, 1.0f);
    case 'c':
        return Colour(37.0f / 255.0f, 219.0f / 255.0f, 4.0f / 255.0f, 1.0f);
    case 'd':
        return Colour(0.0f, 85.0f / 255.0f, 225.0f / 255.0f, 1.0f);
    case 's':
        return Colour(137.0f / 255.0f, 44.0f / 255.0f, 151.0f / 255.0f, 1.0f);
    default:
        return Colour(1.0f, 1.0f, 1.0f, 1.0f);
    }
}

void FrontEndUICarClass::OnUpdate(float dt)
{
    KeUIControlImage::OnUpdate(dt);
    if (!m_uTextId || !g_pKeUIManager)
        return;
    // Held to the end of the function, because the font pointer comes from the UI manager's
    // resources and is still used by the layout call below.
    KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
    const KeUIResourceFont* font = g_pKeUIManager->GetFont(m_uFontHash);
    if (!font)
        return;
    KeUIRect rect = m_rect;
    rect.x -= 1.0f;
    rect.y -= 2.0f;
    const KeStringT<unsigned short> text(g_pKeUIManager->GetString(m_uTextId));
    m_classString.Update(font, GetWorldMatrix(), text, float(font->m_uEmSize), rect,
                         KeUIFontString::eFlag_ShrinkToFit | KeUIFontString::eFlag_CentreV |
                             KeUIFontString::eFlag_CentreH,
                         0.0f, 1, nullptr);
}

void FrontEndUICarClass::OnRender()
{
    if (!m_pCanvas)
        return;
    Colour tint = m_finalColour;
    if (m_uTextId && g_pKeUIManager)
    {
        KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
        const KeStringT<unsigned short>& text = g_pKeUIManager->GetString(m_uTextId);
        if (text.GetLength())
        {
            // Only the first letter counts: "B+" is a B badge.
            const Colour badge = GetColour(char(text[0] & 0xFFu));
            // Red, green and blue come from the badge, but alpha stays the control's, so the badge
            // fades with it. Missing or empty text leaves the control's own colour, not the white
            // that GetColour gives an unknown letter.
            tint = Colour(badge.c[0], badge.c[1], badge.c[2], m_finalColour.c[3]);
        }
    }
    KeUIRenderer& renderer = m_pCanvas->GetRenderer();
    if (m_uTextureHash)
        renderer.RenderQuad(GetWorldMatrix(), m_rect, tint, m_uTextureHash, nullptr, nullptr);
    // Uses the control's colour rather than the tint, which would make the letters blend into the
    // badge.
    renderer.RenderFont(m_classString, m_finalColour, 0);
}
