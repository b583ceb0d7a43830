#include "game/vehicle/VehicleControllerTypeAI.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/ai/KeAITrackSplineTracker.h"
#include "engine/app/KeExposedVarsCurveVariable.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/app/KeExposedVarsGapVariable.h"
#include "engine/core/KeCoreArray.h"
#include "engine/vehicle/KeCar.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleControllerInput.h"

#include <algorithm>
#include <cmath>

namespace
{
const float k_NO_LIMIT = 3.4028235e37f;
const float k_RAD_TO_DEG = 57.29578f;
const float k_MPH_TO_MS = 0.44707575f;
const float k_MS_TO_MPH = 2.2367573f;

// Corner speed in mph against the corner's angle in degrees: 130 at 15, 45 at
// 70, read as a Catmull-Rom curve through its two samples (the ends repeated).
const float k_CORNER_SPEEDS[2] = {130.0f, 45.0f};

KeExposedVarsGapVariable s_generalDriving("Game/Vehicle/AI/General Driving");
KeExposedVarsF32Variable s_speedLookAheadMul("Game/Vehicle/AI/Speed look ahead mul", 0.8f, 0.01f, 2.0f, 0.01f);
KeExposedVarsF32Variable s_approachCornerScale("Game/Vehicle/AI/Approach corner scale", 0.8f, 0.01f, 1.0f, 0.01f);
KeExposedVarsF32Variable s_approachCornerDistance("Game/Vehicle/AI/Distance for approach corner scale", 100.0f, 0.0f,
                                                  300.0f, 1.0f);  // m
KeExposedVarsF32Variable s_minLookAhead("Game/Vehicle/AI/Min look ahead dist", 10.0f, 0.0f, 100.0f, 1.0f);  // m
KeExposedVarsF32Variable s_speedNoAccelDrop("Game/Vehicle/AI/speed for no accel drop outside line", 15.0f, 0.0f, 50.0f,
                                            0.01f);  // m/s
KeExposedVarsF32Variable s_speedMaxAccelDrop("Game/Vehicle/AI/speed for max accel drop outside line", 20.0f, 0.0f,
                                             50.0f, 0.01f);  // m/s
KeExposedVarsGapVariable s_cornering("Game/Vehicle/AI/Cornering");
KeExposedVarsCurveVariable s_cornerSpeeds("Game/Vehicle/AI/Corner Speeds Vs Angle", 2, k_CORNER_SPEEDS, 15.0f, 70.0f);
KeExposedVarsF32Variable s_refLongTyreForceMul("Game/Vehicle/AI/Corner ref long tyre force mul", 2.296f, 0.1f, 3.0f,
                                               0.01f);
KeExposedVarsF32Variable s_refLatTyreForceMul("Game/Vehicle/AI/Corner ref lat tyre force mul", 2.233f, 0.1f, 3.0f,
                                              0.01f);
KeExposedVarsF32Variable s_cornerSpeedRedInside("Game/Vehicle/AI/Corner sp red inside", 10.0f, 0.0f, 50.0f,
                                                1.0f);  // mph
KeExposedVarsF32Variable s_cornerSpeedRedDistInside("Game/Vehicle/AI/Corner sp red dist inside", 4.0f, 0.0f, 10.0f,
                                                    0.1f);  // m
KeExposedVarsGapVariable s_hills("Game/Vehicle/AI/Hills");
KeExposedVarsF32Variable s_hillMinAngle("Game/Vehicle/AI/Corner angle for min hill apply", 10.0f, 0.0f, 90.0f,
                                        1.0f);  // degrees
KeExposedVarsF32Variable s_hillMaxAngle("Game/Vehicle/AI/Corner angle for max hill apply", 20.0f, 0.0f, 90.0f,
                                        1.0f);  // degrees
KeExposedVarsF32Variable s_hillPower("Game/Vehicle/AI/Corner angle hill power", 1.5f, 1.0f, 10.0f, 0.1f);
KeExposedVarsF32Variable s_hillMul("Game/Vehicle/AI/Corner angle hill mul", 1.75f, 0.0f, 5.0f, 0.01f);
KeExposedVarsGapVariable s_steerDamping("Game/Vehicle/AI/Steer Damping");
KeExposedVarsF32Variable s_dampNormalSpeed("Game/Vehicle/AI/Damp Normal Speed", 30.0f, 0.0f, 100.0f, 1.0f);  // mph
KeExposedVarsF32Variable s_dampTimeNormal("Game/Vehicle/AI/Damp Time Normal", 0.5f, 0.0f, 5.0f, 0.01f);      // s
KeExposedVarsF32Variable s_dampTimeSlow("Game/Vehicle/AI/Damp Time Slow", 1.5f, 0.0f, 5.0f, 0.01f);          // s
KeExposedVarsF32Variable s_dampTimeRatioMinMul("Game/Vehicle/AI/Damp Time Ratio Min Mul", 0.5f, 0.0f, 1.0f, 0.01f);
KeExposedVarsGapVariable s_finalAdjust("Game/Vehicle/AI/Final Adjust");
// Two variables under one name: the lower and the upper corner angle (degrees)
// over which the throttle drop outside the line comes in.
KeExposedVarsF32Variable s_reduceSpeedAngleLow("Game/Vehicle/AI/Min Corner Angle Reduce Speed", 20.0f, 0.0f, 90.0f,
                                               1.0f);
KeExposedVarsF32Variable s_reduceSpeedAngleHigh("Game/Vehicle/AI/Min Corner Angle Reduce Speed", 30.0f, 0.0f, 90.0f,
                                                1.0f);
KeExposedVarsF32Variable s_minDistOutside("Game/Vehicle/AI/Min Dist outside to inc lock", 0.1f, 0.0f, 2.0f,
                                          0.01f);  // m
KeExposedVarsF32Variable s_maxDistOutside("Game/Vehicle/AI/Max Dist outside to inc lock", 0.4f, 0.0f, 2.0f,
                                          0.01f);  // m
KeExposedVarsF32Variable s_distOutsideLockMul("Game/Vehicle/AI/Dist outside lock mul", 2.0f, 0.0f, 5.0f, 0.01f);
KeExposedVarsF32Variable s_minSpeedForBlend("Game/Vehicle/AI/min speed for blend mph", 30.0f, 0.0f, 100.0f, 1.0f);
KeExposedVarsGapVariable s_overtake("Game/Vehicle/AI/Overtake");
KeExposedVarsF32Variable s_overtakeExtraCarWidth("Game/Vehicle/AI/Overtake Extra Car Width", 0.25f, 0.0f, 5.0f,
                                                 0.01f);  // m
KeExposedVarsF32Variable s_overtakeSafeCarDistance("Game/Vehicle/AI/Overtake Safe car distance", 0.5f, 0.0f, 5.0f,
                                                   0.01f);  // m
KeExposedVarsF32Variable s_overtakeSafeTrackOffset("Game/Vehicle/AI/Overtake Safe Track Offset", 1.0f, 0.0f, 5.0f,
                                                   0.01f);  // m
KeExposedVarsF32Variable s_overtakeLookAheadMul("Game/Vehicle/AI/Overtake Look ahead mul", 0.9f, 0.0f, 1.0f, 0.01f);
KeExposedVarsF32Variable s_timeBeforeOvertake("Game/Vehicle/AI/time before overtake", 2.5f, 0.0f, 5.0f, 0.01f);  // s
KeExposedVarsF32Variable s_minTimeOvertake("Game/Vehicle/AI/min time overtake", 2.5f, 0.0f, 5.0f, 0.01f);        // s
KeExposedVarsGapVariable s_sideOf("Game/Vehicle/AI/SideOf");
KeExposedVarsF32Variable s_sideOfExtraCarLength("Game/Vehicle/AI/SideOf Extra Car Length", 0.1f, 0.0f, 5.0f,
                                                0.01f);  // m
KeExposedVarsF32Variable s_sideOfSafeTrackOffset("Game/Vehicle/AI/SideOf Safe Track Offset", 1.0f, 0.0f, 5.0f,
                                                 0.01f);  // m
KeExposedVarsF32Variable s_sideOfSafeCarSideDist("Game/Vehicle/AI/SideOf Safe Car Side Dist", 1.0f, 0.0f, 5.0f,
                                                 0.01f);  // m
KeExposedVarsGapVariable s_inFront("Game/Vehicle/AI/InFront");
KeExposedVarsF32Variable s_inFrontExtraCarWidth("Game/Vehicle/AI/Infront Extra Car Width", 0.1f, 0.0f, 5.0f,
                                                0.01f);  // m
KeExposedVarsF32Variable s_inFrontExtraCarLength("Game/Vehicle/AI/Infront Extra Car Length", 0.1f, 0.0f, 5.0f,
                                                 0.01f);  // m
KeExposedVarsF32Variable s_inFrontCarDistance("Game/Vehicle/AI/Infront Car Distance", 1.0f, 0.0f, 5.0f, 0.01f);  // m

// The corner curve reads a bend by its angle alone, so a long gentle bend
// taken at the curve's open speed (any bend under its first angle) or a
// pacing offset that tightens the line can ask for more sideways grip than
// the tyres have. The AI also checks the line it aims along against the
// grip: the sideways acceleration it allows is g x the surface's friction x
// the tyres' lateral multiplier over the reference x this share, which leaves
// room for the slip a correction needs.
const float k_GRIP_SHARE = 0.75f;
const float k_GRAVITY = 9.81f;
// m between the points whose headings give a bend's curvature: longer than
// the spline's entries, so their corners do not read as sharp bends.
const float k_GRIP_STEP = 5.0f;
// m: bends are looked for as far as the car needs to stop, but no further.
const float k_GRIP_REACH_MAX = 300.0f;
// m the aimed-for point keeps inside each road edge beyond the car's half
// width, so the car's centre stays on the road when it slides wide of a
// bend or cuts across its inside toward a point further on.
const float k_EDGE_MARGIN = 1.5f;

// The human's brake assist brakes for the racing line a little early.
const float k_BRAKE_ASSIST_DISTANCE_MUL = 1.4f;
const float k_BRAKE_ASSIST_MIN_SPEED_MPH = 25.0f;

float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// 0 at or below lo, 1 above hi, linear between.
float Ramp(float x, float lo, float hi)
{
    if (x > hi)
        return 1.0f;
    if (x > lo && hi > lo)
        return (x - lo) / (hi - lo);
    return 0.0f;
}

float Distance(const Vehicle& vehicle)
{
    return vehicle.GetTracker().m_fDistanceAlong;
}
}  // namespace

VehicleControllerTypeAI::VehicleControllerTypeAI(Vehicle& vehicle)
    : VehicleControllerTypeBase(vehicle), m_fCurrentOffset(0.5f), m_fTargetOffset(0.5f), m_fBlendRate(0.0f),
      m_fHoldTimer(0.0f), m_fPaceMul(1.0f), m_fBrakingDistanceMul(1.0f), m_fLookAheadMul(1.0f),
      m_bBrakeForCarAhead(1), m_fBrakeForCarAhead(0.0f), m_fThrottleMulForCarAhead(1.0f),
      m_pOvertakeTarget(nullptr), m_fOvertakeSide(0.0f), m_fOvertakeTime(0.0f), m_bHoldTheGrip(0)
{
}

void VehicleControllerTypeAI::Reset()
{
    m_pOvertakeTarget = nullptr;
    m_fOvertakeSide = 0.0f;
    m_fOvertakeTime = 0.0f;
    m_driveTrack.Init(&m_vehicle.GetTracker(), this);
    m_driveTrack.Reset();
    m_fCurrentOffset = m_fTargetOffset = m_vehicle.GetRacingLineOffset();
    m_fBlendRate = 0.0f;
    m_fHoldTimer = 0.0f;
    m_fPaceMul = 1.0f;
    m_fBrakingDistanceMul = 1.0f;
    m_fLookAheadMul = 1.0f;
    m_bBrakeForCarAhead = 1;
    m_fBrakeForCarAhead = 0.0f;
    m_fThrottleMulForCarAhead = 1.0f;
}

void VehicleControllerTypeAI::Exit()
{
    m_vehicle.SetAllowSteerRedAtSpeed(1);
    m_vehicle.SetDriftForAI(0);
    m_vehicle.SetAntiLockForAI(0);
}

void VehicleControllerTypeAI::SetTargetRacingLineOffset(float offset, float rate)
{
    m_fTargetOffset = offset;
    m_fBlendRate = rate;
    if (!(rate > 0.0f))
        m_fCurrentOffset = offset;
}

void VehicleControllerTypeAI::SetTargetRacingLineOffsetAsCurrent(float rate)
{
    SetTargetRacingLineOffset(m_vehicle.GetRacingLineOffset(), rate);
}

void VehicleControllerTypeAI::Update(VehicleControllerInput& io, float dt)
{
    // The AI plans its own steering for the speed: the layer's narrowing
    // would undo it.
    m_vehicle.SetAllowSteerRedAtSpeed(0);
    m_vehicle.SetDriftForAI(1);
    // Its braking points come from the car's braking-distance curve, which is
    // a stop at the tyres' peak slip. A full brake without anti-lock locks the
    // front wheels on loose ground (their brake torque is about twice what the
    // tyres can take there): the car then stops on the locked-tyre force, some
    // two thirds of the planned one, and cannot steer, so it arrived at every
    // corner too fast and went straight on. Anti-lock holds the wheels at the
    // peak the plan was made for.
    m_vehicle.SetAntiLockForAI(1);
    io = VehicleControllerInput();
    io.m_bSteeringOffScreen = 1;
    io.m_bRemotePresent = 1;
    m_fHoldTimer = m_fHoldTimer > dt ? m_fHoldTimer - dt : 0.0f;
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
    UpdatePotentialOvertake();
    UpdateOvertake(dt);
    UpdateCarsAlongside();
    UpdateCarAhead();
    m_driveTrack.m_fTargetRatio = m_fCurrentOffset;
    m_driveTrack.m_fEdgeMargin = m_vehicle.GetHalfWidth() + k_EDGE_MARGIN;
    m_bHoldTheGrip = 1;
    m_driveTrack.Update(dt);
    m_bHoldTheGrip = 0;
    m_driveTrack.m_fEdgeMargin = 0.0f;
    io.m_fAccelerate = Clamp01(m_driveTrack.m_fAccel * m_fPaceMul * m_fThrottleMulForCarAhead - m_fBrakeForCarAhead);
    io.m_fBrake = Clamp01(m_driveTrack.m_fBrake + m_fBrakeForCarAhead);
    io.m_fSteer = m_driveTrack.m_fSteer;
}

void VehicleControllerTypeAI::ApplyBrakeAssist(VehicleControllerInput& io, float dt)
{
    m_fBrakingDistanceMul = k_BRAKE_ASSIST_DISTANCE_MUL;
    m_driveTrack.m_fTargetRatio = -1.0f;
    m_driveTrack.Update(dt);
    if (m_driveTrack.m_fBrake > io.m_fBrake)
        io.m_fBrake = m_driveTrack.m_fBrake;
    m_fBrakingDistanceMul = 1.0f;
    if (m_vehicle.GetSpeed() * k_MS_TO_MPH > k_BRAKE_ASSIST_MIN_SPEED_MPH && m_driveTrack.m_fAccel <= 0.0f)
        io.m_fAccelerate = m_driveTrack.m_fAccel;
}

// ---- The eyes ---------------------------------------------------------------------

float VehicleControllerTypeAI::Across(const Vehicle& vehicle) const
{
    const KeAITrackSplineTracker& tracker = vehicle.GetTracker();
    return tracker.m_fRatioAcrossTrack * tracker.m_fWidth;
}

float VehicleControllerTypeAI::OffsetOfAcross(float across) const
{
    const KeAITrackSplineTracker& tracker = m_vehicle.GetTracker();
    const float width = tracker.m_fWidth;
    const float ratio = width > 0.0f ? across / width : 0.5f;
    return (tracker.GetConvertRatioAcrossTrackToRacingLineOffset(ratio) + 1.0f) * 0.5f;
}

unsigned int VehicleControllerTypeAI::GetWantsToOvertake(const Vehicle& other, unsigned int sideCheck) const
{
    const float dv = (m_vehicle.GetSpeed() - other.GetSpeed()) * k_MS_TO_MPH;
    if (!(dv > 0.0f))
        return 0;
    if (!((Distance(other) - Distance(m_vehicle)) / dv < s_timeBeforeOvertake.m_value))
        return 0;
    if (sideCheck && !(std::fabs(Across(m_vehicle) - Across(other)) <
                       m_vehicle.GetHalfWidth() + other.GetHalfWidth() + s_overtakeExtraCarWidth.m_value))
        return 0;
    return 1;
}

void VehicleControllerTypeAI::UpdatePotentialOvertake()
{
    const KeCoreArray<Vehicle*>* order = m_vehicle.GetRaceOrder();
    if (m_pOvertakeTarget || !order)
        return;
    unsigned int self = order->GetCount();
    for (unsigned int i = 0; i < order->GetCount(); ++i)
    {
        if ((*order)[i] == &m_vehicle)
            self = i;
    }
    const float width = m_vehicle.GetTracker().m_fWidth;
    for (unsigned int i = self; i-- > 0 && self < order->GetCount();)
    {
        const Vehicle* other = (*order)[i];
        if (!other || !GetWantsToOvertake(*other, 1))
            continue;
        const float w = 2.0f * m_vehicle.GetHalfWidth() + other->GetHalfWidth() + s_overtakeSafeCarDistance.m_value +
                        s_overtakeSafeTrackOffset.m_value;
        const float p = Across(*other);
        float side = 0.0f;
        if (p - w > 0.0f)
            side = -1.0f;
        else if (width - (w + p) > 0.0f)
            side = 1.0f;
        else
            continue;
        m_pOvertakeTarget = other;
        m_fOvertakeSide = side;
        m_fOvertakeTime = 0.0f;
    }
}

void VehicleControllerTypeAI::UpdateOvertake(float dt)
{
    if (!m_pOvertakeTarget)
        return;
    const Vehicle& target = *m_pOvertakeTarget;
    m_fOvertakeTime += dt;
    if (m_fOvertakeTime > s_minTimeOvertake.m_value && !GetWantsToOvertake(target, 0))
    {
        m_pOvertakeTarget = nullptr;
        m_fOvertakeSide = 0.0f;
        return;
    }
    if (Distance(m_vehicle) - Distance(target) + m_vehicle.GetRearLength() + target.GetFrontLength() < 0.0f)
    {
        const float width = m_vehicle.GetTracker().m_fWidth;
        const float wanted = Across(target) + m_fOvertakeSide * (target.GetHalfWidth() + m_vehicle.GetHalfWidth() +
                                                                 s_overtakeSafeCarDistance.m_value);
        const float safe = s_overtakeSafeTrackOffset.m_value;
        if (wanted > safe && wanted < width - safe)
        {
            m_fCurrentOffset = m_fTargetOffset = OffsetOfAcross(wanted);
            m_fBlendRate = 0.0f;
            m_fHoldTimer = 1.0f;
            m_fLookAheadMul = s_overtakeLookAheadMul.m_value;
            return;
        }
    }
    m_pOvertakeTarget = nullptr;
    m_fOvertakeSide = 0.0f;
}

void VehicleControllerTypeAI::SpreadCarsAlongside(const float* across, const float* halfWidth, unsigned int count,
                                                  float width, float* outLow, float* outHigh)
{
    if (count == 0)
        return;
    const float gap = s_sideOfSafeCarSideDist.m_value;
    const float lo = s_sideOfSafeTrackOffset.m_value;
    const float hi = width - lo;
    const float halfSlot = (hi - lo) / float(count) * 0.5f;
    for (unsigned int i = 0; i < count; ++i)
    {
        const float half = std::min(halfWidth[i] + gap, halfSlot);
        outLow[i] = across[i] - half;
        outHigh[i] = across[i] + half;
        const float start = i == 0 ? lo : outHigh[i - 1];
        if (outLow[i] < start)
        {
            outHigh[i] += start - outLow[i];
            outLow[i] = start;
        }
        if (outHigh[i] > hi)
        {
            const float excess = outHigh[i] - hi;
            outLow[i] -= excess;
            outHigh[i] -= excess;
            // Every earlier car makes room in turn.
            for (unsigned int j = i; j-- > 0;)
            {
                const float overlap = outHigh[j] - outLow[j + 1];
                if (!(overlap > 0.0f))
                    break;
                outLow[j] -= overlap;
                outHigh[j] -= overlap;
            }
        }
    }
    for (unsigned int i = 0; i < count; ++i)
    {
        outLow[i] += gap;
        outHigh[i] -= gap;
        if (outLow[i] > outHigh[i])
            outLow[i] = outHigh[i] = 0.5f * (outLow[i] + outHigh[i]);
    }
}

void VehicleControllerTypeAI::UpdateCarsAlongside()
{
    const KeCoreArray<Vehicle*>* order = m_vehicle.GetRaceOrder();
    if (!order)
        return;
    const float extra = s_sideOfExtraCarLength.m_value;
    const float front = Distance(m_vehicle) + m_vehicle.GetFrontLength() + extra;
    const float rear = Distance(m_vehicle) - m_vehicle.GetRearLength() - extra;
    static const unsigned int k_MAX_ALONGSIDE = 16;
    const Vehicle* cars[k_MAX_ALONGSIDE];
    unsigned int count = 0;
    for (unsigned int i = 0; i < order->GetCount() && count < k_MAX_ALONGSIDE; ++i)
    {
        const Vehicle* other = (*order)[i];
        if (!other)
            continue;
        const float d = Distance(*other);
        if (other == &m_vehicle || (d + other->GetFrontLength() > rear && d - other->GetRearLength() < front))
            cars[count++] = other;
    }
    if (count < 2)
        return;
    // By place across the road; equal places keep the race order, so every
    // car of the group sorts them alike.
    std::stable_sort(cars, cars + count, [this](const Vehicle* a, const Vehicle* b) { return Across(*a) < Across(*b); });
    float across[k_MAX_ALONGSIDE], half[k_MAX_ALONGSIDE], low[k_MAX_ALONGSIDE], high[k_MAX_ALONGSIDE];
    unsigned int self = 0;
    for (unsigned int i = 0; i < count; ++i)
    {
        across[i] = Across(*cars[i]);
        half[i] = cars[i]->GetHalfWidth();
        if (cars[i] == &m_vehicle)
            self = i;
    }
    SpreadCarsAlongside(across, half, count, m_vehicle.GetTracker().m_fWidth, low, high);
    float a = OffsetOfAcross(low[self]);
    float b = OffsetOfAcross(high[self]);
    if (a > b)
        std::swap(a, b);
    if (m_fCurrentOffset < a || m_fCurrentOffset > b)
    {
        m_fCurrentOffset = m_fTargetOffset = m_fCurrentOffset < a ? a : b;
        m_fBlendRate = 0.0f;
        m_fHoldTimer = 1.0f;
    }
}

void VehicleControllerTypeAI::UpdateCarAhead()
{
    m_fThrottleMulForCarAhead = 1.0f;
    m_fBrakeForCarAhead = 0.0f;
    const KeCoreArray<Vehicle*>* order = m_vehicle.GetRaceOrder();
    if (!order)
        return;
    for (unsigned int i = 0; i < order->GetCount() && (*order)[i] != &m_vehicle; ++i)
    {
        const Vehicle* other = (*order)[i];
        if (!other)
            continue;
        if (!(std::fabs(Across(m_vehicle) - Across(*other)) <
              m_vehicle.GetHalfWidth() + other->GetHalfWidth() + s_inFrontExtraCarWidth.m_value))
            continue;
        const float dv = m_vehicle.GetSpeed() - other->GetSpeed();
        const float gap = s_inFrontExtraCarLength.m_value + (Distance(*other) - other->GetRearLength()) -
                          (Distance(m_vehicle) + m_vehicle.GetFrontLength());
        if (!(dv > 0.0f) || !(gap > 0.0f))
            continue;
        const float t = (gap - s_inFrontCarDistance.m_value) / dv;
        if (t >= 0.0f && t <= 0.25f)
            m_fThrottleMulForCarAhead = 0.0f;
        else if (t < 0.0f && m_bBrakeForCarAhead)
            m_fBrakeForCarAhead = 1.0f;
    }
}

// ---- Speeds and distances -----------------------------------------------------

float VehicleControllerTypeAI::GetCornerSpeedFromCurve(float angleRad, float hillRad)
{
    float a = std::fabs(angleRad) * k_RAD_TO_DEG;
    // Hills count towards the angle of a real corner only: a crest on a bend
    // hides its exit.
    const float h = std::pow(Ramp(a, s_hillMinAngle.m_value, s_hillMaxAngle.m_value), std::fabs(s_hillPower.m_value));
    a += hillRad * k_RAD_TO_DEG * h * s_hillMul.m_value;
    // The tolerance absorbs the rounding of the radian to degree conversion, so
    // that a corner given as exactly the first angle has no limit.
    if (!(a > s_cornerSpeeds.m_value.GetXMin() + 1.0e-4f))
        return k_NO_LIMIT;
    return s_cornerSpeeds.m_value.SmoothLookup(a) * k_MPH_TO_MS;
}

float VehicleControllerTypeAI::GetCornerSpeedFromVehicle(float angleRad, float hillRad, const Vehicle& vehicle,
                                                         unsigned int useFriction)
{
    const float curve = GetCornerSpeedFromCurve(angleRad, hillRad);
    if (curve >= k_NO_LIMIT)
        return k_NO_LIMIT;
    float mph = curve * k_MS_TO_MPH;
    if (useFriction)
        mph *= vehicle.GetAverageSurfaceFriction();
    const float latMul = vehicle.GetAverageTyreLatLoadMul();
    if (latMul > 0.0f && std::isfinite(latMul))
        mph *= latMul / s_refLatTyreForceMul.m_value;
    // On the inside of the corner the line is tighter than the one the curve
    // was made for: a little slower there.
    const KeAITrackSplineTracker& tracker = vehicle.GetTracker();
    const float lateral = (0.5f - tracker.m_fRatioAcrossTrack) * tracker.m_fWidth;
    if (lateral * angleRad >= 0.0f)
    {
        const float dist = s_cornerSpeedRedDistInside.m_value;
        const float r = lateral <= 0.0f ? 0.0f : (dist > 0.0f ? std::min(lateral / dist, 1.0f) : 1.0f);
        mph -= s_cornerSpeedRedInside.m_value * r;
    }
    return mph * k_MPH_TO_MS;
}

float VehicleControllerTypeAI::GetBrakingDistanceFromVehicle(float target, const Vehicle& vehicle,
                                                             unsigned int useFriction, float multiplier)
{
    const float speed = vehicle.GetSpeed();
    if (!(speed > target))
        return -1.0f;
    float d = (vehicle.GetBrakingDistance(speed) - vehicle.GetBrakingDistance(target > 0.0f ? target : 0.0f)) *
              1.05f * multiplier;
    if (useFriction)
    {
        const float friction = vehicle.GetAverageSurfaceFriction();
        d = friction > 0.0f ? d / friction : 0.0f;
    }
    const float longMul = vehicle.GetAverageTyreLongLoadMul();
    if (longMul > 0.0f && std::isfinite(longMul))
        d *= s_refLongTyreForceMul.m_value / longMul;
    return std::isfinite(d) ? d : -1.0f;
}

float VehicleControllerTypeAI::GetBrakingDistance(float speed)
{
    return GetBrakingDistanceFromVehicle(speed, m_vehicle, 1, m_fBrakingDistanceMul);
}

float VehicleControllerTypeAI::GetCornerSpeed(float cornerAngle, float hillAngle)
{
    return GetCornerSpeedFromVehicle(cornerAngle, hillAngle, m_vehicle, 1);
}

float VehicleControllerTypeAI::GetSteerLookAhead(const KeAIVehicleDriveTrack::CornerInfo& corner)
{
    float l = m_vehicle.GetSpeed() * s_speedLookAheadMul.m_value + m_vehicle.GetFrontLength();
    if (corner.m_fApexDistance < s_approachCornerDistance.m_value)
        l *= s_approachCornerScale.m_value;
    l *= m_fLookAheadMul;
    return l > s_minLookAhead.m_value ? l : s_minLookAhead.m_value;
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

void VehicleControllerTypeAI::SetRoadFriction(const float* perEntry, unsigned int count)
{
    m_roadFriction.SetCount(0);
    if (!perEntry || count == 0 || !m_roadFriction.GrowTo(count))
        return;
    for (unsigned int i = 0; i < count; ++i)
        m_roadFriction.Add(perEntry[i]);
}

void VehicleControllerTypeAI::ApplyGripLimit(float& ioAccel, float& ioBrake)
{
    const KeAITrackSplineTracker* tracker = m_driveTrack.m_pTracker;
    if (!tracker || !tracker->m_pResource)
        return;
    const float speed = m_vehicle.GetSpeed();
    float latMul = m_vehicle.GetAverageTyreLatLoadMul();
    if (!(latMul > 0.0f) || !std::isfinite(latMul))
        latMul = s_refLatTyreForceMul.m_value;
    const float tyres = k_GRAVITY * latMul / s_refLatTyreForceMul.m_value * k_GRIP_SHARE;
    const unsigned int known = m_roadFriction.GetCount() == tracker->m_pResource->m_uNumEntries;
    const float here = m_vehicle.GetAverageSurfaceFriction();
    const float toStop = GetBrakingDistanceFromVehicle(0.0f, m_vehicle, 1, m_fBrakingDistanceMul);
    if (!(toStop > 0.0f))
        return;
    const float reach = std::min(toStop + 2.0f * k_GRIP_STEP, k_GRIP_REACH_MAX);
    KeMatrix4 a, b, c;
    m_driveTrack.GetTargetDownTrack(a, 0.0f);
    unsigned int entry = m_driveTrack.GetTargetDownTrack(b, k_GRIP_STEP);
    KeVector4 before = b.Pos() - a.Pos();
    before.y = 0.0f;
    before.w = 0.0f;
    for (float d = k_GRIP_STEP; d < reach; d += k_GRIP_STEP)
    {
        const float friction = known && entry < m_roadFriction.GetCount() ? m_roadFriction[entry] : here;
        entry = m_driveTrack.GetTargetDownTrack(c, d + k_GRIP_STEP);
        KeVector4 after = c.Pos() - b.Pos();
        after.y = 0.0f;
        after.w = 0.0f;
        const float lengths = std::sqrt(before.Dot3(before) * after.Dot3(after));
        b = c;
        if (!(lengths > 0.0f))
            continue;
        const float cosTurn = std::max(-1.0f, std::min(1.0f, before.Dot3(after) / lengths));
        before = after;
        const float curvature = std::acos(cosTurn) / k_GRIP_STEP;
        const float grip = tyres * friction;
        if (!(curvature > 0.0f) || !(grip > 0.0f))
            continue;
        const float hold = std::sqrt(grip / curvature);
        if (!(speed > hold))
            continue;
        // In the bend already: off the throttle; before it: brake at its
        // braking point, found on the slower of this surface and the one
        // under the wheels.
        if (d <= 2.0f * k_GRIP_STEP)
            ioAccel = 0.0f;
        float braking = GetBrakingDistanceFromVehicle(hold, m_vehicle, 0, m_fBrakingDistanceMul);
        const float slower = std::min(friction, here);
        braking = slower > 0.0f ? braking / slower : braking;
        if (braking >= d)
        {
            ioAccel = 0.0f;
            ioBrake = 1.0f;
            return;
        }
    }
}

void VehicleControllerTypeAI::GetAdjustFinalSteeringAngleAndAccel(float& ioSteerAngle, float& ioAccel, float& ioBrake)
{
    const KeCar* car = m_vehicle.GetCar();
    if (!car)
        return;
    if (m_bHoldTheGrip)
    {
        ApplyGripLimit(ioAccel, ioBrake);
        // A wheel over the edge and the car still moving out: the throttle
        // would take the grip the tyres need to turn back.
        const KeAITrackSplineTracker& tracker = m_vehicle.GetTracker();
        const float across = tracker.m_fRatioAcrossTrack * tracker.m_fWidth;
        const float sideways = car->m_velocity.m_linear.Dot3(tracker.m_vTrackSide);
        const float half = m_vehicle.GetHalfWidth();
        if ((across < half && sideways > 0.0f) || (tracker.m_fWidth - across < half && sideways < 0.0f))
            ioAccel = 0.0f;
    }
    const float speed = m_vehicle.GetSpeed();
    const float mph = speed * k_MS_TO_MPH;
    const KeAIVehicleDriveTrack::VehicleInfo& info = m_driveTrack.m_vehicleInfo;
    const float previous = info.m_fLateralErrorPrev;
    // Drifting away from the line while steering back towards it: more lock,
    // and less throttle in a real corner at speed.
    if (mph > s_minSpeedForBlend.m_value && std::fabs(previous) < std::fabs(info.m_fLateralError) &&
        ioSteerAngle * previous < 0.0f)
    {
        const float r = Ramp(previous > 0.0f ? previous : 0.0f, s_minDistOutside.m_value, s_maxDistOutside.m_value);
        ioSteerAngle *= 1.0f + r * s_distOutsideLockMul.m_value;
        const KeAITrackSplineTracker& tracker = m_vehicle.GetTracker();
        const KeAITrackSplineResource* spline = tracker.m_pResource;
        float c = 0.0f;
        if (spline && tracker.m_uCurrSegment < spline->m_uNumEntries)
            c = Ramp(std::fabs(spline->m_pEntries[tracker.m_uCurrSegment].m_fCornerAngle) * k_RAD_TO_DEG,
                     s_reduceSpeedAngleLow.m_value, s_reduceSpeedAngleHigh.m_value);
        const float f = Ramp(speed, s_speedNoAccelDrop.m_value, s_speedMaxAccelDrop.m_value);
        ioAccel *= 1.0f - r * c * f;
    }
    // Steering damping: t is how long the car, turning as it does, takes to
    // turn through the wanted angle. Already turning that way fast enough, the
    // lock eases off, to nothing within the last part of the damping time.
    const float yaw = car->m_velocity.m_angular.Dot3(car->GetWorldTransform().r[1]);
    const float t = yaw != 0.0f ? ioSteerAngle / yaw : k_NO_LIMIT;
    if (!(t > 0.0f))
        return;
    const float s = std::min(mph / s_dampNormalSpeed.m_value, 1.0f);
    const float damp = std::fabs(yaw) * ((1.0f - s) * s_dampTimeSlow.m_value + s * s_dampTimeNormal.m_value);
    if (t > damp)
        return;
    const float m = s_dampTimeRatioMinMul.m_value * damp;
    ioSteerAngle *= t <= m ? 0.0f : (t - m) / (damp - m);
}
