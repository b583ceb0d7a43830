// kesim crash: a car of the built car table driven straight into a fence on
// flat ground; prints the impact speed and ratio, every damage value after the
// crash and the front downforce the damaged car keeps. Exit code 1 when the
// car table, the scene or the car cannot be built.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/vehicle/ServiceDamage.h"
#include "game/vehicle/VehicleCrashRun.h"
#include "game/vehicle/VehicleDatabase.h"
#include "tools/kesim/KesimCarTable.h"
#include "tools/kesim/KesimCommand.h"

namespace
{
void PrintHelp(FILE* out)
{
    std::fprintf(out,
                 "usage: kesim crash [--car N] [--mph S] [--distance M] [--data DIR]\n"
                 "  --car N       car index in the car table (default 0)\n"
                 "  --mph S       speed towards the fence, 1..200 (default 75)\n"
                 "  --distance M  metres to the fence, 5..500 (default 20)\n"
                 "  --data DIR    folder holding data/database/database.res (default: the build\n"
                 "                folder that holds kesim)\n");
}
}  // namespace

int KesimCrashRun(int argc, char** argv)
{
    unsigned long carIndex = 0, mph = 75, distance = 20;
    std::string dataDir = KesimCarTable::FindDataDir();
    for (int i = 0; i < argc; ++i)
    {
        const char* a = argv[i];
        // Help ends the command at once, so options after it are not checked.
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0)
        {
            PrintHelp(stdout);
            return 0;
        }
        const bool hasValue = i + 1 < argc;
        bool ok = hasValue;
        // Each branch asks for hasValue, so a known option given last without its value falls
        // through to the final else and is refused like an unknown one. --data takes any text and
        // keeps the true that ok got from hasValue.
        if (std::strcmp(a, "--car") == 0 && hasValue)
            ok = KesimCarTable::ParseUnsigned(argv[++i], 0, 1000, carIndex);
        else if (std::strcmp(a, "--mph") == 0 && hasValue)
            ok = KesimCarTable::ParseUnsigned(argv[++i], 1, 200, mph);
        else if (std::strcmp(a, "--distance") == 0 && hasValue)
            ok = KesimCarTable::ParseUnsigned(argv[++i], 5, 500, distance);
        else if (std::strcmp(a, "--data") == 0 && hasValue)
            dataDir = argv[++i];
        else
            ok = false;
        if (!ok)
        {
            std::fprintf(stderr, "kesim crash: bad option or value at '%s'\n", a);
            PrintHelp(stderr);
            return 2;
        }
    }
    // LoadCar reads only the car index and the data folder; the seed and length stay at their
    // defaults and play no part in this command.
    KesimCarTable::StageOptions options;
    options.m_car = carIndex;
    options.m_dataDir = dataDir;
    // On null, LoadCar has already printed the reason and unloaded the table, so nothing is left
    // to close before returning.
    if (!KesimCarTable::LoadCar(options, "kesim crash"))
        return 1;
    const VehicleDatabase& db = *g_pVehicleDatabase;
    // Refers into the table, so the car and its display name may be used only until Unload.
    const VehicleDatabase::Car& car = db.m_cars[unsigned(carIndex)];
    std::printf("car %lu \"%s\" at %lu mph, fence %lu m ahead\n", carIndex, car.m_displayName.GetText(), mph, distance);
    VehicleCrashRun::Result result;
    const unsigned int built = VehicleCrashRun::Run(car, float(mph), float(distance), result, stdout);
    // Runs before built is tested so that both outcomes release the table. The figures printed
    // below come from result, a local, and car is not touched from here on.
    KesimCarTable::Unload();
    if (!built)
    {
        std::fprintf(stderr, "kesim crash: the scene or the car could not be built\n");
        return 1;
    }
    std::printf("impact at %.1f mph, impact ratio %.3f, fence surface %u, co-driver's slow-down call %s\n",
                result.m_fImpactSpeedMph, result.m_fCollisionRatio, result.m_uMaterialType,
                result.m_bSlowUsDownInImpactFrame ? "in the impact's frame" : "not made");
    // The same index picks the name and the value, so m_fDamage has to follow the order of
    // GetDamageTypeName.
    for (unsigned int i = 0; i < ServiceDamage::k_TYPE_COUNT; ++i)
        std::printf("  %-14s %.4f\n", ServiceDamage::GetDamageTypeName(i), result.m_fDamage[i]);
    std::printf("front downforce %.4f intact, %.4f damaged\n", result.m_fFrontDownforce,
                result.m_fDamagedFrontDownforce);
    return 0;
}
