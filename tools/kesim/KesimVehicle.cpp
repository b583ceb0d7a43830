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
#include "tools/kesim/KesimCarTable.h"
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

}  // namespace

int KesimVehicleRun(int argc, char** argv)
{
    KesimCarTable::StageOptions options;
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
            ok = false;
        }
        if (!ok)
        {
            std::fprintf(stderr, "kesim vehicle: bad option or value at '%s'\n", a);
            PrintHelp(stderr);
            return 2;
        }
    }
    const unsigned long carIndex = options.m_car, seed = options.m_seed, length = options.m_length;
    if (!KesimCarTable::LoadCar(options, "kesim vehicle"))
        return 1;
    const VehicleDatabase& db = *g_pVehicleDatabase;
    const VehicleDatabase::Car& car = db.m_cars[unsigned(carIndex)];
    std::printf("car %lu \"%s\" (class %s), stage seed %lu, %lu m\n", carIndex, car.m_displayName.GetText(),
                db.GetClassFromIndex(unsigned(carIndex)), seed, length);
    VehicleRaceResult result;
    const unsigned int built = VehicleRace::Run(car, unsigned(seed), float(length), 600.0f, result, stdout);
    KesimCarTable::Unload();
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
