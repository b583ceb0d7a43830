#pragma once

#include <string>

// The renderer, models, scenes and shaders of a run that draws nothing: the
// render manager without a thread on a small off-screen picture, then the
// model and scene managers and the shaders pack. The side objects' entities
// are made through them, so a race without drawing gets its trees and cones
// (and their collision) as a drawn one does. Open it before the packs load,
// so their textures are made for drawing. Game thread; the caller closes the
// managers as it closes a drawing run's.
namespace HeadlessScene
{
// 0 with a message when there is no GL device (headless runs need
// SDL_VIDEODRIVER=offscreen) or the shaders pack did not load from the
// bundle path.
unsigned int Open(unsigned int width, unsigned int height, std::string& outError);
}  // namespace HeadlessScene
