// kesim airstrike: cars of the car table driven by the AI over a generated
// stage while missiles are fired at the point each car will reach when they
// land; prints every firing, explosion and the cars each explosion kicked.
// With --picture, missiles of the air-strike pack are fired ahead of a car on
// flat ground and the moment after the first explodes written as a PNG: one
// missile in flight with its flame and trail, the burst and scorch of the
// other. Exit code 1 when the car table, the stage or the packs cannot be built.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/physics/KePhysicsWorld.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeCarTestScene.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleGhost.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleDatabase.h"
#include "game/vehicle/VehicleRace.h"
#include "game/vehicle/VehicleTestStage.h"
#include "game/vehicle/WeaponMissileCubicSpline.h"
#include "tools/kesim/KesimCarTable.h"
#include "tools/kesim/KesimCommand.h"
#include "tools/kesim/KesimPicture.h"

namespace
{
// Runs one of two missile demonstrations. By default it puts AI cars on a generated stage and, at
// fixed intervals, fires one missile per car at the spot that car should reach by landing time,
// printing firings, landings and kick counts as they happen. Given a picture path, it instead
// scripts one car and two missiles on flat ground, steps them to a set moment and writes that
// frame. Both modes build their vehicles from records of the loaded car table, so the vehicles are
// destroyed before the table is unloaded.
void PrintHelp(FILE* out)
{
    std::fprintf(out,
                 "usage: kesim airstrike [--cars N] [--seconds S] [--seed N] [--data DIR] [--picture OUT.png]\n"
                 "  --cars N     cars on the grid, 1..6 (default 3)\n"
                 "  --seconds S  simulated seconds, 1..600 (default 20)\n"
                 "  --seed N     stage seed (default 1)\n"
                 "  --data DIR   folder holding data/database/database.res (default: the build\n"
                 "               folder that holds kesim)\n"
                 "  --picture OUT.png  instead: the air-strike pack's missiles fired ahead of a car on\n"
                 "               flat ground, drawn headless (SDL_VIDEODRIVER=offscreen) just after\n"
                 "               the first explodes\n");
}

// Used both to aim and as the flight time handed to Fire, so the missile and the car are due at
// the target together. Changing it also shifts the moment the picture shows.
const float k_FLIGHT_TIME = 1.5f;    // s
const float k_LOOK_AHEAD = 20.0f;    // m
const float k_FIRE_EVERY = 2.0f;     // s
const char* const k_COMMAND = "kesim airstrike";

// A car driving along +z on flat ground; the first missile is fired at 0.5 s
// at a point beside where the car will be at 2 s, the second at 1.67 s. The
// frame 0.45 s after the first explosion (the second half-way down) is
// written, seen from beside the road.
int DrawPicture(const VehicleDatabase::Car& record, const std::string& path)
{
    const KeStringT<char> carPack = VehicleGhost::GetCarPackName(record);
    KesimPicture picture;
    if (!picture.Open(k_COMMAND, {"data/shaders/shaders.res", "data/models/models.res", carPack.GetText(),
                                  "data/gamemodes/airstrike.res"}))
        return 1;
    KeCoreRefPtr<KeSceneNodeBase> found = KeSceneNodeImage::FindDefinition(g_pKeResourceManager->GetDatabase(),
                                                                          "airstrike.airstrike.node.ke_entity_missile");
    KeCoreRefPtr<KeSceneNodeBase> node;
    if (found && found->GetDerivedFrom(KeSceneNodeDefEntity::ms_RTTI))
        node = found->Instance(nullptr, nullptr);
    // Covers a missing definition, a definition of another type and a failed instance, since node
    // stays null in those cases. The type test is also what makes the static_cast below valid.
    if (!node || !node->GetDerivedFrom(KeSceneNodeEntity::ms_RTTI))
    {
        std::fprintf(stderr, "%s: data/gamemodes/airstrike.res holds no \"airstrike.airstrike.node.ke_entity_missile\"\n",
                     k_COMMAND);
        return 1;
    }
    KeCoreRefPtr<KeSceneNodeEntity> entity(static_cast<KeSceneNodeEntity*>(node.Get()));
    // One placement per missile, as the mode makes them.
    entity->AddInstance();
    picture.GetScene()->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(entity.Get()));
    int result = 0;
    {
        // The vehicle is created in this ground's world, so the ground is declared first and
        // therefore destroyed last. The inner scope ends both before the picture is closed.
        KeCarTestScene ground;
        Vehicle vehicle;
        if (!ground.Create(2000.0f, 20.0f) ||
            !vehicle.Create(record, ground.GetWorld(), KeMatrix4::Translation(KeVector4(0.0f, 1.0f, 0.0f, 1.0f))))
        {
            std::fprintf(stderr, "%s: the car could not be built\n", k_COMMAND);
            entity->RemoveFromParent(1);
            return 1;
        }
        vehicle.GetController().SetType(VehicleController::TYPE_NONE);
        vehicle.AddToScene(picture.GetScene());
        vehicle.CreateShadow(picture.GetShadows(), 1.0f);
        vehicle.SetShadowWorld(&ground.GetCollisionWorld());
        vehicle.GetCar()->SetSpeedMph(30.0f);
        WeaponMissileCubicSpline missiles[2];
        for (unsigned int i = 0; i < 2; ++i)
            missiles[i].Init(&ground.GetCollisionWorld(), entity.Get(), i, picture.GetShadows());
        const float dt = 1.0f / 60.0f;
        // Step numbers at 60 per second. The first missile leaves at step 30 and flies 90 steps,
        // landing around step 120; the loop's 147 steps end about 27 steps, 0.45 s, later. The
        // second leaves at step 110, so its own 90 steps are not over by then.
        const unsigned int fire[2] = {30, 110};
        const float sideOf[2] = {-25.0f, 12.0f};
        const float laneOf[2] = {4.0f, 6.0f};
        KeVector4 blast;
        for (unsigned int step = 0; step < 147; ++step)
        {
            // The vehicle's pre-integrate and post-integrate calls must bracket the physics step,
            // with the input set before it, so that the visuals and the missiles below see the
            // car's new position.
            vehicle.OnPreIntegrate(dt);
            KeCar& car = *vehicle.GetCar();
            VehicleControllerInput in;
            in.m_fAccelerate = 0.45f;
            vehicle.GetController().SetInput(in);
            ground.Step(1);
            vehicle.OnPostIntegrate(dt);
            vehicle.UpdateVisuals(dt);
            const KeMatrix4& frame = car.GetWorldTransform();
            for (unsigned int i = 0; i < 2; ++i)
            {
                if (step == fire[i])
                {
                    // Leads the car by its velocity times the flight time, then moves sideways
                    // along the car's own x axis: at 13 m/s the point is about 20 m ahead and 4 or
                    // 6 m to the side. Xyz0 clears w, so the sum keeps the w of the position.
                    const KeVector4 target =
                        frame.r[3] + car.m_velocity.m_linear.Xyz0() * k_FLIGHT_TIME + frame.r[0] * laneOf[i];
                    // Starts 30 m above and 10 m behind the car, off to one side by sideOf; the
                    // opposite signs bring the two missiles in from opposite sides.
                    const KeVector4 start = frame.r[3] + frame.r[0] * sideOf[i] + KeVector4(0.0f, 30.0f, 0.0f, 0.0f) -
                                            frame.r[2] * 10.0f;
                    missiles[i].Fire(start, KeVector4(target.x, 0.0f, target.z, 1.0f), frame.r[2], k_LOOK_AHEAD,
                                     k_FLIGHT_TIME, 0.0f, k_FLIGHT_TIME, 0.0f);
                    if (i == 0)
                        blast = KeVector4(target.x, 0.0f, target.z, 1.0f);
                }
                missiles[i].Update(dt);
            }
            // From beside the road, back far enough to hold the blast and the second missile's dive.
            picture.LookAt(blast + KeVector4(-26.0f, 3.0f, -6.0f, 0.0f), blast + KeVector4(4.0f, 11.0f, 4.0f, 0.0f));
            picture.Frame();
        }
        const KeVector4 second = missiles[1].GetTransform().r[3];
        std::printf("missiles from data/gamemodes/airstrike.res: the first exploded at (%.1f, %.1f, %.1f) and kicked "
                    "%u car(s); the second %s at (%.1f, %.1f, %.1f)\n",
                    blast.x, blast.y, blast.z, missiles[0].GetExplosion().GetAffectedCount(),
                    missiles[1].GetFlying() ? "flies" : "exploded", second.x, second.y, second.z);
        // A failed write is noted instead of returned at once, so that the teardown below still
        // runs.
        if (!picture.Write(k_COMMAND, path))
            result = 1;
        // Missiles and vehicle let go of the scene and the collision world while both still exist;
        // the end of the scope then destroys the objects themselves.
        for (WeaponMissileCubicSpline& missile : missiles)
            missile.Destroy();
        vehicle.AddToScene(nullptr);
        vehicle.SetShadowWorld(nullptr);
    }
    entity->RemoveFromParent(1);
    entity = nullptr;
    picture.Close();
    if (result == 0)
        std::printf("wrote %s\n", path.c_str());
    return result;
}
}  // namespace

int KesimAirStrikeRun(int argc, char** argv)
{
    unsigned long carCount = 3, seconds = 20, seed = 1;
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
        // Starts true when a value follows, which is all that --data and --picture need; the
        // numeric options replace it with the parser's verdict. An option given last, without its
        // value, matches no branch and ends in the final else. The value is consumed by ++i, but a
        // still names the option for the error message.
        bool ok = hasValue;
        if (std::strcmp(a, "--cars") == 0 && hasValue)
            ok = KesimCarTable::ParseUnsigned(argv[++i], 1, 6, carCount);
        else if (std::strcmp(a, "--seconds") == 0 && hasValue)
            ok = KesimCarTable::ParseUnsigned(argv[++i], 1, 600, seconds);
        else if (std::strcmp(a, "--seed") == 0 && hasValue)
            ok = KesimCarTable::ParseUnsigned(argv[++i], 0, 0xFFFFFFFFul, seed);
        else if (std::strcmp(a, "--data") == 0 && hasValue)
            dataDir = argv[++i];
        else if (std::strcmp(a, "--picture") == 0 && hasValue)
            picturePath = argv[++i];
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
    if (!picturePath.empty())
    {
        // Uses the first record of the table. The car count, seconds and seed are still checked
        // while parsing, but have no effect on the picture.
        const int drawn = db.m_cars.GetCount() ? DrawPicture(db.m_cars[0], picturePath) : 1;
        KesimCarTable::Unload();
        return drawn;
    }
    const float start = VehicleRace::k_START_DISTANCE;
    VehicleTestStage stage;
    std::vector<std::unique_ptr<Vehicle>> vehicles;
    std::vector<Vehicle*> cars;
    // Testing the count first also protects the modulo in the loop below from dividing by zero.
    bool built = db.m_cars.GetCount() > 0 && stage.Create(VehicleTestStage::FixedStage(unsigned(seed), 2000.0f, start));
    for (unsigned int i = 0; built && i < carCount; ++i)
    {
        vehicles.emplace_back(new Vehicle());
        Vehicle& v = *vehicles.back();
        // Cars line up 12 m apart behind the start, the third one 24 m back. When the grid is
        // larger than the table, the modulo starts again from the first record.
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
    // reported starts at 1 because a missile that has not been fired is also not flying, and would
    // otherwise pass the test for a finished explosion. Firing sets it to 0.
    std::vector<unsigned int> wasFlying(carCount, 0), reported(carCount, 1);
    const unsigned int steps = unsigned(seconds) * 60u;
    for (unsigned int step = 0; step < steps; ++step)
    {
        const float time = float(step) / 60.0f;
        // True every 120 steps; the time test leaves out step 0, when the cars are still on the
        // grid. Volleys come at 2 s, 4 s and so on, which makes nine in the default 20 s, the last
        // at 18 s.
        if (step % unsigned(k_FIRE_EVERY * 60.0f) == 0 && time > 1.0f)
        {
            for (unsigned int i = 0; i < carCount; ++i)
            {
                const KeCar& car = *cars[i]->GetCar();
                const KeVector4 p = car.GetWorldTransform().r[3];
                // Assumes the car keeps its present velocity, so one that brakes or turns during
                // the flight will be somewhere else when the missile lands.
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
            // The landing is seen as a change from flying to not flying between two steps, which
            // is why wasFlying is stored after both tests.
            if (wasFlying[i] && !m.GetFlying())
                std::printf("%6.2f s  missile %u exploded at (%.1f, %.1f, %.1f)\n", time, i, m.GetTransform().r[3].x,
                            m.GetTransform().r[3].y, m.GetTransform().r[3].z);
            // Holds the count back until the explosion's time has run out, so that cars kicked
            // late in it are included, and prints it once per firing.
            if (!reported[i] && !m.GetFlying() && m.GetExplosion().GetTimeRemaining() == 0.0f)
            {
                std::printf("%6.2f s  missile %u kicked %u car(s)\n", time, i, m.GetExplosion().GetAffectedCount());
                reported[i] = 1;
            }
            wasFlying[i] = m.GetFlying();
        }
    }
    // Missiles go first and vehicles next, while the stage whose world they were given still
    // exists; the car table is unloaded last.
    missiles.clear();
    vehicles.clear();
    KesimCarTable::Unload();
    return 0;
}
