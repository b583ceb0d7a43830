#include "game/frontend/FrontEndUIButton.h"

FrontEndUIButton::FrontEndUIButton()
{
    // Set before the layout is read, so that the layout's own values still win.
    m_fTextOffsetX = 0.0f;
    m_fTextOffsetY = -1.0f;
    m_fTextShrinkX = 0.65f;
    m_fTextShrinkY = 0.65f;
}

void FrontEndUIButton::OnCreate(const KeUIResourceControlSetup& setup)
{
    KeUIControlButton::OnCreate(setup);
    // The arrow shapes decide the caption's place, whatever the layout says.
    if (m_uTextureHash == k_leftArrowTexture)
        m_fTextOffsetX = 5.0f;
    else if (m_uTextureHash == k_rightArrowTexture)
        m_fTextOffsetX = -7.0f;
}
