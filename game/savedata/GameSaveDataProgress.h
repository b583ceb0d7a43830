#pragma once

#include "engine/online/KeLeaderboardTypes.h"
#include "game/savedata/GameSaveDataFuel.h"
#include "game/savedata/GameSaveDataRally.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class GameSaveData;
class GameSaveDataAchievements;
class GameSaveDataChunk;
class GameSaveDataMessages;
class GameSaveDataStats;
class KeSaveDataChunkBuilder;
class ProfileIdType;


// The campaign half of the save data: one rally record per rally of the
// table, the last chosen rally, stage, difficulty and game type, a word of
// one-time flags, the leaderboard upload and download bookkeeping per id kind,
// the fuel, and the statistics, achievements and inbox. Owned by the save
// root; game thread.
class GameSaveDataProgress
{
public:
    static const uint32_t k_TYPE_ID = 0xE3F5E269u;  // "ProgressChunk", also its name
    static const uint32_t k_SIZE = 120;
    static const uint32_t k_NEW_FLAGS = 0x84u;
    static const uint32_t k_UI_DIFFICULTY = 0x93A34CEEu;

    explicit GameSaveDataProgress(GameSaveData& root);
    ~GameSaveDataProgress();

    void Update(float dt);
    GameSaveDataRally* GetRallyData(uint32_t nameHash) const;
    GameSaveDataRally* GetRallyDataFromShortNameHash(uint32_t hash) const;
    uint32_t GetNumCoins() const;
    uint32_t GetAvailableCoins() const;
    uint32_t GetAvailableChampionshipPoints(uint32_t* outCount) const;
    uint32_t GetNumChampionshipPoints(uint32_t* outCount) const;
    void UpdateTotalLeaderboards();
    void SetLastRally(uint32_t rally);
    void SetLastDifficulty(uint32_t difficulty);
    uint32_t GetLastDifficulty() const;
    void SetLastGlobalGameType(uint32_t type) { m_uLastGameType = type; }
    void HasDownloadedSomeDataForOurProfile();
    uint32_t TestFreeRefillTank() { return 0; }
    uint32_t GetForceReUploadScores(const ProfileIdType& kind) const;
    void SetForceReUploadScores(const ProfileIdType& kind, uint32_t force);
    uint64_t GetLastLeaderboardScoreGetTime(const ProfileIdType& kind) const;
    uint64_t GetLastLeaderboardScoreSetTime(const ProfileIdType& kind) const;
    uint32_t GetHasAccessedProfileTypeLeaderboardOnce(const ProfileIdType& kind) const;
    void SetScoreUploadedToServerFlag(const ProfileIdType& kind, uint32_t shortNameHash, uint32_t stageIndex);
    void GetRallyLeaderboardScoresForSync(const ProfileIdType& kind, std::vector<LeaderboardScore>& ioScores) const;
    void GetStageGhostDataForSending(const GameSaveDataStage* stage, std::vector<uint8_t>& ioBytes) const;

    void StoreChunks(KeSaveDataChunkBuilder& builder) const;
    // Rallies and sections that read cleanly are taken even when another is
    // refused; false when anything was refused.
    bool RestoreChunks(uint16_t version, GameSaveDataChunk& chunk);

    const std::map<uint32_t, std::unique_ptr<GameSaveDataRally>>& GetRallies() const { return m_rallies; }
    GameSaveDataStats& GetStats() const { return *m_pStats; }
    GameSaveDataAchievements& GetAchievements() const { return *m_pAchievements; }
    GameSaveDataMessages& GetMessages() const { return *m_pMessages; }

    std::map<uint32_t, uint64_t> m_lastUploadTimes;    // kind hash -> seconds since 1970
    std::map<uint32_t, uint64_t> m_lastDownloadTimes;  // kind hash -> seconds since 1970
    std::map<uint32_t, uint32_t> m_forceReUpload;      // kind hash -> 0 or 1
    uint32_t m_uLastRally;
    uint32_t m_uLastStage;
    uint32_t m_uLastDifficulty;
    uint32_t m_uLastGameType;
    uint32_t m_uFlags;
    uint64_t m_uReservedTime;
    GameSaveDataFuel m_fuel;

private:
    std::map<uint32_t, std::unique_ptr<GameSaveDataRally>> m_rallies;  // by rally name hash
    std::unique_ptr<GameSaveDataStats> m_pStats;
    std::unique_ptr<GameSaveDataAchievements> m_pAchievements;
    std::unique_ptr<GameSaveDataMessages> m_pMessages;
};
