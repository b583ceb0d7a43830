#pragma once

#include <cstdint>

class GameGlobalData;
class GameSaveData;

// Fills a save-data tree the way a long-played game would: varied options,
// garage setups and distances, times and coins on many stages, AI drivers'
// rows in the leaderboards, ghosts of 3 and 2400 frames, championship results.
// Deterministic for a given clock, so the files it leads to are fixtures that
// the writer must reproduce byte for byte. Used by kesave, the tests and the
// benchmarks.
class GameSaveDataSample
{
public:
    static void Fill(GameSaveData& data);
    static void FillGlobal(GameGlobalData& data);
    // Puts a non-default marker into every field that a file of version is too
    // old to hold, so a reader that ignores the version gate shows up.
    static void ApplyMarkers(GameSaveData& data, uint16_t version);
};
