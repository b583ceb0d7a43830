#include "tools/trackgen/TrackGenStageRow.h"

#include <cstddef>
#include <cstdint>

// Stage rows come from files a developer edits by hand: the reader must
// refuse anything malformed with a message and never read out of bounds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TrackGenParameters params;
    unsigned int reversed = 0;
    char error[128];
    TrackGenStageRow::Parse(reinterpret_cast<const char*>(data), (unsigned long)size, params, reversed, error,
                            sizeof(error));
    return 0;
}
