// kesim vehicle: one car of the built car table as the game's Vehicle, driven
// by the AI over a generated stage from a standing start to the finish; one
// trace line per simulated second (time, speed, gear, distance, splits) and a
// summary with the finish time and the three splits. Exit code 1 when the car
// table cannot be read, the stage cannot be built or the car does not finish.

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "game/vehicle/VehicleDatabase.h"
#include "game/vehicle/VehicleRace.h"
#include "tools/kesim/KesimCommand.h"

namespace
{
void PrintHelp(FILE* out)
{
    std::fprintf(out,
                 "usage: kesim vehicle [--car N] [--seed N] [--length M] [--data DIR]\n"
                 "  --car N     car index in the car table (default 0)\n"
                 "  --seed N    stage seed (default 1)\n"
                 "  --length M  metres from start to finish, 200..20000 (default 1500)\n"
                 "  --data DIR  folder holding data/database/database.res (default: the build\n"
                 "              folder that holds kesim)\n");
}

bool ParseUnsigned(const char* text, unsigned long low, unsigned long high, unsigned long& out)
{
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || text[0] == '-' || v < low || v > high)
        return false;
    out = v;
    return true;
}

// The folder beside kesim, or the nearest one above it, that holds the built
// database pack (kesim sits in tools/kesim of the build tree); "." when none does.
std::string FindDataDir()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return ".";
    path[n] = '\0';
    std::string dir(path);
    for (unsigned int up = 0; up < 4; ++up)
    {
        const size_t slash = dir.rfind('/');
        if (slash == std::string::npos || slash == 0)
            break;
        dir.resize(slash);
        if (access((dir + "/data/database/database.cpu").c_str(), R_OK) == 0)
            return dir;
    }
    return ".";
}

// Loads the database pack through the file thread and reads the car table.
bool LoadCars(const std::string& dataDir)
{
    KeFileManager::Open(KeFileManagerParams());
    KeResourceManager::Open(KeResourceManagerParams());
    g_pFileManager->GetPlatform().SetBundlePath(dataDir.c_str());
    const KeStringT<char> pack("data/database/database.res");
    g_pKeResourceManager->LoadResource(pack);
    for (unsigned int i = 0; i < 1000000 && g_pKeResourceManager->IsLoading(pack); ++i)
        g_pKeResourceManager->Update();
    if (g_pKeResourceManager->IsFailed(pack) || g_pKeResourceManager->IsLoading(pack))
    {
        const char* reason = g_pKeResourceManager->GetLoadError(pack);
        std::fprintf(stderr, "kesim vehicle: %s/data/database/database.res did not load: %s\n", dataDir.c_str(),
                     reason ? reason : "still loading");
        return false;
    }
    VehicleDatabase::Open();
    g_pVehicleDatabase->ParseFile("database.excel.vehicles.xls", "database.excel.engines.xls");
    return true;
}

void Unload()
{
    VehicleDatabase::Close();
    if (g_pKeResourceManager)
    {
        g_pKeResourceManager->UnloadAllResources();
        while (g_pKeResourceManager->GetMessageCount())
            g_pKeResourceManager->Update();
        KeResourceManager::Close();
    }
    KeFileManager::Close();
}
}  // namespace

int KesimVehicleRun(int argc, char** argv)
{
    unsigned long carIndex = 0, seed = 1, length = 1500;
    std::string dataDir = FindDataDir();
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
        if (std::strcmp(a, "--car") == 0 && hasValue)
            ok = ParseUnsigned(argv[++i], 0, 1000, carIndex);
        else if (std::strcmp(a, "--seed") == 0 && hasValue)
            ok = ParseUnsigned(argv[++i], 0, 0xFFFFFFFFul, seed);
        else if (std::strcmp(a, "--length") == 0 && hasValue)
            ok = ParseUnsigned(argv[++i], 200, 20000, length);
        else if (std::strcmp(a, "--data") == 0 && hasValue)
            dataDir = argv[++i];
        else
            ok = false;
        if (!ok)
        {
            std::fprintf(stderr, "kesim vehicle: bad option or value at '%s'\n", a);
            PrintHelp(stderr);
            return 2;
        }
    }
    if (!LoadCars(dataDir))
    {
        Unload();
        return 1;
    }
    const VehicleDatabase& db = *g_pVehicleDatabase;
    if (carIndex >= db.m_cars.GetCount())
    {
        std::fprintf(stderr, "kesim vehicle: car %lu of %u: the car table has no such car\n", carIndex,
                     db.m_cars.GetCount());
        Unload();
        return 1;
    }
    const VehicleDatabase::Car& car = db.m_cars[unsigned(carIndex)];
    std::printf("car %lu \"%s\" (class %s), stage seed %lu, %lu m\n", carIndex, car.m_displayName.GetText(),
                db.GetClassFromIndex(unsigned(carIndex)), seed, length);
    VehicleRaceResult result;
    const unsigned int built = VehicleRace::Run(car, unsigned(seed), float(length), 600.0f, result, stdout);
    Unload();
    if (!built)
    {
        std::fprintf(stderr, "kesim vehicle: the stage or the car could not be built\n");
        return 1;
    }
    std::printf("splits %.2f %.2f %.2f  finish %.2f s  top speed %.1f mph  distance %.1f m  respots %u\n",
                result.m_fSplitTimes[0], result.m_fSplitTimes[1], result.m_fSplitTimes[2], result.m_fFinishTime,
                result.m_fTopSpeedMph, result.m_fDistance, result.m_uRespots);
    if (!result.m_bFinite)
    {
        std::printf("FAILED: the car's state went non-finite\n");
        return 1;
    }
    if (!result.m_bFinished)
    {
        std::printf("FAILED: did not finish\n");
        return 1;
    }
    std::printf("OK\n");
    return 0;
}
