#pragma once

#include "engine/core/KeCoreColourU8T.h"

// The one vertex of the runtime geometry buffers (KeRenderRuntimePrimitive):
// position with w, a byte colour and a texture coordinate, packed to 28 bytes so
// that the declaration the runtime primitive builds (offsets 0, 16, 20) matches it
// exactly. A plain record written by any thread into memory a runtime primitive
// hands out.
struct KeRenderRuntimeVertexPosCol
{
    float m_x;
    float m_y;
    float m_z;
    float m_w;
    KeCoreColourU8 m_colour;
    float m_u;
    float m_v;

    void Set(float x, float y, float z, float w, const KeCoreColourU8& colour, float u, float v)
    {
        m_x = x;
        m_y = y;
        m_z = z;
        m_w = w;
        m_colour = colour;
        m_u = u;
        m_v = v;
    }
};

static_assert(sizeof(KeRenderRuntimeVertexPosCol) == 28, "the runtime vertex declaration assumes 28-byte vertices");
