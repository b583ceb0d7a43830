#include "game/frontend/FrontEndRotationHistory.h"

namespace
{
constexpr float k_PI = 3.14159265f;
constexpr float k_TWO_PI = 6.2831853f;
}  // namespace

void FrontEndRotationHistory::Add(float angle)
{
    m_samples.Add(Sample{angle, 0.0f});
}

void FrontEndRotationHistory::Age(float dt)
{
    unsigned int kept = 0;
    for (unsigned int i = 0; i < m_samples.GetCount(); ++i)
    {
        Sample sample = m_samples[i];
        sample.m_fAge += dt;
        if (sample.m_fAge <= k_SECONDS)
            m_samples[kept++] = sample;
    }
    m_samples.SetCount(kept);
}

float FrontEndRotationHistory::GetSpeed() const
{
    if (m_samples.GetCount() < 2)
        return 0.0f;
    const Sample& oldest = m_samples[0];
    const float newest = m_samples[m_samples.GetCount() - 1].m_fAngle;
    float from = oldest.m_fAngle;
    if (newest - from > k_PI)
        from += k_TWO_PI;
    else if (from - newest > k_PI)
        from -= k_TWO_PI;
    return oldest.m_fAge > 0.0f ? (newest - from) / oldest.m_fAge : 0.0f;
}
