#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HUDSubject;
class InternalTrackGenNode;
class Minimap;
class Track;

// Draws a loaded stage through the engine's scene pipeline, headless, into a
// picture: the road, terrain and the other scenery nodes the track puts in
// the scene, under a sun and a sky-coloured ambient light. Needs the render
// manager (opened without a thread), the scene manager and the shaders pack,
// then a track loaded with the physics manager open. Game thread.
namespace KeTrackView
{
struct Camera
{
    unsigned int m_top = 0;       // 1: straight down over the whole stage
    float m_fDistance = 0.0f;     // along the centre line, metres (m_top 0)
    float m_fHeight = 3.0f;       // above the road, metres
    float m_fBack = 10.0f;        // behind the point, metres
    // 1: also the racing line from the point onwards (braking before the
    // sharper corners) and, on a rain or snow stage, the falling weather.
    unsigned int m_overlays = 0;
    unsigned int m_startLights = 0xFFFFFFFFu;  // a start-light step (0 to 4) to show; none by default
    // A lightning flash's strength to light the stage with (1 the height of a
    // strike); none (0) by default.
    float m_fFlash = 0.0f;
};

// Opens the file, resource, render and scene managers for a picture of the
// given size and the track databases under buildDir (with textures kept for
// drawing). Returns 0 with a message when no GL device or a pack failed.
unsigned int Open(const char* buildDir, unsigned int width, unsigned int height, std::string& outError);
void Close();
// 1 once Open has made a GL device: the Mesa driver keeps process-lifetime
// allocations and is unloaded before LeakSanitizer runs, so a program that
// drew turns leak checking off (__lsan_is_turned_off) rather than report them.
unsigned int HasOpenedGl();

// Puts the track in a scene, draws frames until the shaders are compiled and
// reads the picture back (RGBA, bottom row first). The track leaves the scene
// again. Returns 0 when the track is not loaded.
unsigned int Render(Track& track, const Camera& camera, unsigned int width, unsigned int height,
                    std::vector<uint8_t>& outRgba);
// Draws a generated stage card through its own GPU objects: the node in a
// private scene under a top-down orthographic camera framed on its picture
// bounds (+z up the picture), into a size x size picture (RGBA, bottom row
// first). Queues the node's RenderThreadCreate. Returns 0 when the node is not
// generated or there is no renderer.
unsigned int RenderPreview(InternalTrackGenNode& node, unsigned int size, std::vector<uint8_t>& outRgba);
// Updates the minimap with the subject and draws frames until its target is
// drawn, then reads the target back (RGBA, bottom row first). Returns 0
// without a renderer or target.
unsigned int RenderMinimap(Minimap& map, const HUDSubject& subject, unsigned int size, std::vector<uint8_t>& outRgba);
}  // namespace KeTrackView
