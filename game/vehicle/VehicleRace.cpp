/*
 * Runs one AI car over a generated stage from standstill and reports its time, splits, top speed,
 * distance and respots. The stage comes first, because the car is created in its world; services,
 * track, co-driver events, finish line and checkpoints must be in place before the first step.
 * After the settling second the loop steps the physics, then the services, until the car passes
 * the line, its state goes non-finite or the steps run out. The result is then read from the stats
 * whichever way the loop ended.
 */
#include "game/vehicle/VehicleRace.h"

#include "engine/vehicle/KeCar.h"
#include "engine/ai/KeAITrackSplineResource.h"
#include "game/vehicle/ServiceCoDriver.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleServiceSet.h"
#include "game/vehicle/VehicleTestStage.h"

#include <cmath>
#include <vector>

unsigned int VehicleRace::Run(const VehicleDatabase::Car& car, unsigned int seed, float length, float maxSeconds,
                              VehicleRaceResult& out, FILE* trace, unsigned int renderDebug, float weatherFactor)
{
    // Back to the defaults, so after a return of 0 the splits read -1 and m_bFinite reads 1.
    out = VehicleRaceResult();
    VehicleTestStage stage;
    if (!stage.Create(VehicleTestStage::FixedStage(seed, length, k_START_DISTANCE)))
        return 0;
    Vehicle vehicle;
    if (!vehicle.Create(car, stage.GetWorld(), stage.GetTransformAtDistance(k_START_DISTANCE - 10.0f, 1.0f, 0.0f), 0,
                        weatherFactor))
        return 0;
    // The race services always, as the race world gives them: asking for the
    // debug listings must not change how the car drives.
    if (!vehicle.CreateServices(1))
        return 0;
    vehicle.SetTrack(&stage.GetSpline());
    // The co-driver's markers need the stage's calls, as the race mode gives them.
    std::vector<ServiceCoDriver::SplineEvent> events;
    if (ServiceCoDriver* coDriver = vehicle.GetServices() ? vehicle.GetServices()->GetCoDriver() : nullptr)
    {
        const KeAITrackSplineResource& spline = stage.GetSpline();
        // One slot for each spline entry. The vector is declared outside the if block, so the
        // buffer handed to the co-driver lasts through the drive.
        events.resize(spline.m_uNumEntries);
        ServiceCoDriver::MakeEventsFromSpline(spline, k_START_DISTANCE, k_START_DISTANCE + length, events.data(),
                                              uint32_t(events.size()));
        ServiceCoDriver::SetupTrackSplineEvents(&spline, events.data(), uint32_t(events.size()),
                                                ServiceCoDriver::GRAVEL, ServiceCoDriver::GRAVEL);
        coDriver->SetTrack(&spline, events.data(), uint32_t(events.size()));
        coDriver->Restart();
    }
    vehicle.GetController().SetType(VehicleController::TYPE_AI);
    vehicle.GetRespot().Restart();
    ServiceStats& stats = vehicle.GetStats();
    stats.m_fFinishLineDistance = k_START_DISTANCE + length;
    for (unsigned int i = 1; i <= 3; ++i)
        stats.AddCheckpoint(k_START_DISTANCE + length * 0.25f * float(i));
    // Settle on the wheels for a second with the brake held, then "go".
    Vehicle* cars[1] = {&vehicle};
    vehicle.GetController().m_bHoldBrake = 1;
    for (unsigned int i = 0; i < 60; ++i)
        stage.Step(cars, 1);
    vehicle.GetController().m_bHoldBrake = 0;
    // Switched on only now, which keeps the settling second out of the run being timed.
    stats.m_bStatsActive = 1;
    vehicle.GetRespot().m_fMinDistance = k_START_DISTANCE * 0.5f;
    vehicle.GetRespot().SetRespotActive(1, 2.0f);

    // The cast drops a part step: 90 s allows 5400 steps, 0.99 s allows 59.
    const unsigned int maxSteps = unsigned(maxSeconds * 60.0f);
    for (unsigned int step = 1; step <= maxSteps; ++step)
    {
        stage.Step(cars, 1);
        // Called once per physics step with that step's length, so the services' time runs level
        // with the car's.
        vehicle.UpdateServices(VehicleTestStage::k_STEP);
        // Set before the state check, so the count includes the step that broke the state.
        out.m_uSteps = step;
        KeCar& body = *vehicle.GetCar();
        if (!body.HasFiniteState())
        {
            // Leaves before the speed is read, so an infinite value cannot become the top speed.
            out.m_bFinite = 0;
            break;
        }
        const float mph = vehicle.GetSpeed() * 2.2367573f;
        if (mph > out.m_fTopSpeedMph)
            out.m_fTopSpeedMph = mph;
        if (trace && step % 60 == 0)
            std::fprintf(trace, "%6.1f s  %5.1f mph  gear %d  %7.1f m  off road %5.1f m  accel %.2f brake %.2f  splits %6.2f %6.2f %6.2f\n", stats.m_fTimer, mph,
                         body.GetGearbox().GetGear(), stats.m_fDistanceAlongTrack - k_START_DISTANCE,
                         vehicle.GetTracker().m_fOutsideDistance, body.m_throttleInput, body.m_brakeInput,
                         stats.m_fSplitTimes[0], stats.m_fSplitTimes[1], stats.m_fSplitTimes[2]);
        // Strictly past the line: with the finish at 2060 m a car at exactly 2060 m drives on.
        if (stats.m_fFinishLineDistance - stats.m_fDistanceAlongTrack < 0.0f)
        {
            stats.SetFinishState(2);
            out.m_bFinished = 1;
            break;
        }
    }
    // Filled after a timeout or a break as well. The time is then only when the run stopped, so
    // check m_bFinished before using it as a result.
    out.m_fFinishTime = stats.m_fTimer;
    for (unsigned int i = 0; i < 3; ++i)
        out.m_fSplitTimes[i] = stats.m_fSplitTimes[i];
    // Measured from the start line, so a car that never leaves its place reports about -10 m.
    out.m_fDistance = stats.m_fDistanceAlongTrack - k_START_DISTANCE;
    out.m_uRespots = vehicle.GetRespotCount();
    // Comes after the result is filled, so drawing cannot change the numbers.
    vehicle.RenderDebug(renderDebug);
    return 1;
}
