#pragma once

// A value that moves toward a target at a fixed speed per second and stops exactly
// on it: the overlay's fade, the info screens' panels and the race view's colour
// tint. Users write the fields directly (or Set): target and speed to start a ramp,
// the current value too to jump. A speed of 6000 finishes any change of a 0-to-1
// value within one frame. Plain record; whoever owns it, on the game thread.
class GlobalUIFadeHelper
{
public:
    GlobalUIFadeHelper(float current = 0.0f, float target = 0.0f, float speed = 6000.0f)
        : m_fCurrent(current), m_fTarget(target), m_fSpeed(speed)
    {
    }

    void Set(float current, float target, float speed)
    {
        m_fCurrent = current;
        m_fTarget = target;
        m_fSpeed = speed;
    }
    void Update(float dt)
    {
        if (m_fCurrent < m_fTarget)
        {
            m_fCurrent += m_fSpeed * dt;
            if (m_fCurrent > m_fTarget)
                m_fCurrent = m_fTarget;
        }
        else if (m_fCurrent > m_fTarget)
        {
            m_fCurrent -= m_fSpeed * dt;
            if (m_fCurrent < m_fTarget)
                m_fCurrent = m_fTarget;
        }
    }
    unsigned int GetIsAtTarget() const { return m_fCurrent == m_fTarget ? 1u : 0u; }

    float m_fCurrent;
    float m_fTarget;
    float m_fSpeed;   // change per second
};
