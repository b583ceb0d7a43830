#pragma once

#include "engine/core/KeMatrix4.h"

class TSOObject;
class Track;

// What the challenge modes use to lay their objects along a generated stage
// from the track's load thread (their OnCreateThread): a frame at a distance
// with a sideways offset, and a side-object rule's decal laid flat on the
// road there, whose road decal slots it reserves so the scenery's own road
// decals, placed after the modes ran, leave that stretch free. Stateless;
// touches only the track's spline (read) and its side-object sections.
class GameModeUtil
{
public:
    // outFrame: the centre line's (line 0) or racing line's (any other) frame
    // at distance metres, moved offset metres along its own X axis (negative:
    // left of the direction of travel). Returns the spline segment holding
    // the distance; an identity frame and segment 0 without a spline.
    static unsigned int GetTrackMatrix(const Track& track, KeMatrix4& outFrame, float distance, float offset,
                                       unsigned int line);
    // The rule's decal at frame (its colour, alpha times alphaScale; its
    // width times widthScale), and segments segment and segment + 1 marked
    // as carrying a decal. Nothing without a section under the frame or a
    // decal texture on the rule.
    static void PlaceTrackDecal(const Track& track, const TSOObject& rule, const KeMatrix4& frame,
                                unsigned int segment, float widthScale, float alphaScale);
};
