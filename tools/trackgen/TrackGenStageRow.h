#pragma once

#include "game/trackgen/TrackGenParameters.h"

// One stage row as the developer tool reads it: a two-line CSV (column names,
// then values) or a flat JSON object of the same names. Unknown columns are
// refused, so a typo never silently falls back to a default. Fills the
// parameters the way the stage table does.
class TrackGenStageRow
{
public:
    // Returns 1 and fills outParams / outReversed, or 0 with a message in
    // outError (size errorSize). Nothing is read past text + size.
    static unsigned int Parse(const char* text, unsigned long size, TrackGenParameters& outParams,
                              unsigned int& outReversed, char* outError, unsigned int errorSize);
};
