// Feeds arbitrary bytes to one save-data reader, chosen at build time by
// KE_SAVEDATA_FUZZ_READER: the whole save through the manager's restore, one
// chunk kind at a time inside a save-data tree, a ghost attachment, the
// device settings file, or a delivered profile picture (width and height in
// the first four bytes, then the pixels) through the picture store and the
// texture build.
#include "engine/resource/KeSaveDataChunkFile.h"
#include "game/savedata/GameGlobalData.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataChunkReader.h"
#include "engine/online/KeSocialProfilePicture.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataChampionship.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataMessages.h"
#include "game/savedata/GameSaveDataOptions.h"
#include "game/savedata/GameSaveDataProfilePictures.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/savedata/GameSaveDataStats.h"
#include "game/savedata/GameSaveDataTables.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace
{
// Each build tests one reader, picked by comparing KE_SAVEDATA_FUZZ_READER with these values. The
// whole file, delivered picture, ghost attachment and global readers each have their own branch in
// the entry point and return from it. The others share its last part, which registers the input as
// a chunk file, walks its headers and passes each chunk of the chosen type to ReadChunk under
// three version numbers. The whole-file branch also checks its result: ChunkTypes lists the chunk
// types before and after a save, and a lost type stops the run.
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
    READER_PROFILES,
    READER_PICTURES,
    READER_MESSAGES,
    READER_STATS,
    READER_ACHIEVEMENTS,
    READER_CHAMPIONSHIP,
    READER_CHAMPIONSHIP_STAGE,
    READER_DELIVERED_PICTURE,
};

// Indexed by Reader, so the order and count here must follow the enum: entry 5 is the ghost type
// because READER_GHOST is 5. The zeros stand at the four readers that return before the table is
// used.
const uint32_t k_TYPES[] = {0, GameSaveDataProgress::k_TYPE_ID, GameSaveDataRally::k_TYPE_ID,
                            GameSaveDataStage::k_TYPE_ID, GameSaveDataLeaderboard::k_TYPE_ID,
                            GameSaveDataGhost::k_TYPE_ID, 0, GameSaveDataOptions::k_TYPE_ID,
                            GameSaveDataGarage::k_TYPE_ID, GameSaveDataDamage::k_TYPE_ID,
                            GameSaveDataFuel::k_TYPE_ID, 0, GameSaveDataProfiles::k_TYPE_ID,
                            GameSaveDataProfilePictures::k_TYPE_ID, GameSaveDataMessages::k_TYPE_ID,
                            GameSaveDataStats::k_TYPE_ID, GameSaveDataAchievements::k_TYPE_ID,
                            GameSaveDataChampionship::k_TYPE_ID, GameSaveDataChampionshipStage::k_TYPE_ID, 0};

// The owners of the sample's pictures, so restored entries find their pictures.
void InsertSampleOwners(GameSaveDataProfilePictures& pictures)
{
    pictures.Insert(ProfileId(&ProfileIdType::FACEBOOK, KeStringT<char>("555001")), 0);
    pictures.Insert(ProfileId(&ProfileIdType::FACEBOOK, KeStringT<char>("555002")), 0);
    pictures.Insert(ProfileId(&ProfileIdType::IOS, KeStringT<char>("G:7788")), 0);
}

void ReadChunk(GameSaveData& data, GameSaveDataChunk& chunk, uint16_t version)
{
    GameSaveDataProgress& progress = *data.GetProgress();
    // Dereferences the first rally whichever reader is chosen, so the save data must already hold
    // at least one; the entry point calls CreateNew before it gets here. The stage readers below
    // likewise use stage 0 of this rally.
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
    case READER_PROFILES: data.GetProfiles()->RestoreChunks(version, chunk); break;
    case READER_PICTURES:
    {
        GameSaveDataProfilePictures& pictures = data.GetProfiles()->GetPictures();
        // Must come before the restore, which matches the stored pictures against owners already
        // present.
        InsertSampleOwners(pictures);
        pictures.RestoreChunks(version, chunk);
        GameSaveDataServices::Get().RunRenderTasks();
        break;
    }
    case READER_MESSAGES:
    {
        GameSaveDataMessages& messages = progress.GetMessages();
        messages.RestoreChunks(version, chunk);
        // Builds the text of each restored message, so that damaged fields are used and not merely
        // stored.
        for (const GameSaveDataMessages::Message& m : messages.GetMessages())
        {
            uint32_t picture = 0;
            messages.BuildText(m, picture);
        }
        break;
    }
    case READER_STATS:
        progress.GetStats().RestoreChunks(chunk);
        progress.GetStats().UpdateValueStrings();
        break;
    case READER_ACHIEVEMENTS: progress.GetAchievements().RestoreChunks(chunk); break;
    case READER_CHAMPIONSHIP:
    {
        GameSaveDataChampionship& championship = *data.GetChampionship();
        championship.RestoreChunks(version, chunk);
        float time = 0.0f;
        uint32_t leading = 0, picture = 0;
        championship.GetClosestOpponentInfo(time, leading, picture);
        championship.ProgressChampionship();
        break;
    }
    case READER_CHAMPIONSHIP_STAGE:
    {
        GameSaveDataChampionshipStage stage(*data.GetProfiles());
        stage.RestoreChunks(version, chunk);
        break;
    }
    default: break;
    }
}
// The chunk types of a chunk file: all of them, or (reachable) only those the
// main chunk reaches through references, by the reader's rule (a reference
// names the newest chunk of its type and name written before the referrer).
// The bytes must be a well-formed chunk file.
std::set<uint32_t> ChunkTypes(const std::vector<uint8_t>& bytes, bool reachable)
{
    struct Chunk
    {
        uint32_t m_type, m_name;
        std::vector<std::pair<uint32_t, uint32_t>> m_references;
    };
    std::vector<Chunk> chunks;
    // A chunk has its type at byte 0, the distance to its relocation block at 8, its name at 12
    // and its data from 16. In that block, the distance to the next chunk is at 8, the entry count
    // at 16, and eight-byte entries start at 20. With distances of 48 and 36, a chunk at 0 has its
    // block at 48, room for two entries, and its successor at 84.
    for (size_t at = 0; at + 16 <= bytes.size();)
    {
        Chunk chunk;
        uint32_t toReloc = 0, relocNext = 0, count = 0;
        std::memcpy(&chunk.m_type, &bytes[at], 4);
        std::memcpy(&toReloc, &bytes[at + 8], 4);
        std::memcpy(&chunk.m_name, &bytes[at + 12], 4);
        const size_t reloc = at + toReloc;
        std::memcpy(&relocNext, &bytes[reloc + 8], 4);
        std::memcpy(&count, &bytes[reloc + 16], 4);
        for (uint32_t i = 0; i < count; ++i)
        {
            uint32_t slot = 0, kind = 0, name = 0;
            std::memcpy(&slot, &bytes[reloc + 20 + i * 8], 4);
            std::memcpy(&kind, &bytes[reloc + 24 + i * 8], 4);
            // Entries of this kind are not followed as references to named chunks. For the others,
            // the slot is an offset into the chunk's data, where the target's name is stored: slot
            // 8 means byte 24 of the chunk.
            if (kind == 0xFFFFFFFFu)
                continue;
            std::memcpy(&name, &bytes[at + 16 + slot], 4);
            chunk.m_references.push_back({kind, name});
        }
        chunks.push_back(chunk);
        at = reloc + relocNext;
    }
    std::set<uint32_t> types;
    if (!reachable)
    {
        for (const Chunk& chunk : chunks)
            types.insert(chunk.m_type);
        return types;
    }
    std::vector<size_t> pending;
    // Searches from the end so that the newest main chunk is the root. Without one, nothing is
    // pending and the result is an empty set.
    for (size_t i = chunks.size(); i-- > 0;)
    {
        if (chunks[i].m_type == GameSaveData::k_MAIN_TYPE_ID && chunks[i].m_name == GameSaveData::k_MAIN_TYPE_ID)
        {
            pending.push_back(i);
            break;
        }
    }
    // Several chunks may refer to the same one; the flag makes sure its references are expanded
    // only once.
    std::vector<bool> seen(chunks.size(), false);
    while (!pending.empty())
    {
        const size_t i = pending.back();
        pending.pop_back();
        if (seen[i])
            continue;
        seen[i] = true;
        types.insert(chunks[i].m_type);
        for (const auto& reference : chunks[i].m_references)
        {
            // Starts just below the referrer and stops at the first match. If chunks 0 and 2 share
            // a type and name, a reference from chunk 3 finds 2, while one from chunk 1 finds 0.
            // Links only lead backwards, so there can be no cycle, and a missing target adds
            // nothing.
            for (size_t j = i; j-- > 0;)
            {
                if (chunks[j].m_type == reference.first && chunks[j].m_name == reference.second)
                {
                    pending.push_back(j);
                    break;
                }
            }
        }
    }
    return types;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size > (1u << 22))
        return 0;
    // The manager is opened once per process and shared by all later inputs.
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
        // A load that succeeds, saved again, keeps every section the input held:
        // a section it dropped would be gone for good after the next save.
        if (g_pGameSaveDataManager->RestoreFromBytes(input, report) != GameSaveDataManager::READ_FULL)
            return 0;
        std::vector<uint8_t> saved;
        g_pGameSaveDataManager->BuildLocalBytes(saved);
        const std::set<uint32_t> kept = ChunkTypes(saved, false);
        // The input counts only what its main chunk reaches, since a stale or unlinked chunk is
        // not part of the loaded state. The saved bytes count every chunk. Types alone are
        // compared, not the number of chunks or their contents.
        std::set<uint32_t> expected = ChunkTypes(input, true);
        // A championship whose rally is gone from the tables, or has another
        // number of stages now, is restored as never started: its stage
        // records are dropped by design, not lost.
        if (g_pGameSaveDataManager->GetSaveData()->GetChampionship()->GetStageCount() == 0)
            expected.erase(GameSaveDataChampionshipStage::k_TYPE_ID);
        for (const uint32_t type : expected)
        {
            if (!kept.count(type))
                __builtin_trap();
        }
        return 0;
    }
    if (KE_SAVEDATA_FUZZ_READER == READER_DELIVERED_PICTURE)
    {
        if (size < 4)
            return 0;
        GameSaveDataProfilePictures pictures;
        const ProfileId owner(&ProfileIdType::FACEBOOK, KeStringT<char>("1"));
        pictures.Insert(owner, 0);
        KeSocialProfilePicture picture;
        // Sizes are little-endian 16-bit values: bytes 0x40 and 0x01 give 64 + 256 = 320. Each
        // side can be anything from 0 to 65535.
        picture.m_uWidth = uint32_t(bytes[0] | bytes[1] << 8);
        picture.m_uHeight = uint32_t(bytes[2] | bytes[3] << 8);
        // The pixel bytes are whatever follows, not cut or padded to fit the width and height, so
        // the store also meets pictures with too few or too many. A four-byte input has no pixels.
        picture.m_pixels.assign(bytes + 4, bytes + size);
        pictures.ThreadUpdateProfilePictureData(owner, picture);
        GameSaveDataServices::Get().RunRenderTasks();
        return 0;
    }
    if (KE_SAVEDATA_FUZZ_READER == READER_GHOST_ATTACHMENT)
    {
        GameSaveDataGhost ghost;
        ghost.ReadAttachment(input.data(), uint32_t(input.size()), &report);
        return 0;
    }
    // The file works on its own writable copy, declared first so that it outlives the file, while
    // the walk below reads the input.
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
    // All three passes use the same save data, so the later versions are restored over whatever
    // the earlier ones left behind.
    for (const uint16_t version : {uint16_t(12), uint16_t(24), uint16_t(30)})
    {
        size_t at = 0;
        while (at + 16 <= input.size())
        {
            uint32_t chunkType, next, name, relocNext;
            std::memcpy(&chunkType, &input[at], 4);
            std::memcpy(&next, &input[at + 8], 4);
            std::memcpy(&name, &input[at + 12], 4);
            // This offset comes straight from the chunk header, so the walk depends on
            // RegisterData having accepted the file above. The step at the end of the loop adds
            // the same two distances that ChunkTypes uses.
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
