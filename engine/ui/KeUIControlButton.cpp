/*
 * Image control that behaves as a push button with an optional text caption. Touch events drive
 * one pressed flag, which OnRender reads to choose the texture, while the pressed colour is
 * written into m_colour on press and put back when the press ends. Release, cancel, ResetTouch and
 * disabling all end a press through RestoreColour, which must run before the flag is cleared
 * because it tests that flag.
 */
#include "engine/ui/KeUIControlButton.h"

#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceControlSetup.h"
#include "engine/ui/KeUIResourceFont.h"

#include <cstdio>

KeUIControlButton::KeUIControlButton()
    : m_uDownTexture(0), m_uDisabledTexture(0), m_uPressed(0), m_uSound(k_defaultSound), m_fTextOffsetX(0.0f),
      m_fTextOffsetY(0.0f), m_fTextShrinkX(1.0f), m_fTextShrinkY(1.0f), m_uDisabled(0), m_uHasDownColour(0)
{
    m_uReceivesTouches = 1;
    m_uFocusable = 1;
}

void KeUIControlButton::OnCreate(const KeUIResourceControlSetup& setup)
{
    KeUIControlImage::OnCreate(setup);
    // Copied after the base call, so what it loaded serves as the default when the layout gives no
    // disabled texture or pressed colour.
    m_uDisabledTexture = m_uTextureHash;
    m_downColour = m_colour;
    for (unsigned int i = 0; i < setup.m_uPropertyCount; ++i)
    {
        const KeUIResourceControlSetup::Property& property = setup.m_pProperties[i];
        const char* value = property.m_pValue;
        float f = 0.0f;
        // The hash properties are tested before the null check because HashValue accepts a missing
        // value and returns 0xFFFFFFFF; the parsers further down need real text.
        if (property.m_key.Compare("texturedown"))
            m_uDownTexture = HashValue(value);
        else if (property.m_key.Compare("texturedisabled"))
            m_uDisabledTexture = HashValue(value);
        else if (property.m_key.Compare("audio_hash"))
            m_uSound = HashValue(value);
        else if (!value)
            continue;
        else if (property.m_key.Compare("coldown"))
        {
            // Channels that cannot be read keep the normal colour: "255,0" sets the first two to 1
            // and 0 and leaves the other two.
            ConvertColour(m_downColour, value);
            m_uHasDownColour = 1;
        }
        else if (property.m_key.Compare("xtextoffset") && std::sscanf(value, "%f", &f) == 1)
            m_fTextOffsetX = f;
        else if (property.m_key.Compare("ytextoffset") && std::sscanf(value, "%f", &f) == 1)
            m_fTextOffsetY = f;
        else if (property.m_key.Compare("textshrink") && std::sscanf(value, "%f", &f) == 1)
            m_fTextShrinkX = m_fTextShrinkY = f;
    }
}

void KeUIControlButton::RestoreColour()
{
    if (m_uPressed && m_uHasDownColour)
    {
        m_colour = m_savedColour;
        // A colour animation still running would move m_colour away from the restored value.
        m_uColourAnimating = 0;
    }
}

void KeUIControlButton::OnTouch(const KeUITouch& touch)
{
    if (touch.m_uType == KeUITouch::eType_Press)
    {
        // A repeated press must not save again, or the pressed colour would replace the saved
        // normal one.
        if (m_uHasDownColour && !m_uPressed)
        {
            m_savedColour = m_colour;
            m_colour = m_downColour;
            m_uColourAnimating = 0;
        }
        m_uPressed = 1;
    }
    else if (touch.m_uType == KeUITouch::eType_Release || touch.m_uType == KeUITouch::eType_Cancel)
    {
        // Only a release that ends a press plays the sound; a cancel is silent.
        if (m_uPressed && touch.m_uType == KeUITouch::eType_Release && g_pKeUIManager)
            g_pKeUIManager->TriggerAudio(m_uSound, 1.0f);
        RestoreColour();
        m_uPressed = 0;
    }
}

void KeUIControlButton::ResetTouch()
{
    m_uCapturedTouch = k_noTouch;
    RestoreColour();
    m_uPressed = 0;
}

void KeUIControlButton::SetDisabled(unsigned int disabled)
{
    m_uDisabled = disabled;
    m_uReceivesTouches = disabled ? 0u : 1u;
    if (disabled)
    {
        RestoreColour();
        m_uPressed = 0;
    }
}

void KeUIControlButton::OnRender()
{
    // The base draws whatever m_uTextureHash holds, so it is swapped for the call and then put
    // back. Disabled takes priority over pressed, and a zero pressed texture leaves the normal
    // one.
    const unsigned int normal = m_uTextureHash;
    if (m_uDisabled)
        m_uTextureHash = m_uDisabledTexture;
    else if (m_uPressed && m_uDownTexture)
        m_uTextureHash = m_uDownTexture;
    KeUIControlImage::OnRender();
    m_uTextureHash = normal;
    if (!m_uTextId || !g_pKeUIManager || !m_pCanvas)
        return;
    const KeUIResourceFont* font = g_pKeUIManager->GetFont(m_uFontHash);
    if (!font)
        return;
    // Offset and shrink apply to a copy, so they do not accumulate in m_rect from frame to frame.
    KeUIRect caption = m_rect;
    caption.x += m_fTextOffsetX;
    caption.y += m_fTextOffsetY;
    caption.Scale(m_fTextShrinkX, m_fTextShrinkY);
    // A copy: the text must not change under the layout when a dynamic string does.
    const KeStringT<unsigned short> text(g_pKeUIManager->GetString(m_uTextId));
    m_caption.Update(font, GetWorldMatrix(), text, float(font->m_uEmSize), caption,
                     m_uTextAlign | KeUIFontString::eFlag_ShrinkToFit, 0.0f, 1, nullptr);
    m_pCanvas->GetRenderer().RenderFont(m_caption, m_finalColour, 0);
}
