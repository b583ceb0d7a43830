#pragma once

#include "engine/core/KeCoreRefPtr.h"
#include "game/trackgen/heights/GenericMap.h"

// Fills a map with two octaves of seeded gradient noise. Holds nothing; any
// thread.
class NoiseGenerator
{
public:
    // Noise from generators seeded with seed (base) and seed + 1 (detail);
    // returns a reference to the same map, so the map must already be held by
    // a reference (a count of 0 would free it when the result is dropped).
    KeCoreRefPtr<GenericMap<float> > GenerateNoiseMap(unsigned int seed, GenericMap<float>& map, float scale,
                                                      float detailWeight) const;
    // The same, also widening ioLo and ioHi over the map's samples exactly as
    // TrackGeneratorMaths::WidenOver would, each row measured as it is made.
    KeCoreRefPtr<GenericMap<float> > GenerateNoiseMap(unsigned int seed, GenericMap<float>& map, float scale,
                                                      float detailWeight, float& ioLo, float& ioHi) const;

private:
    KeCoreRefPtr<GenericMap<float> > Generate(unsigned int seed, GenericMap<float>& map, float scale,
                                              float detailWeight, float* ioLo, float* ioHi) const;
};
