#pragma once

#include <string>

// "kescene effects OUT.png [BUILD_DIR [FRAMES [check]]]": the effects demo. A sky dome
// over a wide ground slab lined with a few hundred trees and road markers that
// fade out in the distance, a car circling with skid marks, blob shadow, dust and
// exhaust, a spark burst, a sun lens flare and two street lamps with flares (a
// wall slides in front of one), drawn through a scene window into a 1280 x 720
// headless display for FRAMES frames (default 120) and written as a PNG. Packs
// are read from BUILD_DIR/data (default: the current folder). With check, the
// picture must also show sky above the horizon, a tyre trail darker than the
// ground, a shadow under the car, the open lamp's glow, and the covered lamp
// faded out a few frames after the wall hid it. Returns the process exit code (0 success, 1 failure with the reason on
// stderr).
int KesceneEffects(const std::string& outPath, const std::string& buildDir, unsigned int frames,
                   unsigned int check);
