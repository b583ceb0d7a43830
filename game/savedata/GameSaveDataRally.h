#pragma once

#include "game/savedata/GameSaveDataLeaderboard.h"
#include "game/savedata/GameSaveDataUploadFlags.h"
#include "game/savedata/GameSaveDataStage.h"

#include <cstdint>
#include <memory>
#include <vector>

class GameSaveData;
class GameSaveDataChunk;
class KeSaveDataChunkBuilder;
struct SaveDataRallyDef;

// The saved progress of one rally: its stage records, the unlock rules of its
// stages and of itself, totals, our best championship result with its upload
// flags, and three local leaderboards (rally totals, rebuilt and never stored;
// championship; championship world ranking). Owned by the progress, keyed by
// the rally's name hash. Game thread.
class GameSaveDataRally
{
public:
    static const uint32_t k_TYPE_ID = 0xB34204CCu;  // "RallyChunk"; its name is the rally name hash
    static const uint32_t k_SIZE = 64;

    GameSaveDataRally(const SaveDataRallyDef& rally, GameSaveData& root);

    GameSaveDataStage* GetStageData(uint32_t id);
    uint32_t GetStageCount() const { return uint32_t(m_stages.size()); }
    GameSaveDataStage* GetStage(uint32_t index) { return &m_stages[index]; }
    const GameSaveDataStage* GetStage(uint32_t index) const { return &m_stages[index]; }
    uint32_t GetStageUnlocked(uint32_t id) const;
    uint32_t GetNumUnlockedStages() const;
    uint32_t GetPassedAllStages() const;
    uint32_t GetNumCoins() const;
    uint32_t GetTotalCoinsAvail() const;
    uint32_t GetTotalPlays() const;
    uint32_t GetAnyStageHasAGoal() const;
    int32_t GetDifficultyCompleted() const;
    uint32_t GetIsUnlocked() const;
    uint32_t GetShouldSync(const ProfileIdType& kind, uint32_t force) const;
    void PostChampionshipResult(float time, uint32_t position, uint32_t car);
    uint32_t SetChampionshipResultFromServer(const ProfileId& id, float time, uint32_t position, uint32_t car);
    void UpdateLeaderboard();

    void StoreChunks(KeSaveDataChunkBuilder& builder, uint32_t& ioNextName) const;
    // false (record as it was, apart from stages already restored) when refused.
    bool RestoreChunk(uint16_t version, GameSaveDataChunk& chunk);

    const SaveDataRallyDef& GetDef() const { return *m_pRally; }
    bool GetStagePassed(uint32_t index) const;

    GameSaveDataLeaderboard m_total;
    GameSaveDataUploadFlags m_uploaded;  // kind hash -> 0 upload our result, 1 done
    uint32_t m_uBestChampionshipPosition;
    float m_fBestChampionshipTime;
    uint32_t m_uChampionshipUnlockPosition;
    uint32_t m_uChampionshipCar;
    GameSaveDataLeaderboard m_championship;
    GameSaveDataLeaderboard m_worldRanking;
    uint64_t m_uWorldRankingTime;

private:
    void SetBothUploadedFlags(uint32_t flag);

    const SaveDataRallyDef* m_pRally;
    GameSaveData* m_pRoot;
    std::vector<GameSaveDataStage> m_stages;
};
