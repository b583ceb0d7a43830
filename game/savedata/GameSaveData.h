#pragma once

#include "engine/resource/KeSaveData.h"
#include "game/savedata/ProfileId.h"

#include <cstdint>
#include <memory>
#include <vector>

class GameSaveDataChampionship;
class GameSaveDataGarage;
class GameSaveDataLoadReport;
class GameSaveDataOptions;
class GameSaveDataProfiles;
class GameSaveDataProgress;
class GameSaveDataRally;
class GameSaveDataStage;
class KeSaveDataChunkBuilder;
class KeSaveDataChunkFile;

// How a save is written. The game always writes the current layout; the
// developer tools write older versions and formats to make reading fixtures.
struct GameSaveDataWriteOptions
{
    uint16_t m_uVersion = 30;
    uint32_t m_uGhostFormat = 2;
    uint32_t m_uSetupHeader = 1;
};

// The first four bytes of the save file's main chunk.
struct MainChunkHeader
{
    uint16_t m_uTag;
    uint16_t m_uVersion;
};

// The root of one player's save data: owns the progress, options, profile
// lists, garage and championship, writes them into one chunk file and reads them
// back from every version from 12 to 30, and answers the campaign-wide
// questions. Owned by the save-data manager; game thread.
class GameSaveData : public KeSaveData
{
public:
    static const uint32_t k_MAIN_TYPE_ID = 0xE8F23B8Fu;  // "MainChunk", also its name
    static const uint32_t k_MAIN_SIZE = 56;
    static const uint16_t k_TAG = 40;
    static const uint16_t k_VERSION = 30;
    static const uint16_t k_OLDEST_VERSION = 12;

    GameSaveData();
    ~GameSaveData() override;

    uint32_t GetID() const { return 0; }
    uint32_t GetType() const { return 0; }

    // Builds every section with its defaults.
    void CreateNew();
    // Writes with ms_writeOptions (the current layout unless a tool changed them).
    void StoreChunks(KeSaveDataChunkBuilder& builder) const;
    // 1 when the file holds a main chunk with tag 40 and version 12 to 30.
    uint32_t GetValidChunks(const KeSaveDataChunkFile& file) const;
    // Restores every section the file holds; a refused chunk keeps its
    // section's defaults and is named in the report. 1 when the file was
    // valid and nothing was refused.
    uint32_t RestoreChunks(const KeSaveDataChunkFile& file, GameSaveDataLoadReport* report);
    void Update(float dt);

    GameSaveDataRally* GetCurrentRallyData();
    GameSaveDataStage* GetCurrentStageData();
    uint32_t GetNextAvailableRallyStage(uint32_t& ioRally, uint32_t& ioStage);
    GameSaveDataRally* GetFavouriteStage(uint32_t& outStage) const;
    GameSaveDataRally* GetFavouriteRally() const;
    uint32_t GetNumRalliesPlayedIn() const;
    uint32_t GetIsSaveSignedIn(const ProfileIdType& type) const;
    uint32_t GetIsAnySaveSignedIn() const;
    void GetLinkedProfiles(std::vector<ProfileId>& out, const ProfileId& player, uint32_t rally, uint32_t stage,
                           uint32_t world, float& ioTime, uint32_t championship) const;

    static GameSaveDataWriteOptions ms_writeOptions;

    GameSaveDataProgress* GetProgress() const { return m_pProgress.get(); }
    GameSaveDataOptions* GetOptions() const { return m_pOptions.get(); }
    GameSaveDataProfiles* GetProfiles() const { return m_pProfiles.get(); }
    GameSaveDataGarage* GetGarage() const { return m_pGarage.get(); }
    GameSaveDataChampionship* GetChampionship() const { return m_pChampionship.get(); }

private:
    std::unique_ptr<GameSaveDataProfiles> m_pProfiles;
    std::unique_ptr<GameSaveDataOptions> m_pOptions;
    std::unique_ptr<GameSaveDataGarage> m_pGarage;
    std::unique_ptr<GameSaveDataProgress> m_pProgress;
    std::unique_ptr<GameSaveDataChampionship> m_pChampionship;
};
