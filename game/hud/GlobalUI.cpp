#include "game/hud/GlobalUI.h"

GlobalUI* g_pGlobalUI = nullptr;

namespace
{
// value moved toward target by at most step, landing exactly on it.
float Approach(float value, float target, float step)
{
    if (value < target)
        return value + step >= target ? target : value + step;
    if (value > target)
        return value - step <= target ? target : value - step;
    return value;
}
}  // namespace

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
    const float step = dt / k_FADE_SECONDS;
    m_fAlpha = Approach(m_fAlpha, m_fAlphaTarget, step);
    m_fBGAlpha = Approach(m_fBGAlpha, m_fBGAlphaTarget, step);
}

void GlobalUIFadeScreen::UpdateFade(float dt)
{
    m_fValue = Approach(m_fValue, m_fTarget, m_fSpeed * dt);
}

void GlobalUIModalScreen::Show(unsigned int title, unsigned int text, unsigned int, float, void (*)(void*, int), void*,
                               unsigned int)
{
    m_uLastTitle = title;
    m_uLastText = text;
    ++m_uQueued;
    m_uShowing = 1;
}

void GlobalUIModalScreen::Dismiss()
{
    if (m_uQueued > 0)
        --m_uQueued;
    m_uShowing = m_uQueued > 0 ? 1u : 0u;
}

void GlobalUIToastScreen::ToastMessage(unsigned int icon, unsigned int title, unsigned int text, float seconds,
                                       unsigned int icon2, unsigned int flag)
{
    if (m_uCount == k_MAX_TOASTS)
    {
        for (unsigned int i = 1; i < k_MAX_TOASTS; ++i)
            m_toasts[i - 1] = m_toasts[i];
        --m_uCount;
    }
    m_toasts[m_uCount++] = Toast{icon, title, text, seconds, icon2, flag};
}

GlobalUI::GlobalUI()
    : m_pModal(new GlobalUIModalScreen()), m_pInfoScreen(new GlobalUIInfoScreenBase()),
      m_pFadeScreen(new GlobalUIFadeScreen()), m_pToastScreen(new GlobalUIToastScreen()), m_uPointerEnabled(0)
{
}

GlobalUI::~GlobalUI()
{
    delete m_pToastScreen;
    delete m_pFadeScreen;
    delete m_pInfoScreen;
    delete m_pModal;
}

void GlobalUI::Open()
{
    if (!g_pGlobalUI)
        g_pGlobalUI = new GlobalUI();
}

void GlobalUI::Close()
{
    delete g_pGlobalUI;
    g_pGlobalUI = nullptr;
}

void GlobalUI::Update(float dt)
{
    m_pInfoScreen->Update(dt);
    m_pFadeScreen->UpdateFade(dt);
}
