#pragma once

#include "game/trackgen/TrackGen.h"

// A 64-bit FNV-1a digest of every array a generation keeps (render vertices,
// indices, bounds, centre and border entries, blends), byte for byte. Two
// generations agree bit for bit exactly when their digests agree (up to the
// usual hash odds). Used by the developer tool and the determinism tests.
// Stateless; any thread.
class TrackGenHash
{
public:
    static unsigned long long Compute(const TrackGen& stage);
    static unsigned long long Bytes(unsigned long long hash, const void* data, unsigned long long size);

    static constexpr unsigned long long k_OFFSET = 14695981039346656037ull;
};
