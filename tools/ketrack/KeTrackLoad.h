#pragma once

#include "game/track/Track.h"
#include "game/track/TrackDatabase.h"

#include <cstdio>
#include <string>
#include <vector>

// Loads one stage of the open track databases the way a race does: the track
// is created on the calling (game) thread, loaded on its own thread while the
// caller polls the load stage, and then described. The databases must be open
// (KeTrackDump::OpenDatabases). Game thread.
namespace KeTrackLoad
{
struct Result
{
    std::vector<unsigned int> m_stagesSeen;  // load stages as the polling thread saw them, 10 last
    unsigned int m_failed = 1;
    std::vector<unsigned int> m_callbackOrder;  // 1 OnCreateThread, 2 OnFinishCreateThread
};

// The stage N (from 1) of the rally with that short name in the open track
// database, or null.
const TrackDatabase::Stage* FindStage(const char* shortName, unsigned int number);

// Loads the stage into track (constructed by the caller, with the physics
// manager open when the collision should land in a world). Every load stage
// is held on the load thread until the polling thread has seen it, so the
// list is the whole sequence. A race mode given as mode places its objects
// from the load thread, as in a race. Returns 0 with a message when the stage
// is not in the database.
unsigned int Load(const char* shortName, unsigned int number, Track& track, Result& outResult, std::string& outError,
                  Track::TrackLoadThreadCallback* mode = nullptr);

// Prints the load stages, distances, heights and water level, the nine
// surfaces and the grid transforms of a loaded track.
void Describe(const Track& track, const Result& result, FILE* out);
}  // namespace KeTrackLoad
