#pragma once

#include <string>

// "kescene cubemap OUT.png [BUILD_DIR]": a cube-map node at the origin captures
// six marker cubes, one on each side and each lit by a lamp of its own colour
// (+X red, -X green, +Y blue, -Y yellow, +Z magenta, -Z cyan), and the six faces
// of the capture materials would sample are written as a cross PNG: +Y on top,
// -X, +Z, +X, -Z across the middle, -Y below, each face as the renderer stores
// it. The packs are read from BUILD_DIR/data (default: the current folder).
// Returns the process exit code (0 success, 1 failure with the reason on stderr).
int KesceneCubemap(const std::string& outPath, const std::string& buildDir);
