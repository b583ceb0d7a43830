// kesim ai: one AI-driven car (product preset) on KeCarTestScene's flat ground,
// following a closed oval test spline through KeAITrackSplineTracker and
// KeAIVehicleDriveTrack for a number of laps; one trace line per simulated second
// (time, lap, distance, speed, commands, distance off the road) and a summary.
// Exit code 1 when the car leaves the road or does not finish in time.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/ai/KeAITrackSplineTracker.h"
#include "engine/ai/KeAIVehicleDriveTrack.h"
#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeCarTestScene.h"
#include "tools/kesim/KesimCommand.h"

namespace
{
// Drives one AI car round a generated oval and turns the outcome into an exit code. In a step, the
// car's position updates the tracker, whose distance along the spline is summed as progress; the
// drive controller then works from the tracker and the car adapter, and its throttle, brake and
// steering go to the car before the scene advances 1/60 s. The adapter keeps a reference to the
// car, so the car must outlive it. The tracker is placed on the spline before its distance is
// first read.
class CarOwner : public KeAIVehicleDriveTrack::Interface
{
public:
    explicit CarOwner(KeCar& car) : m_car(car) {}
    float Speed() const { return m_car.m_velocity.m_linear.Length3(); }
    // Distance needed to slow from the current speed v at a steady 5 m/s², by (v² - speed²) / 2a:
    // from 20 m/s to 10 m/s it is (400 - 100) / 10 = 30 m. A car already at or below the wanted
    // speed gives -1, which cannot be mistaken for a distance.
    float GetBrakingDistance(float speed) override
    {
        const float v = Speed();
        return v <= speed ? -1.0f : (v * v - speed * speed) / (2.0f * 5.0f);
    }
    // Falls from 27 on a straight towards 7 as the bend sharpens, alike for left and right: an
    // angle of 0.5 gives 7 + 20 / 4 = 12.
    float GetCornerSpeed(float cornerAngle, float) override { return 7.0f + 20.0f / (1.0f + 6.0f * std::fabs(cornerAngle)); }
    float GetSteerLookAhead(const KeAIVehicleDriveTrack::CornerInfo&) override { return 6.0f + 0.5f * Speed(); }
    void GetVehicleInfo(KeAIVehicleDriveTrack::VehicleInfo& info) override
    {
        info.m_mTransform = m_car.GetWorldTransform();
        info.m_vLinearVelocity = m_car.m_velocity.m_linear;
        info.m_vAngularVelocity = m_car.m_velocity.m_angular;
        info.m_fMaxSteerAngle = m_car.m_setup.m_maxSteerAngle * 0.017453292f;
    }
    void GetAdjustFinalSteeringAngleAndAccel(float&, float&, float&) override {}

private:
    KeCar& m_car;
};

void AddPoint(KeCoreArray<KeAITrackSplineResource::CreateEntry>& pts, float x, float z)
{
    KeAITrackSplineResource::CreateEntry e;
    e.m_vPosition = KeVector4(x, 0.0f, z, 1.0f);
    e.m_fWidthLeft = e.m_fWidthRight = 5.0f;
    pts.Add(e);
}

// Oval: straights of 80 m along z at x = 0 and x = 60, bends of radius 30 m, 10 m road.
void BuildOval(KeAITrackSplineResource& spline)
{
    KeCoreArray<KeAITrackSplineResource::CreateEntry> pts;
    const float straight = 80.0f, r = 30.0f;
    // Ends at z = 78, because the bend supplies (0, 80) itself at angle 0. The bend in turn stops
    // one step short of angle pi, where the next straight starts, so the joints hold no double
    // points.
    for (float z = -10.0f; z < straight; z += 4.0f) AddPoint(pts, 0.0f, z);
    for (int i = 0; i < 24; ++i)
    {
        const float a = 3.14159265f * static_cast<float>(i) / 24.0f;
        AddPoint(pts, r - r * std::cos(a), straight + r * std::sin(a));
    }
    for (float z = straight; z > -10.0f; z -= 4.0f) AddPoint(pts, 2.0f * r, z);
    for (int i = 0; i < 24; ++i)
    {
        const float a = 3.14159265f * static_cast<float>(i) / 24.0f;
        AddPoint(pts, r + r * std::cos(a), -10.0f - r * std::sin(a));
    }
    // Repeats the first point of the oval, which the second bend stops just short of, to close the
    // line.
    AddPoint(pts, 0.0f, -10.0f);
    spline.CreateFromPoints(pts, 0, 0.1f, 20.0f);
    // The unoptimised line carries no apex marks: mark the sharpest entry of each bend.
    const unsigned int n = spline.m_uNumEntries;
    for (unsigned int i = 0; i < n; ++i)
    {
        const float a = std::fabs(spline.m_pEntries[i].m_fCornerAngle);
        // Neighbours wrap round the closed line, and adding n first keeps the unsigned index from
        // going below zero at i = 0. Pairing >= with > flags one entry in a run of equal angles:
        // in 0.4, 0.5, 0.5, 0.4 it is the second 0.5.
        if (a > 0.3f && a >= std::fabs(spline.m_pEntries[(i + n - 1) % n].m_fCornerAngle) &&
            a > std::fabs(spline.m_pEntries[(i + 1) % n].m_fCornerAngle))
            spline.m_pEntries[i].m_uFlags |= KeAITrackSplineResource::k_APEX_FLAG;
    }
}

void PrintHelp(FILE* out) { std::fprintf(out, "usage: kesim ai [laps]\n  laps  1..100 (default 3)\n"); }
} // namespace

int KesimAIRun(int argc, char** argv)
{
    if (argc > 1)
    {
        PrintHelp(stderr);
        return 2;
    }
    int laps = 3;
    if (argc == 1)
    {
        if (std::strcmp(argv[0], "--help") == 0 || std::strcmp(argv[0], "-h") == 0)
        {
            PrintHelp(stdout);
            return 0;
        }
        char* end = nullptr;
        const long v = std::strtol(argv[0], &end, 10);
        // Refuses text without digits (end has not moved), trailing characters as in "3x", and
        // values out of range. strtol clamps a number too large for long, so the range test
        // catches that too.
        if (end == argv[0] || *end != '\0' || v < 1 || v > 100)
        {
            std::fprintf(stderr, "kesim ai: laps must be a whole number from 1 to 100\n");
            return 2;
        }
        laps = static_cast<int>(v);
    }

    KeCarTestScene scene;
    if (!scene.Create(600.0f, 20.0f))
    {
        std::fprintf(stderr, "kesim ai: could not build the scene\n");
        return 1;
    }
    KeCar* car = scene.AddCar(KeCarTestScene::PRESET_KESTAVUVAZ2, 0.0f, 0.0f);
    if (!car)
    {
        std::fprintf(stderr, "kesim ai: could not add the car\n");
        return 1;
    }
    car->m_automaticGears = 1;
    KeAITrackSplineResource spline;
    spline.IncRef();
    BuildOval(spline);
    CarOwner owner(*car);
    KeAITrackSplineTracker tracker;
    tracker.SetResource(&spline);
    tracker.SetPosition(car->GetWorldTransform().Pos());
    KeAIVehicleDriveTrack ctrl;
    ctrl.Init(&tracker, &owner);

    const float lap = spline.GetTotalLength();
    const float goal = lap * static_cast<float>(laps);
    std::printf("oval %.1f m, %u entries, %d laps\n", lap, spline.m_uNumEntries, laps);
    float travelled = 0.0f, lastAlong = tracker.m_fDistanceAlong, maxOutside = 0.0f, topSpeed = 0.0f;
    // Allows 3600 steps, one simulated minute, per lap; three laps get 10800 steps or 180 s.
    const int maxSteps = 60 * 60 * laps;
    int step = 0;
    for (; step < maxSteps && travelled < goal; ++step)
    {
        tracker.Update(car->GetWorldTransform().Pos());
        float delta = tracker.m_fDistanceAlong - lastAlong;
        // The distance along the spline starts again after a full lap. On a 370 m lap, going from
        // 369 to 1 gives -368, which becomes 2. A small move backwards stays negative and is taken
        // off the progress.
        if (delta < -0.5f * lap) delta += lap;
        travelled += delta;
        lastAlong = tracker.m_fDistanceAlong;
        if (tracker.m_fOutsideDistance > maxOutside) maxOutside = tracker.m_fOutsideDistance;
        ctrl.Update(1.0f / 60.0f);
        car->m_throttleInput = ctrl.m_fAccel;
        car->m_brakeInput = ctrl.m_fBrake;
        car->m_steerInput = ctrl.m_fSteer;
        scene.Step(1);
        // Must stop the run here: if a NaN reached travelled, "travelled < goal" would be false,
        // which would end the loop and also skip the "did not finish" test after it.
        if (!car->HasFiniteState())
        {
            std::fprintf(stderr, "kesim ai: the car's state went non-finite at step %d\n", step);
            return 1;
        }
        const float speed = owner.Speed();
        if (speed > topSpeed) topSpeed = speed;
        if (step % 60 == 0)
            std::printf("%6.1f s  lap %d  %7.1f m  %5.1f mph  accel %.0f brake %.0f steer %+5.2f  off road %.2f m\n",
                        step / 60.0f, static_cast<int>(travelled / lap) + 1, travelled, speed * 2.2367573f, ctrl.m_fAccel,
                        ctrl.m_fBrake, ctrl.m_fSteer, tracker.m_fOutsideDistance);
    }
    std::printf("distance %.1f m of %.1f in %.1f s, top speed %.1f mph, furthest off road %.2f m\n", travelled, goal,
                step / 60.0f, topSpeed * 2.2367573f, maxOutside);
    if (travelled < goal)
    {
        std::printf("FAILED: did not finish\n");
        return 1;
    }
    if (maxOutside > 0.0f)
    {
        std::printf("FAILED: left the road\n");
        return 1;
    }
    std::printf("OK\n");
    return 0;
}
