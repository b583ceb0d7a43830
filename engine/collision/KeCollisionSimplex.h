#pragma once

#include <cstdint>

#include "engine/core/KeVector4.h"

// Result of one closest-point query on a simplex.
struct KeBaryCentrics
{
    KeVector4 m_closest;
    float m_weights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t m_used[4] = {0, 0, 0, 0};
    uint32_t m_degenerate = 0;
};

// Voronoi-region simplex solver for the GJK ray cast: keeps up to four
// support points of a Minkowski difference (W) with the points of the two
// shapes they came from (P, Q), finds the point of the simplex closest to
// the origin, and drops the vertices that do not carry it. Separate from the
// GJK of the narrow phase. A local object of one ray cast.
class KeCollisionSimplex
{
public:
    // Appends a point; returns 0 (nothing added) when four are held already.
    uint32_t AddPoint(const KeVector4& w, const KeVector4& p, const KeVector4& q);
    // 1 when V, P1 and P2 are valid; 0 for a negative or non-finite weight or a flat tetrahedron.
    uint32_t UpdateClosest();
    void UpdateUsedVertices(const KeBaryCentrics& bc);
    uint32_t ClosestPointLine(KeBaryCentrics& bc);
    static uint32_t ClosestPointTriangle(const KeVector4& p, const KeVector4& a, const KeVector4& b,
                                         const KeVector4& c, KeBaryCentrics& bc);
    static uint32_t ClosestPointTetrahedron(const KeVector4& p, const KeVector4& a, const KeVector4& b,
                                            const KeVector4& c, const KeVector4& d, KeBaryCentrics& bc);
    void Reset() { m_count = 0; }

    KeVector4 m_W[4];
    KeVector4 m_P[4];
    KeVector4 m_Q[4];
    KeVector4 m_V;
    KeVector4 m_P1;
    KeVector4 m_P2;
    uint32_t m_count = 0;
};
