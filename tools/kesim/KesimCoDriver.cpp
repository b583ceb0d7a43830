// kesim codriver: the co-driver's events on a generated stage (entry,
// distance along the stage, call) and the calls spoken while a car of the car
// table drives it under the AI, with the time and distance of each. Exit code 1 when the car table or the stage cannot
// be built.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/vehicle/KeCar.h"
#include "game/vehicle/ServiceCoDriver.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleDatabase.h"
#include "game/vehicle/VehicleRace.h"
#include "game/vehicle/VehicleTestStage.h"
#include "tools/kesim/KesimCarTable.h"
#include "tools/kesim/KesimCommand.h"

namespace
{
void PrintHelp(FILE* out)
{
    std::fprintf(out,
                 "usage: kesim codriver [--car N] [--seed N] [--length M] [--data DIR]\n"
                 "  --car N     car index in the car table (default 0)\n"
                 "  --seed N    stage seed (default 1)\n"
                 "  --length M  metres from start to finish, 200..20000 (default 1500)\n"
                 "  --data DIR  folder holding data/database/database.res (default: the build\n"
                 "              folder that holds kesim)\n");
}

}  // namespace

int KesimCoDriverRun(int argc, char** argv)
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
        // ParseStageOption moves i on to the value, which is why the error text below uses a,
        // saved before the call. An unknown option leaves ok as hasValue, so it has to be cleared
        // here.
        if (!KesimCarTable::ParseStageOption(argc, argv, i, options, ok))
        {
            ok = false;
        }
        if (!ok)
        {
            std::fprintf(stderr, "kesim codriver: bad option or value at '%s'\n", a);
            PrintHelp(stderr);
            return 2;
        }
    }
    const unsigned long carIndex = options.m_car, seed = options.m_seed, length = options.m_length;
    // The returned pointer serves only as a success test. The car is taken from the table again
    // below by the same index, which LoadCar has checked against the count.
    if (!KesimCarTable::LoadCar(options, "kesim codriver"))
        return 1;
    const VehicleDatabase& db = *g_pVehicleDatabase;
    const float start = VehicleRace::k_START_DISTANCE;
    VehicleTestStage stage;
    Vehicle vehicle;
    // The order of the || matters: the vehicle needs the world and a transform from a stage that
    // was created. The car is placed 10 m before the start line, so a distance printed early in
    // the drive can be negative.
    if (!stage.Create(VehicleTestStage::FixedStage(unsigned(seed), float(length), start)) ||
        !vehicle.Create(db.m_cars[unsigned(carIndex)], stage.GetWorld(),
                        stage.GetTransformAtDistance(start - 10.0f, 1.0f, 0.0f)))
    {
        std::fprintf(stderr, "kesim codriver: the stage or the car could not be built\n");
        KesimCarTable::Unload();
        return 1;
    }
    const KeAITrackSplineResource& spline = stage.GetSpline();
    // One event for each spline entry, so the same index serves both arrays when they are printed.
    std::vector<ServiceCoDriver::SplineEvent> events(spline.m_uNumEntries);
    ServiceCoDriver::MakeEventsFromSpline(spline, start, start + float(length), events.data(), uint32_t(events.size()));
    ServiceCoDriver::SetupTrackSplineEvents(&spline, events.data(), uint32_t(events.size()), ServiceCoDriver::GRAVEL,
                                            ServiceCoDriver::GRAVEL);
    std::printf("stage seed %lu, %lu m, %u spline entries; events:\n", seed, length, spline.m_uNumEntries);
    for (unsigned int i = 0; i < events.size(); ++i)
    {
        // 0xFFFFFFFF marks an entry without a call, which is left out of the list. Taking start
        // off gives metres from the start line.
        if (events[i].m_uMessage != 0xFFFFFFFFu)
            std::printf("  entry %4u  %7.1f m  %s\n", i, spline.m_pEntries[i].m_fStartDistance - start,
                        ServiceCoDriver::GetMessageName(events[i].m_uMessage));
    }

    ServiceCoDriver coDriver(&vehicle);
    coDriver.SeedRandom(unsigned(seed));
    vehicle.SetTrack(&spline);
    coDriver.SetTrack(&spline, events.data(), uint32_t(events.size()));
    coDriver.Restart();
    vehicle.GetController().SetType(VehicleController::TYPE_AI);
    const KeAITrackSplineTracker& tracker = vehicle.GetTracker();
    Vehicle* cars[1] = {&vehicle};
    std::printf("calls during the drive:\n");
    // Counts the calls already printed, so each step prints just those added since the last one,
    // even when a single step adds several.
    size_t said = 0;
    // The limit is 600 s at 60 steps a second, or 36000 steps, so a car that gets stuck still ends
    // the run. The printed time is step / 60: a call made in step 90 is shown at 1.50 s.
    for (unsigned int step = 0; step < 600u * 60u; ++step)
    {
        stage.Step(cars, 1);
        coDriver.OnPostIntegrate(VehicleTestStage::k_STEP);
        for (; said < coDriver.GetSpoken().size(); ++said)
            std::printf("  %6.2f s  %7.1f m  %s\n", float(step) / 60.0f, tracker.m_fDistanceAlong - start,
                        ServiceCoDriver::GetMessageName(coDriver.GetSpoken()[said]));
        // Tested after the printing so that calls made in the step that crosses the finish are
        // still listed. Running out of steps before the finish is not a failure: the exit code is
        // 0 either way.
        if (tracker.m_fDistanceAlong > start + float(length))
            break;
    }
    std::printf("%zu calls\n", coDriver.GetSpoken().size());
    KesimCarTable::Unload();
    return 0;
}
