#pragma once

#include "engine/ai/KeAIVehicleDriveTrack.h"
#include "game/vehicle/VehicleControllerTypeBase.h"

// A computer driver: the engine's drive-track controller steers and sets the
// speed along the racing line at an offset, and this type answers its
// questions with this car's braking distances, corner speeds and look-ahead.
// Game thread, inside the physics step.
//
// A car alone on the stage follows its offset; reading the other cars (passing,
// spreading cars alongside, lifting for a car ahead) needs the race-sorted car
// list of a world with opponents, and GetWantsToOvertake is its first rule.
class VehicleControllerTypeAI : public VehicleControllerTypeBase, public KeAIVehicleDriveTrack::Interface
{
public:
    // Tunables, read at each use.
    static float ms_fSpeedLookAheadMul;
    static float ms_fApproachCornerScale;
    static float ms_fApproachCornerDistance;  // m
    static float ms_fMinLookAhead;            // m
    static float ms_fCornerMinAngleDeg;       // at or below: no corner speed limit
    static float ms_fCornerMaxAngleDeg;
    static float ms_fCornerSpeedAtMinMph;
    static float ms_fCornerSpeedAtMaxMph;
    static float ms_fCornerRefLongTyreForceMul;
    static float ms_fCornerRefLatTyreForceMul;
    static float ms_fHillMinAngleDeg;
    static float ms_fHillMaxAngleDeg;
    static float ms_fHillPower;
    static float ms_fHillMul;
    static float ms_fTimeBeforeOvertake;  // s
    static float ms_fOvertakeExtraCarWidth;  // m
    static float ms_fBrakeAssistDistanceMul;
    static float ms_fBrakeAssistMinSpeedMph;

    explicit VehicleControllerTypeAI(Vehicle& vehicle);

    void Reset() override;
    void Update(VehicleControllerInput& ioInput, float dt) override;
    // The human's brake assist: the racing line's braking added to ioInput.
    void ApplyBrakeAssist(VehicleControllerInput& ioInput, float dt);

    // rate > 0 blends at that many offsets per second; else jumps at once.
    void SetTargetRacingLineOffset(float offset, float rate);
    // Holds the line where the car is now.
    void SetTargetRacingLineOffsetAsCurrent(float rate) { SetTargetRacingLineOffset(m_fCurrentOffset, rate); }

    // Corner speed (m/s) for a corner of angleRad and a hill of hillRad; no
    // limit (3.4e37) at or below the curve's first angle. latLoadMul is the
    // car's average tyre lateral load multiplier; a car in the air (0) keeps
    // the reference, never a speed of 0 or not a number.
    static float GetCornerSpeed(float angleRad, float hillRad, float latLoadMul);
    // Metres to slow from speed to target (m/s) on the braking curve; -1 when
    // not faster. longLoadMul 0 (a car in the air) keeps the reference.
    static float GetBrakingDistanceFromCurve(const Vehicle& vehicle, float speed, float target, float multiplier,
                                             float longLoadMul);
    // Whether a car this much faster (mph) and this far behind (m), at these
    // places across the track (m) with these half widths, wants to overtake.
    static unsigned int GetWantsToOvertake(float speedDiffMph, float gap, float across, float otherAcross,
                                           float halfWidth, float otherHalfWidth, unsigned int sideCheck);

    // Interface of the drive-track controller.
    float GetBrakingDistance(float speed) override;
    float GetCornerSpeed(float cornerAngle, float hillAngle) override;
    float GetSteerLookAhead(const KeAIVehicleDriveTrack::CornerInfo& corner) override;
    void GetVehicleInfo(KeAIVehicleDriveTrack::VehicleInfo& info) override;
    void GetAdjustFinalSteeringAngleAndAccel(float& ioSteerAngle, float& ioAccel, float& ioBrake) override;

    KeAIVehicleDriveTrack m_driveTrack;
    float m_fCurrentOffset;
    float m_fTargetOffset;
    float m_fBlendRate;
    float m_fPaceMul;            // throttle multiplier
    // 1: brake for a car ahead, 0: only lift (the race pacing clears it for
    // the start). Kept for the car-ahead rules, which do not read it yet.
    unsigned int m_bBrakeForCarAhead;
    float m_fBrakingDistanceMul;
    float m_fLookAheadMul;
};
