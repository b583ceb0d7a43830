#include "game/hud/GlobalUIInfoScreenBase.h"

#include "game/hud/GlobalUIFadeHelper.h"

void GlobalUIInfoScreenBase::Show(unsigned int background, unsigned int fade)
{
    m_uLoaded = 0;
    m_fBGAlphaTarget = 1.0f;
    m_fAlphaTarget = background ? 0.0f : 1.0f;
    if (!fade)
    {
        m_fBGAlpha = m_fBGAlphaTarget;
        m_fAlpha = m_fAlphaTarget;
    }
}

void GlobalUIInfoScreenBase::Fadeout()
{
    m_fAlphaTarget = 0.0f;
    m_fBGAlphaTarget = 0.0f;
}

void GlobalUIInfoScreenBase::FadeoutBG()
{
    m_fAlpha = 0.0f;
    m_fAlphaTarget = 0.0f;
    m_fBGAlphaTarget = 0.0f;
}

void GlobalUIInfoScreenBase::Update(float dt)
{
    const float speed = 1.0f / k_FADE_SECONDS;
    GlobalUIFadeHelper alpha(m_fAlpha, m_fAlphaTarget, speed);
    GlobalUIFadeHelper background(m_fBGAlpha, m_fBGAlphaTarget, speed);
    alpha.Update(dt);
    background.Update(dt);
    m_fAlpha = alpha.m_fCurrent;
    m_fBGAlpha = background.m_fCurrent;
}
