#pragma once

// One frame of controller navigation input: the push (x positive to the right,
// y positive upwards), four further values only GetNoTouch looks at, and the
// confirm input as a touch type (0 press ... 5 inside down), or 6 for none.
struct KeUIFocusEvent
{
    static constexpr unsigned int k_typeNone = 6;

    unsigned int GetNoTouch() const
    {
        for (float value : m_values)
        {
            if (value != 0.0f)
                return 0;
        }
        return m_uType == k_typeNone ? 1u : 0u;
    }

    float m_values[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    unsigned int m_uType = k_typeNone;
};
