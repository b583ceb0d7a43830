#pragma once

#include "engine/core/KeCoreArray.h"
#include "game/trackgen/centreline/SplineDescription.h"
#include "game/trackgen/debug/SplineRibbonVert.h"

// Lays a flat ribbon along a spline's interpolated points, for the debug view
// of the centre line. Pure functions: SplineRenderable calls them on the
// render thread to fill its locked streams, and tests call them directly.
//
// Two vertices per point, right side first, then for a closed spline the first
// pair once more with v = textureRepeat, so the strip closes without a seam in v.
// Indices simply count up: the ribbon is one triangle strip.
class SplineRibbonBuilder
{
public:
    // Strip indices are 16-bit, so a ribbon may have at most this many vertices.
    static constexpr unsigned int k_maxVertices = 65536;

    struct Params
    {
        float m_fWidth = 0.0f;         // metres, edge to edge
        float m_fHeightOffset = 1.0f;  // metres, added to y
        unsigned int m_uColour = 0xFFFFFFFF;
        unsigned int m_uTextureRepeat = 1;
        unsigned int m_bClosed = 0;
    };

    // 2 x (points + 1 for a closed spline); 0 for no points or when the count
    // would pass k_maxVertices (such a ribbon is not built).
    static unsigned int GetVertexCount(unsigned int pointCount, unsigned int closed);

    // Fills exactly GetVertexCount vertices into outVertices and as many
    // indices into outIndices (both must have room for that many). Returns the
    // count written; 0 (nothing written) when GetVertexCount is 0.
    static unsigned int Fill(const KeCoreArray<SplineInterpolatedPoint>& points, const Params& params,
                             SplineRibbonVert* outVertices, unsigned short* outIndices);

    // The w of a ribbon vertex: pi / |corner angle| held to 0..1. Straights
    // and every turn up to pi radians read 1; only the few points that turn
    // further than pi fall towards 0, which is what the debug shader shows.
    static float GetCornerSharpness(float cornerAngle);
};
