#pragma once

#include "game/vehicle/GhostFrame.h"
#include "game/vehicle/VehicleSetup.h"

#include <cstdint>
#include <vector>

class GameSaveDataChunk;
class KeSaveDataChunkBuilder;
class KeSaveDataChunkFile;
class GameSaveDataLoadReport;

// One recorded run of a car on a stage: the frames the ghost recorder wrote,
// the car, the lap time with its three splits and the car's setup. A stage
// record keeps two (ours and one downloaded); alone in a chunk file it is the
// ghost attachment of a leaderboard score. Plain data; the stage's ghost mutex
// guards copies in and out.
class GameSaveDataGhost
{
public:
    static const uint32_t k_TYPE_ID = 0x53C58A07u;  // "GhostChunk", also the attachment's chunk name
    static const uint32_t k_FORMAT = 2;
    static const uint32_t k_FRAME_SIZE = 16;

    GameSaveDataGhost();

    // No frames (storage kept), no car, no times, not uploaded; the setup stays.
    void Reset();
    void StoreData(const std::vector<GhostFrame>& frames, uint32_t carHash, const float times[4],
                   const VehicleSetup& setup);
    void CopyFrom(const GameSaveDataGhost& other) { *this = other; }

    // format 2 is the current layout; 1 and 0 write the old layouts (their
    // two offsets at 28 as plain numbers) for reading tests and fixtures.
    void StoreChunks(KeSaveDataChunkBuilder& builder, uint32_t name, uint32_t format = k_FORMAT) const;
    // false (ghost unchanged) when the chunk is refused. version is the main
    // save version (30 for attachments). With requirePlayableFrames, frames
    // that are not finite or go back in time refuse the chunk too (downloads;
    // the playback checks a stored ghost again before it plays it).
    bool RestoreChunks(uint16_t version, GameSaveDataChunk& chunk, bool requirePlayableFrames = false);

    // The bytes of a chunk file holding exactly this ghost's chunk.
    void BuildAttachment(std::vector<uint8_t>& outBytes) const;
    // Reads an attachment (copied, then relocated); false (ghost unchanged)
    // when it is not one or its frames cannot be played.
    bool ReadAttachment(const uint8_t* bytes, uint32_t size, GameSaveDataLoadReport* report);

    uint32_t m_uCarHash;
    float m_fTimes[4];
    uint32_t m_uUploaded;
    std::vector<GhostFrame> m_frames;
    VehicleSetup m_setup;
};
