// kesim trailer: a car of the car table tows the trailer (the generated
// trailer's layout) along a generated stage under the AI, as the trailer mode
// would; a line per second shows the hitch angle, the trailer's speed, its
// skid ratio and the load floor's height. With --picture, the trailer of the
// trailer pack is towed round a curve on flat ground behind the car's own
// model and the last frame written as a PNG. Exit code 1 when the car table,
// the stage, the packs or the trailer cannot be built, or the trailer's state
// goes non-finite.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeCarTestScene.h"
#include "engine/vehicle/KeTrailer.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleGhost.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleDatabase.h"
#include "game/vehicle/VehicleRace.h"
#include "game/vehicle/VehicleServiceSet.h"
#include "game/vehicle/VehicleTestStage.h"
#include "game/vehicle/VehicleTrailer.h"
#include "tools/kesim/KesimCarTable.h"
#include "tools/kesim/KesimCommand.h"
#include "tools/kesim/KesimPicture.h"

namespace
{
// The defaults and ranges in this text repeat the literals in KesimTrailerRun, so a change to one
// needs the same change to the other. The --help option sends it to stdout, a bad option to
// stderr.
void PrintHelp(FILE* out)
{
    std::fprintf(out,
                 "usage: kesim trailer [--car N] [--seed N] [--length M] [--seconds S] [--data DIR]\n"
                 "                     [--picture OUT.png]\n"
                 "  --car N      car index in the car table (default 0)\n"
                 "  --seed N     stage seed (default 1)\n"
                 "  --length M   metres from start to finish, 200..20000 (default 1000)\n"
                 "  --seconds S  seconds driven at most, 1..600 (default 60)\n"
                 "  --data DIR   folder holding data/database/database.res (default: the build\n"
                 "               folder that holds kesim)\n"
                 "  --picture OUT.png  instead: the trailer pack's trailer towed round a curve on flat\n"
                 "               ground behind the car, drawn headless (SDL_VIDEODRIVER=offscreen)\n");
}

const char* const k_COMMAND = "kesim trailer";

// The car's own pack and the trailer pack drawn on flat ground: the car
// drives a left-hand curve for four seconds, the trailer swinging out behind
// it, seen from behind and beside the curve.
int DrawPicture(const VehicleDatabase::Car& record, const std::string& path)
{
    // The picture keeps its pack list as plain character pointers, so the text behind carPack has
    // to outlive it. Declaring carPack before picture ensures that, since locals are destroyed in
    // reverse order.
    const KeStringT<char> carPack = VehicleGhost::GetCarPackName(record);
    KesimPicture picture;
    if (!picture.Open(k_COMMAND, {"data/shaders/shaders.res", "data/models/models.res", carPack.GetText(),
                                  "data/gamemodes/trailer.res"}))
        return 1;
    KeCoreRefPtr<KeSceneNodeBase> found = KeSceneNodeImage::FindDefinition(g_pKeResourceManager->GetDatabase(),
                                                                          "trailer.trailer.node.ke_entity_trailer");
    // The lookup can give nothing or a node of another type, and both end here. The static_cast to
    // KeSceneNodeDefEntity further down relies on this test. The early return leaves the closing
    // to picture's destructor.
    if (!found || !found->GetDerivedFrom(KeSceneNodeDefEntity::ms_RTTI))
    {
        std::fprintf(stderr, "%s: data/gamemodes/trailer.res holds no \"trailer.trailer.node.ke_entity_trailer\"\n",
                     k_COMMAND);
        return 1;
    }
    // The block below ends the lives of vehicle and ground before picture.Close unloads the packs
    // the car and trailer are drawn from.
    int result = 0;
    {
        // The car is created in ground's world, so ground is declared first and destroyed last.
        KeCarTestScene ground;
        Vehicle vehicle;
        // Each step needs the one before it, and the chain stops at the first failure: GetServices
        // is dereferenced after CreateServices has succeeded, and GetTrailer below after
        // CreateTrailer has. The car starts at height 1 over the world origin.
        if (!ground.Create(2000.0f, 20.0f) ||
            !vehicle.Create(record, ground.GetWorld(), KeMatrix4::Translation(KeVector4(0.0f, 1.0f, 0.0f, 1.0f))) ||
            !vehicle.CreateServices(1) ||
            !vehicle.GetServices()->CreateTrailer(static_cast<const KeSceneNodeDefEntity*>(found.Get())))
        {
            std::fprintf(stderr, "%s: the car or the trailer could not be built\n", k_COMMAND);
            return 1;
        }
        VehicleTrailer& trailer = *vehicle.GetServices()->GetTrailer();
        // The loop below supplies the inputs itself, so the controller is set to none here, where
        // the stage run sets it to the AI.
        vehicle.GetController().SetType(VehicleController::TYPE_NONE);
        vehicle.AddToScene(picture.GetScene());
        vehicle.CreateShadow(picture.GetShadows(), 1.0f);
        vehicle.SetShadowWorld(&ground.GetCollisionWorld());
        trailer.CreateShadow(picture.GetShadows(), 1.0f);
        trailer.SetShadowWorld(&ground.GetCollisionWorld());
        const float dt = 1.0f / 60.0f;
        // 240 steps of 1/60 s make the four seconds of driving.
        for (unsigned int step = 0; step < 240; ++step)
        {
            // ground.Step is not handed the vehicle, unlike stage.Step in the stage run, so the
            // calls before and after integration are made here around it. Services and visuals
            // follow once the step's new state is in place.
            vehicle.OnPreIntegrate(dt);
            KeCar& car = *vehicle.GetCar();
            VehicleControllerInput in;
            // The throttle falls from 0.6 to 0.2 at step 150, 2.5 s in. Steering begins at step
            // 60, after one straight second, and is held to the end, so the last frame is taken in
            // the curve.
            in.m_fAccelerate = step < 150 ? 0.6f : 0.2f;
            in.m_fSteer = step < 60 ? 0.0f : 0.45f;
            vehicle.GetController().SetInput(in);
            ground.Step(1);
            vehicle.OnPostIntegrate(dt);
            vehicle.UpdateServices(dt);
            vehicle.UpdateVisuals(dt);
            // A non-finite state stops the run before it reaches the camera and the drawing. The
            // break, rather than a return, still lets the detaching after the loop run.
            if (!trailer.GetBody()->HasFiniteState())
            {
                std::fprintf(stderr, "%s: the trailer's state went non-finite\n", k_COMMAND);
                result = 1;
                break;
            }
            const KeMatrix4& frame = car.GetWorldTransform();
            // The view is built from the car's own axes: at lies 2 m behind its origin, and the
            // eye another 6 m back, 4.5 m along r[0] and 2.8 m up. For a car at the origin with an
            // identity transform, the eye is at (4.5, 2.8, -8) and looks at (0, 0.4, -2).
            const KeVector4 at = frame.r[3] - frame.r[2] * 2.0f;
            picture.LookAt(at - frame.r[2] * 6.0f + frame.r[0] * 4.5f + KeVector4(0.0f, 2.8f, 0.0f, 0.0f),
                           at + KeVector4(0.0f, 0.4f, 0.0f, 0.0f));
            // Each step is drawn although one frame is saved, because Frame also advances the
            // particles and the scene; Write then takes the last frame drawn.
            picture.Frame();
        }
        // The factors turn radians into degrees and metres per second into miles per hour: a hitch
        // angle of 0.5 prints as 28.6 deg, a speed of 10 as 22.4 mph.
        std::printf("trailer from data/gamemodes/trailer.res: hitch angle %.1f deg, trailer %.1f mph\n",
                    trailer.GetHitchAngle(vehicle.GetCar()->GetWorldTransform()) * 57.29578f,
                    trailer.GetLinVelocity().Length3() * 2.2367573f);
        if (result == 0 && !picture.Write(k_COMMAND, path))
            result = 1;
        // The scene and the shadow node belong to picture and outlive this block, so the car is
        // taken out of the scene and the pointers to ground's collision world are cleared while
        // the objects still exist.
        vehicle.AddToScene(nullptr);
        vehicle.SetShadowWorld(nullptr);
        trailer.SetShadowWorld(nullptr);
    }
    picture.Close();
    if (result == 0)
        std::printf("wrote %s\n", path.c_str());
    return result;
}
}  // namespace

// Takes the options after the command name, so argv[0] is already an option. Returns 0 on success
// or help, 1 when loading, building or the run fails, and 2 for a usage error. Once LoadCars has
// been tried, each way out calls Unload, even when the load itself failed.
int KesimTrailerRun(int argc, char** argv)
{
    unsigned long carIndex = 0, seed = 1, length = 1000, seconds = 60;
    std::string dataDir = KesimCarTable::FindDataDir();
    std::string picturePath;
    for (int i = 0; i < argc; ++i)
    {
        const char* a = argv[i];
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0)
        {
            PrintHelp(stdout);
            return 0;
        }
        const bool hasValue = i + 1 < argc;
        // An option that stands last without its value matches none of the branches below and
        // falls to the final else, the same as an unknown one. The branches advance i past the
        // value while a stays on the option, so the message names the option and not the value.
        bool ok = hasValue;
        if (std::strcmp(a, "--car") == 0 && hasValue)
            ok = KesimCarTable::ParseUnsigned(argv[++i], 0, 1000, carIndex);
        else if (std::strcmp(a, "--seed") == 0 && hasValue)
            ok = KesimCarTable::ParseUnsigned(argv[++i], 0, 0xFFFFFFFFul, seed);
        else if (std::strcmp(a, "--length") == 0 && hasValue)
            ok = KesimCarTable::ParseUnsigned(argv[++i], 200, 20000, length);
        else if (std::strcmp(a, "--seconds") == 0 && hasValue)
            ok = KesimCarTable::ParseUnsigned(argv[++i], 1, 600, seconds);
        else if (std::strcmp(a, "--data") == 0 && hasValue)
            dataDir = argv[++i];
        else if (std::strcmp(a, "--picture") == 0 && hasValue)
            picturePath = argv[++i];
        else
            ok = false;
        if (!ok)
        {
            std::fprintf(stderr, "kesim trailer: bad option or value at '%s'\n", a);
            PrintHelp(stderr);
            return 2;
        }
    }
    if (!KesimCarTable::LoadCars(dataDir, "kesim trailer"))
    {
        KesimCarTable::Unload();
        return 1;
    }
    const VehicleDatabase& db = *g_pVehicleDatabase;
    // The parser's limit of 1000 is just a bound on the number; whether the car exists can be told
    // only now that the table is loaded.
    if (carIndex >= db.m_cars.GetCount())
    {
        std::fprintf(stderr, "kesim trailer: car %lu of %u: the car table has no such car\n", carIndex,
                     db.m_cars.GetCount());
        KesimCarTable::Unload();
        return 1;
    }
    // The picture run has a fixed length and flat ground, so --seed, --length and --seconds have
    // no effect on it.
    if (!picturePath.empty())
    {
        const int drawn = DrawPicture(db.m_cars[unsigned(carIndex)], picturePath);
        KesimCarTable::Unload();
        return drawn;
    }
    int result = 0;
    {
        const float start = VehicleRace::k_START_DISTANCE;
        VehicleTestStage stage;
        Vehicle vehicle;
        // The car is placed 10 m before the start distance. The null definition makes
        // CreateTrailer use the generated layout, where the picture run passes the pack's node.
        if (!stage.Create(VehicleTestStage::FixedStage(unsigned(seed), float(length), start)) ||
            !vehicle.Create(db.m_cars[unsigned(carIndex)], stage.GetWorld(),
                            stage.GetTransformAtDistance(start - 10.0f, 1.0f, 0.0f)) ||
            !vehicle.CreateServices(1) || !vehicle.GetServices()->CreateTrailer(nullptr))
        {
            std::fprintf(stderr, "kesim trailer: the stage, the car or the trailer could not be built\n");
            KesimCarTable::Unload();
            return 1;
        }
        VehicleTrailer& trailer = *vehicle.GetServices()->GetTrailer();
        std::printf("car \"%s\" towing the trailer: box floor centre (%.2f, %.2f, %.2f), inner half extents "
                    "(%.2f, %.2f, %.2f), %.0f kg\n",
                    db.m_cars[unsigned(carIndex)].m_displayName.GetText(), trailer.GetFloorCentre().x,
                    trailer.GetFloorCentre().y, trailer.GetFloorCentre().z, trailer.GetInnerExtents().x,
                    trailer.GetInnerExtents().y, trailer.GetInnerExtents().z, trailer.GetBody()->m_setup.m_mass);
        vehicle.SetTrack(&stage.GetSpline());
        vehicle.GetController().SetType(VehicleController::TYPE_AI);
        // The loop reads the distance along the track from these stats, for the trace as well as
        // for the finish test.
        ServiceStats& stats = vehicle.GetStats();
        stats.m_bStatsActive = 1;
        Vehicle* cars[1] = {&vehicle};
        float largestHitch = 0.0f, topSpeed = 0.0f;
        unsigned int finished = 0;
        // Counting from 1 makes step / 60 the time already simulated, so the first trace line, at
        // step 60, says 1 s. The literal 60 assumes that VehicleTestStage::k_STEP is 1/60 s; the
        // two have to change together.
        for (unsigned int step = 1; step <= unsigned(seconds) * 60u; ++step)
        {
            stage.Step(cars, 1);
            vehicle.UpdateServices(VehicleTestStage::k_STEP);
            KeTrailer& body = *trailer.GetBody();
            // This test has to come before the maxima, because std::fmax drops a NaN in favour of
            // its other argument and would hide the failure in the summary.
            if (!body.HasFiniteState())
            {
                std::fprintf(stderr, "kesim trailer: the trailer's state went non-finite at %.2f s\n", step / 60.0f);
                result = 1;
                break;
            }
            const float hitch = trailer.GetHitchAngle(vehicle.GetCar()->GetWorldTransform());
            const float mph = trailer.GetLinVelocity().Length3() * 2.2367573f;
            // The hitch angle is signed, so its size is compared and a swing to either side
            // counts.
            largestHitch = std::fmax(largestHitch, std::fabs(hitch));
            topSpeed = std::fmax(topSpeed, mph);
            if (step % 60 == 0)
            {
                KeMatrix4 floor;
                trailer.GetWorldCenterTranform(floor);
                unsigned int first = 0, second = 0;
                trailer.GetWheelSurfaceFlags(first, second);
                std::printf("%4u s  %7.1f m  car %5.1f mph  trailer %5.1f mph  hitch %6.1f deg  skid %.2f  floor y "
                            "%6.2f  wheels 0x%x 0x%x\n",
                            step / 60, stats.m_fDistanceAlongTrack - start, vehicle.GetSpeed() * 2.2367573f, mph,
                            hitch * 57.29578f, trailer.GetSkidRatio(-1), floor.r[3].y, first, second);
            }
            // The car's distance decides the finish, not the trailer's. It counts from the start
            // of the spline, so with the default length the car must pass start + 1000; the trace
            // subtracts start and therefore begins near -10 m.
            if (stats.m_fDistanceAlongTrack > start + float(length))
            {
                finished = 1;
                break;
            }
        }
        // Running out of time is reported in words only: result stays 0, and the exit code is
        // still that of a good run.
        std::printf("%s; largest hitch angle %.1f deg, trailer top speed %.1f mph\n",
                    finished ? "finished" : "did not finish", largestHitch * 57.29578f, topSpeed);
    }
    KesimCarTable::Unload();
    return result;
}
