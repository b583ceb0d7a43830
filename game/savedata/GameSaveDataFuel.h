#pragma once

#include <cstdint>

class GameSaveDataChunk;
class KeSaveDataChunkBuilder;

// The campaign's fuel tank. In this game it is always full: 5 units, a race
// never empties it, and a lower level read from a save is refilled at once.
// Held by the progress, which updates it each frame. Game thread.
class GameSaveDataFuel
{
public:
    static const uint32_t k_TYPE_ID = 0xA4F3B276u;  // "FuelChunk", also its name
    static const uint32_t k_SIZE = 16;
    static const uint32_t k_MAX_FUEL = 5;
    static const uint32_t k_UI_FUEL = 0xA2558F66u;
    static const uint32_t k_UI_TANK = 0xE6D80AA9u;

    GameSaveDataFuel();

    uint32_t GetMaxFuel() const;
    uint32_t GetFuel() const;
    uint32_t GetUnlimitedFuel() const { return 1; }
    // 1: the race may start. Nothing is consumed.
    uint32_t ConsumeFuel(uint32_t) { return 1; }
    void Update(float dt);

    void StoreChunks(KeSaveDataChunkBuilder& builder) const;
    bool RestoreChunks(GameSaveDataChunk& chunk);

    uint32_t m_uFuel;
    uint64_t m_uLastRefillTime;
    float m_fCountdown;
};
