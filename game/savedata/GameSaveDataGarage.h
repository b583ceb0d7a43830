#pragma once

#include "game/vehicle/VehicleSetup.h"

#include <cstdint>
#include <map>

class GameSaveDataChunk;
class KeSaveDataChunkBuilder;

// The player's cars: the current car and, per car the player has touched, its
// setup with the distance driven. A car's setup is made from the car table's
// default the first time it is asked for. One section of the save root; game
// thread.
class GameSaveDataGarage
{
public:
    static const uint32_t k_TYPE_ID = 0xBE4565A3u;  // "GarageChunk", also its name
    static const uint32_t k_SETUP_HEADER_SIZE = 24;
    static const uint32_t k_SETUP_HEADER_V0_SIZE = 20;
    static const uint32_t k_PARAM_LIST_SIZE = VehicleSetup::k_PARAM_COUNT * 8;

    GameSaveDataGarage();

    // Car 0 is the current car. The pointer stays valid until the next insertion.
    VehicleSetup* AccessSetup(uint32_t car);
    VehicleSetup* GetSetup(uint32_t car) { return AccessSetup(car); }
    // Replaces the setup but keeps the distance driven.
    void SetSetup(const VehicleSetup& setup, uint32_t car);
    void UpdateCarDistance(uint32_t car, float d);
    void ResetNewCarDistance(uint32_t car);
    float GetDifficultyScaleFromCurrCar() const;
    uint32_t GetSetupCount() const { return uint32_t(m_setups.size()); }
    const std::map<uint32_t, VehicleSetup>& GetSetups() const { return m_setups; }

    // headerVersion 1 is the current layout; 0 writes the old 20-byte header
    // whose list offset is a plain number (kept for reading old files).
    void StoreChunks(KeSaveDataChunkBuilder& builder, uint32_t headerVersion = 1) const;
    // false (garage unchanged) when the chunk is refused.
    bool RestoreChunks(uint16_t version, GameSaveDataChunk& chunk);

    // Setup records shared with stored ghosts: a header at the current
    // position (its list pointer to the marker label) and the 200-byte list.
    static void OutputSetupHeader(KeSaveDataChunkBuilder& builder, uint32_t carHash, const VehicleSetup& setup,
                                  const char* listLabel);
    static void OutputSetupData(KeSaveDataChunkBuilder& builder, const VehicleSetup& setup);
    // Reads the setup header at offset into outSetup (starting from the car's
    // default); outHeaderSize gets the header's size. false when refused.
    static bool RestoreSetup(GameSaveDataChunk& chunk, uint32_t offset, VehicleSetup& outSetup,
                             uint32_t& outCarHash, uint32_t& outHeaderSize);

    uint32_t m_uCurrentCar;  // the current car's hash; written by the garage screens and the manager

private:
    std::map<uint32_t, VehicleSetup> m_setups;  // by car hash
};

// The damage a car carries between championship stages: fifteen values
// grouped as engine, driveline, body, suspension and wheels. Stored inside the
// championship's chunk.
class GameSaveDataDamage
{
public:
    static const uint32_t k_TYPE_ID = 0x03789997u;  // "DamageChunk"
    static const uint32_t k_COUNT = 15;

    GameSaveDataDamage() { Reset(); }
    void Reset();
    uint32_t GetHasDamage() const;
    void CommitEngineTotal(float v) { m_fValues[0] = v; }
    void CommitDrivelineTotal(float v) { m_fValues[1] = v; }
    float GetBodyTotal() const { return GetGroupMean(2); }
    float GetSuspensionTotal() const { return GetGroupMean(6); }
    float GetWheelTotal() const { return GetGroupMean(10); }
    // Scales the group's four values so that their mean becomes v; a group
    // without damage (mean 0) cannot be given damage this way.
    void CommitBodyTotal(float v) { CommitGroupTotal(2, v); }
    void CommitSuspensionTotal(float v) { CommitGroupTotal(6, v); }
    void CommitWheelsTotal(float v) { CommitGroupTotal(10, v); }

    void StoreChunks(KeSaveDataChunkBuilder& builder, uint32_t name) const;
    // Values the chunk does not name keep their contents; false when refused.
    bool RestoreChunk(uint16_t version, GameSaveDataChunk& chunk);

    float m_fValues[k_COUNT];

private:
    float GetGroupMean(uint32_t first) const;
    void CommitGroupTotal(uint32_t first, float v);
};
