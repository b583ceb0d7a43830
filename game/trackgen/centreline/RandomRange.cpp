/*
 * Chooses an interval by laying the weights end to end and finding where a scaled random number
 * lands, then interpolates inside it with a second number.
 */
#include "game/trackgen/centreline/RandomRange.h"

#include "engine/core/KeCoreRandom.h"

RandomRange::RandomRange(KeCoreRandom& random) : m_pRandom(&random)
{
    m_ranges.GrowTo(16);
}

float RandomRange::GetRandomRangeValue(unsigned int& index) const
{
    float total = 0.0f;
    for (unsigned int i = 0; i < m_ranges.GetCount(); ++i)
        total += m_ranges[i].m_fWeight;
    // Weights 1 and 3 with a draw of 0.5 give t = 2; the running sum first reaches that at 4, so
    // index 1 is chosen.
    const float t = total * (float(m_pRandom->genrand_u32()) * 2.3283064e-10f);

    index = 0;
    float running = 0.0f;
    for (unsigned int i = 0; i < m_ranges.GetCount(); ++i)
    {
        running += m_ranges[i].m_fWeight;
        if (running >= t)
        {
            index = i;
            break;
        }
    }
    const float u = float(m_pRandom->genrand_u32()) * 2.3283064e-10f;
    if (m_ranges.GetCount() == 0)
        return 0.0f;
    const RangeWeighting& r = m_ranges[index];
    return r.m_fMin + (r.m_fMax - r.m_fMin) * u;
}

float RandomRange::GetLargestMax() const
{
    float largest = 0.0f;
    // Taking entry 0 unconditionally lets a list of only negative maxima return its true largest.
    for (unsigned int i = 0; i < m_ranges.GetCount(); ++i)
        if (i == 0 || m_ranges[i].m_fMax > largest)
            largest = m_ranges[i].m_fMax;
    return largest;
}
