// Feeds outside bytes to the placing challenges as a stage (its road, widths,
// start and finish) and as their tunables within the registered ranges; each
// mode lays its stars, bottles, poles, gates or road works. No crash, no hang, and the objects
// stay under the stated bound.
#include "tests/game/modes/ChallengeFuzzStage.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 256)
        return 0;
    if (ChallengeFuzz::Run(data, size) > ChallengeFuzz::k_MAX_OBJECTS)
        std::abort();
    return 0;
}
