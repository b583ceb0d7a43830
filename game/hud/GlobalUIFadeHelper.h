#pragma once

// A value that eases toward a target at a fixed rate: the fades of the global
// screens and of the race view's colour tint. Plain data; whoever holds it
// updates it on the game thread.
class GlobalUIFadeHelper
{
public:
    GlobalUIFadeHelper(float value = 0.0f, float target = 0.0f, float ratePerSecond = 1.0f)
        : m_fValue(value), m_fTarget(target), m_fRate(ratePerSecond)
    {
    }

    void Set(float value, float target, float ratePerSecond)
    {
        m_fValue = value;
        m_fTarget = target;
        m_fRate = ratePerSecond;
    }
    // Moves the value toward the target by rate x dt (s), landing exactly on
    // the target rather than overshooting it.
    void Update(float dt)
    {
        const float step = m_fRate * dt;
        if (m_fValue < m_fTarget)
            m_fValue = m_fTarget - m_fValue > step ? m_fValue + step : m_fTarget;
        else if (m_fValue > m_fTarget)
            m_fValue = m_fValue - m_fTarget > step ? m_fValue - step : m_fTarget;
    }

    float m_fValue;
    float m_fTarget;
    float m_fRate;  // per second
};
