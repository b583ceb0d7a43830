#include "game/hud/HUD.h"

void HUD::SetMode(unsigned int mode)
{
    if (mode == MODE_PREVIOUS)
    {
        m_uMode = m_uPreviousMode;
        return;
    }
    // What a passing mode (the crash's nothing) hides, 9 brings back.
    if (m_uMode != MODE_NOTHING && m_uMode != MODE_NONE)
        m_uPreviousMode = m_uMode;
    m_uMode = mode;
}

void HUD::SetPaused(unsigned int paused, unsigned int)
{
    m_uPaused = paused;
}

void HUD::Reset()
{
    m_countdown.OnReset();
    m_uPaused = 0;
}

void HUD::Restart()
{
    Reset();
    m_cameraSelect.OnReset();
    m_finish = Finish();
}

void HUD::Update(float dt)
{
    ++m_uUpdates;
    if (m_finish.m_fOffTimer > 0.0f)
    {
        m_finish.m_fOffTimer -= dt;
        if (m_finish.m_fOffTimer <= 0.0f)
        {
            m_finish.m_fOffTimer = 0.0f;
            m_finish.m_uShown = 0;
        }
    }
}
