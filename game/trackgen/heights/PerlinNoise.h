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

    // The four gradients of the last lattice square a caller of
    // GetPlaneNoiseValue sampled in.
    struct PlaneSquare
    {
        int m_iX = 0;
        int m_iY = 0;
        bool m_bValid = false;
        const float* m_pGradients[4] = {nullptr, nullptr, nullptr, nullptr};
    };
    // GetNoiseValue(x, y, 0), bit for bit. A map samples many points of one
    // lattice square in a row, so the square's gradients are hashed once and
    // kept in square until a sample leaves it.
    float GetPlaneNoiseValue(float x, float y, PlaneSquare& square) const;

    static const int ms_perm[256];

private:
    void InitGradients();
    float Corner(int i, int j, int k, float dx, float dy, float dz) const;

    float m_gradients[256][3];
    KeCoreRandom& m_random;
};
