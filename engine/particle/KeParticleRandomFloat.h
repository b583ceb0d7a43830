#pragma once

#include <cstdint>

class KeCoreRandom;

// A random range of a particle definition: a value drawn between a minimum and
// a maximum, optionally with a random sign. Part of the definition's chunk image
// (24 bytes, the display name a relocated pointer into the chunk), so it has no
// constructor work and no virtual functions.
struct KeParticleRandomFloat
{
    float m_min;
    float m_max;
    uint32_t m_invert; // 0 or 1: the drawn value gets a random sign
    uint32_t m_pad;
    const char* m_pName; // shown by the exposed-variable browser

    // r = min, or min + (max - min) u when min < max (one draw); then, with
    // invert, one more draw whose lowest bit 0 negates r. A range with min not
    // below max makes no draw for the value itself.
    float Draw(KeCoreRandom& random) const;
    // The largest value a draw can give in magnitude (max, or min when that is larger).
    float GetMax() const { return m_max > m_min ? m_max : m_min; }
};
static_assert(sizeof(KeParticleRandomFloat) == 24, "the definition chunk's range layout");
