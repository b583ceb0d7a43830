#pragma once

#include "engine/core/KeCoreColourU8T.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"

// Where collision shapes and other debug geometry of the game thread are drawn
// when a developer display asks for them. The collision code only knows this
// interface; a viewer or debug display installs a drawing implementation in
// ms_renderer and removes it before it goes away. With none installed (the
// default) callers skip their debug drawing altogether.
//
// Game thread only: ms_renderer is neither locked nor atomic.
class KeCollisionDebugRenderer
{
public:
    typedef KeCoreColourU8T<0, 1, 2, 3> Colour;

    virtual ~KeCollisionDebugRenderer() {}

    // Material stack: what follows is drawn with the material number on top
    // (its meaning is the implementation's; 6 asks for translucent lines).
    virtual void KeCollisionDebugPushMaterial(unsigned int material) = 0;
    virtual void KeCollisionDebugPopMaterial() = 0;
    // The three axes of matrix, each size metres long.
    virtual void KeCollisionDebugAxis(const KeMatrix4& matrix, const Colour& colour, float size) = 0;
    virtual void KeCollisionDebugBox(const KeMatrix4& matrix, const KeVector4& halfExtents, const Colour& colour) = 0;
    // Four points in strip order (0, 1, 2 and 1, 3, 2 make the two triangles).
    virtual void KeCollisionDebugQuad(const KeVector4* fourPoints, const Colour& colour) = 0;
    virtual void KeCollisionDebugSphere(const KeMatrix4& matrix, float radius, const Colour& colour) = 0;

    // The installed renderer, or null when debug drawing is off.
    static KeCollisionDebugRenderer* ms_renderer;
};
