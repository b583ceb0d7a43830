// Feeds arbitrary bytes to one save-data reader, chosen at build time by
// KE_SAVEDATA_FUZZ_READER: the whole save through the manager's restore, one
// chunk kind at a time inside a save-data tree, a ghost attachment, or the
// device settings file.
#include "engine/resource/KeSaveDataChunkFile.h"
#include "game/savedata/GameGlobalData.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataChunkReader.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataOptions.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataTables.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
enum Reader
{
    READER_FILE,
    READER_PROGRESS,
    READER_RALLY,
    READER_STAGE,
    READER_LEADERBOARD,
    READER_GHOST,
    READER_GHOST_ATTACHMENT,
    READER_OPTIONS,
    READER_GARAGE,
    READER_DAMAGE,
    READER_FUEL,
    READER_GLOBAL,
};

const uint32_t k_TYPES[] = {0, GameSaveDataProgress::k_TYPE_ID, GameSaveDataRally::k_TYPE_ID,
                            GameSaveDataStage::k_TYPE_ID, GameSaveDataLeaderboard::k_TYPE_ID,
                            GameSaveDataGhost::k_TYPE_ID, 0, GameSaveDataOptions::k_TYPE_ID,
                            GameSaveDataGarage::k_TYPE_ID, GameSaveDataDamage::k_TYPE_ID,
                            GameSaveDataFuel::k_TYPE_ID, 0};

void ReadChunk(GameSaveData& data, GameSaveDataChunk& chunk, uint16_t version)
{
    GameSaveDataProgress& progress = *data.GetProgress();
    GameSaveDataRally& rally = *progress.GetRallies().begin()->second;
    switch (KE_SAVEDATA_FUZZ_READER)
    {
    case READER_PROGRESS: progress.RestoreChunks(version, chunk); break;
    case READER_RALLY: rally.RestoreChunk(version, chunk); break;
    case READER_STAGE: rally.GetStage(0)->RestoreChunk(version, chunk); break;
    case READER_LEADERBOARD: rally.GetStage(0)->m_friends.RestoreChunk(version, chunk, 10.0f); break;
    case READER_GHOST: rally.GetStage(0)->m_ourGhost.RestoreChunks(version, chunk); break;
    case READER_OPTIONS: data.GetOptions()->RestoreChunks(version, chunk); break;
    case READER_GARAGE: data.GetGarage()->RestoreChunks(version, chunk); break;
    case READER_DAMAGE:
    {
        GameSaveDataDamage damage;
        damage.RestoreChunk(version, chunk);
        break;
    }
    case READER_FUEL: progress.m_fuel.RestoreChunks(chunk); break;
    default: break;
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size > (1u << 22))
        return 0;
    static bool s_opened = false;
    if (!s_opened)
    {
        GameSaveDataManager::Open();
        s_opened = true;
    }
    const std::vector<uint8_t> input(bytes, bytes + size);
    GameSaveDataLoadReport report;
    if (KE_SAVEDATA_FUZZ_READER == READER_FILE)
    {
        g_pGameSaveDataManager->RestoreFromBytes(input, report);
        return 0;
    }
    if (KE_SAVEDATA_FUZZ_READER == READER_GHOST_ATTACHMENT)
    {
        GameSaveDataGhost ghost;
        ghost.ReadAttachment(input.data(), uint32_t(input.size()), &report);
        return 0;
    }
    std::vector<uint8_t> copy = input;
    KeSaveDataChunkFile file;
    if (!file.RegisterData(copy.data(), uint32_t(copy.size())))
        return 0;
    if (KE_SAVEDATA_FUZZ_READER == READER_GLOBAL)
    {
        GameGlobalData global;
        global.RestoreChunks(file, &report);
        return 0;
    }
    // Every chunk of the kind, found by the names in the untouched input.
    GameSaveData data;
    data.CreateNew();
    const uint32_t type = k_TYPES[KE_SAVEDATA_FUZZ_READER];
    for (const uint16_t version : {uint16_t(12), uint16_t(24), uint16_t(30)})
    {
        size_t at = 0;
        while (at + 16 <= input.size())
        {
            uint32_t chunkType, next, name, relocNext;
            std::memcpy(&chunkType, &input[at], 4);
            std::memcpy(&next, &input[at + 8], 4);
            std::memcpy(&name, &input[at + 12], 4);
            std::memcpy(&relocNext, &input[at + next + 8], 4);
            if (chunkType == type)
            {
                GameSaveDataChunk chunk = GameSaveDataChunk::Find(file, type, name, &report);
                if (!chunk.IsNull())
                    ReadChunk(data, chunk, version);
            }
            at += size_t(next) + relocNext;
        }
    }
    return 0;
}
