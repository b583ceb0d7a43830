#pragma once

#include "engine/core/KeCoreColourF32T.h"

class KeCoreRandom;

// A random colour range of a particle definition: red, green and blue move
// together on the line between the two colours (one draw), alpha is drawn on
// its own only when its two ends differ. Part of the definition's chunk image
// (40 bytes).
struct KeParticleRandomRGBA
{
    KeCoreColourF32T<0, 1, 2, 3> m_min;
    KeCoreColourF32T<0, 1, 2, 3> m_max;
    const char* m_pName;

    KeCoreColourF32T<0, 1, 2, 3> Draw(KeCoreRandom& random) const;
};
static_assert(sizeof(KeParticleRandomRGBA) == 40, "the definition chunk's colour range layout");
