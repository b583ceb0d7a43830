#pragma once

#include <cstdint>

// One recorded frame of a ghost run, 16 bytes: half-precision time and
// position, a 48-bit smallest-three rotation (most significant byte first) and
// a field of the recorder's own. The save data stores and copies frames byte
// for byte and never looks inside.
struct GhostFrame
{
    uint16_t m_time;
    uint16_t m_position[3];
    uint8_t m_rotation[6];
    uint16_t m_recorder;
};
static_assert(sizeof(GhostFrame) == 16, "ghost frames are stored as 16-byte blocks");
