#pragma once

#include "engine/resource/KeAITrackResource.h"
#include "engine/resource/KeResourceChunkWriter.h"

#include <cstdint>
#include <string>
#include <vector>

// Authored roads of the pack compiler: a text source read into the tracks of a
// KeAITrackResource and written through its own WriteChunk. Static functions;
// any thread.
//
// Manifest line:  aitrack NAME FILE.txt     -> "<pack>.aitrack.NAME"
// Source lines ('#' starts a comment):
//   track [closed]                   starts a track (points before the first
//                                    "track" line belong to an open track)
//   point X Y Z WIDTH FRACTION       a centre point, the road width there (metres,
//                                    above 0) and where the centre sits across
//                                    the road (0 right edge .. 1 left edge)
// Every track needs at least two points.
class KePackAITrack
{
public:
    // Returns 0 with "file:line: message" in outError.
    static uint32_t Read(const std::string& path, const std::string& shownPath,
                         std::vector<KeAITrackResource::SourceTrack>& outTracks, std::string& outError);
    // Handles one manifest line (words[0] == "aitrack").
    static uint32_t WriteEntry(KeResourceChunkWriter& writer, const std::string& name, const std::string& packDir,
                               const std::vector<std::string>& words, const std::string& where, std::string& outError);
};
