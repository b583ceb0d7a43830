/*
 * Keeps register values, change stamps and ownership marks in parallel arrays indexed by register
 * number. SetConstant compares the whole range before it writes, and then stamps all of it or
 * none. SetCurrentStamp therefore has to run before the writes that should count as new.
 */
#include "engine/render/KeRenderGlobalConstants.h"

#include <cstring>

KeRenderGlobalConstants::KeRenderGlobalConstants() : m_currentStamp(0)
{
    std::memset(m_stamps, 0, sizeof(m_stamps));
    std::memset(m_inUse, 0, sizeof(m_inUse));
}

unsigned int KeRenderGlobalConstants::SetConstant(unsigned int first, const KeVector4* values, unsigned int count,
                                                  unsigned int force)
{
    // Testing first beforehand keeps the subtraction from wrapping; first 250 with count 10 is
    // refused because only 6 registers remain.
    if (count == 0 || !values || first >= k_registerCount || count > k_registerCount - first)
        return 0;
    if (!force)
    {
        bool same = true;
        for (unsigned int i = 0; i < count && same; ++i)
            same = m_registers[first + i] == values[i];
        if (same)
            return 0;
    }
    for (unsigned int i = 0; i < count; ++i)
    {
        // One differing register is enough to rewrite and stamp the whole range.
        m_registers[first + i] = values[i];
        m_stamps[first + i] = m_currentStamp;
    }
    return 1;
}

void KeRenderGlobalConstants::SetRegisterUse(unsigned int first, unsigned int count)
{
    for (unsigned int i = first; i < first + count && i < k_registerCount; ++i)
        m_inUse[i] = 1;
}

void KeRenderGlobalConstants::SetUnRegisterUse(unsigned int first, unsigned int count)
{
    for (unsigned int i = first; i < first + count && i < k_registerCount; ++i)
        m_inUse[i] = 0;
}

void KeRenderGlobalConstants::StampAll()
{
    for (unsigned int i = 0; i < k_registerCount; ++i)
        m_stamps[i] = m_currentStamp;
}
