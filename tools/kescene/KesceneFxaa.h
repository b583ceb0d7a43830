#pragma once

#include <string>

// "kescene fxaa OUT.png [noaa]": draws the demo picture (sloped edges of coloured
// bands over a flat ground, 1280 x 720) through the scene's FXAA pass, or through
// the plain blit with noaa, into a headless display and writes what it shows.
// Returns the process exit code (0 success, 1 failure with the reason on stderr).
int KesceneFxaa(const std::string& outPath, bool noaa);
