// kesave: the save files of the game, made, shown and checked through the
// game's own save-data classes, headless.
#include "tools/kesave/KesaveDump.h"
#include "tools/kesave/KesaveNew.h"

#include "engine/core/KeNameHash.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/resource/KeSaveDataChunkFile.h"
#include "engine/ui/KeUIManager.h"
#include "game/flow/GameDatabase.h"
#include "game/flow/SaveDataTablesFromDatabase.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataSample.h"
#include "game/savedata/GameSaveDataServices.h"
#include "game/savedata/linux/GameSaveDataFiles_Platform.h"

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The ranges named in this text are also tested in CommandNew, so a new version or format limit
// has to be changed in both places.
const char* const k_USAGE =
    "usage: kesave [--data-dir DIR] [--game-tables BUILD_DIR] COMMAND ...\n"
    "  --data-dir DIR   the documents folder holding savedata.kr and globaldata.dat\n"
    "                   (default: the game's own)\n"
    "  --game-tables BUILD_DIR\n"
    "                   reads the rallies, stages, cars, AI drivers and the English texts\n"
    "                   from the game's base packs under BUILD_DIR/data, as the game does,\n"
    "                   for files the game wrote (without it: the small built-in tables\n"
    "                   the test fixtures are written with)\n"
    "commands:\n"
    "  new [--version N] [--time SECONDS] [--sample] [--ghost-format F] [--setup-header V]\n"
    "      [--replace] [--championship RALLY [--driven K] [--place P] [--damage D]]\n"
    "      [--new-car CAR]\n"
    "      writes savedata.kr and globaldata.dat (and their cloud copies) through the\n"
    "      game's save request. --version N writes version N (12 to 30) with every field\n"
    "      added after N holding a marker; --time fixes the clock; --sample fills every\n"
    "      section; --ghost-format (0 to 2) and --setup-header (0 or 1) write old layouts.\n"
    "      Refuses to write over a save file of a later version than N, or one it cannot\n"
    "      read, unless --replace is given.\n"
    "      --championship RALLY starts a championship on the rally at index RALLY of the\n"
    "      rally table (as the game's --rally counts) with the current car and drives its\n"
    "      first K stages (--driven, default 1; the rally's stage count finishes it) with\n"
    "      times that leave the player at place P of the totals (--place, 1 for first,\n"
    "      the default); --damage D (0 to 1) is the damage carried into the next stage.\n"
    "      --new-car CAR marks the car at index CAR of the car table new, as a race that\n"
    "      made it available does. Use --game-tables to write for the game's own tables.\n"
    "  dump [--pictures DIR] [FILE]\n"
    "                   prints every chunk and every field (default: the save file);\n"
    "                   only reads: an unreadable file is reported and left in place;\n"
    "                   exits 1 naming the refused chunk when FILE is not readable;\n"
    "                   --pictures writes each stored profile picture, decoded, as a PNG\n"
    "  roundtrip FILE   loads, writes back in memory and prints \"identical\" or the first\n"
    "                   differing offset and chunk; exits 1 when they differ\n"
    "example:\n"
    "  kesave --data-dir /tmp/saves new --sample && kesave --data-dir /tmp/saves dump\n"
    "  kesave --game-tables build/release --data-dir /tmp/saves new --championship 1 --driven 2 --damage 0.4\n";

// Accepts a decimal number only if it fills the whole text: with a max of 30, "30" passes while
// "31" and "30x" do not. A null text, as for an option that ends the command line, is refused. out
// may be changed even when the result is false.
bool ParseUnsigned(const char* text, unsigned long long max, unsigned long long& out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    out = std::strtoull(text, &end, 10);
    // strtoull would turn "-1" into a huge positive number, so a leading minus is refused
    // separately.
    return end && *end == 0 && out <= max && text[0] != '-';
}

// A number from 0 to 1.
bool ParseFraction(const char* text, float& out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    // The range test is written as a negation so that "nan", which strtof accepts, is refused as
    // well: it fails both comparisons. out is written only on success, so the caller's default
    // survives a bad value.
    if (!end || *end != 0 || !(value >= 0.0f && value <= 1.0f))
        return false;
    out = value;
    return true;
}

// The version of a save's bytes, or -1 when they are no readable save.
int SaveVersion(std::vector<uint8_t> bytes)
{
    // The bytes arrive by value, so registering them cannot alter the caller's vector. The header
    // found below points into that data and is read before the function returns.
    KeSaveDataChunkFile file;
    if (!file.RegisterData(bytes.data(), uint32_t(bytes.size())))
        return -1;
    const MainChunkHeader* header =
        file.GetChunkFromName<MainChunkHeader>(GameSaveData::k_MAIN_TYPE_ID, GameSaveData::k_MAIN_TYPE_ID);
    // The size is tested before the version is read, as a short chunk might not contain that
    // field.
    if (!header || file.GetChunkSize(header) < sizeof(MainChunkHeader))
        return -1;
    return header->m_uVersion;
}

// A save the writer could not make again (a later version, or bytes it cannot
// read) is not written over unasked: true when the file in use may go.
bool MayReplace(uint16_t version)
{
    // The save-data manager must be open already, because it decides which file name is in use.
    const std::string directory = g_pFileManager->GetPlatform().GetDocumentsPath().GetText();
    const std::string name = g_pGameSaveDataManager->GetSaveFileNameInUse().GetText();
    std::vector<uint8_t> bytes;
    // A missing, unreadable or empty file does not stop the writing.
    if (!GameSaveDataFiles_Platform::Read(directory, name, bytes) || bytes.empty())
        return true;
    const int existing = SaveVersion(bytes);
    // Asked for version 20, a file of version 12 or 20 may go, while one of version 25 is kept.
    // The -1 for unreadable bytes must be ruled out first, as it is below any version.
    if (existing >= 0 && existing <= version)
        return true;
    if (existing < 0)
        std::fprintf(stderr, "kesave new: %s/%s is not a save it can read; --replace writes over it\n",
                     directory.c_str(), name.c_str());
    else
        std::fprintf(stderr, "kesave new: %s/%s is version %d, later than %u; --replace writes over it\n",
                     directory.c_str(), name.c_str(), existing, unsigned(version));
    return false;
}

// Handles "new", with i at the first argument after the command. All arguments are checked before
// the manager opens, and the data is complete before a save is requested. Returns 0 when written,
// 1 when an existing file is kept or the write fails, and 2 for bad arguments or a plan that
// cannot be carried out.
int CommandNew(int argc, char** argv, int i)
{
    unsigned long long version = 30, time = 0, ghostFormat = 2, setupHeader = 1;
    unsigned long long rally = 0, driven = 1, place = 1, newCar = 0;
    bool sample = false, timeGiven = false, replace = false, championship = false, markCar = false;
    bool planGiven = false;
    KesaveChampionshipPlan plan;
    for (; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        // An option's value is tested in the same condition as its name, so a bad or missing value
        // ends in the last branch just like an unknown option. "--version 11" parses but fails the
        // lower limit and goes there too. i steps over the value only after it was accepted.
        if (arg == "--sample")
            sample = true;
        else if (arg == "--replace")
            replace = true;
        else if (arg == "--version" && ParseUnsigned(value, 30, version) && version >= 12)
            ++i;
        else if (arg == "--time" && ParseUnsigned(value, ~0ull, time))
            ++i, timeGiven = true;
        else if (arg == "--ghost-format" && ParseUnsigned(value, 2, ghostFormat))
            ++i;
        else if (arg == "--setup-header" && ParseUnsigned(value, 1, setupHeader))
            ++i;
        else if (arg == "--championship" && ParseUnsigned(value, 0xFFFFFFFFull, rally))
            ++i, championship = true;
        else if (arg == "--driven" && ParseUnsigned(value, 0xFFFFFFFFull, driven))
            ++i, planGiven = true;
        else if (arg == "--place" && ParseUnsigned(value, 0xFFFFFFFFull, place) && place >= 1)
            ++i, planGiven = true;
        else if (arg == "--damage" && ParseFraction(value, plan.m_fDamage))
            ++i, planGiven = true;
        else if (arg == "--new-car" && ParseUnsigned(value, 0xFFFFFFFFull, newCar))
            ++i, markCar = true;
        else
        {
            std::fprintf(stderr, "kesave new: bad argument \"%s\"\n%s", arg.c_str(), k_USAGE);
            return 2;
        }
    }
    // Without a championship these values would have no effect, so they are refused rather than
    // silently ignored.
    if (planGiven && !championship)
    {
        std::fprintf(stderr, "kesave new: --driven, --place and --damage need --championship\n%s", k_USAGE);
        return 2;
    }
    plan.m_uRally = uint32_t(rally);
    plan.m_uDriven = uint32_t(driven);
    // Places are typed from 1 but stored from 0, so first place becomes 0. The parser refused 0,
    // so this cannot wrap.
    plan.m_uPlace = uint32_t(place - 1);
    // Set before the manager opens, so that opening, filling and saving all run with the fixed
    // clock.
    if (timeGiven)
        GameSaveDataServices::Get().SetFixedTime(time);
    GameSaveDataManager::Open();
    if (!replace && !MayReplace(uint16_t(version)))
        return 1;
    // Comes before the reference is taken, so that data refers to the save as the reset leaves it.
    g_pGameSaveDataManager->ResetSaveData();
    GameSaveData& data = *g_pGameSaveDataManager->GetSaveData();
    // The sample goes in first, and the championship and the new car are laid over it. In the
    // other order the sample, which fills every section, would cover them.
    if (sample)
    {
        GameSaveDataSample::Fill(data);
        GameSaveDataSample::FillGlobal(g_pGameSaveDataManager->GetGlobalData());
    }
    std::string error;
    // A championship that fails may leave the data half changed. Returning here, before the save
    // request, keeps that in memory only.
    if ((championship && !KesaveWriteChampionship(data, plan, error)) ||
        (markCar && !KesaveMarkNewCar(data, uint32_t(newCar), error)))
    {
        std::fprintf(stderr, "kesave new: %s; nothing written\n", error.c_str());
        return 2;
    }
    // Runs after everything else that fills the data, so that no later step replaces a marker.
    GameSaveDataSample::ApplyMarkers(data, uint16_t(version));
    // These options are static and have to be in place before Update below does the writing.
    GameSaveData::ms_writeOptions.m_uVersion = uint16_t(version);
    GameSaveData::ms_writeOptions.m_uGhostFormat = uint32_t(ghostFormat);
    GameSaveData::ms_writeOptions.m_uSetupHeader = uint32_t(setupHeader);
    g_pGameSaveDataManager->RequestSave();
    // Taken between the request and the update, so only a save made by this one Update call counts
    // as success.
    const uint32_t before = g_pGameSaveDataManager->GetSaveCount();
    g_pGameSaveDataManager->Update(0.0f);
    const bool saved = g_pGameSaveDataManager->GetSaveCount() == before + 1;
    std::printf("%s %s\n", saved ? "wrote" : "failed to write", g_pGameSaveDataManager->GetSaveFileNameInUse().GetText());
    return saved ? 0 : 1;
}

// Splits the path, because the platform's Read takes folder and name separately: "a/b.kr" gives
// "a" and "b.kr", and a bare name is looked for in the current folder. Returns 1 on success and 0
// after printing the failure.
int ReadArgumentFile(const char* path, std::vector<uint8_t>& outBytes)
{
    std::string directory = ".", name = path;
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos)
    {
        // A slash at position 0 means the root folder; cutting the text there would leave an empty
        // folder name.
        directory = slash ? name.substr(0, slash) : "/";
        name = name.substr(slash + 1);
    }
    if (!GameSaveDataFiles_Platform::Read(directory, name, outBytes))
    {
        std::fprintf(stderr, "kesave: cannot read %s\n", path);
        return 0;
    }
    return 1;
}
}  // namespace

int main(int argc, char** argv)
{
    std::string dataDir, gameTables;
    int i = 1;
    // Global options count only before the command, as the first other argument ends the loop. An
    // option without its value ends it too and is then reported as an unknown command.
    for (; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h"))
        {
            std::printf("%s", k_USAGE);
            return 0;
        }
        if (!std::strcmp(argv[i], "--data-dir") && i + 1 < argc)
        {
            dataDir = argv[++i];
            continue;
        }
        if (!std::strcmp(argv[i], "--game-tables") && i + 1 < argc)
        {
            gameTables = argv[++i];
            continue;
        }
        break;
    }
    if (i >= argc)
    {
        std::fprintf(stderr, "%s", k_USAGE);
        return 2;
    }
    std::string command = argv[i++];
    KeFileManager::Open(KeFileManagerParams());
    // Set before the save-data manager is opened, since the save files are looked up in this
    // folder.
    if (!dataDir.empty())
        g_pFileManager->GetPlatform().SetDocumentsPath(dataDir.c_str());
    int result = 2;
    // When the tables cannot be loaded, the command is cleared instead of returning at once, so
    // the closing calls at the end still run and the exit status is 2.
    if (!gameTables.empty() && !OpenGameTablesForTool(gameTables, "kesave"))
        command.clear();
    if (command.empty())
        result = 2;
    else if (command == "new")
        result = CommandNew(argc, argv, i);
    else if (command == "dump" || command == "roundtrip")
    {
        std::vector<uint8_t> bytes;
        std::string picturesDir;
        if (command == "dump" && i + 1 < argc && !std::strcmp(argv[i], "--pictures"))
        {
            picturesDir = argv[i + 1];
            i += 2;
        }
        // Both commands only inspect files, so the manager is opened in its read-only form and an
        // unreadable save stays where it is.
        GameSaveDataManager::OpenReadOnly();
        // -1 stands for "bytes loaded, still to be processed" and never becomes the exit status. 2
        // means there is nothing to process.
        if (i < argc)
            result = ReadArgumentFile(argv[i], bytes) ? -1 : 2;
        else if (command == "dump")
        {
            const std::string directory = g_pFileManager->GetPlatform().GetDocumentsPath().GetText();
            const char* name = g_pGameSaveDataManager->GetSaveFileNameInUse().GetText();
            result = GameSaveDataFiles_Platform::Read(directory, name, bytes) ? -1 : 2;
            if (result == 2)
                std::fprintf(stderr, "kesave: no save file %s in %s\n", name, directory.c_str());
        }
        else
            std::fprintf(stderr, "kesave roundtrip: FILE is required\n");
        if (result == -1)
            result = command == "dump" ? KesaveDump(bytes, stdout) : KesaveRoundTrip(bytes, stdout);
        // Pictures are also written after a dump that returned 1, since a save loaded in part may
        // still hold some. A failed picture turns a result of 0 into 1.
        if (result != 2 && !picturesDir.empty() && KesaveWritePictures(picturesDir, stdout) != 0)
            result = 1;
    }
    else
        std::fprintf(stderr, "kesave: unknown command \"%s\"\n%s", command.c_str(), k_USAGE);
    // Closed in the reverse order of opening. Every command ends here, including an unknown one
    // that never opened the save-data manager.
    GameSaveDataManager::Close();
    CloseGameTablesForTool();
    KeFileManager::Close();
    return result;
}
