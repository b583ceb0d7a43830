/*
 * Trims one side's lanes to a width limit and sums the five lanes of either side.
 */
#include "game/trackgen/road/TrackWidth.h"

void TrackWidth::SetMaxWidth(unsigned int side, float maxWidth, unsigned int first, unsigned int end, float minLane)
{
    if (end > 5)
        end = 5;
    if (first >= end)
        return;
    float* lanes = side ? m_afRight : m_afLeft;
    float sum = 0.0f;
    for (unsigned int i = first; i < end; ++i)
        sum += lanes[i];
    float excess = sum - maxWidth;
    // Written as a negated test so that a NaN excess also leaves the lanes alone.
    if (!(excess > 0.0f))
        return;
    // Lanes 1, 2, 3, 4 with maxWidth 4 and minLane 0.5 have excess 6: the outermost drops to 0.5,
    // leaving 2.5, and the next goes from 3 to 0.5.
    for (unsigned int lane = end; lane-- > first;)
    {
        const float old = lanes[lane];
        float value = old - excess;
        if (value < minLane)
            value = minLane;
        lanes[lane] = value;
        excess -= (old - value);
        if (!(excess > 0.0f))
            break;
    }
}

float TrackWidth::GetFullRight() const
{
    return m_afRight[0] + m_afRight[1] + m_afRight[2] + m_afRight[3] + m_afRight[4];
}

float TrackWidth::GetFullLeft() const
{
    return m_afLeft[0] + m_afLeft[1] + m_afLeft[2] + m_afLeft[3] + m_afLeft[4];
}
