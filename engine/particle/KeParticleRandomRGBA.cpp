/*
 * Scales 32-bit random integers to weights near 0 to 1 and blends a colour range with them.
 */
#include "engine/particle/KeParticleRandomRGBA.h"

#include "engine/core/KeCoreRandom.h"

KeCoreColourF32T<0, 1, 2, 3> KeParticleRandomRGBA::Draw(KeCoreRandom& random) const
{
    const float u = float(random.genrand_u32()) * 2.3283064e-10f;
    KeCoreColourF32T<0, 1, 2, 3> out(m_min.Red() * (1.0f - u) + m_max.Red() * u,
                                     m_min.Green() * (1.0f - u) + m_max.Green() * u,
                                     m_min.Blue() * (1.0f - u) + m_max.Blue() * u, m_min.Alpha());
    // Ends given as 0.8 and 0.2 make no second draw, and alpha stays 0.8.
    if (m_min.Alpha() < m_max.Alpha())
        out.Alpha() = m_min.Alpha() + (m_max.Alpha() - m_min.Alpha()) * (float(random.genrand_u32()) * 2.3283064e-10f);
    return out;
}
