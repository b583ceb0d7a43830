#pragma once

class KeCoreRandom;

// Seeded three-dimensional gradient noise: 256 random unit gradients drawn
// from the caller's generator (exactly 512 draws), hashed through the fixed
// permutation ms_perm, blended with the cubic smooth-step. Every stage's
// terrain and road heights follow from this table and these draws, so
// neither may ever change.
//
// Built and used inside one generator call; the gradients are read-only
// afterwards and ms_perm is constant, so any thread may evaluate it.
class PerlinNoise
{
public:
    explicit PerlinNoise(KeCoreRandom& random);

    // Unscaled noise; 0 at every integer lattice point.
    float GetNoiseValue(float x, float y, float z) const;

    static const int ms_perm[256];

private:
    void InitGradients();
    float Corner(int i, int j, int k, float dx, float dy, float dz) const;

    float m_gradients[256][3];
    KeCoreRandom& m_random;
};
