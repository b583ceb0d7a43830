#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeVector4.h"

class TrackSpline;

// Hears from TrackGenerator::GenerateMesh, on the generating thread, that the
// road is final: the centre line's points (with their heights and road-change
// blends) and widths, and the two road borders, are written no more for the
// rest of the call. It is told once the terrain cells are divided, when most
// of the terrain is still to come and the generation runs on one thread for a
// while: what is built from the road alone (the AI splines) can start then,
// on another thread, beside it.
//
// What is passed stays valid and unchanged until GenerateMesh returns; the
// borders are the ones the output hands back on success. A generation that
// fails after this call hands back an empty output, so a listener keeps
// copies of what it needs past the call.
class TrackGenRoadListener
{
public:
    virtual ~TrackGenRoadListener() = default;

    virtual void OnRoadFinal(const TrackSpline& centre, const KeCoreArray<KeVector4>& rightBorder,
                             const KeCoreArray<KeVector4>& leftBorder) = 0;
};
