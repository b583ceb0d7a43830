#pragma once

#include <vector>

class InternalTrackGenNode;

// Paints a stage-card node's own draws into an RGBA picture on the CPU, as
// its top-down camera frames them (the picture bounds fill the square,
// +z up): the node's triangle strips in order, vertex colour times texture,
// blended by alpha without depth, the height-map draw textured with the
// node's 128 x 128 height picture. Textures the tool cannot read paint
// white, as the renderer's white texture would. Rows are stored bottom row
// first. Any thread, on a generated node.
namespace KeTrackPicture
{
// 0 when the node is not generated or size is 0.
unsigned int PaintPreview(const InternalTrackGenNode& node, unsigned int size, std::vector<unsigned char>& outRgba);
}  // namespace KeTrackPicture
