/*
 * Two byte arrays carry key state between threads under one mutex: OnKey writes them as events
 * arrive, and TakeKeys merges them into one answer per key.
 */
#include "engine/app/linux/KeKeyboard_Platform.h"

#include "engine/app/KeKeyboard.h"

#include <cstring>

KeKeyboard_Platform::KeKeyboard_Platform(KeKeyboard* pKeyboard) : KeInputDevice_Platform(pKeyboard)
{
    std::memset(m_held, 0, sizeof(m_held));
    std::memset(m_tapped, 0, sizeof(m_tapped));
}

void KeKeyboard_Platform::Open(const KeInputDeviceCreation&)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::memset(m_held, 0, sizeof(m_held));
    std::memset(m_tapped, 0, sizeof(m_tapped));
}

void KeKeyboard_Platform::OnKey(unsigned int usageId, unsigned int down)
{
    if (usageId >= KeKeyboard::k_KEY_COUNT)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A release clears the held byte but leaves the tap byte, so a press and release before one
    // TakeKeys reads 1 on that call and 0 on the next.
    m_held[usageId] = down ? 1 : 0;
    if (down)
        m_tapped[usageId] = 1;
}

void KeKeyboard_Platform::TakeKeys(unsigned int* outKeys)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (unsigned int i = 0; i < KeKeyboard::k_KEY_COUNT; ++i)
    {
        outKeys[i] = (m_held[i] || m_tapped[i]) ? 1u : 0u;
        m_tapped[i] = 0;
    }
}
