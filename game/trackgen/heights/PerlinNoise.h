#pragma once

#include <cmath>
#include <cstring>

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
    // GetPlaneNoiseValue of four points, bit for bit, when all four lie in
    // one lattice square: the same operations, four lanes at a time. False,
    // with nothing written, when they do not.
    bool GetPlaneNoiseFour(const float (&x)[4], const float (&y)[4], PlaneSquare& square, float (&out)[4]) const;

    static const int ms_perm[256];

private:
    void InitGradients();
    // Hashes the gradients of square (X, Y) into square unless it holds them.
    void EnterSquare(int X, int Y, PlaneSquare& square) const;
    float Corner(int i, int j, int k, float dx, float dy, float dz) const;

    float m_gradients[256][3];
    KeCoreRandom& m_random;
};

inline void PerlinNoise::EnterSquare(int X, int Y, PlaneSquare& square) const
{
    if (square.m_bValid && square.m_iX == X && square.m_iY == Y)
        return;
    const unsigned int layer = (unsigned int)ms_perm[0];
    auto gradient = [&](int i, int j) {
        return m_gradients[ms_perm[(unsigned int)(ms_perm[(unsigned int)(int(layer) + j) & 255u] + i) & 255u]];
    };
    square.m_pGradients[0] = gradient(X, Y);
    square.m_pGradients[1] = gradient(X + 1, Y);
    square.m_pGradients[2] = gradient(X, Y + 1);
    square.m_pGradients[3] = gradient(X + 1, Y + 1);
    square.m_iX = X;
    square.m_iY = Y;
    square.m_bValid = true;
}

// Inline: the map loops call it for every sample.
inline float PerlinNoise::GetPlaneNoiseValue(float x, float y, PlaneSquare& square) const
{
    const float flx = std::floor(x);
    const float fly = std::floor(y);
    const int X = int(flx);
    const int Y = int(fly);
    const float fx = x - flx;
    const float fy = y - fly;
    // z is 0: its offset within the square is 0 and its fade too, so only
    // the lower four corners count (see GetNoiseValue).
    const float fz = 0.0f;
    const float sx = fx * fx * (3.0f - 2.0f * fx);
    const float sy = fy * fy * (3.0f - 2.0f * fy);
    EnterSquare(X, Y, square);
    const float* g000 = square.m_pGradients[0];
    const float* g100 = square.m_pGradients[1];
    const float* g010 = square.m_pGradients[2];
    const float* g110 = square.m_pGradients[3];
    const float c000 = g000[0] * fx + g000[1] * fy + g000[2] * fz;
    const float c100 = g100[0] * (fx - 1.0f) + g100[1] * fy + g100[2] * fz;
    const float c010 = g010[0] * fx + g010[1] * (fy - 1.0f) + g010[2] * fz;
    const float c110 = g110[0] * (fx - 1.0f) + g110[1] * (fy - 1.0f) + g110[2] * fz;
    const float x00 = c000 + sx * (c100 - c000);
    const float x10 = c010 + sx * (c110 - c010);
    return x00 + sy * (x10 - x00);
}

inline bool PerlinNoise::GetPlaneNoiseFour(const float (&x)[4], const float (&y)[4], PlaneSquare& square,
                                           float (&out)[4]) const
{
    typedef float Four __attribute__((vector_size(16)));
    const float flx = std::floor(x[0]);
    const float fly = std::floor(y[0]);
    // Each point at or above the square's corner and below the next whole
    // number has that corner as its own floor.
    for (unsigned int i = 0; i < 4; ++i)
        if (!(flx <= x[i] && x[i] < flx + 1.0f && fly <= y[i] && y[i] < fly + 1.0f))
            return false;
    EnterSquare(int(flx), int(fly), square);
    Four px, py;
    std::memcpy(&px, x, sizeof(px));
    std::memcpy(&py, y, sizeof(py));
    const Four one = {1.0f, 1.0f, 1.0f, 1.0f};
    const Four fx = px - flx;
    const Four fy = py - fly;
    const Four fz = {0.0f, 0.0f, 0.0f, 0.0f};
    const Four sx = fx * fx * (3.0f - 2.0f * fx);
    const Four sy = fy * fy * (3.0f - 2.0f * fy);
    const float* g000 = square.m_pGradients[0];
    const float* g100 = square.m_pGradients[1];
    const float* g010 = square.m_pGradients[2];
    const float* g110 = square.m_pGradients[3];
    const Four c000 = g000[0] * fx + g000[1] * fy + g000[2] * fz;
    const Four c100 = g100[0] * (fx - one) + g100[1] * fy + g100[2] * fz;
    const Four c010 = g010[0] * fx + g010[1] * (fy - one) + g010[2] * fz;
    const Four c110 = g110[0] * (fx - one) + g110[1] * (fy - one) + g110[2] * fz;
    const Four x00 = c000 + sx * (c100 - c000);
    const Four x10 = c010 + sx * (c110 - c010);
    const Four result = x00 + sy * (x10 - x00);
    std::memcpy(out, &result, sizeof(out));
    return true;
}
