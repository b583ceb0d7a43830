/*
 * Builds the default car setup and checks a filled one before use. The constructor writes over
 * some of the member defaults declared with the structs, and presets or per-car values can then
 * replace the result. IsValid walks the nested records through a family of Finite overloads and
 * stops at the first bad value. The two tyre setups defined here are shared by address, so
 * changing one affects each setup that still points to it.
 */
#include "engine/vehicle/KeCarSetup.h"

#include <cmath>

#include "engine/vehicle/KeTyreModelBrushSetup.h"

KeTyreModelBrushSetup k_DEFAULT_TYRE_SETUP_FRONT;
KeTyreModelBrushSetup k_DEFAULT_TYRE_SETUP_REAR;

namespace
{
const float k_HANDBRAKE_SLIP[3] = {1.0f, 0.29f, 0.075f};

bool Finite(float x) { return std::isfinite(x); }
bool Finite(const KeVector4& v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }
// A curve passes when its limits, scale and samples are all finite; one with no samples passes on
// its limits and scale alone.
bool Finite(const KeCoreDataCurve& c)
{
    if (!Finite(c.GetXMin()) || !Finite(c.GetXMax()) || !Finite(c.GetYScale())) return false;
    for (unsigned int i = 0; i < c.GetCount(); ++i)
        if (!Finite(c.GetSamples()[i])) return false;
    return true;
}
bool Finite(const float* values, unsigned int count)
{
    for (unsigned int i = 0; i < count; ++i)
        if (!Finite(values[i])) return false;
    return true;
}
// The values are gathered into a local array whose size gives the count, so a new float field must
// be added to this list to be checked.
bool Finite(const KeCarDifferentialSetup& d)
{
    const float v[] = {d.m_inertia, d.m_frontShare, d.m_finalDriveRatio, d.m_throttleLockingRatio,
                       d.m_offThrottleLockingRatio, d.m_speedDifferenceForNoLock, d.m_speedDifferenceForMaxLock};
    return Finite(v, sizeof(v) / sizeof(v[0]));
}
bool Finite(const KeCarAerodynamicsWingSetup& w)
{
    const float v[] = {w.m_positionX, w.m_positionY, w.m_positionZ, w.m_dragCoeff, w.m_liftCoeff, w.m_angle};
    return Finite(v, sizeof(v) / sizeof(v[0]));
}
}

// Wheels and suspensions share one index order: 0 and 1 are the front pair, 2 and 3 the rear pair,
// and the second of each pair is mirrored across the car.
KeCarSetup::KeCarSetup() : m_pFrontTyre(&k_DEFAULT_TYRE_SETUP_FRONT), m_pRearTyre(&k_DEFAULT_TYRE_SETUP_REAR)
{
    m_maxHandbrakeSlipRatioAtSpeed.Initialise(3, k_HANDBRAKE_SLIP);
    m_maxHandbrakeSlipRatioAtSpeed.SetXLimits(20.0f, 80.0f);

    KeCarSuspensionSetup& fl = m_suspensions[0];
    fl.m_attachX = 0.6758f;
    fl.m_attachY = 0.3277f;
    fl.m_attachZ = 1.2392f;
    fl.m_length = 0.025f;
    fl.m_strength = 400000.0f;
    fl.m_antiRoll = 542493.0f;
    fl.m_bumpDamper = 2200.0f;
    fl.m_reboundDamper = 2800.0f;
    KeCarSuspensionSetup& rl = m_suspensions[2];
    rl.m_attachX = 0.6758f;
    rl.m_attachY = 0.3277f;
    rl.m_attachZ = -1.811f;
    rl.m_length = 0.035f;
    rl.m_strength = 350000.0f;
    rl.m_antiRoll = 266832.0f;
    rl.m_bumpDamper = 2400.0f;
    rl.m_reboundDamper = 3200.0f;
    // The copy has to follow the last write to the source corner, or the mirrored side would keep
    // struct defaults. Only the sideways attachment changes sign: 0.6758 becomes -0.6758.
    m_suspensions[1] = fl;
    m_suspensions[1].m_attachX = -fl.m_attachX;
    m_suspensions[3] = rl;
    m_suspensions[3].m_attachX = -rl.m_attachX;

    const float distance[4] = {1.05f, 0.95f, 0.9f, 1.01f};
    for (unsigned int i = 0; i < 4; ++i)
    {
        KeCarWheelSetup& w = m_wheels[i];
        w.m_brakeTorque = 2400.0f;
        w.m_distanceFactor = distance[i];
        w.m_camber = i < 2 ? -3.5f : -2.5f;
        w.m_toe = i < 2 ? -0.08f : 0.08f;
        w.m_spareAngle = 7.65f;
    }
    m_driveline.m_driveDifferential.m_type = 0;
    m_driveline.m_driveDifferential.m_frontShare = 0.0f;
}

// Returns 0 at the first failed test. The comparison is written as a negated "greater than", which
// also turns away NaN. A record still holding 0xCD bytes fails at once, since its mass reads as
// about -4.3e8.
unsigned int KeCarSetup::IsValid() const
{
    if (!Finite(m_mass) || !(m_mass > 0.0f)) return 0;
    if (!Finite(m_centreOfMass) || !Finite(m_inertiaTensor) || !Finite(m_collisionBoxMin) || !Finite(m_collisionBoxMax))
        return 0;
    const float body[] = {m_maxSteerAngle, m_ackermann, m_tcsSlipMul, m_restitution, m_friction, m_brakeBias};
    if (!Finite(body, sizeof(body) / sizeof(body[0])) || !Finite(m_maxHandbrakeSlipRatioAtSpeed)) return 0;
    for (unsigned int i = 0; i < 4; ++i)
    {
        const KeCarSuspensionSetup& s = m_suspensions[i];
        const float sv[] = {s.m_attachX, s.m_attachY, s.m_attachZ, s.m_length, s.m_strength,
                            s.m_antiRoll, s.m_bumpDamper, s.m_reboundDamper};
        const KeCarWheelSetup& w = m_wheels[i];
        const float wv[] = {w.m_radius, w.m_inertia, w.m_width, w.m_brakeTorque, w.m_handbrakeTorque,
                            w.m_distanceFactor, w.m_bumpScale, w.m_camber, w.m_toe};
        if (!Finite(sv, sizeof(sv) / sizeof(sv[0])) || !Finite(wv, sizeof(wv) / sizeof(wv[0]))) return 0;
        // Zero and negative radii are refused as well as non-finite ones.
        if (!(w.m_radius > 0.0f)) return 0;
    }
    const KeCarDrivelineSetup& d = m_driveline;
    if (!Finite(d.m_frontDifferential) || !Finite(d.m_rearDifferential) || !Finite(d.m_driveDifferential)) return 0;
    const float dv[] = {d.m_clutch.m_maxTorque, d.m_clutch.m_inertia, d.m_clutch.m_launchMinRpmRatio,
                        d.m_clutch.m_launchMaxRpmRatio, d.m_engine.m_revLimiterTime, d.m_engine.m_inertia,
                        d.m_engine.m_brakingCoeffRpm, d.m_engine.m_brakingCoeffLinear, d.m_engine.m_idleRpm,
                        d.m_gearbox.m_clutchTimer, d.m_gearbox.m_shiftUpRatio, d.m_gearbox.m_shiftDownRatio,
                        d.m_autoClutchRatio};
    if (!Finite(dv, sizeof(dv) / sizeof(dv[0])) || !Finite(d.m_engine.m_torqueCurve)) return 0;
    // All k_MAX_GEARS slots are tested, so slots a gearbox leaves unused must hold finite numbers
    // too.
    if (!Finite(d.m_gearbox.m_ratios, KeCarGearboxSetup::k_MAX_GEARS) ||
        !Finite(d.m_gearbox.m_inertias, KeCarGearboxSetup::k_MAX_GEARS))
        return 0;
    const KeCarAerodynamicsSetup& a = m_aerodynamics;
    const float av[] = {a.m_chassisDragX, a.m_chassisDragY, a.m_chassisDragZ};
    if (!Finite(a.m_frontWing) || !Finite(a.m_rearWing) || !Finite(av, 3)) return 0;
    // Both tyre pointers must be set; the tyre setups behind them are not examined here.
    return m_pFrontTyre && m_pRearTyre ? 1u : 0u;
}
