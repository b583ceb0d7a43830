/*
 * Drives one AI car over a generated stage while a ghost recorder samples it, then measures how
 * far the stored ghost strays from the path the car really took. Record builds stage, car and
 * recorder, lets the car settle, and steps until the finish, the time limit or a non-finite state.
 * The finished recorder hands itself to a Keeper, which stores frames, times and setup in the
 * recording. LargestGap replays such a ghost against the collected positions by the same fixed
 * step, so index i of the list has to mean step i of the drive.
 */
#include "game/vehicle/VehicleGhostRun.h"

#include "engine/vehicle/KeCar.h"
#include "game/vehicle/ServiceRecordGhost.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleGhost.h"
#include "game/vehicle/VehicleRace.h"
#include "game/vehicle/VehicleTestStage.h"

#include <algorithm>
#include <cmath>

namespace
{
// Keeps the finished run as the race keeps the player's: frames, car, the
// finish time with its splits and the car's setup.
class Keeper : public ServiceRecordGhost::FinishHandler
{
public:
    Keeper(Vehicle& vehicle, GameSaveDataGhost& out) : m_vehicle(vehicle), m_out(out) {}
    void GhostFinishedRecording(ServiceRecordGhost& recorder) override
    {
        // Read at the call, not when the Keeper is made, so the stats must still hold the finished
        // run when the recorder reports.
        const ServiceStats& stats = m_vehicle.GetStats();
        const float times[4] = {stats.m_fTimer, stats.m_fSplitTimes[0], stats.m_fSplitTimes[1], stats.m_fSplitTimes[2]};
        m_out.StoreData(recorder.GetFrames(), recorder.GetCarHash(), times, m_vehicle.GetSetup());
    }

private:
    // Both are references, so the vehicle and the ghost must outlive this handler.
    Vehicle& m_vehicle;
    GameSaveDataGhost& m_out;
};
}  // namespace

unsigned int VehicleGhostRun::Record(const VehicleDatabase::Car& car, unsigned int seed, float length,
                                     float maxSeconds, Recording& out, FILE* trace)
{
    // Clears what an earlier run left, so a return of 0 leaves an empty recording.
    out = Recording();
    const float start = VehicleRace::k_START_DISTANCE;
    VehicleTestStage stage;
    if (!stage.Create(VehicleTestStage::FixedStage(seed, length, start)))
        return 0;
    Vehicle vehicle;
    if (!vehicle.Create(car, stage.GetWorld(), stage.GetTransformAtDistance(start - 10.0f, 1.0f, 0.0f)))
        return 0;
    vehicle.SetTrack(&stage.GetSpline());
    vehicle.GetController().SetType(VehicleController::TYPE_AI);
    vehicle.GetRespot().Restart();
    ServiceStats& stats = vehicle.GetStats();
    // Track distances count from the spline's beginning, not from the start line. A length of 1000
    // m with 60 m before the start puts the finish at 1060 m and the checkpoints at 310, 560 and
    // 810 m.
    stats.m_fFinishLineDistance = start + length;
    for (unsigned int i = 1; i <= 3; ++i)
        stats.AddCheckpoint(start + length * 0.25f * float(i));
    ServiceRecordGhost recorder(&vehicle);
    Keeper keeper(vehicle, out.m_ghost);
    recorder.SetFinishHandler(&keeper);
    recorder.Restart();

    Vehicle* cars[1] = {&vehicle};
    vehicle.GetController().m_bHoldBrake = 1;
    for (unsigned int i = 0; i < 60; ++i)
    {
        stage.Step(cars, 1);
        recorder.OnPostIntegrate(VehicleTestStage::k_STEP);
    }
    vehicle.GetController().m_bHoldBrake = 0;
    stats.m_bStatsActive = 1;
    // 30 m with the 60 m lead-in, which lies behind the car's starting place at 50 m.
    vehicle.GetRespot().m_fMinDistance = start * 0.5f;
    vehicle.GetRespot().SetRespotActive(1, 2.0f);
    const unsigned int maxSteps = unsigned(maxSeconds * 60.0f);
    for (unsigned int step = 1; step <= maxSteps; ++step)
    {
        const unsigned int respots = vehicle.GetRespotCount();
        stage.Step(cars, 1);
        // A changed count means the step put the car back somewhere else. The recorder is reset
        // before it samples the new place.
        if (vehicle.GetRespotCount() != respots)
            recorder.Reset();
        recorder.OnPostIntegrate(VehicleTestStage::k_STEP);
        // Leaves before the position is stored, so the step that broke the state adds nothing to
        // the list or to the largest coordinate.
        if (!vehicle.GetCar()->HasFiniteState())
            break;
        const KeVector4 p = vehicle.GetCar()->GetWorldTransform().Pos();
        out.m_positions.push_back(p);
        out.m_fLargestCoordinate =
            std::max(out.m_fLargestCoordinate, std::max(std::fabs(p.x), std::max(std::fabs(p.y), std::fabs(p.z))));
        if (trace && step % 600 == 0)
            std::fprintf(trace, "%6.1f s  %7.1f m  %4zu frames\n", stats.m_fTimer, stats.m_fDistanceAlongTrack - start,
                         recorder.GetFrames().size());
        if (stats.m_fFinishLineDistance - stats.m_fDistanceAlongTrack < 0.0f)
        {
            stats.SetFinishState(2);
            out.m_bFinished = 1;
            break;
        }
    }
    // Reached after a timeout or a broken-off run too. The return value says that the drive took
    // place, m_bFinished whether it got to the line.
    recorder.OnCrossedFinishLine();
    return 1;
}

float VehicleGhostRun::LargestGap(const GameSaveDataGhost& ghost, const std::vector<KeVector4>& positions)
{
    VehicleGhost playback;
    if (!playback.OnRestart(&ghost) || ghost.m_frames.size() < 2)
        return -1.0f;
    playback.m_bPlaying = 1;
    // The first frame is the car after the first running step, at time 0;
    // past the last frame the ghost waits there, so the comparison ends with it.
    const float end = ServiceRecordGhost::DecompressFloat(ghost.m_frames.back().m_time);
    float largest = 0.0f;
    // The slack of 1e-3 s keeps the last step in when rounding puts i * k_STEP a hair past the
    // decompressed end time.
    for (size_t i = 0; i < positions.size() && float(i) * VehicleTestStage::k_STEP <= end + 1e-3f; ++i)
    {
        // The first call passes 0 s, so the ghost stands at time 0 beside positions[0]; later
        // calls advance one step before comparing.
        playback.OnPostIntegrate(i == 0 ? 0.0f : VehicleTestStage::k_STEP, &positions[i]);
        largest = std::max(largest, (playback.m_mTransform.r[3] - positions[i]).Length3());
    }
    return largest;
}
