/*
 * Fills a KeCarSetup with preset numbers and publishes them for live tuning. SetBaseAsRallyCar
 * wipes the setup through ResetSetup and writes a baseline; SetKestaVuvaz2Overrides changes just
 * part of it, so it must run second or the wipe would undo it. The tyre setups are static objects
 * that a car setup merely points at, so cars built from one preset share them. ExposeCarSetup
 * walks a car's setup, tyres and components, with OnSetupChanged as the default reaction to edits
 * that the car must be told about.
 */
#include "engine/vehicle/KeCarPresets.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/app/KeExposedVarsManager.h"
#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeTyreModelBrushSetup.h"

// Mutable despite the k_ prefix: ShapeKestaVuvaz2TyreCurves and ExposeCarSetup both reach these
// objects, and a change applies to each car whose setup points here.
KeTyreModelBrushSetup k_VUVAZ2_DEFAULT_TYRE_SETUP_FRONT;
KeTyreModelBrushSetup k_VUVAZ2_DEFAULT_TYRE_SETUP_REAR;

namespace
{
// Built on the first call and alive until the program ends, so a setup can hold a pointer to it
// without owning it.
KeTyreModelBrushSetup& RallyTyreFront()
{
    static KeTyreModelBrushSetup s_setup;
    return s_setup;
}
KeTyreModelBrushSetup& RallyTyreRear()
{
    static KeTyreModelBrushSetup s_setup;
    return s_setup;
}

// The length 19 is repeated where the curve is initialised, and both must change together. The
// values peak at 361 at index 14 and end at 278.
const float k_TORQUE[19] = {0.0f, 70.0f, 97.0f, 150.0f, 201.0f, 221.0f, 251.0f, 271.0f, 298.0f, 318.0f,
                            329.0f, 339.0f, 345.3f, 355.0f, 361.0f, 355.0f, 345.0f, 322.0f, 278.0f};

// Writes what the four wheels have in common. Torques, camber, toe and distance factor are left to
// the caller; without that they would keep the fill bytes from ResetSetup.
void SetWheel(KeCarWheelSetup& w)
{
    w.m_surfaceFunction = nullptr;
    w.m_radius = 0.328f;
    w.m_inertia = 0.8f;
    w.m_width = 0.323f;
    w.m_bumpScale = 1.0f;
    w.m_spareAngle = 7.65f;
    w.m_cylinderCollision = 0;
}

void SetSuspension(KeCarSuspensionSetup& s, float x, float y, float z, float strength, float antiRoll, float bump,
                   float rebound)
{
    s.m_attachX = x;
    s.m_attachY = y;
    s.m_attachZ = z;
    s.m_length = 0.15f;
    s.m_strength = strength;
    s.m_antiRoll = antiRoll;
    s.m_bumpDamper = bump;
    s.m_reboundDamper = rebound;
}

// The front and rear differentials pass 0 for frontShare and finalDrive, which ExposeCarSetup
// lists for the drive differential alone. SetOpen is applied here, so a preset that wants locking
// has to set it afterwards.
void SetDifferential(KeCarDifferentialSetup& d, unsigned int type, float frontShare, float finalDrive)
{
    d.m_type = type;
    d.m_inertia = 0.01f;
    d.m_frontShare = frontShare;
    d.m_finalDriveRatio = finalDrive;
    d.SetOpen();
}

void SetWing(KeCarAerodynamicsWingSetup& w, float y, float z, float drag, float lift)
{
    w.m_enabled = 1;
    w.m_positionX = 0.0f;
    w.m_positionY = y;
    w.m_positionZ = z;
    w.m_dragCoeff = drag;
    w.m_liftCoeff = lift;
    w.m_angle = -30.0f;
}

// A null a counts as empty, but b and c must be real strings. Text that does not fit is cut and
// still terminated. The output must not overlap an input, so longer paths are built from P into g.
void Path(char* out, size_t size, const char* a, const char* b = "", const char* c = "")
{
    std::snprintf(out, size, "%s%s%s", a ? a : "", b, c);
}
}

// The setup must already be a constructed object, since its curves are used and destroyed here.
// Apart from the tyre pointers its contents are lost. A float that a preset then forgets to set
// reads as about -4.3e8, which is easy to spot.
void KeCarPresets::ResetSetup(KeCarSetup& ioSetup)
{
    KeTyreModelBaseSetup* front = ioSetup.m_pFrontTyre;
    KeTyreModelBaseSetup* rear = ioSetup.m_pRearTyre;
    ioSetup.m_maxHandbrakeSlipRatioAtSpeed.Initialise(0, nullptr);
    ioSetup.m_driveline.m_engine.m_torqueCurve.Initialise(0, nullptr);
    // Destroy the two curves, poison every byte, then rebuild them empty in place,
    // so the poison never stands in for an owned pointer.
    ioSetup.m_maxHandbrakeSlipRatioAtSpeed.~KeCoreDataCurve();
    ioSetup.m_driveline.m_engine.m_torqueCurve.~KeCoreDataCurve();
    // The fill runs over the whole struct, so a new member that owns memory needs the same destroy
    // and rebuild steps around it as the two curves.
    std::memset(static_cast<void*>(&ioSetup), 0xCD, sizeof(ioSetup));
    new (&ioSetup.m_maxHandbrakeSlipRatioAtSpeed) KeCoreDataCurve();
    new (&ioSetup.m_driveline.m_engine.m_torqueCurve) KeCoreDataCurve();
    // Gives a preset that never mentions this switch a plain 0 instead of fill bytes.
    ioSetup.m_aerodynamics.m_chassisDragAlongVelocity = 0;
    ioSetup.m_pFrontTyre = front;
    ioSetup.m_pRearTyre = rear;
}

// Values set before this call are lost, and the tyre pointers that ResetSetup keeps are replaced
// at the end.
void KeCarPresets::SetBaseAsRallyCar(KeCarSetup& s)
{
    ResetSetup(s);
    s.m_centreOfMass = KeVector4(0.0f, 0.175f, -0.56f, 0.0f);
    s.m_inertiaTensor = KeVector4(1.3f, 1.7f, 0.5f, 0.0f);
    s.m_collisionBoxMin = KeVector4(-0.8f, 0.125f, -2.3f, 0.0f);
    s.m_collisionBoxMax = KeVector4(0.8f, 1.0f, 2.2f, 0.0f);
    s.m_maxSteerAngle = 35.0f;
    s.m_ackermann = 1.0f;
    s.m_tcsSlipMul = 1.0f;
    s.m_mass = 1000.0f;
    s.m_restitution = 0.0f;
    s.m_friction = 0.25f;
    s.m_integrationSubSteps = 5;
    s.m_wheelIgnoreFlags = 0;
    s.m_collisionGroup = 1;
    s.m_collisionMask = 0xFFFFFFFFu;
    s.m_brakeBias = 0.5f;
    const float handbrake[3] = {1.0f, 0.4f, 0.2f};
    s.m_maxHandbrakeSlipRatioAtSpeed.Initialise(3, handbrake);
    s.m_maxHandbrakeSlipRatioAtSpeed.SetXLimits(20.0f, 80.0f);
    s.m_maxHandbrakeSlipRatioAtSpeed.SetYScale(1.0f);

    // Corners 0 and 1 are the front pair, 2 and 3 the rear, with the +X side first: side 1 fills
    // corners 1 and 3 at x -0.6758. The front and rear attach points lie 1.2392 + 1.811 = 3.0502
    // apart.
    for (unsigned int side = 0; side < 2; ++side)
    {
        const float x = side == 0 ? 0.6758f : -0.6758f;
        SetSuspension(s.m_suspensions[side], x, 0.3277f, 1.2392f, 43781.707f, 22000.0f, 4500.0f, 5000.0f);
        SetSuspension(s.m_suspensions[2 + side], x, 0.3277f, -1.811f, 35025.367f, 16000.0f, 2400.0f, 3000.0f);
    }
    const float distance[4] = {1.05f, 0.95f, 0.9f, 1.01f};
    for (unsigned int i = 0; i < 4; ++i)
    {
        KeCarWheelSetup& w = s.m_wheels[i];
        SetWheel(w);
        // Indices below 2 are the front axle, which gets three times the rear brake torque and no
        // handbrake torque, so the handbrake acts on the rear wheels.
        w.m_brakeTorque = i < 2 ? 4500.0f : 1500.0f;
        w.m_handbrakeTorque = i < 2 ? 0.0f : 1500.0f;
        w.m_camber = i < 2 ? -3.5f : -2.5f;
        w.m_toe = i < 2 ? -0.08f : 0.08f;
        w.m_distanceFactor = distance[i];
    }

    KeCarDrivelineSetup& d = s.m_driveline;
    SetDifferential(d.m_frontDifferential, 1, 0.0f, 0.0f);
    SetDifferential(d.m_rearDifferential, 1, 0.0f, 0.0f);
    SetDifferential(d.m_driveDifferential, 0, 0.2f, 4.0f);
    d.m_clutch.m_maxTorque = 950.0f;
    d.m_clutch.m_inertia = 0.0085f;
    d.m_clutch.m_launchMinRpmRatio = 0.3f;
    d.m_clutch.m_launchMaxRpmRatio = 0.6f;
    d.m_engine.m_revLimiterTime = 0.07f;
    d.m_engine.m_inertia = 0.0618f;
    d.m_engine.m_brakingCoeffRpm = 1.1f;
    d.m_engine.m_brakingCoeffLinear = 0.1f;
    d.m_engine.m_idleRpm = 2000.0f;
    d.m_engine.m_torqueCurve.Initialise(19, k_TORQUE);
    d.m_engine.m_torqueCurve.SetXLimits(0.0f, 8500.0f);
    d.m_engine.m_torqueCurve.SetYScale(1.0f);
    // Entry 0 is negative and so reverses the drive; entries 1 to 7 fall from 2.85 to 1.04. All
    // eight are filled although m_numGears is 6, because ExposeCarSetup lets the count be raised
    // to 8.
    const float ratios[8] = {-6.0f, 2.85f, 2.15f, 1.87f, 1.59f, 1.36f, 1.19f, 1.04f};
    const float inertias[8] = {0.00004f, 0.0004f, 0.0005f, 0.0006f, 0.0007f, 0.0008f, 0.0009f, 0.001f};
    for (unsigned int i = 0; i < 8; ++i)
    {
        d.m_gearbox.m_ratios[i] = ratios[i];
        d.m_gearbox.m_inertias[i] = inertias[i];
    }
    d.m_gearbox.m_numGears = 6;
    d.m_gearbox.m_clutchTimer = 0.05f;
    d.m_gearbox.m_shiftUpRatio = 0.9f;
    d.m_gearbox.m_shiftDownRatio = 0.7f;
    d.m_autoClutchRatio = 0.15f;

    SetWing(s.m_aerodynamics.m_frontWing, 0.4f, 1.8f, 1.0f, 1.45f);
    SetWing(s.m_aerodynamics.m_rearWing, 1.3f, -1.8f, 1.25f, 1.85f);
    s.m_aerodynamics.m_chassisDragX = s.m_aerodynamics.m_chassisDragY = s.m_aerodynamics.m_chassisDragZ = 0.4f;
    s.m_aerodynamics.m_chassisDragAlongVelocity = 0;
    s.m_pFrontTyre = &RallyTyreFront();
    s.m_pRearTyre = &RallyTyreRear();
}

// Sets the range and scale of the tyre curves and leaves supplying their points to other code. It
// works on the shared tyres, not on a car setup, so one call serves the cars that use them.
void KeCarPresets::ShapeKestaVuvaz2TyreCurves()
{
    KeTyreModelBrushSetup* tyres[] = {&k_VUVAZ2_DEFAULT_TYRE_SETUP_FRONT, &k_VUVAZ2_DEFAULT_TYRE_SETUP_REAR};
    for (KeTyreModelBrushSetup* tyre : tyres)
    {
        tyre->m_lateral.SetXLimits(0.0f, 1.3f);
        tyre->m_lateral.SetYScale(1.7f);
        tyre->m_longitudinal.SetXLimits(0.0f, 0.55f);
        tyre->m_longitudinal.SetYScale(1.8f);
    }
}

// Expects a setup already filled by SetBaseAsRallyCar: fields not written here, such as mass, gear
// ratios and steering angle, keep their base values.
void KeCarPresets::SetKestaVuvaz2Overrides(KeCarSetup& s)
{
    s.m_pFrontTyre = &k_VUVAZ2_DEFAULT_TYRE_SETUP_FRONT;
    s.m_pRearTyre = &k_VUVAZ2_DEFAULT_TYRE_SETUP_REAR;
    for (unsigned int i = 0; i < 4; ++i)
    {
        s.m_wheels[i].m_inertia = 0.8f;
        // Rear brake torque goes from 1500 to 2000 and handbrake torque from 1500 to 3250, while
        // the front keeps 4500 and 0.
        if (i >= 2)
        {
            s.m_wheels[i].m_brakeTorque = 2000.0f;
            s.m_wheels[i].m_handbrakeTorque = 3250.0f;
        }
        // Reverses the damping balance of the base: bump goes from 4500 front and 2400 rear to
        // 2100 and 3800, and rebound shifts the same way.
        s.m_suspensions[i].m_bumpDamper = i < 2 ? 2100.0f : 3800.0f;
        s.m_suspensions[i].m_reboundDamper = i < 2 ? 2500.0f : 4400.0f;
    }
    KeCarAerodynamicsWingSetup* wings[2] = {&s.m_aerodynamics.m_frontWing, &s.m_aerodynamics.m_rearWing};
    for (KeCarAerodynamicsWingSetup* w : wings)
    {
        w->m_dragCoeff = 1.3f;
        w->m_liftCoeff = 1.0f;
        w->m_angle = -30.0f;
    }
    KeCarDrivelineSetup& d = s.m_driveline;
    d.m_clutch.m_inertia = 0.0085f;
    d.m_frontDifferential.m_inertia = d.m_rearDifferential.m_inertia = d.m_driveDifferential.m_inertia = 0.001f;
    // Replaces the open state set by the base. The drive differential below gets a partial ratio
    // of 0.5 instead, and keeps its front share of 0.2 and final drive of 4.0.
    d.m_frontDifferential.SetFullyLocked_2Way(0.0f, 0.0f);
    d.m_rearDifferential.SetFullyLocked_2Way(0.0f, 0.0f);
    d.m_driveDifferential.m_throttleLockingRatio = 0.5f;
    d.m_driveDifferential.m_offThrottleLockingRatio = 0.5f;
    d.m_driveDifferential.m_speedDifferenceForNoLock = 10.0f;
    d.m_driveDifferential.m_speedDifferenceForMaxLock = 20.0f;
    // Engine inertia and both braking coefficients drop below the base, while the torque curve and
    // idle speed carry over.
    d.m_engine.m_revLimiterTime = 0.11f;
    d.m_engine.m_inertia = 0.04f;
    d.m_engine.m_brakingCoeffRpm = 0.4f;
    d.m_engine.m_brakingCoeffLinear = 0.0f;
}

// The cast is unchecked, so the context must be the KeCar pointer itself, as ExposeCarSetup passes
// it. Null is ignored.
void KeCarPresets::OnSetupChanged(void* car)
{
    if (car) static_cast<KeCar*>(car)->UpdateSetup();
}

// remove is handed on to each call, so one walk serves both directions, and the prefix must be the
// same both times for the paths to match. Fill the setup first, because the tyres are reached
// through its pointers.
void KeCarPresets::ExposeCarSetup(const char* prefix, KeCar& car, unsigned int remove, void (*callback)(void*),
                                  void* context)
{
    // Without a callback the caller's context is dropped as well, so OnSetupChanged is paired with
    // a KeCar.
    if (!callback)
    {
        callback = &KeCarPresets::OnSetupChanged;
        context = &car;
    }
    KeExposedVarsManager* v = KeExposedVarsManager::GetInstance();
    KeCarSetup& s = car.m_setup;
    // g is larger than P so that even a full 255-character P leaves room for the longest suffix,
    // the 22 characters of /Suspension/FrontRight.
    char P[256], g[320];
    Path(P, sizeof(P), prefix, "/main");

    v->ExposeGap(P, "Steering", remove, nullptr, nullptr);
    v->ExposeF32(P, "Ackerman", &s.m_ackermann, 0.0f, 1.0f, 0.01f, remove, nullptr, nullptr, nullptr);
    v->ExposeF32(P, "Steer Angle", &s.m_maxSteerAngle, 0.0f, 90.0f, 0.1f, remove, nullptr, nullptr, nullptr);
    v->ExposeGap(P, "TCS", remove, nullptr, nullptr);
    v->ExposeF32(P, "TCSSlipMul", &s.m_tcsSlipMul, 1.0f, 10.0f, 0.01f, remove, nullptr, nullptr, nullptr);
    v->ExposeGap(P, "Brakes", remove, nullptr, nullptr);
    v->ExposeF32(P, "Brake Bias", &s.m_brakeBias, 0.0f, 1.0f, 0.01f, remove, nullptr, nullptr, nullptr);
    v->ExposeCurve(P, "MaxHandbrakeSlipRatioAtSpeed", &s.m_maxHandbrakeSlipRatioAtSpeed, remove, nullptr, nullptr, nullptr);
    v->ExposeGap(P, "Body", remove, nullptr, nullptr);
    // Mass, centre of mass, inertia tensor, engine and tyre entries carry the callback. Entries
    // given nullptr here change the setup in place without a call to UpdateSetup.
    v->ExposeF32(P, "Mass", &s.m_mass, 250.0f, 5000.0f, 10.0f, remove, callback, context, nullptr);
    v->ExposeVector3(P, "Center of Mass", &s.m_centreOfMass, -2.0f, 2.0f, 0.01f, remove, callback, context, nullptr);
    v->ExposeVector3(P, "Inertia Tensor", &s.m_inertiaTensor, -5.0f, 5.0f, 0.01f, remove, callback, context, nullptr);
    v->ExposeGap(P, "Material", remove, nullptr, nullptr);
    v->ExposeF32(P, "Restitution", &s.m_restitution, 0.0f, 1.0f, 0.01f, remove, nullptr, nullptr, nullptr);
    v->ExposeF32(P, "Friction", &s.m_friction, 0.0f, 1.0f, 0.01f, remove, nullptr, nullptr, nullptr);

    Path(g, sizeof(g), P, "/Aeros");
    KeCarAerodynamicsSetup& a = s.m_aerodynamics;
    v->ExposeGap(g, "Drag", remove, nullptr, nullptr);
    v->ExposeF32(g, "Chassis Drag X", &a.m_chassisDragX, 0.0f, 10.0f, 0.01f, remove, nullptr, nullptr, nullptr);
    v->ExposeF32(g, "Chassis Drag Y", &a.m_chassisDragY, 0.0f, 10.0f, 0.01f, remove, nullptr, nullptr, nullptr);
    v->ExposeF32(g, "Chassis Drag Z", &a.m_chassisDragZ, 0.0f, 10.0f, 0.01f, remove, nullptr, nullptr, nullptr);
    v->ExposeGap(g, "Front Wing", remove, nullptr, nullptr);
    v->ExposeF32(g, "Front Angle", &a.m_frontWing.m_angle, -90.0f, 90.0f, 0.5f, remove, nullptr, nullptr, nullptr);
    v->ExposeF32(g, "Front Lift Coeff", &a.m_frontWing.m_liftCoeff, 0.0f, 10.0f, 0.01f, remove, nullptr, nullptr, nullptr);
    v->ExposeF32(g, "Front Drag Coeff", &a.m_frontWing.m_dragCoeff, 0.0f, 10.0f, 0.01f, remove, nullptr, nullptr, nullptr);
    v->ExposeGap(g, "Rear Wing", remove, nullptr, nullptr);
    v->ExposeF32(g, "Rear Angle", &a.m_rearWing.m_angle, -90.0f, 90.0f, 0.5f, remove, nullptr, nullptr, nullptr);
    v->ExposeF32(g, "Rear Lift Coeff", &a.m_rearWing.m_liftCoeff, 0.0f, 10.0f, 0.01f, remove, nullptr, nullptr, nullptr);
    v->ExposeF32(g, "Rear Drag Coeff", &a.m_rearWing.m_dragCoeff, 0.0f, 10.0f, 0.01f, remove, nullptr, nullptr, nullptr);

    // The two arrays run in parallel. Index 0 must stay the drive differential, since the loop
    // adds the front share and final drive entries for that index.
    const char* diffNames[3] = {"/Drive", "/Front", "/Rear"};
    KeCarDifferentialSetup* diffs[3] = {&s.m_driveline.m_driveDifferential, &s.m_driveline.m_frontDifferential,
                                        &s.m_driveline.m_rearDifferential};
    for (unsigned int i = 0; i < 3; ++i)
    {
        Path(g, sizeof(g), P, "/Differentials", diffNames[i]);
        KeCarDifferentialSetup& d = *diffs[i];
        v->ExposeF32(g, "Inertia", &d.m_inertia, 0.0f, 1.0f, 0.00001f, remove, nullptr, nullptr, nullptr);
        if (i == 0)
        {
            v->ExposeF32(g, "Drive Ratio Front", &d.m_frontShare, 0.0f, 1.0f, 0.01f, remove, nullptr, nullptr, nullptr);
            v->ExposeF32(g, "Gear Final Drive Ratio", &d.m_finalDriveRatio, 0.0f, 10.0f, 0.01f, remove, nullptr, nullptr,
                         nullptr);
        }
        v->ExposeF32(g, "Throttle Locking Ratio", &d.m_throttleLockingRatio, 0.0f, 1.0f, 0.01f, remove, nullptr, nullptr,
                     nullptr);
        v->ExposeF32(g, "Off Throttle Locking Ratio", &d.m_offThrottleLockingRatio, 0.0f, 1.0f, 0.01f, remove, nullptr,
                     nullptr, nullptr);
        v->ExposeF32(g, "Speed Difference For No Lock", &d.m_speedDifferenceForNoLock, -50.0f, 50.0f, 0.1f, remove,
                     nullptr, nullptr, nullptr);
        v->ExposeF32(g, "Speed Difference For Max Lock", &d.m_speedDifferenceForMaxLock, -50.0f, 50.0f, 0.1f, remove,
                     nullptr, nullptr, nullptr);
    }

    Path(g, sizeof(g), P, "/Engine");
    KeCarEngineSetup& e = s.m_driveline.m_engine;
    v->ExposeCurve(g, "TorqueCurve", &e.m_torqueCurve, remove, callback, context, nullptr);
    v->ExposeF32(g, "Rev Limiter", &e.m_revLimiterTime, 0.0f, 0.0f, 0.0f, remove, callback, context, nullptr);
    v->ExposeF32(g, "Inertia", &e.m_inertia, 0.0f, 0.0f, 0.0f, remove, callback, context, nullptr);
    v->ExposeF32(g, "Braking Coeff Linear", &e.m_brakingCoeffLinear, 0.0f, 0.0f, 0.0f, remove, callback, context, nullptr);
    v->ExposeF32(g, "Braking Coeff RPM", &e.m_brakingCoeffRpm, 0.0f, 0.0f, 0.0f, remove, callback, context, nullptr);
    v->ExposeF32(g, "Idle RPM", &e.m_idleRpm, 0.0f, 0.0f, 0.0f, remove, callback, context, nullptr);
    v->ExposeF32(g, "Auto Clutch Ratio", &s.m_driveline.m_autoClutchRatio, 0.0f, 0.0f, 0.0f, remove, callback, context,
                 nullptr);

    Path(g, sizeof(g), P, "/Tyre");
    // A missing tyre setup is skipped. As tyre objects can be shared, an edit under one car's path
    // also changes the tyres of other cars that point at them.
    if (s.m_pFrontTyre) s.m_pFrontTyre->ExposeSetup(g, "Front", remove, callback, context);
    if (s.m_pRearTyre) s.m_pRearTyre->ExposeSetup(g, "Rear", remove, callback, context);

    // Must follow the corner order that SetBaseAsRallyCar fills, or a name would show another
    // wheel's values.
    const char* corners[4] = {"FrontLeft", "FrontRight", "RearLeft", "RearRight"};
    for (unsigned int i = 0; i < 4; ++i)
    {
        Path(g, sizeof(g), P, "/Wheels/", corners[i]);
        KeCarWheelSetup& w = s.m_wheels[i];
        v->ExposeF32(g, "Inertia", &w.m_inertia, 0.0f, 10.0f, 0.01f, remove, nullptr, nullptr, nullptr);
        v->ExposeF32(g, "Brake Torque", &w.m_brakeTorque, 0.0f, 5000.0f, 10.0f, remove, nullptr, nullptr, nullptr);
        v->ExposeF32(g, "Handbrake Torque", &w.m_handbrakeTorque, 0.0f, 5000.0f, 10.0f, remove, nullptr, nullptr, nullptr);
    }
    for (unsigned int i = 0; i < 4; ++i)
    {
        Path(g, sizeof(g), P, "/Suspension/", corners[i]);
        KeCarSuspensionSetup& u = s.m_suspensions[i];
        v->ExposeF32(g, "Length", &u.m_length, 0.0f, 1.0f, 0.01f, remove, nullptr, nullptr, nullptr);
        v->ExposeF32(g, "Strength", &u.m_strength, 0.0f, 100000.0f, 10.0f, remove, nullptr, nullptr, nullptr);
        v->ExposeF32(g, "Antisway", &u.m_antiRoll, 0.0f, 100000.0f, 10.0f, remove, nullptr, nullptr, nullptr);
        v->ExposeF32(g, "Bump Damper", &u.m_bumpDamper, 0.0f, 10000.0f, 10.0f, remove, nullptr, nullptr, nullptr);
        v->ExposeF32(g, "Rebound Damper", &u.m_reboundDamper, 0.0f, 10000.0f, 10.0f, remove, nullptr, nullptr, nullptr);
    }

    Path(g, sizeof(g), P, "/Gears/");
    KeCarGearboxSetup& gb = s.m_driveline.m_gearbox;
    v->ExposeF32(g, "Clutch Timer", &gb.m_clutchTimer, 0.0f, 1.0f, 0.01f, remove, nullptr, nullptr, nullptr);
    // The limit of 8 matches the eight ratios that the base preset fills and the loop below lists.
    v->ExposeU32(g, "Num Gears", &gb.m_numGears, 1, 8, 1, remove, nullptr, nullptr, nullptr);
    v->ExposeF32(g, "Shift Up Ratio", &gb.m_shiftUpRatio, 0.0f, 1.0f, 0.01f, remove, nullptr, nullptr, nullptr);
    v->ExposeF32(g, "Shift Down Ratio", &gb.m_shiftDownRatio, 0.0f, 1.0f, 0.01f, remove, nullptr, nullptr, nullptr);
    for (unsigned int i = 0; i < 8; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "GearRatio%u", i);
        v->ExposeF32(g, name, &gb.m_ratios[i], 0.0f, 10.0f, 0.01f, remove, nullptr, nullptr, nullptr);
    }

    // Components get the bare prefix, not P, so their entries sit beside /main: with prefix "car",
    // KeCarInputLayer uses car/HighLevel/Input. The callback they receive is the one chosen above,
    // default included.
    for (unsigned int i = 0; i < car.m_components.GetCount(); ++i)
        car.m_components[i]->ExposeSetup(prefix, remove, callback, context);
}
