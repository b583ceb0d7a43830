#include "tools/kesave/KesaveDump.h"

#include "engine/resource/KeSaveDataChunkBuilder.h"
#include "engine/resource/KeSaveDataChunkFile.h"
#include "game/savedata/GameGlobalData.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataChunkReader.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataOptions.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/savedata/GameSaveDataTables.h"

#include <cstring>
#include <string>

namespace
{
struct ChunkSpan
{
    uint32_t m_type;
    uint32_t m_name;
    uint32_t m_start;
    uint32_t m_size;  // header, payload and relocation chunk
};

uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The chunks of bytes that passed the chunk file's own check.
std::vector<ChunkSpan> ListChunks(const std::vector<uint8_t>& bytes)
{
    std::vector<ChunkSpan> spans;
    uint64_t offset = 0;
    while (offset + 16 <= bytes.size())
    {
        const uint8_t* header = bytes.data() + offset;
        const uint32_t next = ReadU32(header + 8);
        const uint32_t relocNext = ReadU32(header + next + 8);
        spans.push_back({ReadU32(header), ReadU32(header + 12), uint32_t(offset), next + relocNext});
        offset += uint64_t(next) + relocNext;
    }
    return spans;
}

bool IsGlobalFile(const KeSaveDataChunkFile& file)
{
    const uint8_t* main = static_cast<const uint8_t*>(file.FindChunk(0xE8F23B8Fu, 0xE8F23B8Fu));
    return main && file.GetChunkSize(main) >= 4 && ReadU32(main) == 1;
}

void PrintBoard(FILE* out, const char* indent, const char* title, const GameSaveDataLeaderboard& board)
{
    std::fprintf(out, "%s%s: %u rows\n", indent, title, board.GetCount());
    for (uint32_t i = 0; i < board.GetCount(); ++i)
    {
        const GameSaveDataLeaderboard::Entry& e = board.GetRow(i);
        std::fprintf(out, "%s  row %u: id \"%s\" type 0x%08X time %.4f coins %u packed %.4f flag %u car %u update %llu\n",
                     indent, i, e.m_id.GetText() ? e.m_id.GetText() : "", e.m_uIdTypeHash, double(e.m_fTime), e.m_uCoins,
                     double(e.m_fPackedTime), e.m_uFlag, e.m_uCarIndex, (unsigned long long)e.m_uUpdateTime);
    }
}

void PrintGhost(FILE* out, const char* title, const GameSaveDataGhost& ghost)
{
    std::fprintf(out, "      %s: car 0x%08X frames %zu times %.4f %.4f %.4f %.4f uploaded %u setup colour 0x%06X\n", title,
                 ghost.m_uCarHash, ghost.m_frames.size(), double(ghost.m_fTimes[0]), double(ghost.m_fTimes[1]),
                 double(ghost.m_fTimes[2]), double(ghost.m_fTimes[3]), ghost.m_uUploaded, ghost.m_setup.m_uColour);
}

void PrintSave(FILE* out, const GameSaveData& data)
{
    const GameSaveDataProgress& p = *data.GetProgress();
    std::fprintf(out, "progress:\n  last rally %u\n  last stage %u\n  last difficulty %u\n  last game type %u\n",
                 p.m_uLastRally, p.m_uLastStage, p.m_uLastDifficulty, p.m_uLastGameType);
    std::fprintf(out, "  flags 0x%08X\n  reserved time %llu\n", p.m_uFlags, (unsigned long long)p.m_uReservedTime);
    for (const auto& e : p.m_lastUploadTimes)
        std::fprintf(out, "  last upload 0x%08X %llu\n", e.first, (unsigned long long)e.second);
    for (const auto& e : p.m_lastDownloadTimes)
        std::fprintf(out, "  last download 0x%08X %llu\n", e.first, (unsigned long long)e.second);
    for (const auto& e : p.m_forceReUpload)
        std::fprintf(out, "  force re-upload 0x%08X %u\n", e.first, e.second);
    std::fprintf(out, "  fuel %u last refill %llu\n", p.m_fuel.m_uFuel, (unsigned long long)p.m_fuel.m_uLastRefillTime);
    std::fprintf(out, "  coins %u of %u\n", p.GetNumCoins(), p.GetAvailableCoins());
    for (const auto& entry : p.GetRallies())
    {
        const GameSaveDataRally& r = *entry.second;
        std::fprintf(out, "  rally \"%s\" 0x%08X: unlocked %u stages %u championship position %d time %.4f car %u\n",
                     r.GetDef().m_name.c_str(), entry.first, r.GetIsUnlocked(), r.GetStageCount(),
                     int(r.m_uBestChampionshipPosition), double(r.m_fBestChampionshipTime), r.m_uChampionshipCar);
        for (const auto& u : r.m_uploaded)
            std::fprintf(out, "    uploaded 0x%08X %u\n", u.first, u.second);
        std::fprintf(out, "    world ranking time %llu\n", (unsigned long long)r.m_uWorldRankingTime);
        PrintBoard(out, "    ", "championship", r.m_championship);
        PrintBoard(out, "    ", "world ranking", r.m_worldRanking);
        for (uint32_t s = 0; s < r.GetStageCount(); ++s)
        {
            const GameSaveDataStage& st = *r.GetStage(s);
            std::fprintf(out, "    stage %u id 0x%08X: coins %u time %.4f plays %u car %u world time %llu\n", s,
                         st.GetDef().m_uId, st.m_uCoins, double(st.m_fBestTime), st.m_uPlayCount, st.m_uCarIndex,
                         (unsigned long long)st.m_uWorldTime);
            for (const auto& u : st.m_uploaded)
                std::fprintf(out, "      uploaded 0x%08X %u\n", u.first, u.second);
            std::fprintf(out, "      downloaded owner \"%s\" shown owner \"%s\"\n", st.m_downloadedOwner.m_id.GetText(),
                         st.m_shownOwner.m_id.GetText());
            PrintBoard(out, "      ", "friends", st.m_friends);
            PrintBoard(out, "      ", "world", st.m_world);
            PrintGhost(out, "our ghost", st.m_ourGhost);
            PrintGhost(out, "downloaded ghost", st.m_downloadedGhost);
        }
    }
    const GameSaveDataOptions& o = *data.GetOptions();
    std::fprintf(out, "options:\n  music volume %.2f\n  effects volume %.2f\n  engine volume %.2f\n  button size %.2f\n",
                 double(o.m_fMusicVolume), double(o.m_fEffectsVolume), double(o.m_fEngineVolume), double(o.m_fButtonSize));
    std::fprintf(out, "  control scheme %u\n  language 0x%08X\n  camera %u\n  sensitivity %.3f\n  button opacity %.3f\n",
                 o.m_uControlScheme, o.m_uLanguage, o.m_uCamera, double(o.m_fSensitivity), double(o.m_fButtonOpacity));
    static const char* const k_SWITCHES[] = {"layout swap", "ghost",  "notifications", "metric units",    "video sharing",
                                             "racing line", "assist", "map",           "navigation icons"};
    for (uint32_t i = 0; i < GameSaveDataOptions::BOOL_OPTION_COUNT; ++i)
        std::fprintf(out, "  %s %u\n", k_SWITCHES[i], o.m_uSwitches[i]);
    const GameSaveDataGarage& g = *data.GetGarage();
    std::fprintf(out, "garage:\n  current car 0x%08X\n", g.m_uCurrentCar);
    for (const auto& e : g.GetSetups())
    {
        std::fprintf(out, "  car 0x%08X colour 0x%06X distance %.2f params", e.first, e.second.m_uColour,
                     double(e.second.m_fDistance));
        for (uint32_t i = 0; i < VehicleSetup::k_PARAM_COUNT; ++i)
            std::fprintf(out, " %08X", e.second.m_uParams[i]);
        std::fprintf(out, "\n");
    }
}

void PrintGlobal(FILE* out, const GameGlobalData& data)
{
    const GameGlobalDataGFX& g = data.m_gfx;
    std::fprintf(out, "graphics:\n  configured %u\n  confirmed %u\n  reserved %u\n  resolution scale %.3f\n",
                 g.m_uConfigured, g.m_uConfirmed, g.m_uReserved, double(g.m_fResolutionScale));
    static const char* const k_LEVELS[] = {"detail", "car detail", "bloom", "motion blur", "shadows", "reflections"};
    for (uint32_t i = 0; i < GameGlobalDataGFX::k_LEVEL_COUNT; ++i)
        std::fprintf(out, "  %s %u\n", k_LEVELS[i], g.m_uLevels[i]);
}
}  // namespace

int KesaveDump(const std::vector<uint8_t>& bytes, FILE* out)
{
    std::vector<uint8_t> copy = bytes;
    KeSaveDataChunkFile file;
    if (bytes.empty() || !file.RegisterData(copy.data(), uint32_t(copy.size())))
    {
        std::fprintf(out, "refused: not a chunk file (a header, size or relocation is malformed)\n");
        return 1;
    }
    for (const ChunkSpan& span : ListChunks(bytes))
        std::fprintf(out, "chunk %-18s type 0x%08X name 0x%08X size %u at %u\n",
                     GameSaveDataLoadReport::GetTypeName(span.m_type).c_str(), span.m_type, span.m_name, span.m_size,
                     span.m_start);
    GameSaveDataLoadReport report;
    if (IsGlobalFile(file))
    {
        GameGlobalData data;
        const uint32_t ok = data.RestoreChunks(file, &report);
        PrintGlobal(out, data);
        for (const std::string& line : report.GetLines())
            std::fprintf(out, "refused: %s\n", line.c_str());
        return ok ? 0 : 1;
    }
    const uint32_t readable = g_pGameSaveDataManager->RestoreFromBytes(bytes, report);
    const uint8_t* main = static_cast<const uint8_t*>(file.FindChunk(0xE8F23B8Fu, 0xE8F23B8Fu));
    if (main && file.GetChunkSize(main) >= 4)
        std::fprintf(out, "main tag %u version %u\n", unsigned(main[0] | main[1] << 8), unsigned(main[2] | main[3] << 8));
    PrintSave(out, *g_pGameSaveDataManager->GetSaveData());
    for (const std::string& line : report.GetLines())
        std::fprintf(out, "refused: %s\n", line.c_str());
    return readable == GameSaveDataManager::READ_FULL ? 0 : 1;
}

int KesaveRoundTrip(const std::vector<uint8_t>& bytes, FILE* out)
{
    std::vector<uint8_t> copy = bytes;
    KeSaveDataChunkFile file;
    if (bytes.empty() || !file.RegisterData(copy.data(), uint32_t(copy.size())))
    {
        std::fprintf(out, "refused: not a chunk file\n");
        return 2;
    }
    std::vector<uint8_t> written;
    GameSaveDataLoadReport report;
    if (IsGlobalFile(file))
    {
        GameGlobalData data;
        if (!data.RestoreChunks(file, &report))
        {
            std::fprintf(out, "refused: %s\n", report.GetLines().empty() ? "" : report.GetLines()[0].c_str());
            return 2;
        }
        KeSaveDataChunkBuilder builder;
        data.StoreChunks(builder);
        builder.FixupPointers();
        written.assign(builder.GetData(), builder.GetData() + builder.GetDataSize());
    }
    else
    {
        if (g_pGameSaveDataManager->RestoreFromBytes(bytes, report) != GameSaveDataManager::READ_FULL)
        {
            for (const std::string& line : report.GetLines())
                std::fprintf(out, "refused: %s\n", line.c_str());
            return 2;
        }
        g_pGameSaveDataManager->BuildLocalBytes(written);
    }
    const size_t common = bytes.size() < written.size() ? bytes.size() : written.size();
    size_t at = 0;
    while (at < common && bytes[at] == written[at])
        ++at;
    if (at == common && bytes.size() == written.size())
    {
        std::fprintf(out, "identical\n");
        return 0;
    }
    std::string chunk = "past the last chunk";
    for (const ChunkSpan& span : ListChunks(bytes))
    {
        if (at >= span.m_start && at < span.m_start + span.m_size)
        {
            char text[96];
            std::snprintf(text, sizeof(text), "%s 0x%08X", GameSaveDataLoadReport::GetTypeName(span.m_type).c_str(),
                          span.m_name);
            chunk = text;
        }
    }
    std::fprintf(out, "differs at offset %zu (%s); sizes %zu and %zu\n", at, chunk.c_str(), bytes.size(),
                 written.size());
    return 1;
}
