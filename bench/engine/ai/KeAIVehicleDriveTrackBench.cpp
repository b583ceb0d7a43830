/*
 * Times one car's simulation step, a tracker update followed by a controller update, against the
 * tracker update alone. Both benchmarks build the same synthetic closed loop and walk its entries
 * in the same order, so the gap between their times is the controller's share. The controller
 * reads its place on the track from the tracker and asks the owner object for speeds, distances
 * and the vehicle's state, which here come from cheap formulas.
 */
#include "engine/ai/KeAIVehicleDriveTrack.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/ai/KeAITrackSplineTracker.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
class FixedOwner : public KeAIVehicleDriveTrack::Interface
{
public:
    float m_speed = 25.0f;
    KeVector4 m_position;
    // Follows from v² = 2ad with a = 8 m/s²: slowing from 25 to 15 gives (625 - 225) / 16 = 25 m.
    // A car already at or below the wanted speed gets -1 instead of a distance.
    float GetBrakingDistance(float speed) override { return m_speed <= speed ? -1.0f : (m_speed * m_speed - speed * speed) / 16.0f; }
    // Falls from 36 on a straight towards 6 as the angle grows, e.g. 6 + 30 / 5 = 12 at an angle
    // of 0.5.
    float GetCornerSpeed(float cornerAngle, float) override { return 6.0f + 30.0f / (1.0f + 8.0f * std::fabs(cornerAngle)); }
    float GetSteerLookAhead(const KeAIVehicleDriveTrack::CornerInfo&) override { return 4.0f + 0.5f * m_speed; }
    void GetVehicleInfo(KeAIVehicleDriveTrack::VehicleInfo& info) override
    {
        info.m_mTransform.r[3] = m_position;
        info.m_vLinearVelocity = KeVector4(0, 0, m_speed, 0);
        info.m_fMaxSteerAngle = 0.5f;
    }
    void GetAdjustFinalSteeringAngleAndAccel(float&, float&, float&) override {}
};

// A closed 2.5 km loop of 1250 points with apex marks every 25 entries.
void BuildLoop(KeAITrackSplineResource& spline)
{
    KeCoreArray<KeAITrackSplineResource::CreateEntry> pts;
    const int n = 1250;
    // Runs to n inclusive, and i % n makes the last point repeat the first exactly, which closes
    // the loop.
    for (int i = 0; i <= n; ++i)
    {
        const float a = 2.0f * 3.14159265f * static_cast<float>(i % n) / n;
        const float r = 400.0f + 30.0f * std::sin(8.0f * a);
        KeAITrackSplineResource::CreateEntry e;
        e.m_vPosition = KeVector4(r * std::sin(a), 0, r * std::cos(a), 1);
        e.m_fWidthLeft = e.m_fWidthRight = 4.0f;
        pts.Add(e);
    }
    spline.CreateFromPoints(pts, 0, 0.5f, 20.0f);
    for (unsigned int i = 0; i < spline.m_uNumEntries; i += 25) spline.m_pEntries[i].m_uFlags |= KeAITrackSplineResource::k_APEX_FLAG;
}
} // namespace

// One car's step: tracker update plus the controller.
static void BM_KeAIVehicleDriveTrack_UpdatePerCar(benchmark::State& state)
{
    KeAITrackSplineResource spline;
    spline.IncRef();
    BuildLoop(spline);
    KeAITrackSplineTracker tracker;
    tracker.SetResource(&spline);
    FixedOwner owner;
    KeAIVehicleDriveTrack ctrl;
    ctrl.Init(&tracker, &owner);
    unsigned int k = 0;
    for (auto _ : state)
    {
        // Dividing k by 4 holds the car on one entry for four iterations before it moves to the
        // next.
        const KeAITrackSplineResourceEntry& e = spline.m_pEntries[(k++ / 4) % spline.m_uNumEntries];
        owner.m_position = e.m_mCentreLine.Pos();
        tracker.Update(owner.m_position);
        ctrl.Update(1.0f / 60);
        benchmark::DoNotOptimize(ctrl.m_fSteer);
    }
}
BENCHMARK(BM_KeAIVehicleDriveTrack_UpdatePerCar);

// Baseline: the tracker's own update alone, which every car pays anyway.
static void BM_KeAITrackSplineTracker_UpdatePerCar(benchmark::State& state)
{
    KeAITrackSplineResource spline;
    spline.IncRef();
    BuildLoop(spline);
    KeAITrackSplineTracker tracker;
    tracker.SetResource(&spline);
    unsigned int k = 0;
    for (auto _ : state)
    {
        const KeAITrackSplineResourceEntry& e = spline.m_pEntries[(k++ / 4) % spline.m_uNumEntries];
        tracker.Update(e.m_mCentreLine.Pos());
        benchmark::DoNotOptimize(tracker.m_fDistanceAlong);
    }
}
BENCHMARK(BM_KeAITrackSplineTracker_UpdatePerCar);
