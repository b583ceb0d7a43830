#pragma once

#include "engine/core/KeCoreColourU8T.h"
#include "engine/core/KeVector4.h"

// Where the cars' debug listings go: the render manager's debug text (screen
// lines top-left, labels anchored in the world) unless a capture is
// installed, which then takes every line instead (tests, kesim's printout).
// The shapes beside the text go to KeCollisionDebugRenderer::ms_renderer.
// Game thread only: the capture pointer and the line counter are not locked.
class VehicleDebugText
{
public:
    typedef KeCoreColourU8T<0, 1, 2, 3> Colour;

    virtual ~VehicleDebugText() {}
    virtual void OnLine(const char* text) = 0;
    virtual void OnText3D(const char* text, const KeVector4& position, const Colour& colour) = 0;

    // printf-style; text past 255 characters is cut.
    static void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void Text3D(const KeVector4& position, const Colour& colour, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    // The next screen line is the top one again (once per drawn frame).
    static void NewFrame() { ms_uRow = 0; }

    static VehicleDebugText* ms_pCapture;

private:
    static unsigned int ms_uRow;
};
