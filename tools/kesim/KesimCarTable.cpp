/*
 * Turns the built database pack into the car table in g_pVehicleDatabase and parses the options
 * that pick a car from it. LoadCar runs LoadCars, checks the car index against the table and, when
 * either step fails, calls Unload itself. After a success the managers and the table stay open as
 * global state, so the caller must finish with Unload.
 */
#include "tools/kesim/KesimCarTable.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "game/vehicle/VehicleDatabase.h"

namespace KesimCarTable
{
bool ParseUnsigned(const char* text, unsigned long low, unsigned long high, unsigned long& out)
{
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    // end == text catches text without digits and *end catches a tail such as "20m". The minus
    // sign is tested because strtoul would accept it and wrap the value round.
    if (end == text || *end != '\0' || text[0] == '-' || v < low || v > high)
        return false;
    out = v;
    return true;
}

std::string FindDataDir()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return ".";
    // readlink writes no terminator; the size passed above left room for this one.
    path[n] = '\0';
    std::string dir(path);
    // With the program at /b/tools/kesim/kesim the passes test /b/tools/kesim, /b/tools and then
    // /b; the first cut only removes the program's own name.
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

bool LoadCars(const std::string& dataDir, const char* command)
{
    KeFileManager::Open(KeFileManagerParams());
    KeResourceManager::Open(KeResourceManagerParams());
    g_pFileManager->GetPlatform().SetBundlePath(dataDir.c_str());
    const KeStringT<char> pack("data/database/database.res");
    g_pKeResourceManager->LoadResource(pack);
    // The load is pumped here by hand. The count bounds the wait, and a load still unfinished
    // after it is treated as a failure below.
    for (unsigned int i = 0; i < 1000000 && g_pKeResourceManager->IsLoading(pack); ++i)
        g_pKeResourceManager->Update();
    if (g_pKeResourceManager->IsFailed(pack) || g_pKeResourceManager->IsLoading(pack))
    {
        const char* reason = g_pKeResourceManager->GetLoadError(pack);
        std::fprintf(stderr, "%s: %s/data/database/database.res did not load: %s\n", command, dataDir.c_str(),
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
        // Queued messages are worked off before the manager closes.
        while (g_pKeResourceManager->GetMessageCount())
            g_pKeResourceManager->Update();
        KeResourceManager::Close();
    }
    KeFileManager::Close();
}
bool ParseStageOption(int argc, char** argv, int& i, StageOptions& io, bool& outOk)
{
    const char* a = argv[i];
    const bool hasValue = i + 1 < argc;
    // Without a value the && stops before ++i, so argv is not read past its end and i still names
    // the option.
    if (std::strcmp(a, "--car") == 0)
        outOk = hasValue && ParseUnsigned(argv[++i], 0, 1000, io.m_car);
    else if (std::strcmp(a, "--seed") == 0)
        outOk = hasValue && ParseUnsigned(argv[++i], 0, 0xFFFFFFFFul, io.m_seed);
    else if (std::strcmp(a, "--length") == 0)
        outOk = hasValue && ParseUnsigned(argv[++i], 200, 20000, io.m_length);
    else if (std::strcmp(a, "--data") == 0)
    {
        outOk = hasValue;
        if (hasValue)
            io.m_dataDir = argv[++i];
    }
    else
        return false;
    return true;
}

const VehicleDatabase::Car* LoadCar(const StageOptions& options, const char* command)
{
    if (!LoadCars(options.m_dataDir, command))
    {
        Unload();
        return nullptr;
    }
    const VehicleDatabase& db = *g_pVehicleDatabase;
    if (options.m_car >= db.m_cars.GetCount())
    {
        std::fprintf(stderr, "%s: car %lu of %u: the car table has no such car\n", command, options.m_car,
                     db.m_cars.GetCount());
        Unload();
        return nullptr;
    }
    // Points into the table, so it is valid only until Unload.
    return &db.m_cars[unsigned(options.m_car)];
}
}  // namespace KesimCarTable
