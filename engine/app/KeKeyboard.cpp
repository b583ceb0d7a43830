/*
 * Finds key edges by comparing the platform's new states with those of the previous update.
 */
#include "engine/app/KeKeyboard.h"

KeKeyboard::KeKeyboard() : KeInputDevice(&m_platform), m_platform(this)
{
    for (unsigned int i = 0; i < k_KEY_COUNT; ++i)
        m_uKeys[i] = m_uKeysPrev[i] = m_uJustPressed[i] = m_uJustReleased[i] = 0;
}

void KeKeyboard::Update()
{
    // This copy must come before TakeKeys, which receives the same m_uKeys array to fill.
    for (unsigned int i = 0; i < k_KEY_COUNT; ++i)
        m_uKeysPrev[i] = m_uKeys[i];
    m_platform.TakeKeys(m_uKeys);
    for (unsigned int i = 0; i < k_KEY_COUNT; ++i)
    {
        m_uJustPressed[i] = (m_uKeys[i] && !m_uKeysPrev[i]) ? 1u : 0u;
        m_uJustReleased[i] = (!m_uKeys[i] && m_uKeysPrev[i]) ? 1u : 0u;
    }
}
