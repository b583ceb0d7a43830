#pragma once

#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataLeaderboard.h"

#include <cstdint>
#include <memory>
#include <vector>

class GameSaveDataChunk;
class GameSaveDataProfiles;
class GameSaveDataProgress;
class KeCoreRandom;
class KeSaveDataChunkBuilder;
class ProfileId;
struct SaveDataStageDef;

// One stage of the championship: the AI drivers' generated times and our
// time in a leaderboard, our time and the difficulty it was posted at.
class GameSaveDataChampionshipStage
{
public:
    static constexpr uint32_t k_TYPE_ID = 0xD231DDFDu;  // "ChampionshipStageChunk"
    static constexpr uint32_t k_SIZE = 16;

    explicit GameSaveDataChampionshipStage(GameSaveDataProfiles& profiles);

    // Our time (0: not driven) into the record and the player's row.
    void PostOurTime(float time, uint32_t difficulty);
    // One time per AI driver from a ladder t[i] = base + i x step (base: the
    // stage's goal time at difficulty, scaled): the driver of rank j gets
    // (1 - p) lo + p hi with p = u^power, u uniform in [0, 1), hi = t[j + 1]
    // and lo = t[max(0, j + 1 - window)]. Neighbouring ranks may first trade
    // drivers in order (one draw per pair). Draws come from random, or from
    // the clock-seeded generator of this file when null.
    void GenerateRandomAIDriverTimes(const SaveDataStageDef& stage, uint32_t difficulty, float step, float power,
                                     int window, float scale, uint32_t* order, KeCoreRandom* random = nullptr);
    // When we lead by -gap (gap <= 0), the AI times move faster by the lead,
    // but the fastest never below the stage's goal time.
    void MakeAIDriverTimesCompetitive(const SaveDataStageDef& stage, float gap, uint32_t difficulty, float scale);

    void StoreChunks(KeSaveDataChunkBuilder& builder, uint32_t name) const;
    bool RestoreChunks(uint16_t version, GameSaveDataChunk& chunk);

    GameSaveDataLeaderboard m_leaderboard;
    float m_fOurTime;
    uint32_t m_uDifficulty;

private:
    GameSaveDataProfiles* m_pProfiles;
};

// The one championship of the save data: a run through all stages of one
// rally against the AI drivers, whose times for every stage are generated at
// the start; after each stage our time is posted, the totals rebuilt, and
// when we lead, the next stage's AI drivers are made faster by up to our
// lead. Damage is carried between stages. Owned by the save root; game thread.
class GameSaveDataChampionship
{
public:
    static constexpr uint32_t k_TYPE_ID = 0x3A2C0203u;  // "ChampionshipChunk", also its name
    static constexpr uint32_t k_SIZE = 56;
    static constexpr uint32_t k_STAGE_LIST = 56;
    static constexpr uint32_t k_FINISHED = 0xFFFFFFFFu;
    // Chunk names of the records (unique within the file).
    static constexpr uint32_t k_STAGE_NAME_BASE = 0xC4A50000u;
    static constexpr uint32_t k_TOTAL_NAME = 0xC4A5FFFEu;
    static constexpr uint32_t k_DAMAGE_NAME = 0xC4A5FFFFu;

    GameSaveDataChampionship(GameSaveDataProgress& progress, GameSaveDataProfiles& profiles,
                             GameSaveDataGarage& garage);

    void Reset();
    // Starts on the rally at that index of the table; random (tests) replaces
    // the clock-seeded generators.
    void StartNew(uint32_t rally, KeCoreRandom* random = nullptr);
    void PostTime(float time, uint32_t difficulty, uint32_t position);
    void ResetStageProgress();
    // 1 when the championship moved on; 0 when the current stage has no time yet.
    uint32_t ProgressChampionship();
    void UpdateTotalLeaderboard();
    // Totals over the first count stages into board.
    void GetTotalLeaderboard(GameSaveDataLeaderboard& board, uint32_t count) const;
    void GetCurrentPosAndTime(uint32_t& outPosition, float& outTime) const;
    // The opponent to beat on the stage about to be driven; time -1 when none.
    void GetClosestOpponentInfo(float& outTime, uint32_t& ioLeading, uint32_t& ioPicture) const;
    uint32_t GetFinished() const { return m_uCurrentStage == k_FINISHED ? 1u : 0u; }
    uint32_t GetRallyIndex() const;
    void UpdateProgressRallyIdsFromChampionship();

    void StoreChunks(KeSaveDataChunkBuilder& builder) const;
    // Only for files of version 13 and above. A rally that no longer exists or
    // whose stage count changed leaves a reset championship with the stored
    // rally hash; false (reset) when a chunk is refused.
    bool RestoreChunks(uint16_t version, GameSaveDataChunk& chunk);

    uint32_t GetStageCount() const { return uint32_t(m_stages.size()); }
    GameSaveDataChampionshipStage& GetStage(uint32_t i) { return *m_stages[i]; }
    const GameSaveDataChampionshipStage& GetStage(uint32_t i) const { return *m_stages[i]; }
    const GameSaveDataLeaderboard& GetTotal() const { return m_total; }

    uint32_t m_uStarted;
    uint32_t m_uRallyHash;  // short-name hash
    uint32_t m_uCurrentStage;
    uint32_t m_uCarHash;
    uint32_t m_uStandingsPending;
    uint32_t m_uRepairsUsed;
    GameSaveDataDamage m_damage;

private:
    // Stage records, among the first as many as the rally has, with our time above 0.
    uint32_t GetDrivenCount() const;
    uint32_t GetRallyStageCount() const;
    const SaveDataStageDef* GetStageDef(uint32_t index) const;

    GameSaveDataProgress* m_pProgress;
    GameSaveDataProfiles* m_pProfiles;
    GameSaveDataGarage* m_pGarage;
    std::vector<std::unique_ptr<GameSaveDataChampionshipStage>> m_stages;
    GameSaveDataLeaderboard m_total;
};
