#pragma once

#include <cstdint>

// One corner of a particle quad, 36 bytes: the sprite's centre (raised by the
// sprite offset, w = 1), the corner's texture coordinate, the colour as 8-bit
// RGBA (red first) and the corner's offset from the centre in the sprite's
// plane, already rotated. The particle material's vertex shader lays the offset
// along the camera's right and up axes.
struct KeParticleVertex_PosColNormUvUv
{
    float m_position[4];
    float m_uv[2];
    uint32_t m_colour;
    float m_offset[2];
};
static_assert(sizeof(KeParticleVertex_PosColNormUvUv) == 36, "the particle declaration's stride");
