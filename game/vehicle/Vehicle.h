#pragma once

#include "engine/ai/KeAITrackSplineTracker.h"
#include "engine/core/KeCoreDataCurve.h"
#include "engine/core/KeMatrix4.h"
#include "engine/vehicle/KeCarWheel.h"
#include "game/vehicle/ServiceRespot.h"
#include "game/vehicle/ServiceStats.h"
#include "game/vehicle/VehicleDatabase.h"
#include "game/vehicle/VehicleSetup.h"

class KeAITrackSplineResource;
class KeCar;
class KePhysicsWorld;
class VehicleComponentPack;
class VehicleController;
class VehicleServiceSet;
struct KeCarSetup;

// The game's car: a car record of the car database made into a physics car
// (KeCar) in a physics world, with its tuning, difficulty and gearing applied
// and the braking-distance curve the AI plans with. Owns its physics car; the
// car record must outlive it. Game thread only, between physics steps.
//
// Every car the vehicle code builds gets its KeCarSetup filled first by
// ms_SetupFunc (installed once at start by the product setup), or by the rally
// base when none is installed; the car record and tuning go on top.
//
// Without a model the wheels keep the hard points and radii of that base setup,
// so a car whose pack is missing still drives and is timed.
class Vehicle
{
public:
    typedef void (*SetupFunc)(KeCarSetup& ioSetup);

    // Carries out a car's respot request (the race world); without one the car
    // puts itself back on the track.
    class RespotHandler
    {
    public:
        virtual void Respot(Vehicle* car, float speedMph, float extra) = 0;

    protected:
        ~RespotHandler() = default;
    };

    static SetupFunc ms_SetupFunc;

    Vehicle();
    ~Vehicle();
    Vehicle(const Vehicle&) = delete;
    Vehicle& operator=(const Vehicle&) = delete;

    // Builds the physics car for car, adds it to world at start (heading along
    // start's z axis), applies the car's default setup at difficulty 3 and
    // starts the engine. 0 (nothing left in the world) when the record cannot
    // make a car (see UpdateSetup) or allocation fails.
    unsigned int Create(const VehicleDatabase::Car& car, KePhysicsWorld& world, const KeMatrix4& start);
    // Takes the car out of its world and frees it; Create may be called again.
    void Destroy();
    // Puts the car at rest at transform, wheels on the ground below it; the
    // controller and the services start again (the clock runs on).
    void Reset(const KeMatrix4& transform);
    // Puts the car at transform moving forward at speedMph, and resets the
    // controller and services as Reset does.
    void ResetAtTransform(const KeMatrix4& transform, float speedMph);
    // Back on the stage's centre line a car length and a quarter behind where
    // the tracker has it (offset metres further on), moving at speedMph; no
    // nearer the start than the respot minimum plus 20 m. Nothing without a
    // spline.
    void ResetOnTrack(float speedMph, float offset);
    // The stage's AI spline the car is tracked along (null: none); it must
    // outlive the car or be replaced first.
    void SetTrack(const KeAITrackSplineResource* spline);

    // Before each physics step: the controller fills the input, which goes to
    // the physics car.
    void OnPreIntegrate(float dt);
    // After each physics step: the tracker follows the car, then the services.
    void OnPostIntegrate(float dt);

    // Copies setup and rebuilds the physics car from it. 0 when the result
    // cannot drive: the previous setup and car are kept.
    unsigned int SetSetup(const VehicleSetup& setup);
    // Rebuilds the physics car's setup from the tuning, the car record and the
    // difficulty (keepCarSetup 0), or only re-reads the engine limit (not 0);
    // then the braking curve. 0 when the car record or tuning cannot make a
    // car (mass not above 0, no gears or more than the gearbox holds, top speed
    // 0, a value that is not finite): the car keeps its last good setup and
    // nothing is written.
    unsigned int UpdateSetup(unsigned int keepCarSetup);
    // Engine torque, limit and drag of difficulty 0..3 from the performance
    // car, and the input pace factor; then UpdateSetup(0). 0 as UpdateSetup.
    unsigned int SetupCarDifficulty(unsigned int difficulty);
    // The race services beyond timing (collision listener; for the player's
    // car, player not 0, also damage, co-driver and ghost recorder), made once
    // after Create and kept until Destroy. 0 without a car or memory.
    unsigned int CreateServices(unsigned int player);
    // Null before CreateServices.
    VehicleServiceSet* GetServices() const { return m_pServices; }
    // Once per frame after the physics steps: the car's sounds, the
    // services' frame work, the finish line, the trailer.
    void UpdateServices(float dt);

    // Spaces the gears for mph when above 0 (final drive 4.0), else removes it.
    unsigned int SetOverrideGearedTopSpeed(float mph);
    // Opponents drive with the player's engine, gearing and drag: record (or
    // null for the car's own) supplies them from the next rebuild.
    void SetPerformanceCar(const VehicleDatabase::Car* record) { m_pPerformanceCar = record; }
    void UpdateBrakingDistances();

    // Road speed (mph) at which the top gear reaches the engine limit.
    float GetTopSpeedMPH() const;
    // Metres needed to stop from speed (m/s), from the braking curve.
    float GetBrakingDistance(float speed) const { return m_brakingDistances.SmoothLookup(speed); }

    KeCar* GetCar() const { return m_pCar; }
    // The game's own car parts (turbo, slipstream, hold, weight transfer); null without a car.
    VehicleComponentPack* GetComponents() const { return m_pComponents; }
    VehicleController& GetController() { return *m_pController; }
    ServiceStats& GetStats() { return m_stats; }
    ServiceRespot& GetRespot() { return m_respot; }
    void SetRespotHandler(RespotHandler* handler) { m_pRespotHandler = handler; }
    // Passes a respot request to the handler, or resets on the track.
    void RequestRespot(float speedMph, float extra);
    unsigned int GetNumWheelsOnGround() const;
    unsigned int GetRespotCount() const { return m_uRespots; }
    const KeAITrackSplineTracker& GetTracker() const { return m_tracker; }
    // Speed (m/s) of the body, whatever the direction.
    float GetSpeed() const;
    // Metres from the centre of mass to the front of the car.
    float GetFrontLength() const;
    // 0 on the left edge of the road, 1 on the right edge.
    float GetRatioAcrossTrack() const { return m_tracker.m_fRatioAcrossTrack; }
    // The car's place across the road as a racing-line offset (0..1).
    float GetRacingLineOffset() const;
    // Both linear and angular speed below the body's sleep thresholds.
    unsigned int GetIsPracticallyStill() const;
    void SetAllowAutoReverse(unsigned int allow);
    // The function every wheel asks for the grip, rolling resistance and
    // bumps of the surface under it (the stage's surfaces); null: the engine's
    // plain ground. Kept across setup rebuilds.
    void SetWheelSurfaceFunction(KeCarWheelSurfaceFunction function);
    const VehicleDatabase::Car* GetCarRecord() const { return m_pCarRecord; }
    const VehicleSetup& GetSetup() const { return m_setup; }
    const KeCoreDataCurve& GetBrakingCurve() const { return m_brakingDistances; }
    float GetInputDifficultyMul() const { return m_fInputDifficultyMul; }
    float GetPeakPower() const { return m_fPeakPower; }
    unsigned int GetDifficulty() const { return m_uDifficulty; }

private:
    const VehicleDatabase::Car& Performance() const { return m_pPerformanceCar ? *m_pPerformanceCar : *m_pCarRecord; }
    // Writes the tuning and car record into ioSetup; 0 when they cannot make a car.
    unsigned int BuildCarSetup(KeCarSetup& ioSetup, float& outPeakPower) const;
    static float BrakingDeceleration(float speed, void* context);

    KeCar* m_pCar;
    VehicleComponentPack* m_pComponents;   // made with the car, destroyed before it
    VehicleServiceSet* m_pServices;        // made after the car, destroyed before it
    KePhysicsWorld* m_pWorld;
    KeAITrackSplineTracker m_tracker;
    ServiceStats m_stats;
    ServiceRespot m_respot;
    unsigned int m_uRespots;
    RespotHandler* m_pRespotHandler;
    VehicleController* m_pController;
    const VehicleDatabase::Car* m_pCarRecord;
    const VehicleDatabase::Car* m_pPerformanceCar;
    VehicleSetup m_setup;
    KeCoreDataCurve m_brakingDistances;  // m to stop, by speed m/s from 0 to the geared top speed
    float m_fTorque;                     // peak engine torque of the difficulty
    float m_fMaxRpm;                     // engine limit of the difficulty
    float m_fDrag[3];
    unsigned int m_uDragIsUniform;
    float m_fPeakPower;
    float m_fOverrideTopSpeedMph;        // <= 0: none
    float m_fInputDifficultyMul;
    unsigned int m_uDifficulty;
};
