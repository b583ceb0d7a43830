#pragma once

#include <string>

// "kescene lights OUT.png [BUILD_DIR]": the models pack's yard models (ground
// slab, car body on four wheels, cones, two sign posts) lit by a warm sun, a blue
// sky, an orange lamp by the left post and a green spot by the right one, drawn
// through a scene window into a 1280 x 720 headless display and written as a
// PNG. The packs are read from BUILD_DIR/data (default: the current folder).
// Returns the process exit code (0 success, 1 failure with the reason on stderr).
int KesceneLights(const std::string& outPath, const std::string& buildDir);
