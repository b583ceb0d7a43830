#pragma once

#include "game/savedata/GameSaveDataGhost.h"
#include "game/savedata/GameSaveDataLeaderboard.h"
#include "game/savedata/GameSaveDataUploadFlags.h"
#include "game/savedata/ProfileId.h"

#include <cstdint>
#include <mutex>

class GameSaveData;
class GameSaveDataChunk;
class KeSaveDataChunkBuilder;
struct SaveDataStageDef;

// The saved record of one stage: coins (0 to 4, never going down), best time
// and its car, play count, which id kinds still need our record uploaded, the
// friends and world leaderboards, our own ghost and one downloaded ghost with
// the owners' ids. Owned by its rally record.
//
// Threads: the ghosts are copied in and out under the process-wide ghost
// mutex (GetGhostMutex); everything else belongs to the game thread, and other
// threads' changes reach it through GameSaveDataManager::QueueRecordChange.
class GameSaveDataStage
{
public:
    static const uint32_t k_TYPE_ID = 0x43A360F6u;  // "StageChunk"
    static const uint32_t k_SIZE = 96;

    GameSaveDataStage(const SaveDataStageDef& stage, GameSaveData& root);

    // Records a finished run; 1 when anything changed.
    uint32_t PostTime(float time, uint32_t difficulty, uint32_t position, uint32_t carIndex);
    static bool GetIsTimeValid(const SaveDataStageDef& stage, float time);
    // The lowest time a run can take: below it a time is impossible.
    static float GetTimeValidityBound(const SaveDataStageDef& stage);
    uint32_t SetBestTimeFromServer(const ProfileId& id, float packedTime, uint32_t carIndex);
    bool GetShouldSync(const ProfileIdType& type, uint32_t force) const;
    float GetOwnGhostTime() const;

    void StoreOurGhostIfBetter(const std::vector<GhostFrame>& frames, uint32_t carHash, const float times[4],
                               const VehicleSetup& setup);
    void SetOurGhostUploaded();
    void CopyOurGhostData(GameSaveDataGhost& out) const;
    void CopyUsedGhostData(GameSaveDataGhost& out, ProfileId& outOwner) const;
    void SetDownloadedGhost(const ProfileId& id, const GameSaveDataGhost& ghost);
    void SetShowGhostToOurs() { m_shownOwner = ProfileId(); }
    void ClearDownloadedGhostId();
    bool GetCurrentGhostBelongsToProfileID(const ProfileId& id) const;
    bool GetHasGhostWithProfile(const ProfileId& id) const;

    void SetUploadedFlag(uint32_t typeHash, uint32_t flag) { m_uploaded[typeHash] = flag; }
    uint32_t GetUploadedFlag(uint32_t typeHash) const;

    // Writes the two leaderboards, the two ghosts, then the stage chunk
    // (names: name for the stage and the friends leaderboard, the next three
    // of ioNextName for the others).
    void StoreChunks(KeSaveDataChunkBuilder& builder, uint32_t name, uint32_t& ioNextName) const;
    // The stage id stored in a stage chunk (0 when unreadable).
    static uint32_t GetStoredStageId(GameSaveDataChunk& chunk);
    // false (record as it was) when the chunk is refused.
    bool RestoreChunk(uint16_t version, GameSaveDataChunk& chunk);

    static std::recursive_mutex& GetGhostMutex();

    const SaveDataStageDef& GetDef() const { return *m_pStage; }

    uint32_t m_uCoins;
    float m_fBestTime;
    GameSaveDataUploadFlags m_uploaded;  // kind hash -> 1 uploaded, 0 to upload
    uint32_t m_uPlayCount;
    GameSaveDataLeaderboard m_friends;
    GameSaveDataLeaderboard m_world;
    GameSaveDataGhost m_ourGhost;
    ProfileId m_downloadedOwner;
    ProfileId m_shownOwner;
    GameSaveDataGhost m_downloadedGhost;
    uint64_t m_uWorldTime;
    uint32_t m_uCarIndex;

private:
    void UpdateLocalFriendsEntry(uint32_t typeHash, bool keepIfSame);
    void SetBothUploadedFlags(uint32_t flag);

    const SaveDataStageDef* m_pStage;
    GameSaveData* m_pRoot;
};
