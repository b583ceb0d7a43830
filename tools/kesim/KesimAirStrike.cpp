// kesim airstrike: cars of the car table driven by the AI over a generated
// stage while missiles are fired at the point each car will reach when they
// land; prints every firing, explosion and the cars each explosion kicked.
// Exit code 1 when the car table or the stage cannot be built.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/physics/KePhysicsWorld.h"
#include "engine/vehicle/KeCar.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleDatabase.h"
#include "game/vehicle/VehicleRace.h"
#include "game/vehicle/VehicleTestStage.h"
#include "game/vehicle/WeaponMissileCubicSpline.h"
#include "tools/kesim/KesimCarTable.h"
#include "tools/kesim/KesimCommand.h"

namespace
{
void PrintHelp(FILE* out)
{
    std::fprintf(out,
                 "usage: kesim airstrike [--cars N] [--seconds S] [--seed N] [--data DIR]\n"
                 "  --cars N     cars on the grid, 1..6 (default 3)\n"
                 "  --seconds S  simulated seconds, 1..600 (default 20)\n"
                 "  --seed N     stage seed (default 1)\n"
                 "  --data DIR   folder holding data/database/database.res (default: the build\n"
                 "               folder that holds kesim)\n");
}

const float k_FLIGHT_TIME = 1.5f;    // s
const float k_LOOK_AHEAD = 20.0f;    // m
const float k_FIRE_EVERY = 2.0f;     // s
}  // namespace

int KesimAirStrikeRun(int argc, char** argv)
{
    unsigned long carCount = 3, seconds = 20, seed = 1;
    std::string dataDir = KesimCarTable::FindDataDir();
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
        if (std::strcmp(a, "--cars") == 0 && hasValue)
            ok = KesimCarTable::ParseUnsigned(argv[++i], 1, 6, carCount);
        else if (std::strcmp(a, "--seconds") == 0 && hasValue)
            ok = KesimCarTable::ParseUnsigned(argv[++i], 1, 600, seconds);
        else if (std::strcmp(a, "--seed") == 0 && hasValue)
            ok = KesimCarTable::ParseUnsigned(argv[++i], 0, 0xFFFFFFFFul, seed);
        else if (std::strcmp(a, "--data") == 0 && hasValue)
            dataDir = argv[++i];
        else
            ok = false;
        if (!ok)
        {
            std::fprintf(stderr, "kesim airstrike: bad option or value at '%s'\n", a);
            PrintHelp(stderr);
            return 2;
        }
    }
    if (!KesimCarTable::LoadCars(dataDir, "kesim airstrike"))
    {
        KesimCarTable::Unload();
        return 1;
    }
    const VehicleDatabase& db = *g_pVehicleDatabase;
    const float start = VehicleRace::k_START_DISTANCE;
    VehicleTestStage stage;
    std::vector<std::unique_ptr<Vehicle>> vehicles;
    std::vector<Vehicle*> cars;
    bool built = db.m_cars.GetCount() > 0 && stage.Create(VehicleTestStage::FixedStage(unsigned(seed), 2000.0f, start));
    for (unsigned int i = 0; built && i < carCount; ++i)
    {
        vehicles.emplace_back(new Vehicle());
        Vehicle& v = *vehicles.back();
        built = v.Create(db.m_cars[i % db.m_cars.GetCount()], stage.GetWorld(),
                         stage.GetTransformAtDistance(start - 12.0f * float(i), 1.0f, 0.0f)) != 0;
        if (!built)
            break;
        v.SetTrack(&stage.GetSpline());
        v.GetController().SetType(VehicleController::TYPE_AI);
        cars.push_back(&v);
    }
    if (!built)
    {
        std::fprintf(stderr, "kesim airstrike: the stage or the cars could not be built\n");
        vehicles.clear();
        KesimCarTable::Unload();
        return 1;
    }
    std::vector<std::unique_ptr<WeaponMissileCubicSpline>> missiles;
    for (unsigned int i = 0; i < carCount; ++i)
    {
        missiles.emplace_back(new WeaponMissileCubicSpline());
        missiles.back()->Init(&stage.GetWorld().GetCollisionWorld());
    }
    std::vector<unsigned int> wasFlying(carCount, 0), reported(carCount, 1);
    const unsigned int steps = unsigned(seconds) * 60u;
    for (unsigned int step = 0; step < steps; ++step)
    {
        const float time = float(step) / 60.0f;
        if (step % unsigned(k_FIRE_EVERY * 60.0f) == 0 && time > 1.0f)
        {
            for (unsigned int i = 0; i < carCount; ++i)
            {
                const KeCar& car = *cars[i]->GetCar();
                const KeVector4 p = car.GetWorldTransform().r[3];
                const KeVector4 target = p + car.m_velocity.m_linear.Xyz0() * k_FLIGHT_TIME;
                missiles[i]->Fire(p + KeVector4(0.0f, 30.0f, 0.0f, 0.0f) - car.GetWorldTransform().r[2] * 30.0f,
                                  target, car.m_velocity.m_linear, k_LOOK_AHEAD, k_FLIGHT_TIME, 0.0f, k_FLIGHT_TIME,
                                  0.0f);
                std::printf("%6.2f s  missile %u fired at car %u (%.1f, %.1f, %.1f)\n", time, i, i, target.x, target.y,
                            target.z);
                reported[i] = 0;
            }
        }
        stage.Step(cars.data(), unsigned(cars.size()));
        for (unsigned int i = 0; i < carCount; ++i)
        {
            WeaponMissileCubicSpline& m = *missiles[i];
            m.Update(VehicleTestStage::k_STEP);
            if (wasFlying[i] && !m.GetFlying())
                std::printf("%6.2f s  missile %u exploded at (%.1f, %.1f, %.1f)\n", time, i, m.GetTransform().r[3].x,
                            m.GetTransform().r[3].y, m.GetTransform().r[3].z);
            if (!reported[i] && !m.GetFlying() && m.GetExplosion().GetTimeRemaining() == 0.0f)
            {
                std::printf("%6.2f s  missile %u kicked %u car(s)\n", time, i, m.GetExplosion().GetAffectedCount());
                reported[i] = 1;
            }
            wasFlying[i] = m.GetFlying();
        }
    }
    missiles.clear();
    vehicles.clear();
    KesimCarTable::Unload();
    return 0;
}
