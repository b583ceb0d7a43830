#include "engine/particle/KeParticleRandomFloat.h"

#include "engine/core/KeCoreRandom.h"

float KeParticleRandomFloat::Draw(KeCoreRandom& random) const
{
    float r = m_min;
    if (m_min < m_max)
        r = m_min + (m_max - m_min) * (float(random.genrand_u32()) * 2.3283064e-10f);
    // A random sign, never a plain negation: data that sets invert wants both.
    if (m_invert && (random.genrand_u32() & 1u) == 0)
        r = -r;
    return r;
}
