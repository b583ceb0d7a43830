#pragma once

// One-dimensional value noise summed over octaves, for the camera shakes.
// Stateless; any thread.
class KeCameraPerlinNoise
{
public:
    // Integer noise in about -1..1 (wrapping 32-bit arithmetic).
    static float GetIntNoise(int n);
    static float GetSmoothedNoise(float x);
    // Sums octaves - 1 octaves (at most 6); one octave or fewer gives 0.
    static float GetPerlinNoise(float x, float persistence, int octaves);
};
