/*
 * Prints a save or settings file as text, writes the profile pictures it holds as PNG files, and
 * checks that loading a file and storing it again gives the same bytes. The dump and the round
 * trip both start by registering a copy of the bytes as a chunk file; only bytes that pass are
 * walked chunk by chunk. The first word of the main chunk then picks the path: settings go into a
 * local object, a save goes into the global save-data manager. That manager must therefore be open
 * beforehand, and the picture writer shows whatever save it holds at that moment, so it belongs
 * after a dump.
 */
#include "tools/kesave/KesaveDump.h"

#include "engine/resource/KeSaveDataChunkBuilder.h"
#include "engine/resource/KeSaveDataChunkFile.h"
#include "game/savedata/GameGlobalData.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataChunkReader.h"
#include "engine/render/KeRenderTextureCompressETC1.h"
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

#include <png.h>

#include <cctype>
#include <csetjmp>
#include <cstring>
#include <ctime>
#include <string>

namespace
{
// Where one chunk lies in the file. It covers the offsets from m_start up to, but not including,
// m_start + m_size, which is how the round trip finds the chunk that holds a differing byte.
struct ChunkSpan
{
    uint32_t m_type;
    uint32_t m_name;
    uint32_t m_start;
    uint32_t m_size;  // header, payload and relocation chunk
};

// Copies the four bytes instead of casting the pointer, so p needs no alignment. The value is
// taken in the byte order of the machine.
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
    // A further chunk is read only where a whole 16-byte header still fits. The offset has 64
    // bits, so adding two 32-bit distances to it cannot wrap.
    while (offset + 16 <= bytes.size())
    {
        const uint8_t* header = bytes.data() + offset;
        // The word at 8 is the distance from this header to its relocation chunk, whose own word
        // at 8 leads on to the next chunk. With 48 and 32 the span is 80 bytes long and the next
        // chunk starts 80 bytes further on. Neither distance is checked here, so the bytes must
        // have passed RegisterData first.
        const uint32_t next = ReadU32(header + 8);
        const uint32_t relocNext = ReadU32(header + next + 8);
        spans.push_back({ReadU32(header), ReadU32(header + 12), uint32_t(offset), next + relocNext});
        offset += uint64_t(next) + relocNext;
    }
    return spans;
}

// Tells settings from a save by the first word of the main chunk. In a save the same four bytes
// hold a 16-bit tag and then the version, so version 30 puts 0x001E in the upper half and the word
// cannot be 1.
bool IsGlobalFile(const KeSaveDataChunkFile& file)
{
    const uint8_t* main = static_cast<const uint8_t*>(file.FindChunk(0xE8F23B8Fu, 0xE8F23B8Fu));
    // The size is tested before the read, so a missing or shorter main chunk counts as no settings
    // file.
    return main && file.GetChunkSize(main) >= 4 && ReadU32(main) == 1;
}

// Prints one leaderboard in its stored row order. The caller passes the indent, because boards
// appear at several depths: under a rally, a stage or the championship.
void PrintBoard(FILE* out, const char* indent, const char* title, const GameSaveDataLeaderboard& board)
{
    std::fprintf(out, "%s%s: %u rows\n", indent, title, board.GetCount());
    for (uint32_t i = 0; i < board.GetCount(); ++i)
    {
        const GameSaveDataLeaderboard::Entry& e = board.GetRow(i);
        // An id may have no text, and %s needs a string, so an empty one stands in. The cast to
        // unsigned long long fits %llu whatever type the 64-bit integer has on the platform.
        std::fprintf(out, "%s  row %u: id \"%s\" type 0x%08X time %.4f coins %u packed %.4f flag %u car %u update %llu\n",
                     indent, i, e.m_id.GetText() ? e.m_id.GetText() : "", e.m_uIdTypeHash, double(e.m_fTime), e.m_uCoins,
                     double(e.m_fPackedTime), e.m_uFlag, e.m_uCarIndex, (unsigned long long)e.m_uUpdateTime);
    }
}

// Prints a ghost's summary on one line; of the recorded frames only their number is shown.
void PrintGhost(FILE* out, const char* title, const GameSaveDataGhost& ghost)
{
    std::fprintf(out, "      %s: car 0x%08X frames %zu times %.4f %.4f %.4f %.4f uploaded %u setup colour 0x%06X\n", title,
                 ghost.m_uCarHash, ghost.m_frames.size(), double(ghost.m_fTimes[0]), double(ghost.m_fTimes[1]),
                 double(ghost.m_fTimes[2]), double(ghost.m_fTimes[3]), ghost.m_uUploaded, ghost.m_setup.m_uColour);
}

// PrintSave calls these two, but they are defined further down, after the text helpers they use.
void PrintPeople(FILE* out, const GameSaveDataProfiles& profiles);
void PrintHistory(FILE* out, const GameSaveData& data);

// Prints the sections in a fixed order: progress with its rallies and stages, options, garage,
// then people and history. Each section pointer is used without a test, so the save data must have
// all of them in place.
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
    // The entries pair a hash with a pointer to the rally's record. The hash is printed beside the
    // name so that it can be matched with other output that shows only hashes.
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
    // Names are matched to m_uSwitches by index alone. A switch added or moved there needs the
    // same change here, or the lines carry wrong names or the loop runs past the end of this
    // table.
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
        // The parameters are printed as raw hexadecimal words, so two dumps show even a difference
        // that rounding to decimals would hide.
        for (uint32_t i = 0; i < VehicleSetup::k_PARAM_COUNT; ++i)
            std::fprintf(out, " %08X", e.second.m_uParams[i]);
        std::fprintf(out, "\n");
    }
    PrintPeople(out, *data.GetProfiles());
    PrintHistory(out, data);
}

// Makes 16-bit text printable with %s. Missing text gives an empty string on the way in and on the
// way out, and the result is a copy that does not depend on the local string.
std::string Narrow(const KeStringT<unsigned short>& text)
{
    KeStringT<char> narrow;
    KeString16toKeString(text.GetText() ? text.GetText() : (const unsigned short*)u"", narrow);
    return narrow.GetText() ? narrow.GetText() : "";
}

// Replaces missing text with an empty string, so callers can print the result or walk it to its
// end without a test for null.
const char* Text(const KeStringT<char>& text)
{
    return text.GetText() ? text.GetText() : "";
}

void PrintPeople(FILE* out, const GameSaveDataProfiles& profiles)
{
    // Indexed by the profile list's number, so the order must follow
    // GameSaveDataProfiles::ProfileType.
    static const char* const k_LISTS[] = {"player", "friend", "other", "ai driver"};
    std::fprintf(out, "profiles:\n");
    for (uint32_t list = 0; list < GameSaveDataProfiles::k_LIST_COUNT; ++list)
    {
        const auto type = GameSaveDataProfiles::ProfileType(list);
        for (uint32_t i = 0; i < profiles.GetListCount(type); ++i)
        {
            const Profile& p = profiles.GetListProfile(type, i);
            std::fprintf(out, "  %s \"%s\": picture 0x%08X url \"%s\" pending %u ids", k_LISTS[list], Text(p.m_name),
                         p.m_uPictureId, Text(p.m_pictureUrl), p.m_uPicturePending);
            for (const auto& id : p.m_ids)
                std::fprintf(out, " %s:\"%s\"", Text(id.second.m_pType->GetName()), Text(id.second.m_id));
            std::fprintf(out, "\n");
        }
    }
    const GameSaveDataProfilePictures& pictures = profiles.GetPictures();
    // Held from the count to the end of the walk, so code that takes the same mutex cannot change
    // the list while a reference into it is in use.
    std::lock_guard<std::recursive_mutex> lock(GameSaveDataProfilePictures::GetMutex());
    std::fprintf(out, "pictures: %u\n", pictures.GetCount());
    for (uint32_t i = 0; i < pictures.GetCount(); ++i)
    {
        const GameSaveDataProfilePictures::InternalPicture& p = pictures.GetAt(i);
        std::fprintf(out, "  owner %s:\"%s\" texture 0x%08X size %ux%u format %u bytes %zu\n",
                     Text(p.m_owner.m_pType->GetName()), Text(p.m_owner.m_id), p.m_uTextureId, p.m_uWidth, p.m_uHeight,
                     p.m_uFormat, p.m_data.size());
    }
}

// Prints the inbox, the statistics, the achievements and the running championship. It works on the
// sections through non-const references, because the statistics' strings are updated on the way.
void PrintHistory(FILE* out, const GameSaveData& data)
{
    GameSaveDataProgress& progress = *data.GetProgress();
    GameSaveDataMessages& messages = progress.GetMessages();
    std::fprintf(out, "inbox: next id %u unread %u\n", messages.GetNextId(), messages.GetNumUnreadMessages());
    for (const GameSaveDataMessages::Message& m : messages.GetMessages())
    {
        uint32_t picture = 0;
        // Built in a statement of its own: picture is handed to BuildText and printed below as
        // that call leaves it, and the order in which one call's arguments are evaluated is not
        // fixed.
        const std::string text = Narrow(messages.BuildText(m, picture));
        char date[32] = "";
        const time_t t = time_t(m.m_uTime);
        struct tm utc;
        // The date is in UTC, so a dump reads the same in every time zone: 86400 prints as
        // 1970-01-02 00:00:00. When the time cannot be converted, date stays empty and the message
        // is still printed.
        if (gmtime_r(&t, &utc))
            std::strftime(date, sizeof(date), "%Y-%m-%d %H:%M:%S", &utc);
        std::fprintf(out, "  message %u: %s UTC kind %u read %u picture 0x%08X \"%s\"\n", m.m_uId, date, m.m_uType,
                     m.m_uRead, picture, text.c_str());
    }
    GameSaveDataStats& stats = progress.GetStats();
    GameSaveDataServices& services = GameSaveDataServices::Get();
    // Comes before the loop, which looks the value strings up through the services by their
    // hashes.
    stats.UpdateValueStrings();
    std::fprintf(out, "statistics:\n");
    for (uint32_t i = 0; i < GameSaveDataStats::k_COUNT; ++i)
    {
        KeStringT<unsigned short> value;
        // Only the first k_SHOWN_COUNT statistics have a value string looked up. The others print
        // an empty column followed by their number.
        if (i < GameSaveDataStats::k_SHOWN_COUNT)
            services.GetDynamicString(stats.GetValueHash(i), value);
        std::fprintf(out, "  %-20s %-24s value %.4f\n", Narrow(services.GetString(stats.GetNameHash(i))).c_str(),
                     Narrow(value).c_str(), double(stats.GetValue(i)));
    }
    const GameSaveDataAchievements& achievements = progress.GetAchievements();
    std::fprintf(out, "achievements: %u of %u completed, new %u\n", achievements.GetNumCompleted(),
                 achievements.GetTotalNum(), achievements.m_uNewCompletion);
    for (uint32_t i = 0; i < GameSaveDataAchievements::k_COUNT; ++i)
        std::fprintf(out, "  %2u %-16s active %u completed %u\n", i,
                     Narrow(services.GetString(achievements.GetNameHash(i))).c_str(),
                     achievements.GetIsActive(i) ? 1u : 0u, achievements.GetCompleted(i));
    const GameSaveDataChampionship& c = *data.GetChampionship();
    std::fprintf(out, "championship: started %u rally 0x%08X current stage %d car 0x%08X stages %u pending %u repairs %u\n",
                 c.m_uStarted, c.m_uRallyHash, int(c.m_uCurrentStage), c.m_uCarHash, c.GetStageCount(),
                 c.m_uStandingsPending, c.m_uRepairsUsed);
    for (uint32_t i = 0; i < c.GetStageCount(); ++i)
    {
        const GameSaveDataChampionshipStage& s = c.GetStage(i);
        std::fprintf(out, "  stage %u: our time %.4f difficulty %u\n", i, double(s.m_fOurTime), s.m_uDifficulty);
        PrintBoard(out, "    ", "times", s.m_leaderboard);
    }
    PrintBoard(out, "  ", "standings", c.GetTotal());
    std::fprintf(out, "  damage");
    // Walks the whole array, so the last value, which KesaveWriteChampionship leaves alone, is
    // printed too.
    for (float v : c.m_damage.m_fValues)
        std::fprintf(out, " %.3f", double(v));
    std::fprintf(out, "\n");
}

void PrintGlobal(FILE* out, const GameGlobalData& data)
{
    const GameGlobalDataGFX& g = data.m_gfx;
    std::fprintf(out, "graphics:\n  configured %u\n  confirmed %u\n  reserved %u\n  resolution scale %.3f\n",
                 g.m_uConfigured, g.m_uConfirmed, g.m_uReserved, double(g.m_fResolutionScale));
    // Matched to m_uLevels by index, so the two must be kept in the same order and of the same
    // length.
    static const char* const k_LEVELS[] = {"detail", "car detail", "bloom", "motion blur", "shadows", "reflections"};
    for (uint32_t i = 0; i < GameGlobalDataGFX::k_LEVEL_COUNT; ++i)
        std::fprintf(out, "  %s %u\n", k_LEVELS[i], g.m_uLevels[i]);
}
}  // namespace

// Lists the chunks first, then the fields, then the reasons for anything refused. A save that
// loads only in part is still printed as far as it was loaded, and the result is then 1.
int KesaveDump(const std::vector<uint8_t>& bytes, FILE* out)
{
    // The chunk file works on a copy, so the chunk list and the restore below see the bytes as
    // they were handed in. The copy is declared before the file object and is thus destroyed after
    // it.
    std::vector<uint8_t> copy = bytes;
    KeSaveDataChunkFile file;
    // Empty input is refused before RegisterData is called, so that call gets at least one byte.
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
    // Loads into the manager's own save data rather than a local object; KesaveWritePictures later
    // reads the pictures from there.
    const uint32_t readable = g_pGameSaveDataManager->RestoreFromBytes(bytes, report);
    const uint8_t* main = static_cast<const uint8_t*>(file.FindChunk(0xE8F23B8Fu, 0xE8F23B8Fu));
    // Both numbers are put together low byte first, whatever the byte order of the machine: the
    // bytes 1E 00 at offset 2 give version 30.
    if (main && file.GetChunkSize(main) >= 4)
        std::fprintf(out, "main tag %u version %u\n", unsigned(main[0] | main[1] << 8), unsigned(main[2] | main[3] << 8));
    PrintSave(out, *g_pGameSaveDataManager->GetSaveData());
    for (const std::string& line : report.GetLines())
        std::fprintf(out, "refused: %s\n", line.c_str());
    // Anything short of a full read counts as a failure, even though the fields were printed
    // above.
    return readable == GameSaveDataManager::READ_FULL ? 0 : 1;
}

namespace
{
// Writes 8-bit RGBA rows, top row first. The buffer must hold width * height * 4 bytes, since no
// size is checked here. False means that opening, encoding or closing the file failed.
bool WritePng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    // With no error handlers given, libpng uses its own: they print the message and jump back to
    // the setjmp below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // The first pass returns 0 and enters the block; an error in libpng returns here with another
    // value and skips it. ok is set only after the last libpng call in the block, so it is still
    // false after such a jump. Keep objects with destructors out of this block, as the jump would
    // pass over them.
    if (png && info && !setjmp(png_jmpbuf(png)))
    {
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // The product is worked out in size_t, so it does not wrap at 32 bits. In a picture 64
        // pixels wide, row 2 starts at byte 512.
        for (uint32_t y = 0; y < height; ++y)
            png_write_row(png, const_cast<png_bytep>(&rgba[size_t(y) * width * 4]));
        png_write_end(png, nullptr);
        ok = true;
    }
    // Also reached when one of the two structures could not be made; a null pointer is then passed
    // in its place.
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // fclose stands first so that the file is closed even when encoding failed. Its result counts
    // too, because buffered data may fail to reach the disk only at this point.
    return std::fclose(file) == 0 && ok;
}
}  // namespace

// Goes through all pictures even after one could not be written, and reports that failure in the
// result at the end.
int KesaveWritePictures(const std::string& directory, FILE* out)
{
    const GameSaveDataProfilePictures& pictures = g_pGameSaveDataManager->GetSaveData()->GetProfiles()->GetPictures();
    std::lock_guard<std::recursive_mutex> lock(GameSaveDataProfilePictures::GetMutex());
    int result = 0;
    for (uint32_t i = 0; i < pictures.GetCount(); ++i)
    {
        const GameSaveDataProfilePictures::InternalPicture& p = pictures.GetAt(i);
        if (p.m_data.empty())
            continue;
        // Four bytes for each pixel: 64 by 64 makes 16384. The first factor is widened so that the
        // product is not cut to 32 bits.
        std::vector<uint8_t> rgba(size_t(p.m_uWidth) * p.m_uHeight * 4);
        // ETC1 data is decoded into the buffer. Data in another format is taken as finished RGBA,
        // but only if its size is exactly that of the buffer, since WritePng reads that many
        // bytes.
        if (p.m_uFormat == GameSaveDataProfilePictures::k_FORMAT_ETC1)
        {
            if (!KeRenderTextureCompressETC1::Decompress(p.m_data.data(), rgba.data(), p.m_uWidth, p.m_uHeight, 1, 1, 1))
                continue;
        }
        else if (p.m_data.size() == rgba.size())
            rgba = p.m_data;
        else
            continue;
        std::string owner;
        // The id comes from the save file, so everything but letters and digits becomes an
        // underscore: "a/b.1" turns into "a_b_1" and cannot lead the path into another folder. The
        // cast is needed because isalnum is undefined for negative char values.
        for (const char* c = Text(p.m_owner.m_id); *c; ++c)
            owner += (std::isalnum(uint8_t(*c)) ? *c : '_');
        // The index keeps names apart when two owners give the same text after the replacement. It
        // is the place in the picture list, so skipped entries leave gaps in the numbering.
        const std::string path = directory + "/picture" + std::to_string(i) + "-" + owner + ".png";
        if (WritePng(path, p.m_uWidth, p.m_uHeight, rgba))
            std::fprintf(out, "wrote %s (%ux%u)\n", path.c_str(), p.m_uWidth, p.m_uHeight);
        else
        {
            std::fprintf(out, "cannot write %s\n", path.c_str());
            result = 1;
        }
    }
    return result;
}

// Returns 0 for identical bytes, 1 for a difference and 2 when the file could not be loaded, in
// which case nothing was compared.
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
        // The order matters: the chunks are stored first, then the pointers are fixed up, and only
        // then are the bytes copied out of the builder, which ends with this block.
        builder.FixupPointers();
        written.assign(builder.GetData(), builder.GetData() + builder.GetDataSize());
    }
    else
    {
        // A save that loads only in part is refused, as the parts that were not loaded would show
        // up as differences.
        if (g_pGameSaveDataManager->RestoreFromBytes(bytes, report) != GameSaveDataManager::READ_FULL)
        {
            for (const std::string& line : report.GetLines())
                std::fprintf(out, "refused: %s\n", line.c_str());
            return 2;
        }
        g_pGameSaveDataManager->BuildLocalBytes(written);
    }
    // Only the shared length can be compared. If 100 bytes are followed by 20 more in the written
    // data, at stops at 100 and the difference is reported there.
    const size_t common = bytes.size() < written.size() ? bytes.size() : written.size();
    size_t at = 0;
    while (at < common && bytes[at] == written[at])
        ++at;
    // Both tests are needed: at also reaches the shared length when one side is merely the
    // beginning of the other.
    if (at == common && bytes.size() == written.size())
    {
        std::fprintf(out, "identical\n");
        return 0;
    }
    // The name is looked up in the layout of the input, not of the written bytes. The default
    // stays when the offset lies behind the input's last chunk, as when the written data is
    // longer.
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
