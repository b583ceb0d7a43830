#pragma once

#include <cstdint>

#include "engine/core/KeVector4.h"

class KeCollisionMinkowskiShapeDef;

// GJK decides whether two convex shapes overlap; EPA then measures the
// penetration depth and direction. Shapes are used exactly (no margin). GJK's
// state (4 vertices) lives on the stack of one call and EPA's (32 vertices, 64
// faces) in one pool per thread, made ready afresh by each call. Every loop
// has an iteration bound and every pool is checked before it is written, so
// degenerate input (coplanar, coincident or non-finite points) ends as
// "apart", "GJK failed" or EPA's best face or fallback.
// Any thread, concurrently for different pairs.
class KeCollisionGjkEpa
{
public:
    struct Results
    {
        enum Status : uint32_t
        {
            STATUS_NONE = 0,
            STATUS_PENETRATING = 1,
            STATUS_GJK_FAILED = 2
        };
        uint32_t m_status = STATUS_NONE;
        KeVector4 m_witnessA;   // world space, the deepest point of A
        KeVector4 m_witnessB;   // world space, the deepest point of B
        KeVector4 m_normal;     // A's frame, from B towards A
        float m_depth = 0.0f;
    };

    // 1 when the shapes overlap, 0 when apart or when GJK failed (status 2).
    // With wantDepth the results hold witnesses, normal and depth.
    static uint32_t SolveOverlaps(const KeCollisionMinkowskiShapeDef& def, Results& outResults, uint32_t wantDepth);
    // EPA's status of the last call on this thread (for tests and diagnostics).
    static uint32_t GetLastEpaStatus();
};
