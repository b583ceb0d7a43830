/*
 * Turns the driver's inputs into forces on the body, once per sub-step in ApplyAllExternalForces:
 * the controls become wheel, engine and clutch demands, gravity, air and suspension forces follow,
 * then the driveline is integrated between the wheels' two passes. The steps share the wheels, the
 * gearbox and the body's velocity, so their order matters. OnCreate links the parts to m_setup and
 * must run before any stepping; UpdateSetup can be called again to apply changed values. The
 * remaining methods place the car or set its speed and then bring the wheels and gears into
 * agreement.
 */
#include "engine/vehicle/KeCar.h"

#include <algorithm>
#include <cmath>

#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/collision/KeCollisionShapeGroup.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/physics/KePhysicsWorld.h"

namespace
{
const float k_PI = 3.14159265f;
const float k_MS_TO_MPH = 2.2367573f;
// Ten mph in metres per second: 10 / 2.2367573.
const float k_TEN_MPH = 4.4707575f;
// Index of the suspension on the other side of the same axle: 0 pairs with 1, and 2 with 3.
const unsigned int k_LINK[4] = {1, 0, 3, 2};
const char* const k_WHEEL_NAMES[4] = {"Wheel Front Left", "Wheel Front Right", "Wheel Rear Left", "Wheel Rear Right"};
const char* const k_SUSPENSION_NAMES[4] = {"Suspension Front Left", "Suspension Front Right", "Suspension Rear Left",
                                           "Suspension Rear Right"};
}

KeCar::KeCar()
{
    for (unsigned int i = 0; i < 4; ++i)
    {
        m_wheels[i].m_name = k_WHEEL_NAMES[i];
        m_suspensions[i].m_name = k_SUSPENSION_NAMES[i];
    }
    ChangeSleepState(KE_PHYSICS_BODY_ALWAYS_AWAKE);
}

KeCar::~KeCar()
{
    if (m_pPhysicsWorld) m_pPhysicsWorld->RemoveBody(this);
    // The ray is a member, so it has to leave its collision world before its storage goes away.
    if (m_groundRay.GetWorld()) m_groundRay.GetWorld()->Remove(&m_groundRay);
}

unsigned int KeCar::OnCreate()
{
    unsigned int ok = 1;
    for (unsigned int i = 0; i < 4; ++i)
    {
        // The linked suspension may not have had its own OnCreate yet; at this point only its
        // address can be relied on.
        m_suspensions[i].OnCreate(&m_wheels[i], this, &m_setup.m_suspensions[i], &m_suspensions[k_LINK[i]]);
        const unsigned int left = (i == 0 || i == 2) ? 1u : 0u;
        // A wheel that fails clears ok but does not stop the loop, so all parts are linked before
        // the failure is reported.
        ok &= m_wheels[i].OnCreate(left, this, &m_setup.m_wheels[i], i < 2 ? m_setup.m_pFrontTyre : m_setup.m_pRearTyre);
    }
    KeCarWheel* wheels[4] = {&m_wheels[0], &m_wheels[1], &m_wheels[2], &m_wheels[3]};
    m_driveline.OnCreate(wheels, &m_setup.m_driveline);
    m_aerodynamics.OnCreate(&m_setup.m_aerodynamics, this);
    Reset();
    ok &= UpdateSetup();
    Reset();
    return ok;
}

unsigned int KeCar::UpdateSetup()
{
    // A refused setup leaves the car as it was, so nothing non-finite is integrated.
    if (!m_setup.IsValid()) return 0;
    // The constraints stay unlocked while mass, shape and suspension values change and are locked
    // again at the end. The validity test must stay above this line, so that a refused setup
    // returns without touching the lock.
    SetLockAllConstraints(0);
    SetupCollisionBox(m_setup.m_collisionBoxMin, m_setup.m_collisionBoxMax);
    m_unitInertia = m_setup.m_inertiaTensor;
    m_explicitInertia = 1;
    SetMass(m_setup.m_mass);
    m_gravityFactor = 1.0f;
    m_angularDamping = 0.0f;
    m_driveline.UpdateSetup();
    for (KeCarSuspension& s : m_suspensions) s.UpdateSetup();
    m_aerodynamics.UpdateSetup();
    m_subSteps = (int)m_setup.m_integrationSubSteps;
    const KeCarSuspensionSetup* s = m_setup.m_suspensions;
    // Mean of the left and right distances between front and rear attachments: z of 1.3 and -1.3
    // on both sides gives 2.6. The tracks below are left minus right, positive because left is +X.
    m_wheelbase = ((s[0].m_attachZ - s[2].m_attachZ) + (s[1].m_attachZ - s[3].m_attachZ)) * 0.5f;
    m_frontTrack = s[0].m_attachX - s[1].m_attachX;
    m_rearTrack = s[2].m_attachX - s[3].m_attachX;
    CalculateRestHeight();
    UpdateBaseClassTransform(1);
    SetLockAllConstraints(1);
    return 1;
}

void KeCar::SetupCollisionBox(const KeVector4& min, const KeVector4& max)
{
    // Corners (-1, 0, -2) and (1, 1, 2) give centre (0, 0.5, 0) and half extents (1, 0.5, 2). The
    // box itself is symmetric, so the centre goes into its transform within the group.
    const KeVector4 centre = (min + max) * 0.5f;
    const KeVector4 half = (max - centre).Xyz0();
    KeCollisionShapeGroup* group = KeCollisionShapeGroup::Create(1);
    // Without a group the previous shape, centre offset, material and wheel flags all stay in
    // force.
    if (!group) return;
    group->AddShape(KeMatrix4::Translation(centre.Xyz1()), KeCollisionShapeBox::Create(half));
    SetLocalCentreOffset(m_setup.m_centreOfMass.Xyz0());
    KeCollisionMaterial material;
    material.m_friction = m_setup.m_friction;
    material.m_restitution = m_setup.m_restitution;
    group->SetAllShapesMaterialProperties(material);
    group->SetAllShapesCollisionType(m_setup.m_collisionGroup);
    group->SetAllShapesCollisionFlags(m_setup.m_collisionMask);
    for (KeCarWheel& w : m_wheels)
        w.SetCollisionFlags(m_setup.m_collisionGroup, m_setup.m_collisionMask, m_setup.m_wheelIgnoreFlags);
    m_pCollisionShape = group;
    SetShape(group);
}

// Estimates how high the body's origin stands above flat ground when the car is at rest, assuming
// each wheel carries a quarter of the weight wherever the centre of mass lies.
// ValidatePositionAndReset uses the height to place the car.
void KeCar::CalculateRestHeight()
{
    const float quarterWeight = m_setup.m_mass * 9.81f * 0.25f;
    m_restHeight = 0.0f;
    float radii = 0.0f;
    for (unsigned int i = 0; i < 4; ++i)
    {
        const KeCarSuspensionSetup& s = m_setup.m_suspensions[i];
        m_suspensions[i].m_staticLoad = quarterWeight;
        // For a mass of 1200 the quarter weight is 2943; a strength of 30000 then gives a
        // compression of 0.0981. The result is held between 0 and the suspension's length, and
        // zero strength counts as fully compressed instead of dividing by zero.
        const float compression = s.m_strength != 0.0f ? std::min(std::max(quarterWeight / s.m_strength, 0.0f), s.m_length)
                                                       : s.m_length;
        // The hub hangs the suspension's length below its attachment, less
        // the static compression, and the tyre reaches a radius further down.
        const float height = m_setup.m_wheels[i].m_radius + (s.m_length - compression) - s.m_attachY;
        // The largest height wins, so no wheel starts below the ground. The first wheel seeds the
        // maximum because a height may be negative, which a seed of 0 would hide.
        m_restHeight = i == 0 ? height : std::max(m_restHeight, height);
        radii += m_setup.m_wheels[i].m_radius;
    }
    m_averageWheelRadius = radii * 0.25f;
}

void KeCar::Reset()
{
    KePhysicsBody::Reset();
    m_appliedThrottle = m_appliedBrake = 0.0f;
    m_pedalsSwapped = 0;
    m_steerAngle = 0.0f;
    m_throttleInput = m_brakeInput = m_handbrakeInput = m_steerInput = m_clutchInput = 0.0f;
    // -1 means no gear is requested; 0 cannot serve for that because it is the reverse gear.
    m_requestedGear = -1;
    m_gravityForce = KeVector4();
    m_driveline.Reset();
    for (KeCarSuspension& s : m_suspensions) s.Reset();
    m_aerodynamics.Reset();
    // Components come last, so they see the car and its parts already cleared.
    for (unsigned int i = 0; i < m_components.GetCount(); ++i) m_components[i]->Reset();
}

void KeCar::WakeUp()
{
    // A body that is practically still is left asleep, so a caller that wants the car awake must
    // set its velocity first.
    if (IsAsleep() && m_sleepState != KE_PHYSICS_BODY_FROZEN && m_sleepState != KE_PHYSICS_BODY_AWAKE &&
        !BodyPracticallyStill())
        ChangeSleepState(KE_PHYSICS_BODY_AWAKE);
}

void KeCar::SetSpeedMph(float mph)
{
    // Replaces the whole linear velocity, so sideways and vertical motion is lost while the
    // angular velocity stays. 60 mph becomes about 26.8 m/s along the forward axis, and a negative
    // value drives backwards. WakeUp has to come after this write because it tests for motion.
    m_velocity.m_linear = m_frame.r[2].Xyz0() * (mph / k_MS_TO_MPH);
    WakeUp();
    SetDriveLineToMatchSpeed(1);
}

void KeCar::SetDriveLineToMatchSpeed(unsigned int allowReverse)
{
    const float v = GetForwardSpeed();
    for (unsigned int i = 0; i < 4; ++i)
    {
        KeCarWheel& w = m_wheels[i];
        const float radius = m_setup.m_wheels[i].m_radius;
        // Rolling without slip: 26.8 m/s on a radius of 0.3 is about 89 rad/s. A zero radius gives
        // a wheel at rest.
        w.SetRotationVelocity(radius != 0.0f ? v / radius : 0.0f, 3);
        w.m_rotationAcceleration = 0.0f;
        w.ResetReactionForces();
    }
    KeCarGearbox& gearbox = GetGearbox();
    int best = gearbox.GetBestGear(gearbox.m_rotationVelocity);
    // Gear 0 is reverse; a caller that forbids it gets first gear instead.
    if (best == 0 && !allowReverse) best = 1;
    gearbox.SetGear(best);
}

void KeCar::InitFromPhysicsBody(KePhysicsBody* other)
{
    KePhysicsBody::InitFromPhysicsBody(other);
    SetDriveLineToMatchSpeed(1);
}

void KeCar::ValidatePositionAndReset(unsigned int mask, float height)
{
    const KeMatrix4 current = GetWorldTransform();
    KeCollisionWorld* world = GetWorld();
    // The car may be placed before OnAddToWorld has registered the ray, so it is added here when
    // needed.
    if (world && !m_groundRay.GetWorld()) world->Add(&m_groundRay);
    const KeVector4 up(0.0f, 1.0f, 0.0f, 0.0f);
    const KeVector4 start = (current.r[3] + up * height).Xyz1();
    // The ray starts height above the origin and runs twice that far down: with height 2 it covers
    // 2 above to 2 below. On a miss, or without a world, the car keeps its place and is only
    // reset.
    if (m_groundRay.GetWorld() && m_groundRay.RayCast(start, up * (-2.0f * height), mask, this, 0))
    {
        const KeCollisionRayCastResult& hit = m_groundRay.GetResult(0);
        const KeVector4 n = hit.m_normal.Xyz0();
        const KeVector4 forward = current.r[2].Normalised3().Xyz0();
        KeMatrix4 m = current;
        KeVector4 x = current.r[0].Normalised3(), y = current.r[1].Normalised3(), z = forward;
        // If the ground normal is within about 8 degrees of the forward axis, the cross product
        // would be too short to give a stable side axis, so the present orientation is kept.
        // Otherwise the car's up axis becomes the normal and its heading is kept as far as the
        // slope allows.
        if (n.Dot3(forward) < 0.99f)
        {
            x = n.Cross3(forward).Normalised3();
            y = n;
            z = x.Cross3(n).Normalised3();
        }
        const KeVector4 rows[3] = {x, y, z};
        // The new axes have unit length; multiplying by the old row lengths keeps any scale in the
        // transform.
        for (unsigned int i = 0; i < 3; ++i) m.r[i] = (rows[i] * current.r[i].Length3()).Xyz0();
        m.r[3] = (hit.m_position + y * m_restHeight).Xyz1();
        SetWorldTransform(m);
    }
    Reset();
}

void KeCar::UpdateSAPVisibility(uint32_t visible)
{
    KePhysicsBody::UpdateSAPVisibility(visible);
    for (KeCarWheel& w : m_wheels) w.UpdateSAPVisibility(visible);
    m_groundRay.UpdateSAPVisibility(visible);
}

void KeCar::OnAddToWorld()
{
    KePhysicsBody::OnAddToWorld();
    for (unsigned int i = 0; i < 4; ++i)
    {
        m_wheels[i].OnAddToWorld();
        m_suspensions[i].OnAddToWorld();
    }
    KeCollisionWorld* world = GetWorld();
    // ValidatePositionAndReset may already have added the ray, hence the test before adding it.
    if (world && !m_groundRay.GetWorld()) world->Add(&m_groundRay);
}

void KeCar::OnRemoveFromWorld()
{
    // Reverses the order of OnAddToWorld: wheels, suspensions and ray leave first, while the body
    // is still in the world.
    for (unsigned int i = 0; i < 4; ++i)
    {
        m_wheels[i].OnRemoveFromWorld();
        m_suspensions[i].OnRemoveFromWorld();
    }
    if (m_groundRay.GetWorld()) m_groundRay.GetWorld()->Remove(&m_groundRay);
    KePhysicsBody::OnRemoveFromWorld();
}

void KeCar::Integrate(const KePhysicsTimeStep& step)
{
    KePhysicsBody::Integrate(step);
    // The suspensions follow the body, so they work from its newly integrated state.
    for (KeCarSuspension& s : m_suspensions) s.Integrate(step);
}

void KeCar::UpdateVelocity(const KePhysicsTimeStep& step)
{
    KePhysicsBody::UpdateVelocity(step);
    for (unsigned int i = 0; i < m_components.GetCount(); ++i) m_components[i]->UpdateVelocity(step);
}

void KeCar::ApplyAllExternalForces(const KePhysicsTimeStep& step)
{
    // Components run ahead of ApplyControls, so an assist can still change the driver inputs for
    // this sub-step.
    for (unsigned int i = 0; i < m_components.GetCount(); ++i) m_components[i]->PreApplyAllExternalForces(step);
    ApplyControls();
    const float worldScale = m_pPhysicsWorld ? m_pPhysicsWorld->m_gravityScale : 1.0f;
    // A mass of 1200 with both factors at 1 gives -11772 along Y. A car outside a physics world
    // uses a world scale of 1.
    m_gravityForce = KeVector4(0.0f, m_mass * worldScale * m_gravityFactor * -9.81f, 0.0f, 0.0f);
    AddWorldForce(m_gravityForce);
    m_driveline.ClearAccelerations();
    m_aerodynamics.ApplyForces();
    for (KeCarSuspension& s : m_suspensions) s.ApplyForces();
    for (unsigned int i = 0; i < m_components.GetCount(); ++i) m_components[i]->OnPostSuspensionApplyForces(step);
    for (KeCarWheel& w : m_wheels) w.CalcReactionAccelerations(step);
    // All four wheels must have computed their reactions before this, and they apply their forces
    // only afterwards, once the driveline has advanced.
    m_driveline.Integrate(step);
    for (KeCarWheel& w : m_wheels) w.ApplyForces(step);
    for (unsigned int i = 0; i < m_components.GetCount(); ++i) m_components[i]->OnPostWheelApplyForces(step);
}

void KeCar::ApplyControls()
{
    m_appliedThrottle = m_throttleInput;
    m_appliedBrake = m_brakeInput;
    m_pedalsSwapped = 0;

    // Steering, blended towards Ackermann geometry.
    const float a = std::fabs(m_steerInput) * m_setup.m_maxSteerAngle * (k_PI / 180.0f);
    // The floor keeps the division by t below finite when the wheels point straight ahead.
    const float t = std::max(std::tan(a), 1e-6f);
    // The outer wheel runs on a circle wider by the track. With a wheelbase of 2.6, a track of 1.5
    // and 30 degrees of steer, 2.6 / (4.5 + 1.5) gives about 23.4 degrees.
    const float outer = std::atan(m_wheelbase / std::max(m_wheelbase / t + m_frontTrack, 1e-6f));
    // The sign is opposite to that of the wheel angles: steering left gives a negative value here
    // but positive angles on the wheels. This one is in radians, theirs in degrees.
    m_steerAngle = -(m_steerInput < 0.0f ? -1.0f : 1.0f) * a;
    const float inner = a + (t - a) * m_setup.m_ackermann;
    const float outerBlend = a + (outer - a) * m_setup.m_ackermann;
    // In a left turn wheel 0, the left one, is the inner wheel; in a right turn the roles swap and
    // both angles become negative.
    if (m_steerInput > 0.0f)
    {
        m_wheels[0].m_steerAngle = inner * 57.29578f;
        m_wheels[1].m_steerAngle = outerBlend * 57.29578f;
    }
    else
    {
        m_wheels[1].m_steerAngle = -inner * 57.29578f;
        m_wheels[0].m_steerAngle = outerBlend * -57.29578f;
    }

    KeCarGearbox& gearbox = GetGearbox();
    if (!m_automaticGears)
    {
        gearbox.m_autoShiftAllowed = 0;
        // A direct gear request takes precedence over a relative shift and is consumed at once.
        if (m_requestedGear != -1)
        {
            gearbox.SetGear(m_requestedGear);
            m_requestedGear = -1;
        }
        else if (m_gearShiftRequest != 0)
            gearbox.ChangeGearAutoClutch(m_gearShiftRequest);
    }
    else
        ApplyAutomaticGears();
    // Cleared in both modes, so one request cannot shift again in the next sub-step.
    m_gearShiftRequest = 0;

    const float speedMph = m_velocity.m_linear.Length3() * k_MS_TO_MPH;
    const KeCoreDataCurve& curve = m_setup.m_maxHandbrakeSlipRatioAtSpeed;
    const float limit = curve.GetCount() ? curve.SmoothLookup(speedMph) : 0.0f;
    const KeCarClutch& clutch = m_driveline.GetClutch();
    for (unsigned int i = 0; i < 4; ++i)
    {
        KeCarWheel& w = m_wheels[i];
        // The applied pedals are read only after the gear logic above, which may have swapped them
        // for reverse. A bias of 0.6 at full brake gives each front wheel 0.6 and each rear wheel
        // 0.4.
        w.m_brakeDemand = m_appliedBrake * (i < 2 ? m_setup.m_brakeBias : 1.0f - m_setup.m_brakeBias);
        w.m_handbrakeDemand = m_handbrakeInput;
        w.m_absEnabled = m_absEnabled;
        w.m_handbrakeSlipLimit = -limit;
        // Traction control is held off while the clutch has a launch throttle; otherwise it needs
        // both its switch and more than a tenth of throttle.
        w.m_tcsEnabled = clutch.m_launchThrottle > 0.0f ? 0u : ((m_tcsEnabled && m_appliedThrottle > 0.1f) ? 1u : 0u);
        w.m_tcsSlipMul = m_setup.m_tcsSlipMul;
    }
    // Outside gear 1 the handbrake loosens the drive differential: 0.25 of handbrake leaves a lock
    // of 0.75, and full handbrake leaves none.
    m_driveline.m_driveDifferential.m_lockFactor = gearbox.GetGear() == 1 ? 0.0f : 1.0f - m_handbrakeInput;
    m_driveline.m_engine.m_throttle = m_appliedThrottle;
    m_driveline.m_clutch.m_pedal = m_clutchInput;
    m_driveline.m_clutch.m_needsUpdate = 1;
}

void KeCar::ApplyAutomaticGears()
{
    KeCarGearbox& gearbox = GetGearbox();
    // The cap keeps each index from 1 to N inside the fraction table below.
    const unsigned int N = std::min(gearbox.GetNumGears(), KeCarGearboxSetup::k_MAX_GEARS - 1);
    const float speed = m_velocity.m_linear.Length3();
    // Mean wheel speed over body speed, left at 1 when the car stands still. Sliding wheels pull
    // it down: a mean of 15 at 20 m/s gives 0.75, which blocks an upshift at the end.
    float wheelRatio = 1.0f;
    if (speed != 0.0f)
    {
        float sum = 0.0f;
        for (const KeCarWheel& w : m_wheels) sum += w.m_longitudinalSpeed;
        wheelRatio = sum * 0.25f / speed;
    }
    const int current = gearbox.GetGear();
    const float driveRatio = m_driveline.GetRatioToDriveDiff(1) * gearbox.GetGearRatio(current);
    if (m_appliedThrottle != 0.0f && current >= 0)
    {
        const float shiftSpeed = gearbox.GetRotVelAtGear((unsigned int)current,
                                                         gearbox.m_maxRpm * m_setup.m_driveline.m_gearbox.m_shiftUpRatio) *
                                 driveRatio * m_averageWheelRadius;
        // Caps the ratio by how close the car is to the shift-up speed of its gear: 30 m/s against
        // 40 gives 0.75, still too slow to shift up.
        if (shiftSpeed > 0.0f) wheelRatio = std::min(wheelRatio, speed / shiftSpeed);
    }
    // Gear shares of the engine's maximum speed; the table covers reverse and the
    // forward gears only, and the search stays inside it whatever gear is engaged.
    float fraction[KeCarGearboxSetup::k_MAX_GEARS + 1] = {};
    const float maxVelocity = m_driveline.m_engine.m_maxRotationVelocity;
    // A zero radius, ratio or engine maximum gives 0 instead of a division by zero; all fractions
    // are then 0 and the search runs down to first gear.
    const float base = (m_averageWheelRadius != 0.0f && driveRatio != 0.0f && maxVelocity != 0.0f)
                           ? speed / m_averageWheelRadius / driveRatio / maxVelocity
                           : 0.0f;
    for (unsigned int g = 1; g <= N; ++g) fraction[g] = base * gearbox.GetGearRatio((int)g);
    // The search starts at the engaged gear and climbs while the fraction is above 0.75. It steps
    // down only if the next lower gear stays below 0.85: fractions of 0.5, 0.7 and 0.9 in gears 3,
    // 2 and 1 take it from 3 to 2 and no further.
    int g = std::min(std::max(current, 1), (int)N);
    if (N == 0) g = 1;
    while (g < (int)N && fraction[g] > 0.75f) ++g;
    if (N > 0 && g == (int)N && fraction[N] > 0.75f) g = (int)N + 1;
    while (g >= 2 && g <= (int)N && fraction[g] < 0.75f && fraction[g - 1] < 0.85f) --g;
    // A downshift skips the wheel ratio test.
    const float ratioCheck = g < current ? 1.0f : wheelRatio;
    // Under throttle the target changes only after twice the clutch time since the last shift,
    // which stops rapid back-and-forth; with a timer of 0.3 that is 0.6. Off the throttle it
    // follows at once.
    if (m_appliedThrottle <= 0.1f || gearbox.m_timeSinceShift > 2.0f * m_setup.m_driveline.m_gearbox.m_clutchTimer)
        gearbox.m_targetGear = std::max(g, 1);
    gearbox.m_autoShiftAllowed = ratioCheck > 0.8f ? 1u : 0u;

    const float f = GetForwardSpeed();
    // Braking below ten mph, or while already rolling backwards, asks for reverse.
    if (f < k_TEN_MPH && m_appliedBrake > 0.1f && m_appliedThrottle < 0.1f && m_autoReverse)
        gearbox.ChangeGearToAutoClutch(0, 0.0f);
    if (m_autoReverse)
    {
        if (gearbox.GetGear() != 0) return;
        // In reverse the brake pedal drives the car and the throttle brakes it. The test below
        // therefore reads the driver's brake pedal: releasing it while reversing slower than ten
        // mph asks for first gear again.
        std::swap(m_appliedThrottle, m_appliedBrake);
        m_pedalsSwapped = 1;
    }
    if (f > -k_TEN_MPH && gearbox.GetGear() == 0 && m_appliedThrottle < 0.1f) gearbox.ChangeGearToAutoClutch(1, 0.0f);
}
