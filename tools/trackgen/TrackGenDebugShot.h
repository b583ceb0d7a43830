#pragma once

#include "game/trackgen/TrackGenParameters.h"

// trackgen --debug-png: builds the generator's debug renderable for a stage
// on a headless GL device (render manager without a thread, so every render
// task runs on this thread), draws the meshes the "Game/TrackGen/Debug/Create
// ..." switches made (by default the road before the terrain is joined) from
// straight above, reads the frame back and writes it as PNG. The debug
// material colours each vertex by its normal. Shows that the debug resources
// are made and draw; developer tool only, game thread.
class TrackGenDebugShot
{
public:
    // Returns 1, or 0 with the reason in outError (no GL device, generation or
    // resource creation failed, file not writable). Opens and closes the
    // resource and render managers itself; neither may be open already.
    static unsigned int WritePng(const TrackGenParameters& params, const char* path, unsigned int size, char* outError,
                                 unsigned int errorSize);
};
