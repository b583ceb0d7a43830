#pragma once

#include "engine/ai/KeAIVehicleDriveTrack.h"
#include "engine/core/KeCoreArray.h"
#include "game/vehicle/VehicleControllerTypeBase.h"

// A computer driver: the engine's drive-track controller steers and sets the
// speed along the racing line at an offset, and this type answers its
// questions with this car's braking distances, corner speeds and look-ahead.
// Before each step its eyes read the other cars of the race order: it moves
// out to pass a slower car ahead, spreads the cars alongside across the road
// so they do not share a line, and lifts or brakes for a car it is closing on.
// Game thread, inside the physics step; other cars are read without locks.
//
// Its tunables are the "Game/Vehicle/AI/..." exposed variables, read at each use.
class VehicleControllerTypeAI : public VehicleControllerTypeBase, public KeAIVehicleDriveTrack::Interface
{
public:
    explicit VehicleControllerTypeAI(Vehicle& vehicle);

    void Reset() override;
    // Gives the car back the steering reduction at speed and keeps the drift
    // helper off for the driver who takes over.
    void Exit() override;
    void Update(VehicleControllerInput& ioInput, float dt) override;
    // The human's brake assist: the racing line's braking added to ioInput.
    void ApplyBrakeAssist(VehicleControllerInput& ioInput, float dt);

    // rate > 0 blends at that many offsets per second; else jumps at once.
    void SetTargetRacingLineOffset(float offset, float rate);
    // The same with the car's present place across the road as the target.
    void SetTargetRacingLineOffsetAsCurrent(float rate);
    // Whether this car wants to pass other: faster, due to reach it within
    // "time before overtake", and (sideCheck) in its path across the road.
    unsigned int GetWantsToOvertake(const Vehicle& other, unsigned int sideCheck) const;

    // Corner speed (m/s) of "Corner Speeds Vs Angle" for a corner of angleRad
    // on a hill of hillRad, before any car's corrections; 3.4e37 (no limit) at
    // or below the curve's first angle.
    static float GetCornerSpeedFromCurve(float angleRad, float hillRad);
    // The corner speed for vehicle: the curve times its surface friction
    // (useFriction), times its tyres' lateral load multiplier over the
    // reference, less the inside-line reduction.
    static float GetCornerSpeedFromVehicle(float angleRad, float hillRad, const Vehicle& vehicle,
                                           unsigned int useFriction);
    // Metres for vehicle to slow from its speed to target (m/s) on its braking
    // curve; -1 when not faster. Longer on a slippery surface (useFriction) and
    // with tyres that brake worse than the reference.
    static float GetBrakingDistanceFromVehicle(float target, const Vehicle& vehicle, unsigned int useFriction,
                                               float multiplier);
    // The band of racing-line offsets each car alongside may use: cars (by
    // their place across the road, m, and half width, m, sorted by place)
    // get intervals spread over the road of width (m); outLow/outHigh in
    // metres across. A helper of the eyes, public for its tests.
    static void SpreadCarsAlongside(const float* across, const float* halfWidth, unsigned int count, float width,
                                    float* outLow, float* outHigh);

    // Interface of the drive-track controller.
    float GetBrakingDistance(float speed) override;
    float GetCornerSpeed(float cornerAngle, float hillAngle) override;
    float GetSteerLookAhead(const KeAIVehicleDriveTrack::CornerInfo& corner) override;
    void GetVehicleInfo(KeAIVehicleDriveTrack::VehicleInfo& info) override;
    void GetAdjustFinalSteeringAngleAndAccel(float& ioSteerAngle, float& ioAccel, float& ioBrake) override;

    const Vehicle* GetOvertakeTarget() const { return m_pOvertakeTarget; }
    // The rolling friction of the road at each entry of the car's spline, so
    // that the AI slows for a slippery stretch before it reaches it; copied.
    // Without it the grip under the wheels now stands for the road ahead.
    void SetRoadFriction(const float* perEntry, unsigned int count);

    KeAIVehicleDriveTrack m_driveTrack;
    float m_fCurrentOffset;         // racing-line offset followed now (0..1)
    float m_fTargetOffset;
    float m_fBlendRate;             // offsets per second; 0 or less jumps
    float m_fHoldTimer;             // s
    float m_fPaceMul;               // the race manager's pacing
    float m_fBrakingDistanceMul;
    float m_fLookAheadMul;
    unsigned int m_bBrakeForCarAhead;
    float m_fBrakeForCarAhead;
    float m_fThrottleMulForCarAhead;
    const Vehicle* m_pOvertakeTarget;
    float m_fOvertakeSide;          // -1 or +1 across the road
    float m_fOvertakeTime;          // s
    // Whether the drive-track controller's update is the AI's own, which
    // also brakes for the bends the grip cannot hold (not the brake assist).
    unsigned int m_bHoldTheGrip;
    KeCoreArray<float> m_roadFriction;

private:
    // Lifts, or brakes, when a bend of the line aimed along, within braking
    // reach, is tighter than the tyres hold at the car's speed.
    void ApplyGripLimit(float& ioAccel, float& ioBrake);
    float Across(const Vehicle& vehicle) const;
    void UpdatePotentialOvertake();
    void UpdateOvertake(float dt);
    void UpdateCarsAlongside();
    void UpdateCarAhead();
    // The racing-line offset (0..1) of a place metres across the road.
    float OffsetOfAcross(float across) const;
};
