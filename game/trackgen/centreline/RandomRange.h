#pragma once

#include "engine/core/KeCoreArray.h"

class KeCoreRandom;

// One weighted interval of turn angles, degrees.
struct RangeWeighting
{
    float m_fMin = 0.0f;
    float m_fMax = 0.0f;
    float m_fWeight = 0.0f;
};

// A weighted list of intervals that draws a turn angle: one draw picks the
// interval by weight, a second the angle inside it. Lives for one control-
// point walk on the generating thread; does not own the generator.
class RandomRange
{
public:
    explicit RandomRange(KeCoreRandom& random);

    // Two draws. index receives the chosen interval. An empty list returns 0
    // (still taking both draws, so the sequence stays aligned).
    float GetRandomRangeValue(unsigned int& index) const;
    // The largest m_fMax of the list, 0 when empty.
    float GetLargestMax() const;

    KeCoreRandom* m_pRandom;
    KeCoreArray<RangeWeighting> m_ranges;
};
