#pragma once

#include "engine/core/KeStringT.h"

#include <cstdint>

class GameSaveData;
class GameSaveDataChunk;
class KeSaveDataChunkBuilder;

// The player's lifetime statistics (play and driving time, distances, counts
// of turbos, donuts, collisions, stars, passed and failed stages) and the
// texts of the statistics screen. Race code adds to the values with IncValue;
// some values complete achievements when they pass thresholds. Owned by the
// progress and saved in its own chunk. Game thread.
class GameSaveDataStats
{
public:
    static constexpr uint32_t k_COUNT = 21;
    static constexpr uint32_t k_SHOWN_COUNT = 18;  // statistics with an icon and a value text
    static constexpr uint32_t k_TYPE_ID = 0x0626C3B3u;  // "StatsChunk", also its name
    static constexpr uint32_t k_SIZE = 196;
    static constexpr uint32_t k_COUNTS_FORMAT = 0x6FFCDB0Bu;

    enum Type : uint32_t
    {
        STAT_COMPLETION = 0,
        STAT_ACHIEVEMENTS = 1,
        STAT_CHAMPIONSHIPS = 2,
        STAT_PLAY_TIME = 3,
        STAT_DRIVING_TIME = 4,
        STAT_FAVOURITE_RALLY = 5,
        STAT_FAVOURITE_STAGE = 6,
        STAT_FUEL_SPENT = 7,
        STAT_DISTANCE = 8,          // metres
        STAT_DRIFT_DISTANCE = 9,    // metres
        STAT_TURBOS = 10,
        STAT_STAGES_PERCENT = 11,
        STAT_TIME_ON_ROAD = 12,
        STAT_TIME_OFF_ROAD = 13,
        STAT_AVERAGE_SPEED = 14,
        STAT_DONUTS = 15,
        STAT_COLLISIONS = 16,
        STAT_STARS = 17,
        STAT_UNUSED = 18,
        STAT_STAGES_PASSED = 19,
        STAT_STAGES_FAILED = 20,
    };

    explicit GameSaveDataStats(GameSaveData& root);

    uint32_t GetNameHash(uint32_t type) const { return type < k_COUNT ? k_NAMES[type] : 0u; }
    uint32_t GetIconHash(uint32_t type) const { return type < k_SHOWN_COUNT ? k_ICONS[type] : 0u; }
    static uint32_t GetValueHash(uint32_t type) { return type < k_SHOWN_COUNT ? k_VALUES[type] : 0u; }
    float GetValue(uint32_t type) const { return type < k_COUNT ? m_fValues[type] : 0.0f; }

    // Adds amount (ignored when not finite) and runs the statistic's follow-ups:
    // the running play-time text, the first-stage message, achievement thresholds.
    void IncValue(Type type, float amount);
    // Writes every value text into its dynamic UI string (only those the UI defines).
    void UpdateValueStrings();

    void StoreChunks(KeSaveDataChunkBuilder& builder) const;
    // Values whose name id the chunk lists are taken (a value that is not
    // finite reads as 0); the others keep theirs. false (nothing changed) when refused.
    bool RestoreChunks(GameSaveDataChunk& chunk);

    // "h:mm:ss" of whole seconds, "-" in front of negative times; a time that
    // is not finite reads as 0.
    static void FormatTime(KeStringT<char>& out, float seconds);

    uint32_t m_uCounting;  // 0: only the play time counts

    // Which statistics the statistics screen lists; the product setup clears some.
    static uint32_t ms_bActive[k_COUNT];
    static const uint32_t k_NAMES[k_COUNT];
    static const uint32_t k_ICONS[k_SHOWN_COUNT];
    static const uint32_t k_VALUES[k_SHOWN_COUNT];

private:
    void TestThresholds(Type type);
    void SetValueText(uint32_t type, const KeStringT<unsigned short>& text);
    void SetValueText(uint32_t type, const KeStringT<char>& text);

    float m_fValues[k_COUNT];
    GameSaveData* m_pRoot;
};
