/*
 * Collects damage per car part and turns it into temporary changes to the physics car. Contacts
 * arrive through OnPreSolveSetup, which picks the part hit and goes through IncreaseDamage and its
 * quiet time; wear is added straight through AddIncrement from OnPostWheelApplyForces.
 * PreApplyAllExternalForces saves the car's own values and writes damaged ones over them, and
 * OnPostWheelApplyForces puts the saved ones back, so the two hooks belong together in every step.
 * Reset undoes the effects if it falls between them. Everything meets in m_Damage, which Restart
 * refills from the start damage.
 */
#include "game/vehicle/ServiceDamage.h"

#include "engine/app/KeExposedVarsBoolVariable.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/app/KeExposedVarsU32Variable.h"
#include "engine/camera/KeCameraPerlinNoise.h"
#include "engine/collision/KeCollisionPoint.h"
#include "engine/collision/KeCollisionResult.h"
#include "engine/physics/KePhysicsBody.h"
#include "engine/physics/KePhysicsSolverConstraint.h"
#include "engine/vehicle/KeCar.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleDebugText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// Stored in championship saves: never change a value.
const uint32_t k_HASHES[ServiceDamage::k_TYPE_COUNT] = {
    0x6F04AEA4u, 0x3657FFFAu, 0x70D88BB5u, 0xC9335C07u, 0xF0E328D8u, 0xD0756FC0u, 0x031FC2E6u, 0x031FC2F8u,
    0x0F1FD5C2u, 0x0F1FD5DCu, 0x3B9FB3D7u, 0x3B9FB3C9u, 0x2F9FA0FBu, 0x2F9FA0E5u, 0xF1F40D31u,
};
const char* const k_NAMES[ServiceDamage::k_TYPE_COUNT] = {
    "Engine",        "Gears",         "Body Left",     "Body Front",    "Body Rear",
    "Body Right",    "Suspension FL", "Suspension FR", "Suspension RL", "Suspension RR",
    "Wheel FL",      "Wheel FR",      "Wheel RL",      "Wheel RR",      "Dirt",
};
const float k_MS_TO_MPH = 2.2367573f;
const float k_RAD_TO_RPM = 9.5493f;
const float k_LANDING_FULL_AIR_TIME = 0.05f;   // s in the air that makes a full landing

// The path is glued to the prefix by literal concatenation, so it has to be a string literal, not
// a variable.
#define KE_DAMAGE_F32(name, path, value, low, high, step) \
    KeExposedVarsF32Variable name("Game/Services/Damage/" path, value, low, high, step)
KeExposedVarsBoolVariable s_renderDebug("Game/Services/Damage/Render Debug", false);
KE_DAMAGE_F32(s_wheelSizeScale, "Wheel Size Scale", 2.0f, 1.0f, 5.0f, 0.1f);
// Above this impulse the damage share is 1, although the label says Min; the next value is the
// impulse up to which the share is 0.
KE_DAMAGE_F32(s_impulseFull, "General Impulse Min Damage", 25000.0f, 0.0f, 100000.0f, 100.0f);
KE_DAMAGE_F32(s_impulseNone, "General Impulse Max Damage", 0.0f, 0.0f, 100000.0f, 100.0f);
KE_DAMAGE_F32(s_allowFull, "General Damage Value to allow full", 0.5f, 0.0f, 1.0f, 0.01f);
KE_DAMAGE_F32(s_suspensionImpactScale, "Suspension Impact Scale", 0.35f, 0.0f, 5.0f, 0.01f);
KE_DAMAGE_F32(s_wheelImpactScale, "Wheel Impact Scale", 2.0f, 0.0f, 5.0f, 0.01f);
KE_DAMAGE_F32(s_bodyImpactScale, "Body Impact Scale", 1.2f, 0.0f, 5.0f, 0.01f);
KE_DAMAGE_F32(s_timeBeforeDamage, "Time Before Damage", 0.5f, 0.0f, 5.0f, 0.01f);
KE_DAMAGE_F32(s_engineDamagePerMin, "Engine Damage Per Min", 0.5f, 0.0f, 5.0f, 0.01f);
KE_DAMAGE_F32(s_engineMinRpmRatio, "Engine Damage Min RPM Ratio", 0.5f, 0.0f, 1.0f, 0.01f);
KE_DAMAGE_F32(s_enginePower, "Engine Damage Power", 3.0f, 0.0f, 10.0f, 0.01f);
KE_DAMAGE_F32(s_engineOffTrackMul, "Engine Damage Mul Off Track", 2.0f, 0.0f, 10.0f, 0.01f);
KE_DAMAGE_F32(s_suspensionLanding, "Suspension landing damage", 0.0035f, 0.0f, 1.0f, 0.0001f);
KE_DAMAGE_F32(s_wheelLanding, "Wheel landing damage", 0.005f, 0.0f, 1.0f, 0.0001f);
// Speeds in mph. With the defaults a gear change costs nothing up to 10 and the full amount above
// 40, whatever Min and Max in the labels suggest.
KE_DAMAGE_F32(s_gearboxFullSpeed, "Gearbox Damage Min Speed", 40.0f, 0.0f, 100.0f, 1.0f);
KE_DAMAGE_F32(s_gearboxNoneSpeed, "Gearbox Damage Max Speed", 10.0f, 0.0f, 100.0f, 1.0f);
KE_DAMAGE_F32(s_gearboxOnTrack, "Gearbox Damage On Track", 0.001f, 0.0f, 1.0f, 0.0001f);
KE_DAMAGE_F32(s_gearboxLanding, "Gearbox Damage Landing", 0.005f, 0.0f, 1.0f, 0.0001f);
KE_DAMAGE_F32(s_wheelLockedPerSec, "Wheel Locked Dmg per sec", 0.02f, 0.0f, 1.0f, 0.0001f);
KE_DAMAGE_F32(s_wheelMaxAngle, "Wheel Max Damage Angle", 40.0f, 0.0f, 90.0f, 1.0f);
KE_DAMAGE_F32(s_wheelMinAngle, "Wheel Min Damage Angle", 5.0f, 0.0f, 90.0f, 1.0f);
KE_DAMAGE_F32(s_wheelSlipAngleDamage, "Wheel Slip Angle Damage", 0.01f, 0.0f, 1.0f, 0.001f);
KE_DAMAGE_F32(s_wheelMaxRatio, "Wheel Max Damage Ratio", 0.6f, 0.0f, 10.0f, 0.01f);
KE_DAMAGE_F32(s_wheelMinRatio, "Wheel Min Damage Ratio", 0.1f, 0.0f, 10.0f, 0.01f);
KE_DAMAGE_F32(s_wheelSlipRatioDamage, "Wheel Slip Ratio Damage", 0.01f, 0.0f, 1.0f, 0.001f);
KE_DAMAGE_F32(s_perlinPersistence, "Effect/Engine Perlin Persitence", 0.55f, 0.0f, 1.0f, 0.01f);
KeExposedVarsU32Variable s_perlinOctaves("Game/Services/Damage/Effect/Engine Perlin Octaves", 6, 1, 6, 1);
KE_DAMAGE_F32(s_perlinOffset, "Effect/Engine Perlin Offset", 0.2f, 0.0f, 1.0f, 0.01f);
KE_DAMAGE_F32(s_perlinSpeed, "Effect/Engine Perlin Speed", 8.0f, 0.0f, 20.0f, 0.01f);
KE_DAMAGE_F32(s_perlinScale, "Effect/Engine Perlin Scale", 0.8f, 0.0f, 1.0f, 0.01f);
KE_DAMAGE_F32(s_clutchTimer, "Effect/Clutch Timer", 0.55f, 0.01f, 3.0f, 0.01f);
KE_DAMAGE_F32(s_wheelGripFwd, "Effect/Wheel Grip Mul Fwd", 0.85f, 0.0f, 1.0f, 0.01f);
KE_DAMAGE_F32(s_wheelGripSide, "Effect/Wheel Grip Mul Side", 0.9f, 0.0f, 1.0f, 0.01f);
KE_DAMAGE_F32(s_wheelGripPower, "Effect/Wheel Grip Mul Power", 2.0f, 1.0f, 10.0f, 0.01f);
KE_DAMAGE_F32(s_wheelToeOffset, "Effect/Wheel Toe Offset Degs", -5.0f, -40.0f, 40.0f, 0.01f);
KE_DAMAGE_F32(s_wheelCamberVisual, "Effect/Wheel Camber Visual Degs", 15.0f, -40.0f, 40.0f, 0.01f);
KE_DAMAGE_F32(s_wheelToeVisual, "Effect/Wheel Toe Visual Degs", -20.0f, -40.0f, 40.0f, 0.01f);
KE_DAMAGE_F32(s_downforcePower, "Effect/Downforce power", 3.0f, 1.0f, 10.0f, 0.01f);
KE_DAMAGE_F32(s_downforceMinMul, "Effect/Downforce min mul", 0.25f, 0.0f, 10.0f, 0.01f);
KE_DAMAGE_F32(s_dragPower, "Effect/Drag power", 1.5f, 1.0f, 10.0f, 0.01f);
KE_DAMAGE_F32(s_dragMinMul, "Effect/Drag min mul", 2.5f, 1.0f, 10.0f, 0.01f);
KE_DAMAGE_F32(s_suspMinStrength, "Effect/Susp Min Strength Mul", 0.8f, 0.0f, 1.0f, 0.01f);
KE_DAMAGE_F32(s_suspMinLength, "Effect/Susp Min Length Mul", 0.8f, 0.0f, 1.0f, 0.01f);
KE_DAMAGE_F32(s_suspMinDamp, "Effect/Susp Min Damp Mul", 0.35f, 0.0f, 1.0f, 0.01f);
KE_DAMAGE_F32(s_suspPower, "Effect/Susp Effect Power", 3.5f, 1.0f, 10.0f, 0.01f);
#undef KE_DAMAGE_F32

// 0 at or below low, 1 above high, linear between (0 when the range is empty).
float Ramp(float value, float low, float high)
{
    // Tested first, so a value above high gives 1 even when low equals high. A NaN fails both
    // tests and ends as 0. Example: 25 between 10 and 40 gives 0.5.
    if (value > high)
        return 1.0f;
    if (value > low && high > low)
        return (value - low) / (high - low);
    return 0.0f;
}

// (1 − p) + p × broken: a value's factor at damage share p.
float Blend(float p, float broken)
{
    // With p = 0.5 and broken = 0.8 the factor is 0.5 + 0.4 = 0.9; p = 0 leaves a value unchanged.
    return (1.0f - p) + p * broken;
}
}  // namespace

uint32_t ServiceDamage::GetDamageTypeHash(uint32_t i)
{
    return i < k_TYPE_COUNT ? k_HASHES[i] : 0u;
}

uint32_t ServiceDamage::GetDamageTypeFromHash(uint32_t hash)
{
    // The 0 that GetDamageTypeHash returns for a bad index is not in the table, so it comes back
    // as k_TYPE_COUNT.
    for (uint32_t i = 0; i < k_TYPE_COUNT; ++i)
    {
        if (k_HASHES[i] == hash)
            return i;
    }
    return k_TYPE_COUNT;
}

const char* ServiceDamage::GetDamageTypeName(uint32_t i)
{
    return i < k_TYPE_COUNT ? k_NAMES[i] : "";
}

ServiceDamage::ServiceDamage(Vehicle* vehicle, KeCar* car)
    : m_pVehicle(vehicle), m_pCar(car), m_uLastGear(0), m_fLastTimeInAir(0.0f), m_fCarTimeInAir(0.0f),
      m_fDamageScale(1.0f), m_fEngineNoiseTime(0.0f), m_fSavedClutchTime(0.0f), m_fSavedFrontDownforce(0.0f),
      m_fSavedRearDownforce(0.0f), m_fSavedThrottle(0.0f), m_bEffectsApplied(0)
{
    for (uint32_t i = 0; i < k_TYPE_COUNT; ++i)
    {
        m_fStartDamage[i] = 0.0f;
        // Starts exactly at the quiet limit. IncreaseDamage asks for strictly more, so a first
        // impact counts once a step has added its dt.
        m_Damage[i] = Damage{s_timeBeforeDamage.m_value, 0.0f};
    }
    for (float& t : m_fWheelTimeInAir)
        t = 0.0f;
    for (float& d : m_fSavedDrag)
        d = 0.0f;
    if (m_pCar)
    {
        // The destructor undoes this registration through m_pCar, so the car has to outlive this
        // object.
        m_pCar->AddComponent(this);
        // OnPostWheelApplyForces restores without checking m_bEffectsApplied, so the saved set
        // must hold real values even before the first PreApplyAllExternalForces; zeros would wipe
        // out the car's wings and drag.
        SaveCarValues();
    }
}

ServiceDamage::~ServiceDamage()
{
    if (m_pCar)
        m_pCar->RemoveComponent(this);
}

void ServiceDamage::SetDamageScale(float scale)
{
    // An infinite scale would become an increment clamped to 1 and break a part at once, so the
    // previous scale stays in force.
    if (std::isfinite(scale))
        m_fDamageScale = scale;
}

void ServiceDamage::AddIncrement(uint32_t type, float x)
{
    // A part breaks completely only through one increment of at least
    // "General Damage Value to allow full"; wear alone stops at 0.999.
    if (type >= k_TYPE_COUNT || std::isnan(x))
        return;
    float& d = m_Damage[type].fDamage;
    // A broken part must leave here: with d at 1, the cap below would let the next small increment
    // pull it back to 0.999.
    if (d >= 1.0f)
        return;
    // Negative increments become 0, so nothing added here can repair a part.
    x = std::min(std::max(x, 0.0f), 1.0f);
    d = std::min(d + x, 1.0f);
    // Example with the default 0.5: 0.9 plus 0.2 stops at 0.999, while 0.6 plus 0.5 reaches 1. The
    // difference matters because the bent wheel appears only at exactly 1.
    if (x < s_allowFull.m_value && d >= 1.0f)
        d = 0.999f;
}

void ServiceDamage::IncreaseDamage(uint32_t type, float amount, float scale, uint32_t ignoreTimer)
{
    if (type >= k_TYPE_COUNT)
        return;
    Damage& damage = m_Damage[type];
    // With the default 0.5 s, a car scraping a wall with a contact every 0.1 s takes the first hit
    // and then none until the contacts have paused for more than 0.5 s.
    if (!ignoreTimer && !(damage.fTimeSinceDamage > s_timeBeforeDamage.m_value))
    {
        // Repeated contacts keep a part quiet until they pause.
        damage.fTimeSinceDamage = 0.0f;
        return;
    }
    // m_fDamageScale plays no part for impacts; it scales only the wear added in
    // OnPostWheelApplyForces.
    AddIncrement(type, amount * scale);
    // A hit that ignores the timer also leaves it alone, so it does not silence the next ordinary
    // impact.
    if (!ignoreTimer)
        damage.fTimeSinceDamage = 0.0f;
}

float ServiceDamage::ImpulseRatio(float impulse)
{
    // With the defaults, 12500 gives (12500 - 0) / 25000 = 0.5. If the two limits are tuned to be
    // equal, the second test fails and no division by zero happens.
    const float full = s_impulseFull.m_value;
    const float none = s_impulseNone.m_value;
    if (impulse > full)
        return 1.0f;
    if (impulse > none && full - none > 0.0f)
        return (impulse - none) / (full - none);
    return 0.0f;
}

uint32_t ServiceDamage::ClassifyImpact(const KeVector4& n, const KeVector4& position, uint32_t& outWheel) const
{
    outWheel = 0;
    if (!m_pCar)
        return TYPE_BODY_FRONT;
    const KeCar& car = *m_pCar;
    // The largest finite float, so the first real distance wins. The strict comparison below keeps
    // the lower wheel index on a tie.
    float best = 3.4028235e38f;
    for (uint32_t w = 0; w < 4; ++w)
    {
        const float d2 = (car.m_wheels[w].GetTransform().r[3] - position).LengthSquared3();
        if (d2 < best)
        {
            best = d2;
            outWheel = w;
        }
    }
    // Rows 0 to 2 of the transform are the car's axes and row 3 its position; row 2 runs forward
    // and row 1 up. They are normalised so the dot products can be compared with 0.707, the cosine
    // of 45 degrees.
    const KeMatrix4& frame = car.GetWorldTransform();
    // The normal points into the car, so a hit on the nose pushes backwards and gives a negative
    // f, and a hit from behind a positive one.
    const float f = n.Dot3(frame.r[2].Normalised3());
    const float u = n.Dot3(frame.r[1].Normalised3());
    const KeCarWheelSetup* setup = car.m_wheels[outWheel].m_pSetup;
    // A wheel without a setup gets size 0, so the distance test below cannot pass and the hit goes
    // to the body.
    const float size = setup ? std::sqrt(setup->m_radius * setup->m_radius + setup->m_width * setup->m_width) : 0.0f;
    // Wheel and suspension take only hits that are not mainly frontal or from behind and lie near
    // the wheel centre. For radius 0.4 and width 0.3 the size is 0.5, so the default reach is 1.0.
    // A push mostly upwards loads the suspension, the rest the wheel.
    if (f >= -0.707f && f <= 0.707f && std::sqrt(best) < s_wheelSizeScale.m_value * size)
        return u > 0.707f ? TYPE_SUSPENSION_FL + outWheel : TYPE_WHEEL_FL + outWheel;
    if (f < -0.707f)
        return TYPE_BODY_FRONT;
    if (f > 0.707f)
        return TYPE_BODY_REAR;
    // Wheels 1 and 3 are the right-hand ones. Hits from above or below that are too far from a
    // wheel also land here and are filed by the side of the nearest wheel.
    return outWheel == 1 || outWheel == 3 ? TYPE_BODY_RIGHT : TYPE_BODY_LEFT;
}

void ServiceDamage::AdjustVisualWheelAngles(float& ioCamber, float& ioToe, uint32_t wheel) const
{
    // Only a fully broken wheel is drawn bent; one worn to 0.999 still looks straight.
    if (wheel >= 4 || m_Damage[TYPE_WHEEL_FL + wheel].fDamage < 1.0f)
        return;
    // The sign mirrors the bend between left and right wheels, so one pair of tuning values serves
    // both sides. The factor below turns degrees into radians: 15 degrees become about 0.262.
    const float side = m_pCar && m_pCar->m_wheels[wheel].m_leftSide ? 1.0f : -1.0f;
    ioCamber += s_wheelCamberVisual.m_value * 0.017453292f * side;
    ioToe += s_wheelToeVisual.m_value * 0.017453292f * side;
}

void ServiceDamage::OnPreSolveSetup(KeCollisionResult& result, const KePhysicsTimeStep&)
{
    if (!m_pCar)
        return;
    // The car may be either object of the pair. This decides the direction of the normal and which
    // of the two contact points lies on the car.
    const bool carIsA = result.GetObjectA() == m_pCar;
    KePhysicsBody* a = result.GetObjectA() ? KePhysicsBody::FromCollisionObject(result.GetObjectA()) : nullptr;
    KePhysicsBody* b = result.GetObjectB() ? KePhysicsBody::FromCollisionObject(result.GetObjectB()) : nullptr;
    for (uint32_t i = 0; i < result.GetNumPoints(); ++i)
    {
        KeCollisionPoint& point = result.GetPoint(i);
        if (!point.m_enabled || point.m_skip)
            continue;
        // The impulse the solver's row would need to stop the approach (and
        // bounce it by the restitution e): |m_eff (−e·v − v)| along the normal.
        KePhysicsSolverConstraint row;
        row.SetupRelative(a, b, point.m_normal, point.m_offsetA, point.m_offsetB, &point.m_reaction);
        const float v = row.GetRelativeVelocity();
        const float ve = v * point.m_restitution;
        // A negative v means the bodies approach. With v = -4 and restitution 0.25, ve is -1 and
        // the target is 1, so the impulse is 5 times the effective mass.
        const float target = ve < 0.0f ? -ve : 0.0f;
        const float impulse = std::fabs(row.m_effectiveMass * (target - v));
        const float ratio = ImpulseRatio(impulse);
        // Contacts too weak to do damage must not reach IncreaseDamage, which would restart the
        // part's quiet time and so block a real impact soon after.
        if (!(ratio > 0.0f))
            continue;
        // The normal points from B into A: as seen from this car it points in.
        const KeVector4 n = (carIsA ? point.m_normal : -point.m_normal).Xyz0().Normalised3();
        const KeVector4 position = carIsA ? point.m_worldPointA : point.m_worldPointB;
        uint32_t wheel = 0;
        const uint32_t type = ClassifyImpact(n, position, wheel);
        // Relies on the order of eType: body parts below 6, suspensions 6 to 9, wheels from 10. A
        // type inserted between them would get the wrong scale.
        const float scale = type >= TYPE_WHEEL_FL           ? s_wheelImpactScale.m_value
                            : type >= TYPE_SUSPENSION_FL ? s_suspensionImpactScale.m_value
                                                         : s_bodyImpactScale.m_value;
        // An increment of 0.5, the default needed for a full break, takes a ratio of 0.25 on a
        // wheel and about 0.42 on a body part. A suspension gets at most 0.35 from one hit, so
        // with the defaults impacts leave it at 0.999 or less.
        IncreaseDamage(type, ratio, scale, 0);
    }
}

// Call this only while the car holds its own values. Saving while the effects are applied would
// make the damaged values the new originals, and the damage would compound from step to step.
void ServiceDamage::SaveCarValues()
{
    const KeCarSetup& s = m_pCar->m_setup;
    m_fSavedClutchTime = s.m_driveline.m_gearbox.m_clutchTimer;
    m_fSavedFrontDownforce = s.m_aerodynamics.m_frontWing.m_liftCoeff;
    m_fSavedRearDownforce = s.m_aerodynamics.m_rearWing.m_liftCoeff;
    m_fSavedDrag[0] = s.m_aerodynamics.m_chassisDragX;
    m_fSavedDrag[1] = s.m_aerodynamics.m_chassisDragY;
    m_fSavedDrag[2] = s.m_aerodynamics.m_chassisDragZ;
}

void ServiceDamage::RestoreCarValues()
{
    KeCarSetup& s = m_pCar->m_setup;
    s.m_driveline.m_gearbox.m_clutchTimer = m_fSavedClutchTime;
    s.m_aerodynamics.m_frontWing.m_liftCoeff = m_fSavedFrontDownforce;
    s.m_aerodynamics.m_rearWing.m_liftCoeff = m_fSavedRearDownforce;
    s.m_aerodynamics.m_chassisDragX = m_fSavedDrag[0];
    s.m_aerodynamics.m_chassisDragY = m_fSavedDrag[1];
    s.m_aerodynamics.m_chassisDragZ = m_fSavedDrag[2];
    for (KeCarSuspension& suspension : m_pCar->m_suspensions)
    {
        // These scales are not saved: 1 is taken as the car's own value, so anything else written
        // to them is lost at each restore.
        suspension.m_damperScale = 1.0f;
        suspension.m_strengthScale = 1.0f;
    }
}

void ServiceDamage::Reset()
{
    // A reset between the two hooks finds damaged values in the car. They have to be undone before
    // SaveCarValues runs again at the end. The damage itself is kept; Restart is what sets it
    // back.
    if (m_bEffectsApplied && m_pCar)
    {
        RestoreCarValues();
        m_pCar->m_throttleInput = m_fSavedThrottle;
        m_bEffectsApplied = 0;
    }
    // Taking over the present gear keeps the next step from charging a gear change that never
    // happened.
    m_uLastGear = m_pCar ? m_pCar->GetGearbox().GetGear() : 0;
    m_fLastTimeInAir = m_fCarTimeInAir;
    // Clearing these keeps a car that was airborne before the reset from being charged a wheel and
    // suspension landing when it is put down.
    for (float& t : m_fWheelTimeInAir)
        t = 0.0f;
    m_fEngineNoiseTime = 0.0f;
    if (m_pCar)
        SaveCarValues();
}

void ServiceDamage::Restart()
{
    // The start damage is copied without a clamp, so whoever fills m_fStartDamage must keep it
    // within 0 to 1. A part that starts at 1 starts broken.
    for (uint32_t i = 0; i < k_TYPE_COUNT; ++i)
        m_Damage[i] = Damage{s_timeBeforeDamage.m_value, m_fStartDamage[i]};
}

void ServiceDamage::PreApplyAllExternalForces(const KePhysicsTimeStep& step)
{
    if (!m_pCar)
        return;
    KeCar& car = *m_pCar;
    auto Dmg = [&](uint32_t i) { return m_Damage[i].fDamage; };
    // Saved anew in every step, so setup changes made between steps are picked up instead of being
    // overwritten by an old copy.
    SaveCarValues();
    m_fSavedThrottle = car.m_throttleInput;
    m_bEffectsApplied = 1;

    // Engine misfire: value noise over time cuts the throttle in bursts.
    m_fEngineNoiseTime += step.m_step;
    const float persistence = s_perlinPersistence.m_value;
    const float noise = KeCameraPerlinNoise::GetPerlinNoise(m_fEngineNoiseTime * s_perlinSpeed.m_value, persistence,
                                                            int(s_perlinOctaves.m_value));
    // With noise 0.1, persistence 0.55, offset 0.2 and engine damage 0.5 the cut is 0.45 * 0.5 *
    // 0.8 = 0.18 of throttle. An intact engine gets a cut of 0.
    const float cut = std::max(0.0f, noise + persistence - s_perlinOffset.m_value) * Dmg(TYPE_ENGINE) *
                      s_perlinScale.m_value;
    car.m_throttleInput = std::min(std::max(car.m_throttleInput - cut, 0.0f), 1.0f);

    KeCarSetup& s = car.m_setup;
    const float gears = Dmg(TYPE_GEARS);
    // Moves from the car's own time to the broken one. With gear damage 0.5 and an own time of 0.1
    // it is 0.275 + 0.05 = 0.325.
    s.m_driveline.m_gearbox.m_clutchTimer = gears * s_clutchTimer.m_value + (1.0f - gears) * m_fSavedClutchTime;

    for (uint32_t w = 0; w < 4; ++w)
    {
        KeCarWheel& wheel = car.m_wheels[w];
        const float d = Dmg(TYPE_WHEEL_FL + w);
        // The power keeps light damage mild: at damage 0.5 and power 2, p is 0.25 and the forward
        // factor 0.75 + 0.25 * 0.85 = 0.9625.
        const float p = std::pow(d, s_wheelGripPower.m_value);
        wheel.m_longitudinalGripFactor *= Blend(p, s_wheelGripFwd.m_value);
        wheel.m_lateralGripFactor *= Blend(p, s_wheelGripSide.m_value);
        // The setup's own toe is written in each step while the wheel is not broken, so a wheel
        // mended by Restart runs straight again without further work.
        if (wheel.m_pSetup)
            wheel.UpdateSignedToeAndCamber(d < 1.0f ? wheel.m_pSetup->m_toe : -s_wheelToeOffset.m_value,
                                           wheel.m_pSetup->m_camber);
    }

    // Front and rear damage each weaken their own wing. At damage 0.5 and power 3 the share is
    // 0.125, which leaves about 0.906 of the downforce; a broken end keeps 0.25.
    const float pf = std::pow(Dmg(TYPE_BODY_FRONT), s_downforcePower.m_value);
    const float pr = std::pow(Dmg(TYPE_BODY_REAR), s_downforcePower.m_value);
    // Drag follows the mean of both sides. One broken and one intact side give 0.5, about 0.354
    // after the power, and so roughly 1.53 times the drag.
    const float ps = std::pow((Dmg(TYPE_BODY_LEFT) + Dmg(TYPE_BODY_RIGHT)) * 0.5f, s_dragPower.m_value);
    s.m_aerodynamics.m_frontWing.m_liftCoeff = m_fSavedFrontDownforce * Blend(pf, s_downforceMinMul.m_value);
    s.m_aerodynamics.m_rearWing.m_liftCoeff = m_fSavedRearDownforce * Blend(pr, s_downforceMinMul.m_value);
    s.m_aerodynamics.m_chassisDragX = m_fSavedDrag[0] * Blend(ps, s_dragMinMul.m_value);
    s.m_aerodynamics.m_chassisDragY = m_fSavedDrag[1] * Blend(ps, s_dragMinMul.m_value);
    s.m_aerodynamics.m_chassisDragZ = m_fSavedDrag[2] * Blend(ps, s_dragMinMul.m_value);

    for (uint32_t w = 0; w < 4; ++w)
    {
        KeCarSuspension& suspension = car.m_suspensions[w];
        // The high power makes suspension damage show late: 0.5 gives a share of about 0.088 and a
        // damper factor near 0.94, while a broken one drops to 0.35.
        const float p = std::pow(Dmg(TYPE_SUSPENSION_FL + w), s_suspPower.m_value);
        suspension.m_damperScale = Blend(p, s_suspMinDamp.m_value);
        suspension.m_strengthScale = Blend(p, s_suspMinStrength.m_value);
        suspension.m_lengthScale = Blend(p, s_suspMinLength.m_value);
    }
}

void ServiceDamage::OnPostWheelApplyForces(const KePhysicsTimeStep& step)
{
    if (!m_pCar)
        return;
    KeCar& car = *m_pCar;
    const float dt = step.m_step;
    const float scale = m_fDamageScale;

    // Engine wear grows as (share of the way from k to the limit)^power.
    const KeCarEngine& engine = car.GetEngine();
    const float rpm = engine.m_rotationVelocity * k_RAD_TO_RPM;
    const float maxRpm = engine.m_maxRotationVelocity * k_RAD_TO_RPM;
    // With the defaults wear begins at half the maximum speed. At three quarters of it r is 0.5,
    // and the cube below leaves an eighth of the full rate.
    const float r = Ramp(rpm, maxRpm * s_engineMinRpmRatio.m_value, maxRpm);
    const bool offTrack = m_pVehicle && m_pVehicle->GetTracker().m_pResource &&
                          m_pVehicle->GetTracker().m_fOutsideDistance > 0.0f;
    // The rate is given per minute, hence the 60. At maximum revs on the track with scale 1, two
    // minutes bring an intact engine to the 0.999 cap; off the track it takes one.
    AddIncrement(TYPE_ENGINE, s_engineDamagePerMin.m_value / 60.0f * dt * std::pow(r, s_enginePower.m_value) *
                                  (offTrack ? s_engineOffTrackMul.m_value : 1.0f) * scale);

    const float mph = car.m_velocity.m_linear.Length3() * k_MS_TO_MPH;
    const int gear = car.GetGearbox().GetGear();
    // Each change counts, up or down, and costs more the faster the car moves: at 25 mph half of
    // 0.001.
    if (gear != m_uLastGear)
    {
        const float g = Ramp(mph, s_gearboxNoneSpeed.m_value, s_gearboxFullSpeed.m_value);
        AddIncrement(TYPE_GEARS, g * s_gearboxOnTrack.m_value * scale);
        m_uLastGear = gear;
    }

    bool anyContact = false;
    for (const KeCarWheel& wheel : car.m_wheels)
        anyContact = anyContact || wheel.m_contactFlags != 0;
    m_fCarTimeInAir = anyContact ? 0.0f : m_fCarTimeInAir + dt;
    // The current air time is already 0 on touchdown, so the previous step's value tells how long
    // the car flew. A flight of 0.02 s counts as 0.4 of a landing and adds 0.002 at scale 1.
    if (m_fLastTimeInAir > 0.0f && m_fCarTimeInAir == 0.0f)
        AddIncrement(TYPE_GEARS, std::min(m_fLastTimeInAir / k_LANDING_FULL_AIR_TIME, 1.0f) * s_gearboxLanding.m_value *
                                     scale);
    m_fLastTimeInAir = m_fCarTimeInAir;

    for (uint32_t w = 0; w < 4; ++w)
    {
        const KeCarWheel& wheel = car.m_wheels[w];
        const bool contact = wheel.m_contactFlags != 0;
        // Must come before the air time is cleared below. Each wheel is judged alone, so one wheel
        // dropping back from a kerb wears its corner even if the car never left the ground.
        if (m_fWheelTimeInAir[w] > 0.0f && contact)
        {
            const float land = std::min(m_fWheelTimeInAir[w] / k_LANDING_FULL_AIR_TIME, 1.0f);
            AddIncrement(TYPE_SUSPENSION_FL + w, land * s_suspensionLanding.m_value * scale);
            AddIncrement(TYPE_WHEEL_FL + w, land * s_wheelLanding.m_value * scale);
        }
        m_fWheelTimeInAir[w] = contact ? 0.0f : m_fWheelTimeInAir[w] + dt;

        // A locked wheel wears at a flat rate and skips the slip terms, so the same slide is not
        // charged twice.
        if (wheel.m_locked)
        {
            AddIncrement(TYPE_WHEEL_FL + w, s_wheelLockedPerSec.m_value * dt * scale);
            continue;
        }
        // Close to standstill the slip angle is meaningless and can be large, so it is ignored
        // below 1 mph. The slip ratio still counts there, which covers wheelspin at the start.
        const float ra = mph < 1.0f ? 0.0f
                                    : Ramp(std::fabs(wheel.m_slipAngle) * 57.2958f, s_wheelMinAngle.m_value,
                                           s_wheelMaxAngle.m_value);
        const float rs = Ramp(std::fabs(wheel.m_slipRatio), s_wheelMinRatio.m_value, s_wheelMaxRatio.m_value);
        // A slip angle of 22.5 degrees lies halfway between 5 and 40 and costs 0.005 per second; a
        // ratio of 0.35 adds the same again.
        AddIncrement(TYPE_WHEEL_FL + w,
                     (ra * s_wheelSlipAngleDamage.m_value * dt + rs * s_wheelSlipRatioDamage.m_value * dt) * scale);
    }

    // The only place where the quiet times grow. If this hook does not run, impacts that respect
    // the timer stop counting.
    for (Damage& damage : m_Damage)
        damage.fTimeSinceDamage += dt;

    // Ends the effects of this step. The throttle is restored as well, so the misfire does not
    // feed into the next step's input.
    RestoreCarValues();
    car.m_throttleInput = m_fSavedThrottle;
    m_bEffectsApplied = 0;
}

unsigned int ServiceDamage::FormatDebug(char* out, unsigned int size) const
{
    if (!out || size == 0)
        return 0;
    int used = std::snprintf(out, size, "-- Service Damage--\n");
    // snprintf returns the length it wanted to write, so a cut line pushes used to size or beyond
    // and ends the loop before the pointer leaves the buffer. The final clamp leaves out the
    // terminator.
    for (uint32_t i = 0; i < k_TYPE_COUNT && used >= 0 && unsigned(used) < size; ++i)
        used += std::snprintf(out + used, size - unsigned(used), "%s: %.4f (%.4fs)\n", k_NAMES[i],
                              double(m_Damage[i].fDamage), double(m_Damage[i].fTimeSinceDamage));
    return used < 0 ? 0u : std::min(unsigned(used), size - 1);
}

void ServiceDamage::RenderDebug() const
{
    if (!s_renderDebug.m_value)
        return;
    VehicleDebugText::Line("-- Service Damage--");
    for (uint32_t i = 0; i < k_TYPE_COUNT; ++i)
        VehicleDebugText::Line("%s: %.4f (%.4fs)", GetDamageTypeName(i), double(m_Damage[i].fDamage),
                               double(m_Damage[i].fTimeSinceDamage));
}
