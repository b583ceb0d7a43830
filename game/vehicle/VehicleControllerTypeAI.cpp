#include "game/vehicle/VehicleControllerTypeAI.h"

#include "engine/ai/KeAITrackSplineTracker.h"
#include "engine/vehicle/KeCar.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleControllerInput.h"

#include <cmath>

float VehicleControllerTypeAI::ms_fSpeedLookAheadMul = 0.8f;
float VehicleControllerTypeAI::ms_fApproachCornerScale = 0.8f;
float VehicleControllerTypeAI::ms_fApproachCornerDistance = 100.0f;
float VehicleControllerTypeAI::ms_fMinLookAhead = 10.0f;
float VehicleControllerTypeAI::ms_fCornerMinAngleDeg = 15.0f;
float VehicleControllerTypeAI::ms_fCornerMaxAngleDeg = 70.0f;
float VehicleControllerTypeAI::ms_fCornerSpeedAtMinMph = 130.0f;
float VehicleControllerTypeAI::ms_fCornerSpeedAtMaxMph = 45.0f;
float VehicleControllerTypeAI::ms_fCornerRefLongTyreForceMul = 2.296f;
float VehicleControllerTypeAI::ms_fCornerRefLatTyreForceMul = 2.233f;
float VehicleControllerTypeAI::ms_fHillMinAngleDeg = 10.0f;
float VehicleControllerTypeAI::ms_fHillMaxAngleDeg = 20.0f;
float VehicleControllerTypeAI::ms_fHillPower = 1.5f;
float VehicleControllerTypeAI::ms_fHillMul = 1.75f;
float VehicleControllerTypeAI::ms_fTimeBeforeOvertake = 2.5f;
float VehicleControllerTypeAI::ms_fOvertakeExtraCarWidth = 0.25f;
float VehicleControllerTypeAI::ms_fBrakeAssistDistanceMul = 1.4f;
float VehicleControllerTypeAI::ms_fBrakeAssistMinSpeedMph = 25.0f;

namespace
{
const float k_NO_LIMIT = 3.4028235e37f;
const float k_RAD_TO_DEG = 57.29578f;
const float k_MPH_TO_MS = 0.44707575f;
const float k_MS_TO_MPH = 2.2367573f;

float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}
}  // namespace

VehicleControllerTypeAI::VehicleControllerTypeAI(Vehicle& vehicle)
    : VehicleControllerTypeBase(vehicle), m_fCurrentOffset(0.5f), m_fTargetOffset(0.5f), m_fBlendRate(0.0f),
      m_fPaceMul(1.0f), m_bBrakeForCarAhead(1), m_fBrakingDistanceMul(1.0f), m_fLookAheadMul(1.0f)
{
}

void VehicleControllerTypeAI::Reset()
{
    m_driveTrack.Init(&m_vehicle.GetTracker(), this);
    m_driveTrack.Reset();
    m_fCurrentOffset = m_fTargetOffset = m_vehicle.GetRacingLineOffset();
    m_fBlendRate = 0.0f;
    m_fPaceMul = 1.0f;
    m_fBrakingDistanceMul = 1.0f;
    m_fLookAheadMul = 1.0f;
}

void VehicleControllerTypeAI::SetTargetRacingLineOffset(float offset, float rate)
{
    m_fTargetOffset = offset;
    m_fBlendRate = rate;
    if (!(rate > 0.0f))
        m_fCurrentOffset = offset;
}

void VehicleControllerTypeAI::Update(VehicleControllerInput& io, float dt)
{
    io = VehicleControllerInput();
    io.m_bSteeringOffScreen = 1;
    io.m_bRemotePresent = 1;
    if (m_fBlendRate > 0.0f)
    {
        const float step = m_fBlendRate * dt;
        const float delta = m_fTargetOffset - m_fCurrentOffset;
        if (std::fabs(delta) <= step)
        {
            m_fCurrentOffset = m_fTargetOffset;
            m_fBlendRate = 0.0f;
        }
        else
        {
            m_fCurrentOffset += delta > 0.0f ? step : -step;
        }
    }
    else
    {
        m_fCurrentOffset = m_fTargetOffset;
    }
    m_fLookAheadMul = 1.0f;
    // The drive-track controller works in -1..1 across the line.
    m_driveTrack.m_fTargetRatio = 2.0f * m_fCurrentOffset - 1.0f;
    m_driveTrack.Update(dt);
    io.m_fAccelerate = Clamp01(m_driveTrack.m_fAccel * m_fPaceMul);
    io.m_fBrake = Clamp01(m_driveTrack.m_fBrake);
    io.m_fSteer = m_driveTrack.m_fSteer;
}

void VehicleControllerTypeAI::ApplyBrakeAssist(VehicleControllerInput& io, float dt)
{
    m_fBrakingDistanceMul = ms_fBrakeAssistDistanceMul;
    m_driveTrack.m_fTargetRatio = -1.0f;
    m_driveTrack.Update(dt);
    if (m_driveTrack.m_fBrake > io.m_fBrake)
        io.m_fBrake = m_driveTrack.m_fBrake;
    m_fBrakingDistanceMul = 1.0f;
    if (m_vehicle.GetSpeed() * k_MS_TO_MPH > ms_fBrakeAssistMinSpeedMph && m_driveTrack.m_fAccel <= 0.0f)
        io.m_fAccelerate = m_driveTrack.m_fAccel;
}

float VehicleControllerTypeAI::GetCornerSpeed(float angleRad, float hillRad, float latLoadMul)
{
    float a = std::fabs(angleRad) * k_RAD_TO_DEG;
    // Hills count towards the angle of a real corner only: a crest on a bend
    // hides its exit.
    float h = 0.0f;
    if (a > ms_fHillMaxAngleDeg)
        h = 1.0f;
    else if (a > ms_fHillMinAngleDeg && ms_fHillMaxAngleDeg > ms_fHillMinAngleDeg)
        h = (a - ms_fHillMinAngleDeg) / (ms_fHillMaxAngleDeg - ms_fHillMinAngleDeg);
    h = std::pow(h, std::fabs(ms_fHillPower));
    a += hillRad * k_RAD_TO_DEG * h * ms_fHillMul;
    // The tolerance absorbs the rounding of the radian to degree conversion, so
    // that a corner given as exactly the first angle has no limit.
    if (!(a > ms_fCornerMinAngleDeg + 1.0e-4f))
        return k_NO_LIMIT;
    // Two points: the curve is their straight line, held beyond the last.
    const float t = Clamp01((a - ms_fCornerMinAngleDeg) / (ms_fCornerMaxAngleDeg - ms_fCornerMinAngleDeg));
    float mph = ms_fCornerSpeedAtMinMph + (ms_fCornerSpeedAtMaxMph - ms_fCornerSpeedAtMinMph) * t;
    // A car with no tyre load (in the air) has no multiplier to scale by: the
    // reference stands rather than a speed of 0.
    if (latLoadMul > 0.0f && std::isfinite(latLoadMul))
        mph *= latLoadMul / ms_fCornerRefLatTyreForceMul;
    return mph * k_MPH_TO_MS;
}

float VehicleControllerTypeAI::GetBrakingDistanceFromCurve(const Vehicle& vehicle, float speed, float target,
                                                           float multiplier, float longLoadMul)
{
    if (!(speed > target))
        return -1.0f;
    float d = (vehicle.GetBrakingDistance(speed) - vehicle.GetBrakingDistance(target > 0.0f ? target : 0.0f)) *
              1.05f * multiplier;
    if (longLoadMul > 0.0f && std::isfinite(longLoadMul))
        d *= ms_fCornerRefLongTyreForceMul / longLoadMul;
    return std::isfinite(d) ? d : -1.0f;
}

unsigned int VehicleControllerTypeAI::GetWantsToOvertake(float speedDiffMph, float gap, float across,
                                                         float otherAcross, float halfWidth, float otherHalfWidth,
                                                         unsigned int sideCheck)
{
    if (!(speedDiffMph > 0.0f) || !(gap / speedDiffMph < ms_fTimeBeforeOvertake))
        return 0;
    if (sideCheck && !(std::fabs(across - otherAcross) < halfWidth + otherHalfWidth + ms_fOvertakeExtraCarWidth))
        return 0;
    return 1;
}

float VehicleControllerTypeAI::GetBrakingDistance(float speed)
{
    return GetBrakingDistanceFromCurve(m_vehicle, m_vehicle.GetSpeed(), speed, m_fBrakingDistanceMul,
                                       ms_fCornerRefLongTyreForceMul);
}

float VehicleControllerTypeAI::GetCornerSpeed(float cornerAngle, float hillAngle)
{
    return GetCornerSpeed(cornerAngle, hillAngle, ms_fCornerRefLatTyreForceMul);
}

float VehicleControllerTypeAI::GetSteerLookAhead(const KeAIVehicleDriveTrack::CornerInfo& corner)
{
    float l = m_vehicle.GetSpeed() * ms_fSpeedLookAheadMul + m_vehicle.GetFrontLength();
    if (corner.m_fApexDistance < ms_fApproachCornerDistance)
        l *= ms_fApproachCornerScale;
    l *= m_fLookAheadMul;
    return l > ms_fMinLookAhead ? l : ms_fMinLookAhead;
}

void VehicleControllerTypeAI::GetVehicleInfo(KeAIVehicleDriveTrack::VehicleInfo& info)
{
    const KeCar* car = m_vehicle.GetCar();
    if (!car)
        return;
    info.m_mTransform = car->GetWorldTransform();
    info.m_mTransform.r[3] = info.m_mTransform.r[3] + info.m_mTransform.r[2] * m_vehicle.GetFrontLength();
    info.m_mTransform.r[3].w = 1.0f;
    info.m_vLinearVelocity = car->m_velocity.m_linear;
    info.m_vAngularVelocity = car->m_velocity.m_angular;
    info.m_fMaxSteerAngle = car->m_setup.m_maxSteerAngle * 0.017453292f;
}

void VehicleControllerTypeAI::GetAdjustFinalSteeringAngleAndAccel(float&, float&, float&) {}
