// kesim ghost: an AI drive of a generated stage recorded as a ghost, written
// as a ghost chunk file, read back from that file and played back beside the
// car's real path; prints the frames, the times and the largest gap between
// the ghost and the car over all physics steps. Exit code 1 when the car table
// or the stage cannot be built, the file cannot be written or read back, or
// the ghost read back differs from the one written.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/vehicle/ServiceRecordGhost.h"
#include "game/vehicle/VehicleDatabase.h"
#include "game/vehicle/VehicleGhostRun.h"
#include "game/vehicle/VehicleSetup.h"
#include "tools/kesim/KesimCarTable.h"
#include "tools/kesim/KesimCommand.h"

namespace
{
void PrintHelp(FILE* out)
{
    std::fprintf(out,
                 "usage: kesim ghost [--car N] [--seed N] [--length M] [--out FILE] [--data DIR]\n"
                 "  --car N     car index in the car table (default 0)\n"
                 "  --seed N    stage seed (default 1)\n"
                 "  --length M  metres from start to finish, 200..20000 (default 600)\n"
                 "  --out FILE  where the ghost chunk file is written (default ghost.kr)\n"
                 "  --data DIR  folder holding data/database/database.res (default: the build\n"
                 "              folder that holds kesim)\n");
}

// The setup values a ghost stores (colour, distance and the saved parameters);
// the rest come back from the car's defaults.
bool SavedSetupValuesMatch(const VehicleSetup& a, const VehicleSetup& b)
{
    if (a.m_uColour != b.m_uColour || a.m_fDistance != b.m_fDistance)
        return false;
    for (unsigned int i = 0; i < VehicleSetup::k_PARAM_COUNT; ++i)
    {
        if (VehicleSetup::GetSavesParam(i) && a.m_uParams[i] != b.m_uParams[i])
            return false;
    }
    return true;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& outBytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    outBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}
}  // namespace

int KesimGhostRun(int argc, char** argv)
{
    KesimCarTable::StageOptions options;
    options.m_length = 600;
    std::string outPath = "ghost.kr";
    for (int i = 0; i < argc; ++i)
    {
        const char* a = argv[i];
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0)
        {
            PrintHelp(stdout);
            return 0;
        }
        const bool hasValue = i + 1 < argc;
        bool ok = hasValue;
        if (!KesimCarTable::ParseStageOption(argc, argv, i, options, ok))
        {
            if (std::strcmp(a, "--out") == 0 && hasValue)
                outPath = argv[++i];
            else
                ok = false;
        }
        if (!ok)
        {
            std::fprintf(stderr, "kesim ghost: bad option or value at '%s'\n", a);
            PrintHelp(stderr);
            return 2;
        }
    }
    const unsigned long carIndex = options.m_car, seed = options.m_seed, length = options.m_length;
    if (!KesimCarTable::LoadCar(options, "kesim ghost"))
        return 1;
    const VehicleDatabase& db = *g_pVehicleDatabase;
    const VehicleDatabase::Car& car = db.m_cars[unsigned(carIndex)];
    std::printf("car %lu \"%s\" (id 0x%08X), stage seed %lu, %lu m\n", carIndex, car.m_displayName.GetText(),
                car.m_uId, seed, length);
    VehicleGhostRun::Recording run;
    const unsigned int built = VehicleGhostRun::Record(car, unsigned(seed), float(length), 600.0f, run, stdout);
    KesimCarTable::Unload();
    if (!built)
    {
        std::fprintf(stderr, "kesim ghost: the stage or the car could not be built\n");
        return 1;
    }
    const GameSaveDataGhost& ghost = run.m_ghost;
    std::printf("recorded %zu frames, car hash 0x%08X, time %.2f s, splits %.2f %.2f %.2f, %s, farthest %.1f m from "
                "the origin\n",
                ghost.m_frames.size(), ghost.m_uCarHash, ghost.m_fTimes[0], ghost.m_fTimes[1], ghost.m_fTimes[2],
                ghost.m_fTimes[3], run.m_bFinished ? "finished" : "did not finish", run.m_fLargestCoordinate);

    std::vector<uint8_t> bytes;
    ghost.BuildAttachment(bytes);
    if (!WriteFile(outPath, bytes))
    {
        std::fprintf(stderr, "kesim ghost: cannot write %s\n", outPath.c_str());
        return 1;
    }
    std::vector<uint8_t> read;
    GameSaveDataGhost back;
    if (!ReadFile(outPath, read) || !back.ReadAttachment(read.data(), uint32_t(read.size()), nullptr))
    {
        std::fprintf(stderr, "kesim ghost: %s did not read back as a ghost\n", outPath.c_str());
        return 1;
    }
    const bool same = back.m_uCarHash == ghost.m_uCarHash && back.m_frames.size() == ghost.m_frames.size() &&
                      std::memcmp(back.m_frames.data(), ghost.m_frames.data(), ghost.m_frames.size() * 16) == 0 &&
                      std::memcmp(back.m_fTimes, ghost.m_fTimes, sizeof(ghost.m_fTimes)) == 0 &&
                      SavedSetupValuesMatch(back.m_setup, ghost.m_setup);
    std::printf("wrote %s (%zu bytes), read back: %s\n", outPath.c_str(), bytes.size(),
                same ? "the same ghost" : "DIFFERENT");
    const float gap = VehicleGhostRun::LargestGap(back, run.m_positions);
    std::printf("largest gap between the ghost and the car over %zu physics steps: %.3f m\n", run.m_positions.size(),
                gap);
    return same && gap >= 0.0f ? 0 : 1;
}
