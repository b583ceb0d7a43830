#pragma once

#include <cstdio>
#include <vector>

class Track;
class TrackSideObjectsNode;

// Prints and paints the side objects of a loaded stage.
namespace KeTrackObjects
{
// Every section with its cell, entities (definition name, placements and
// their matrices), decals, baked and live shadows, then the billboards, the
// start lights and the digest. Names stand in for pointers, so two runs print
// the same text.
void Print(const TrackSideObjectsNode& node, FILE* out);
// A top-down picture (size x size, RGBA, bottom row first) of the stage's
// road and the placements: decal boxes in their texture's hue, objects as
// their footprint, billboards as dots, shadows in grey, centred on the
// point at distance along the centre line (the start when below 0), radius
// metres around it. 0 when size is 0.
unsigned int Paint(const Track& track, const TrackSideObjectsNode& node, unsigned int size, float radius,
                   float distance, std::vector<unsigned char>& outRgba);
// Each placed entity with its placement count and the centre-line distance
// nearest its first placement (where to point a picture).
void PrintWhereAlong(const Track& track, const TrackSideObjectsNode& node, FILE* out);
}  // namespace KeTrackObjects

