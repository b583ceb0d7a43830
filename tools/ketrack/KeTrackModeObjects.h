#pragma once

#include "game/track/TrackDatabase.h"

#include <cstdio>
#include <string>

class StateModeBase;
class Track;

// A challenge mode's objects on a loaded stage, for 'ketrack objects
// --game-type': the mode made as a race makes it (the state factory, the
// stage's parameters and seed, its packs loaded), then its own placement,
// then what it placed. Game thread; the placement may run on the track's
// load thread.
namespace KeTrackModeObjects
{
// The mode of the game type name for stage, its packs loaded; null with a
// message when the name is no game type or no mode of it is registered.
StateModeBase* Make(const char* typeName, const TrackDatabase::Stage& stage, std::string& outError);
// The mode's packs go; the mode is deleted.
void Destroy(StateModeBase* mode);
// Each object the mode placed (kind, distance along the stage, lateral
// offset along the frame's X, position), the count and a digest of them.
void Print(const Track& track, StateModeBase& mode, FILE* out);
}  // namespace KeTrackModeObjects
