#pragma once

#include "engine/core/KeVector4.h"

// Rate of change of a rigid transform: linear velocity (m/s) and angular
// velocity (rad/s about the world axes), both with w = 0. Used for a body's
// velocity, its solver velocity change and its split-impulse pseudo velocity.
struct KePhysTransformRate
{
    KeVector4 m_linear;
    KeVector4 m_angular;

    void SetZero()
    {
        m_linear = KeVector4();
        m_angular = KeVector4();
    }
};
