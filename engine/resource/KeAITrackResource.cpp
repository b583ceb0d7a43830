/*
 * Checks and writes the chunk that stores authored road tracks. Validate works inwards from the
 * header to the track array and then to each point array, testing a range before following its
 * pointer, because readers later use the data in place. WriteChunk lays out the same structure
 * through the writer, so its offsets and the structs in the header have to change together.
 */
#include "engine/resource/KeAITrackResource.h"

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceBounds.h"
#include "engine/resource/KeResourceChunkWriter.h"

#include <cmath>

namespace
{
constexpr uint32_t k_offsetTrackCount = 32;
constexpr uint32_t k_offsetTracks = 40;
constexpr uint32_t k_headerSize = 48;

bool IsFinite(float v)
{
    return std::isfinite(v);
}
}  // namespace

void KeAITrackResource::RegisterResource(void*, uint32_t, void*, uint32_t, void*)
{
}

// The size test comes first because even reading the header fields needs 48 bytes.
uint32_t KeAITrackResource::Validate(const void* payload, uint32_t payloadSize, const void*, uint32_t)
{
    if (!payload || payloadSize < k_headerSize)
        return 0;
    const KeAITrackResource* resource = static_cast<const KeAITrackResource*>(payload);
    // Stages find their road by this name, so it is read as soon as the pack is in.
    if (resource->m_name.GetData() && !KeResourceBounds::ContainsText(payload, payloadSize, resource->m_name.GetData()))
        return 0;
    const uint32_t trackCount = resource->m_uNumTracks;
    // With no tracks, m_pTracks is left unchecked and must not be followed.
    if (trackCount == 0)
        return 1;
    // The count comes from the payload, so the byte size is computed in 64 bits to keep a huge
    // count from wrapping into a small range.
    if (!KeResourceBounds::ContainsAligned(payload, payloadSize, resource->m_pTracks,
                                           uint64_t(trackCount) * sizeof(Track), alignof(Track)))
        return 0;
    for (uint32_t t = 0; t < trackCount; ++t)
    {
        const Track& track = resource->m_pTracks[t];
        if (track.m_bClosed > 1)
            return 0;
        // An empty track passes with its point pointer unchecked, so readers must test the count
        // first.
        if (track.m_uNumPoints == 0)
            continue;
        if (!KeResourceBounds::ContainsAligned(payload, payloadSize, track.m_pPoints,
                                               uint64_t(track.m_uNumPoints) * sizeof(Point), 16))
            return 0;
        for (uint32_t p = 0; p < track.m_uNumPoints; ++p)
        {
            const Point& point = track.m_pPoints[p];
            if (!IsFinite(point.m_vPosition.x) || !IsFinite(point.m_vPosition.y) || !IsFinite(point.m_vPosition.z) ||
                !IsFinite(point.m_vPosition.w) || !IsFinite(point.m_fWidth) || !IsFinite(point.m_fFraction))
                return 0;
        }
    }
    return 1;
}

uint32_t KeAITrackResource::WriteChunk(KeResourceChunkWriter& writer, const char* name,
                                       const std::vector<SourceTrack>& tracks)
{
    if (!writer.BeginObject(KeNameHash(k_TypeName), 0, name))
        return 0;
    // This block covers header bytes 32 to 47, so it is 16 bytes long and the track pointer sits
    // at 40 - 32 = 8 within it.
    const uint32_t fields = writer.Alloc(k_headerSize - k_offsetTrackCount, 8);
    writer.PutU32(fields, uint32_t(tracks.size()));
    if (!tracks.empty())
    {
        const uint32_t trackArray = writer.Alloc(uint32_t(tracks.size() * sizeof(Track)), 16);
        writer.PutPointer(fields + (k_offsetTracks - k_offsetTrackCount), trackArray);
        for (size_t t = 0; t < tracks.size(); ++t)
        {
            const uint32_t slot = trackArray + uint32_t(t * sizeof(Track));
            const std::vector<Point>& points = tracks[t].m_points;
            // Offsets 8 and 12 are the point count and closed flag of a Track, whose pointer at
            // offset 0 is filled in last.
            writer.PutU32(slot + 8, uint32_t(points.size()));
            writer.PutU32(slot + 12, tracks[t].m_bClosed ? 1u : 0u);
            // No pointer is written for an empty track, which Validate accepts because it skips
            // tracks without points.
            if (points.empty())
                continue;
            const uint32_t pointArray = writer.Alloc(uint32_t(points.size() * sizeof(Point)), 16);
            writer.PutBytes(pointArray, points.data(), uint32_t(points.size() * sizeof(Point)));
            writer.PutPointer(slot, pointArray);
        }
    }
    return writer.EndChunk();
}
