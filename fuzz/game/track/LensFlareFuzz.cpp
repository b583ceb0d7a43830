// Feeds outside bytes to the track's lens-flare reader as the flare document.
#include "game/track/Track.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    KeStringT<char> texture;
    const unsigned int found = Track::ReadLensFlare(data, unsigned(size), texture);
    volatile unsigned int sink = found + texture.GetLength();
    (void)sink;
    return 0;
}
