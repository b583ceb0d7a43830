#pragma once

#include "engine/core/KeStringT.h"

// The application parameters: set by the product class's constructor and by the
// command line, read at open by the platform shell and the render display.
struct KeAppParams
{
    KeStringT<char> m_name;
    unsigned int m_uWidth = 1280;          // virtual screen; touches are scaled to it
    unsigned int m_uHeight = 720;
    unsigned int m_uRefreshRate = 0;       // target frames per second
    unsigned int m_uWindowed = 1;          // an argument containing "fullscreen" clears it
    unsigned int m_uAntiAliasing = 1;      // FXAA over the frame; an argument containing "noaa" clears it
    unsigned int m_uUnused0 = 0;
    unsigned int m_uDisplayExtra = 0;      // passed on to the render display
    unsigned int m_uOrientations = 3;      // bit 0 landscape, bit 1 portrait
    unsigned long long m_uUnused1 = 0;
    unsigned int m_uColour16 = 1;          // 1: 5-6-5 drawable, 0: 32-bit RGBA
    unsigned int m_uKeepAwake = 0;         // 1: no screen saver while running
    unsigned int m_uNativeResolution = 0;  // 0: drawable limited to m_uWidth pixels across
};
