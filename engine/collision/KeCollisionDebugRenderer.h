#pragma once

#include "engine/core/KeCoreColourU8T.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"

// Where collision shapes and other debug geometry of the game thread are drawn
// when a developer display asks for them. The collision code only knows this
// interface; a viewer or debug display installs a drawing implementation in
// ms_renderer and removes it before it goes away. With none installed (the
// default) callers skip their debug drawing altogether. Every operation does
// nothing here, so an implementation draws only the shapes it cares for.
//
// Game thread only: ms_renderer is neither locked nor atomic.
class KeCollisionDebugRenderer
{
public:
    typedef KeCoreColourU8T<0, 1, 2, 3> Colour;

    virtual ~KeCollisionDebugRenderer() {}

    // Material stack: what follows is drawn with the material the flag bits
    // name (bit 0: drawn over the view, bit 1: translucent; 6 asks for
    // translucent lines); the implementation gives them their meaning.
    virtual void KeCollisionDebugPushMaterial(unsigned int) {}
    virtual void KeCollisionDebugPopMaterial() {}
    // The three axes of matrix, each size metres long, in one colour or in the
    // implementation's own three.
    virtual void KeCollisionDebugAxis(const KeMatrix4&, const Colour&, float) {}
    virtual void KeCollisionDebugAxis(const KeMatrix4&, float) {}
    // A line whose colour runs from ca at a to cb at b.
    virtual void KeCollisionDebugLine(const KeVector4&, const KeVector4&, const Colour&, const Colour&) {}
    virtual void KeCollisionDebugTri(const KeVector4&, const KeVector4&, const KeVector4&, const Colour&) {}
    virtual void KeCollisionDebugSphere(const KeMatrix4&, float, const Colour&) {}
    virtual void KeCollisionDebugEllipse(const KeMatrix4&, float, float, const Colour&) {}
    virtual void KeCollisionDebugBox(const KeMatrix4&, const KeVector4&, const Colour&) {}
    // Wire cylinders round the matrix's X, Y or Z axis: radius, then half height.
    virtual void KeCollisionDebugCylinderX(const KeMatrix4&, float, float, const Colour&) {}
    virtual void KeCollisionDebugCylinderY(const KeMatrix4&, float, float, const Colour&) {}
    virtual void KeCollisionDebugCylinderZ(const KeMatrix4&, float, float, const Colour&) {}
    // A line in clip space (x and y from -1 to 1).
    virtual void KeCollisionDebugLine2D(const KeVector4&, const KeVector4&, const Colour&) {}
    // Four points in strip order (0, 1, 2 and 1, 3, 2 make the two triangles).
    virtual void KeCollisionDebugQuad(const KeVector4*, const Colour&) {}
    // A rectangle in clip space: x, y, width, height.
    virtual void KeCollisionDebugQuad2D(float, float, float, float, const Colour&) {}
    // Text at a character cell (column, row), at a clip-space position, or
    // anchored at a world point.
    virtual void KeCollisionDebugText(unsigned int, unsigned int, const Colour&, const char*) {}
    virtual void KeCollisionDebugTextRatio(float, float, const Colour&, const char*) {}
    virtual void KeCollisionDebugText3D(const KeVector4&, const Colour&, const char*) {}

    // The installed renderer, or null when debug drawing is off.
    static KeCollisionDebugRenderer* ms_renderer;
};
