/*
 * Draws a string from the UI manager's string table over an optional background. OnCreate takes
 * size, kerning, background and layout flags from the setup properties; OnRender looks up font and
 * string by id, lays the string out into m_string and draws it. The layout is redone at each draw,
 * so a changed text id or rectangle shows the next time the control is drawn.
 */
#include "engine/ui/KeUIControlText.h"

#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceControlSetup.h"
#include "engine/ui/KeUIResourceFont.h"

#include <cstdio>

// The background starts fully transparent, which OnRender takes as no quad to draw.
KeUIControlText::KeUIControlText()
    : m_background(0.0f, 0.0f, 0.0f, 0.0f), m_fVerticalOffset(0.0f), m_uKerning(1), m_fSize(10.0f), m_uReverse(0),
      m_uLayoutFlags(0)
{
}

void KeUIControlText::OnCreate(const KeUIResourceControlSetup& setup)
{
    KeUIControlBase::OnCreate(setup);
    // Read after the base OnCreate and before the properties, so the font's own size is the
    // default and a "size" property replaces it.
    const KeUIResourceFont* font = g_pKeUIManager ? g_pKeUIManager->GetFont(m_uFontHash) : nullptr;
    m_fSize = font ? float(font->m_uEmSize) : 10.0f;
    for (unsigned int i = 0; i < setup.m_uPropertyCount; ++i)
    {
        const KeUIResourceControlSetup::Property& property = setup.m_pProperties[i];
        const char* value = property.m_pValue;
        if (!value)
            continue;
        int n = 0;
        float f = 0.0f;
        // A number that does not parse leaves its setting as it was. %i also takes hex and octal,
        // so 0x10 reads as 16 and 010 as 8.
        if (property.m_key.Compare("bg"))
            ConvertColour(m_background, value);
        else if (property.m_key.Compare("render_order_reverse") && std::sscanf(value, "%i", &n) == 1)
            m_uReverse = unsigned(n);
        else if (property.m_key.Compare("kerning") && std::sscanf(value, "%i", &n) == 1)
            m_uKerning = unsigned(n);
        else if (property.m_key.Compare("size") && std::sscanf(value, "%f", &f) == 1)
            m_fSize = f;
        else if (property.m_key.Compare("shrink") && std::sscanf(value, "%i", &n) == 1)
            m_uLayoutFlags = n ? (m_uLayoutFlags | KeUIFontString::eFlag_ShrinkToFit)
                               : (m_uLayoutFlags & ~KeUIFontString::eFlag_ShrinkToFit);
        else if (property.m_key.Compare("nowrap") && std::sscanf(value, "%i", &n) == 1)
            m_uLayoutFlags =
                n ? (m_uLayoutFlags | KeUIFontString::eFlag_NoWrap) : (m_uLayoutFlags & ~KeUIFontString::eFlag_NoWrap);
        else if (property.m_key.Compare("noshorten") && std::sscanf(value, "%i", &n) == 1)
            m_uLayoutFlags = n ? (m_uLayoutFlags | KeUIFontString::eFlag_NoShorten)
                               : (m_uLayoutFlags & ~KeUIFontString::eFlag_NoShorten);
    }
}

void KeUIControlText::OnRender()
{
    KeUIControlBase::OnRender();
    if (m_finalColour.c[3] == 0.0f || !m_pCanvas || !g_pKeUIManager)
        return;
    KeUIRenderer& renderer = m_pCanvas->GetRenderer();
    // The background takes the parent's colour, while the text takes this control's own.
    if (m_background.c[3] > 0.0f)
    {
        // Without a parent the background is multiplied by white.
        const Colour tint = m_pParent ? m_pParent->m_finalColour : Colour(1.0f, 1.0f, 1.0f, 1.0f);
        const Colour colour(m_background.c[0] * tint.c[0], m_background.c[1] * tint.c[1],
                            m_background.c[2] * tint.c[2], m_background.c[3] * tint.c[3]);
        renderer.RenderQuad(GetWorldMatrix(), m_rect, colour, nullptr);
    }
    const KeUIResourceFont* font = g_pKeUIManager->GetFont(m_uFontHash);
    // The background is already drawn by now, so a missing font loses only the text.
    if (!font)
        return;
    const KeStringT<unsigned short> text(g_pKeUIManager->GetString(m_uTextId));
    m_string.Update(font, GetWorldMatrix(), text, m_fSize, m_rect, m_uTextAlign | m_uLayoutFlags, m_fVerticalOffset,
                    m_uKerning, nullptr);
    renderer.RenderFont(m_string, m_finalColour, m_uReverse);
}
