/*
 * Draws a button that shows a difficulty as an icon with a caption, and in its selected state
 * replaces the icon with a highlight that has its own label. OnCreate keeps the normal release
 * event, and SetIsSelected switches the live release event between that one and the selected one.
 * OnRender works out the rectangles and lays out both texts again at each draw, so a change of
 * state or size needs no separate update.
 */
#include "game/frontend/FrontEndUIDifficulty.h"

#include "engine/app/KeExposedVarsBoolVariable.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/core/KeCoreMutexLock.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceControlSetup.h"
#include "engine/ui/KeUIResourceFont.h"

namespace
{
KeExposedVarsBoolVariable s_showTextRects("Game/HUD/Info Screen/Show Difficulty Text Rects", false);
// Alpha factor of a button that is not the chosen difficulty.
KeExposedVarsF32Variable s_noActiveAlpha("Game/HUD/Info Screen/Difficulty No Active Alpha", 1.0f, 0.0f, 1.0f, 0.01f);

constexpr float k_iconScale = 1.75f;
constexpr float k_iconShadowOffset = 2.0f;
constexpr float k_labelShiftByIcon = 0.7f;
constexpr float k_highlightScale = 1.575f;
constexpr float k_highlightLabelScaleX = 0.6f;
constexpr float k_debugAlpha = 0.15f;
}  // namespace

FrontEndUIDifficulty::FrontEndUIDifficulty()
    : m_difficultyTexture(0), m_selectedTexture(k_selectedTexture), m_selectedPressedTexture(k_selectedPressedTexture),
      m_isSelected(0), m_selectedReleaseEvent(k_selectedReleaseEvent), m_releaseEvent(0)
{
    // Set before the layout is read, so that the layout's own values still win.
    m_fTextOffsetX = -1.0f;
    m_fTextOffsetY = -1.0f;
    m_fTextShrinkX = 0.9f;
    m_fTextShrinkY = 0.65f;
}

void FrontEndUIDifficulty::OnCreate(const KeUIResourceControlSetup& setup)
{
    KeUIControlButton::OnCreate(setup);
    m_selectedTexture = k_selectedTexture;
    m_selectedPressedTexture = k_selectedPressedTexture;
    for (unsigned int i = 0; i < setup.m_uPropertyCount; ++i)
    {
        // The loop does not stop at a match, so the last "difftexture" property wins; without one
        // the texture set earlier stays.
        if (setup.m_pProperties[i].m_key.Compare("difftexture"))
            m_difficultyTexture = HashValue(setup.m_pProperties[i].m_pValue);
    }
    // Taken after the base OnCreate, so that it holds the event of the finished button. Until then
    // m_releaseEvent is 0, so call SetIsSelected only after OnCreate, or deselecting would clear
    // the release event.
    m_releaseEvent = m_touchEvents[KeUITouch::eType_Release];
    m_selectedReleaseEvent = k_selectedReleaseEvent;
}

void FrontEndUIDifficulty::SetIsSelected(unsigned int selected)
{
    m_isSelected = selected;
    m_touchEvents[KeUITouch::eType_Release] = selected ? m_selectedReleaseEvent : m_releaseEvent;
}

void FrontEndUIDifficulty::OnRender()
{
    if (!m_pCanvas || !g_pKeUIManager)
        return;
    KeUIRenderer& renderer = m_pCanvas->GetRenderer();
    const KeMatrix4& matrix = GetWorldMatrix();
    Colour c = m_finalColour;
    if (!m_isSelected)
        c.c[3] *= s_noActiveAlpha.m_value;

    unsigned int background = m_uTextureHash;
    // Disabled wins over pressed. A disabled button without a disabled texture draws no
    // background, whereas a pressed one without a down texture keeps the normal one.
    if (m_uDisabled)
        background = m_uDisabledTexture;
    else if (m_uPressed && m_uDownTexture)
        background = m_uDownTexture;
    if (background)
        renderer.RenderQuad(matrix, m_rect, c, background, nullptr, nullptr);

    // Covers the rest of the function, since the font and texture entry pointers are used further
    // down.
    KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
    const KeUIResourceFont* font = g_pKeUIManager->GetFont(m_uFontHash);
    KeUIRect label = m_rect;
    label.Scale(m_fTextShrinkX, m_fTextShrinkY);
    label.x += m_fTextOffsetX;
    label.y += m_fTextOffsetY;
    KeUIRect icon = label;
    if (const KeUIManager::TextureEntry* entry = g_pKeUIManager->GetTexture(m_difficultyTexture))
    {
        const float aspect = entry->m_uHeight ? float(entry->m_uWidth) / float(entry->m_uHeight) : 1.0f;
        // Fits the icon inside the label rect without distorting it. For a label of 80 by 40 and a
        // square texture, 80 / 1 is more than 40, so the height decides and the icon is 40 by 40,
        // then 70 by 70 after k_iconScale.
        if (label.width / aspect <= label.height)
        {
            icon.width = label.width;
            icon.height = label.width / aspect;
        }
        else
        {
            icon.width = label.height * aspect;
            icon.height = label.height;
        }
        icon.Scale(k_iconScale, k_iconScale);
        // The selected state skips this quad because the highlight below is drawn in the icon's
        // place.
        if (!m_isSelected)
        {
            const KeUIRect shadowed(icon.x + k_iconShadowOffset, icon.y + k_iconShadowOffset, icon.width, icon.height);
            renderer.RenderQuad(matrix, shadowed, c, m_difficultyTexture, nullptr, nullptr);
        }
        // Makes room for the icon: with the 70 wide icon the caption moves by 49 and an 80 wide
        // label keeps 31. The icon rect was copied before this, so it stays put.
        label.x += k_labelShiftByIcon * icon.width;
        label.width -= k_labelShiftByIcon * icon.width;
    }
    const Colour debug(0.0f, 1.0f, 0.0f, c.c[3] * k_debugAlpha);
    if (m_isSelected)
    {
        // Without a difficulty texture the icon rect is still the whole label rect, and the
        // highlight is sized from that.
        icon.Scale(k_highlightScale, k_highlightScale);
        renderer.RenderQuad(matrix, icon, c, m_uPressed ? m_selectedPressedTexture : m_selectedTexture, nullptr,
                            nullptr);
        if (font)
        {
            // Narrows the rect for the text alone; the highlight quad has already been drawn at
            // full width.
            icon.Scale(k_highlightLabelScaleX, 1.0f);
            const KeStringT<unsigned short> text(g_pKeUIManager->GetString(k_selectedLabel));
            m_selectedLabel.Update(font, matrix, text, float(font->m_uEmSize), icon,
                                   KeUIFontString::eFlag_CentreV | KeUIFontString::eFlag_NoShorten |
                                       KeUIFontString::eFlag_NoWrap | KeUIFontString::eFlag_CentreH,
                                   0.0f, 1, nullptr);
            renderer.RenderFont(m_selectedLabel, c, 0);
            if (s_showTextRects.m_value)
                renderer.RenderQuad(matrix, icon, debug, nullptr);
        }
        // The highlight is larger than the icon, so the caption gives up some width, 7 × 1.575 or
        // about 11 units as the argument.
        label.Shrink(7.0f * k_highlightScale, 0.0f);
    }
    if (font && m_uTextId)
    {
        const KeStringT<unsigned short> text(g_pKeUIManager->GetString(m_uTextId));
        m_caption.Update(font, matrix, text, float(font->m_uEmSize), label,
                         KeUIFontString::eFlag_ShrinkToFit | KeUIFontString::eFlag_CentreV |
                             KeUIFontString::eFlag_CentreH,
                         0.0f, 1, nullptr);
        renderer.RenderFont(m_caption, c, 0);
        if (s_showTextRects.m_value)
            renderer.RenderQuad(matrix, label, debug, nullptr);
    }
}
