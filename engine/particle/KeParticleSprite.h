#pragma once

#include "engine/core/KeCoreColourF32T.h"
#include "engine/core/KeVector4.h"

#include <cstdint>

class KeParticleEmitterDef;
struct KeMatrix4;

// One live particle of an emitter. A plain record: every field is written when
// the emitter spawns it, and Update moves it on by a time step. Owned by its
// emitter's sprite array; game thread.
struct KeParticleSprite
{
    // Space modes (copied from the emitter at spawn).
    static constexpr uint32_t k_spaceWorld = 0;    // integrated in world space
    static constexpr uint32_t k_spaceAttached = 1; // moves along the emitter's axes, follows its position
    static constexpr uint32_t k_spaceLocal = 2;    // integrated in the emitter's frame, placed by its matrix

    // Ages and moves the sprite by dt seconds under the emitter's matrix m (rows
    // 0 to 2 its axes, row 3 its position). Returns 1 while it lives, 0 when it
    // died: past its life, faded out, shrunk to nothing, or past the last sheet
    // frame of a definition that kills there. definition may be null (no sheet
    // animation then).
    //
    // Drag: dv/dt = -k |v| v, one explicit Euler step, v <- v (1 - k |v| dt)
    // with k the drag coefficient (1/m) and |v| in m/s; then v.y += a dt with
    // a the vertical acceleration (m/s^2). At 1/60 s and the data's k |v| below
    // a few per second the step loses well under a tenth of the speed, so the
    // explicit step does not overshoot. With k exactly 0 neither step runs:
    // vertical acceleration only acts on sprites that have drag.
    unsigned int Update(float dt, const KeParticleEmitterDef* definition, const KeMatrix4& m);

    KeVector4 m_position;      // world position drawn
    KeVector4 m_localPosition; // integrated position, meaning set by the space mode
    KeVector4 m_velocity;      // m/s
    KeCoreColourF32T<0, 1, 2, 3> m_colour; // each channel within 0..1
    float m_rotation;          // radians
    float m_width;             // metres
    float m_height;            // metres
    uint32_t m_spaceMode;
    float m_age;               // seconds since spawn
    float m_life;              // seconds; 0 or less: no age limit
    float m_textureRect[4];    // left u, top v, right u, bottom v
    float m_growth;            // metres per second, added to width and height
    float m_colourFade[4];     // per second, subtracted from the colour
    float m_spin;              // radians per second
    float m_drag;              // 1/m
    float m_verticalAcceleration; // m/s^2
};
