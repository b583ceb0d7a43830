#pragma once

#include <string>

// "kescene effects OUT.png [BUILD_DIR [FRAMES]]": the effects demo. A sky dome
// over a wide ground slab lined with a few hundred trees and road markers that
// fade out in the distance, drawn through a scene window into a 1280 x 720
// headless display for FRAMES frames (default 120) and written as a PNG. Packs
// are read from BUILD_DIR/data (default: the current folder). Returns the process
// exit code (0 success, 1 failure with the reason on stderr).
int KesceneEffects(const std::string& outPath, const std::string& buildDir, unsigned int frames);
