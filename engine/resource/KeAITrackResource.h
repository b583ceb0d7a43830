#pragma once

#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeStringT.h"
#include "engine/core/KeVector4.h"

#include <cstdint>
#include <vector>

class KeResourceChunkWriter;

// An authored road kept in a pack ("<pack>.aitrack.<name>", chunk type
// "KeAITrack"): one or more tracks, each a chain of centre points with the road
// width there and where the centre line sits across the road. The stage set-up
// takes the first track as the given points of a stage's centre line. Lives in
// place inside the loaded pack; the registration check below has run before
// anything can find it, so readers follow its pointers without further tests.
//
// Layout, 48 bytes: count (0), name (8), track count (32), tracks (40). A track
// is 16 bytes: points (0), point count (8), closed flag (12). A point is 32
// bytes: position (0), road width (16), across-track fraction (20, 0 puts the
// centre on the right edge, 1 on the left), two spare words.
class KeAITrackResource : public KeCoreRefCounted<KeAITrackResource>
{
public:
    static constexpr const char* k_TypeName = "KeAITrack";

    struct Point
    {
        KeVector4 m_vPosition;
        float m_fWidth;
        float m_fFraction;
        uint32_t m_spare[2];
    };
    struct Track
    {
        Point* m_pPoints;
        uint32_t m_uNumPoints;
        uint32_t m_bClosed;
    };

    // Compiler-side description of one track (not part of the stored layout).
    struct SourceTrack
    {
        std::vector<Point> m_points;
        uint32_t m_bClosed = 0;
    };

    const KeStringT<char>& GetName() const { return m_name; }
    uint32_t GetTrackCount() const { return m_uNumTracks; }
    // Track i, or null when i is not below the count.
    const Track* GetTrack(uint32_t i) const { return i < m_uNumTracks ? &m_pTracks[i] : nullptr; }

    // Register handler: used in place, nothing to do.
    static void RegisterResource(void* payload, uint32_t payloadSize, void* gpu, uint32_t gpuSize, void* context);
    // 1 when the name is a terminated text inside the payload (or absent), the
    // track array and every point array lie, aligned, inside the
    // payload, and every position, width and fraction is a finite number.
    static uint32_t Validate(const void* payload, uint32_t payloadSize, const void* gpu, uint32_t gpuSize);
    // Writes one chunk holding the tracks. Returns the writer's EndChunk result.
    static uint32_t WriteChunk(KeResourceChunkWriter& writer, const char* name, const std::vector<SourceTrack>& tracks);

    KeStringT<char> m_name;
    uint32_t m_uNumTracks;
    uint32_t m_uSpare;
    Track* m_pTracks;
};
static_assert(sizeof(KeAITrackResource) == 48, "KeAITrackResource is read in place from resource packs");
static_assert(sizeof(KeAITrackResource::Track) == 16, "track record is 16 bytes");
static_assert(sizeof(KeAITrackResource::Point) == 32, "point record is 32 bytes");
