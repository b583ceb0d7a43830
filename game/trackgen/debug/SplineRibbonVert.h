#pragma once

#include "game/trackgen/debug/VertexDeclarationStreamInfo.h"

// The 28-byte vertex of a spline ribbon (SplineRenderable): position with the
// corner sharpness in w, packed colour, and the ribbon's u across and v along.
// A plain value type.
struct SplineRibbonVert
{
    float m_afPosition[4];
    unsigned int m_uColour;
    float m_afUV[2];

    static constexpr unsigned int k_declarationCount = 3;
    static const VertexDeclarationStreamInfo k_declaration[k_declarationCount];
};

static_assert(sizeof(SplineRibbonVert) == 28, "SplineRibbonVert is the 28-byte ribbon vertex");
