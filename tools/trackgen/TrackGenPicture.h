#pragma once

#include "game/trackgen/TrackGen.h"

// Draws a top view (x to the right, z down) of a generated stage into an RGB
// image and writes it as PNG: road columns grey (darker for the second road
// style), lane bands green, shaded by height, the centre line in red. A plain
// scanline rasteriser over the strip's triangles; developer tool only.
class TrackGenPicture
{
public:
    // Returns 1, or 0 when the stage holds no mesh or the file cannot be written.
    static unsigned int WritePng(const TrackGen& stage, const char* path, unsigned int maxSize);
};
