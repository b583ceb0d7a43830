#pragma once

#include "engine/resource/KeSaveData.h"

#include <cstdint>

class KeSaveDataChunkBuilder;
class KeSaveDataChunkFile;
class GameSaveDataLoadReport;

// The device's graphics settings; also the layout of their chunk (32 bytes).
struct GameGlobalDataGFX
{
    static const uint32_t k_TYPE_ID = 0xADE1C68Du;  // "GameGlobalDataGFX", also its name
    static const uint32_t k_SIZE = 32;
    static const uint32_t k_LEVEL_COUNT = 6;  // detail, car detail, bloom, motion blur, shadows, reflections

    uint8_t m_uConfigured = 0;
    uint8_t m_uConfirmed = 0;
    uint16_t m_uReserved = 0;
    float m_fResolutionScale = 1.0f;
    uint32_t m_uLevels[k_LEVEL_COUNT] = {3, 3, 3, 3, 3, 3};

    void StoreChunks(KeSaveDataChunkBuilder& builder) const;
};

// What belongs to the device rather than the player: the graphics settings,
// in "globaldata.dat" and its cloud copy keyed by the device model. Held by
// the save-data manager; its users change the fields and request a save.
// Values are stored and restored as they are, never clamped. Game thread.
class GameGlobalData : public KeSaveData
{
public:
    static const uint32_t k_MAIN_TYPE_ID = 0xE8F23B8Fu;  // "MainChunk"

    virtual uint32_t GetID() const { return 0; }
    virtual uint32_t GetType() const { return 1; }
    virtual void StoreChunks(KeSaveDataChunkBuilder& builder) const;
    // 1 when the settings were read; 0 (settings unchanged, reason in the
    // report) for a missing or foreign main chunk or a refused settings chunk.
    virtual uint32_t RestoreChunks(KeSaveDataChunkFile& file, GameSaveDataLoadReport* report);

    GameGlobalDataGFX m_gfx;
};
