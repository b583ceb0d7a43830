/*
 * Simulates one road wheel, from finding the ground to pushing the car body.
 * SetSuspensionTransform poses the wheel's phantom, and SolveSuspensionMovement casts rays from
 * that pose to get the compression, the contact frame and the surface's grip. ApplyForces turns
 * the motion of that contact into slip, asks the tyre model for forces and adds them to the body.
 * CalcReactionAccelerations then feeds the same tyre output back into the wheel's spin together
 * with the brakes, and CalculateAccelerations may cap the result for traction control. The stages
 * talk only through member fields, so each one relies on the values the earlier ones left behind.
 */
#include "engine/vehicle/KeCarWheel.h"

#include <algorithm>
#include <cmath>

#include "engine/collision/KeCollisionPhantom.h"
#include "engine/collision/KeCollisionPoint.h"
#include "engine/collision/KeCollisionPointContact.h"
#include "engine/collision/KeCollisionRayGroup.h"
#include "engine/collision/KeCollisionResult.h"
#include "engine/collision/KeCollisionResultInfo.h"
#include "engine/collision/KeCollisionResultPairManager.h"
#include "engine/collision/KeCollisionShapeCylinder.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/physics/KePhysicsBody.h"
#include "engine/physics/KePhysicsTimeStep.h"

namespace
{
const float k_PI = 3.14159265f;
const float k_DEG_TO_RAD = k_PI / 180.0f;

float Clamp(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }

// Velocity of a world point of the body.
KeVector4 PointVelocity(const KePhysicsBody& body, const KeVector4& point)
{
    // The lever arm is taken from the body frame's origin with w cleared, so the cross product
    // adds only the velocity due to rotation.
    const KeVector4 r = (point - body.m_frame.r[3]).Xyz0();
    return body.m_velocity.m_linear + body.m_velocity.m_angular.Cross3(r);
}
}

KeCarWheel::KeCarWheel(const char* name) : KeCarDrivelineComponent(name) {}

KeCarWheel::~KeCarWheel()
{
    // The phantom and ray group must leave their world before they are deleted, or the world would
    // keep pointers to freed objects.
    OnRemoveFromWorld();
    if (m_pTyreModel) KeCoreAllocator::Delete(m_pTyreModel);
    if (m_pPhantom) KeCoreAllocator::Delete(m_pPhantom);
    if (m_pRayGroup) KeCoreAllocator::Delete(m_pRayGroup);
}

// Keeps the body and setup pointers without copying what they point to, so both must outlive the
// wheel. It can be called again: the old tyre model is deleted first, while the phantom and ray
// group are reused. A null tyreSetup still leaves a wheel with collision objects, but the result
// is 0.
unsigned int KeCarWheel::OnCreate(unsigned int leftSide, KePhysicsBody* body, const KeCarWheelSetup* setup,
                                  const KeTyreModelBaseSetup* tyreSetup)
{
    m_leftSide = leftSide;
    m_pBody = body;
    m_pSetup = setup;
    if (m_pTyreModel) KeCoreAllocator::Delete(m_pTyreModel);
    m_pTyreModel = tyreSetup ? tyreSetup->Create() : nullptr;
    // Needs m_pSetup, already stored above, for the cylinder's radius and width.
    const unsigned int made = CreateCollision();
    Reset();
    UpdateSetup();
    return made && m_pTyreModel ? 1u : 0u;
}

// Creates the phantom and ray group only when they are missing, but makes a new cylinder on every
// call, so calling it again picks up a changed radius or width.
unsigned int KeCarWheel::CreateCollision()
{
    if (!m_pPhantom)
    {
        m_pPhantom = KeCoreAllocator::New<KeCollisionPhantom>();
        if (m_pPhantom) m_pPhantom->SetCollisionListener(this);
    }
    if (!m_pRayGroup)
    {
        m_pRayGroup = KeCoreAllocator::New<KeCollisionRayGroup>();
        if (m_pRayGroup)
        {
            m_pRayGroup->ReserveRays(2);
            for (unsigned int i = 0; i < 2; ++i)
            {
                m_rayIndex[i] = i;
                // Each ray writes into its own slice of m_rayResults: entries 0 to 4 for ray 0 and
                // 5 to 9 for ray 1. The buffer lives inside the wheel, so the wheel must stay at
                // its address while the ray group exists.
                m_pRayGroup->GetRay(i).SetResultPointers(&m_rayResults[i * k_RESULTS_PER_RAY], k_RESULTS_PER_RAY);
            }
        }
    }
    if (!m_pPhantom || !m_pRayGroup || !m_pSetup) return 0;
    KeCollisionShapeCylinder* cylinder =
        KeCollisionShapeCylinder::Create(m_pSetup->m_radius, m_pSetup->m_width * 0.5f, KeCollisionShapeCylinder::eCylinderAxis(0));
    if (!cylinder) return 0;
    // Uses the stored words, so flags given to SetCollisionFlags before the shape existed still
    // reach it.
    cylinder->SetAllShapesCollisionType(m_groupWord);
    cylinder->SetAllShapesCollisionFlags(m_maskWord);
    m_pPhantom->SetShape(cylinder);
    return 1;
}

// Refreshes the inertia, toe and camber from the setup. The radius is not among them: it is copied
// in Reset, so a changed radius needs a Reset, and CreateCollision for the cylinder.
void KeCarWheel::UpdateSetup()
{
    KeCarDrivelineComponent::UpdateSetup();
    if (m_pSetup)
    {
        m_inertia = m_pSetup->m_inertia;
        m_inverseInertia = SafeInverse(m_inertia);
        UpdateSignedToeAndCamber(m_pSetup->m_toe, m_pSetup->m_camber);
    }
    if (m_pTyreModel) m_pTyreModel->UpdateSetup();
}

// Mirrors the angles, so one setup serves both sides of the car: 2 degrees of toe becomes about
// +0.035 rad on a right wheel and -0.035 rad on a left one.
void KeCarWheel::UpdateSignedToeAndCamber(float toeDegrees, float camberDegrees)
{
    const float sign = m_leftSide ? -1.0f : 1.0f;
    m_signedToe = sign * toeDegrees * k_DEG_TO_RAD;
    m_signedCamber = sign * camberDegrees * k_DEG_TO_RAD;
}

// Returns the wheel to an unloaded state at rest. This also switches ABS and TCS off and makes the
// wheel steerable, so an owner that wants other settings must apply them again afterwards. Grip
// stays 0 until SolveSuspensionMovement has run.
void KeCarWheel::Reset()
{
    KeCarDrivelineComponent::Reset();
    m_suspensionUp = KeVector4(0.0f, 1.0f, 0.0f, 0.0f);
    m_contactFrame = KeMatrix4();
    m_contactFlags = m_surfaceId = m_beyondFlags = m_beyondSurfaceId = 0;
    m_compression = 0.0f;
    m_contactPointBody = KeVector4();
    m_groundCamber = m_contactWidth = 0.0f;
    m_contactVelocity = m_slidingDirection = KeVector4();
    m_slidingSpeed = m_longitudinalSpeed = m_previousLongitudinalSpeed = m_lateralSpeed = 0.0f;
    m_slipAngle = m_slipRatio = m_slipState = 0.0f;
    ResetReactionForces();
    m_longitudinalForceVector = m_lateralForceVector = m_forceLever = KeVector4();
    m_rotationAngle = m_load = m_rolledDistance = 0.0f;
    m_brakeDemand = m_handbrakeDemand = 0.0f;
    m_absEnabled = m_absActive = m_tcsEnabled = m_tcsActive = m_locked = 0;
    m_grip = m_rollingResistance = m_bumpHeight = 0.0f;
    m_longitudinalGripFactor = m_lateralGripFactor = 1.0f;
    m_steerable = 1;
    m_steerAngle = 0.0f;
    m_handbrakeSlipLimit = -1.0f;
    if (m_pSetup)
    {
        m_radius = m_pSetup->m_radius;
        m_inverseRadius = SafeInverse(m_radius);
    }
    if (m_pTyreModel) m_pTyreModel->Reset();
    m_rayPointBody[0] = m_rayPointBody[1] = KeVector4();
}

void KeCarWheel::ResetReactionForces()
{
    m_tyreOutput = KeTyreModelOutput();
}

KeMatrix4 KeCarWheel::GetTransform() const
{
    return m_pPhantom ? m_pPhantom->GetWorldTransform() : KeMatrix4();
}

void KeCarWheel::UpdateSAPVisibility(unsigned int visible)
{
    if (m_pPhantom) m_pPhantom->UpdateSAPVisibility(visible);
    if (m_pRayGroup) m_pRayGroup->UpdateSAPVisibility(visible);
}

// The body must already be in a world, otherwise nothing is added. The GetWorld checks make
// repeated calls harmless.
void KeCarWheel::OnAddToWorld()
{
    KeCollisionWorld* world = m_pBody ? m_pBody->GetWorld() : nullptr;
    if (!world) return;
    if (m_pPhantom && !m_pPhantom->GetWorld()) world->Add(m_pPhantom);
    if (m_pRayGroup && !m_pRayGroup->GetWorld()) world->Add(m_pRayGroup);
}

void KeCarWheel::OnRemoveFromWorld()
{
    if (m_pPhantom && m_pPhantom->GetWorld()) m_pPhantom->GetWorld()->Remove(m_pPhantom);
    if (m_pRayGroup && m_pRayGroup->GetWorld()) m_pRayGroup->GetWorld()->Remove(m_pRayGroup);
}

// Mask and group decide what the rays and the tyre can meet; ignoreFlags is tested later against
// the material flags of each hit. With a mask of 0xFFFFFFFF and group 1 the stored mask becomes
// 0xFFFFFFFE.
void KeCarWheel::SetCollisionFlags(unsigned int group, unsigned int mask, unsigned int ignoreFlags)
{
    // The wheel's own rays and tyre must not find the car they belong to.
    m_maskWord = mask & ~group;
    m_groupWord = group;
    m_ignoreFlags = ignoreFlags;
    if (m_pPhantom)
    {
        m_pPhantom->SetOwnCollisionType(group);
        m_pPhantom->SetOwnCollisionFlags(m_maskWord);
        if (KeCollisionShape* shape = m_pPhantom->GetShape())
        {
            shape->SetAllShapesCollisionType(group);
            shape->SetAllShapesCollisionFlags(m_maskWord);
        }
    }
}

void KeCarWheel::SetSuspensionTransform(const KeMatrix4& matrix)
{
    // Taken from the suspension's matrix and not the wheel's, whose own Y axis turns with the
    // spin.
    m_suspensionUp = matrix.r[1];
    // A wheel that is not steerable ignores the steer angle but keeps its toe.
    const float s = (m_steerable ? m_steerAngle * k_DEG_TO_RAD : 0.0f) + m_signedToe;
    const float c = m_signedCamber;
    const float p = m_rotationAngle;
    const float cs = std::cos(s), ss = std::sin(s), cc = std::cos(c), sc = std::sin(c);
    const float cp = std::cos(p), sp = std::sin(p);
    // Spin about X, then steer about Y, then camber about the suspension's Z.
    const KeMatrix4 spin({1, 0, 0, 0}, {0, cp, sp, 0}, {0, -sp, cp, 0}, {0, 0, 0, 1});
    const KeMatrix4 steer({cs, 0, -ss, 0}, {0, 1, 0, 0}, {ss, 0, cs, 0}, {0, 0, 0, 1});
    const KeMatrix4 camber({cc, sc, 0, 0}, {-sc, cc, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
    // Vectors are rows here, so the leftmost matrix acts first. Spin has to come first because it
    // turns about the wheel's own axle, which steer and camber then tilt.
    const KeMatrix4 world = spin * steer * camber * matrix;
    if (m_pPhantom) m_pPhantom->SetWorldTransform(world);
}

// Casts up to two rays down through the tyre's edges and returns the suspension compression in
// metres, 0 when airborne. It reads the pose from the phantom, so SetSuspensionTransform must have
// run for this step. It also fills the contact frame and surface values that ApplyForces uses.
float KeCarWheel::SolveSuspensionMovement()
{
    // Cleared before the early return, so a wheel without its objects reports no contact and no
    // stale surface.
    m_contactFlags = 0;
    m_surfaceId = 0;
    m_compression = 0.0f;
    m_beyondFlags = 0;
    m_beyondSurfaceId = 0;
    if (!m_pBody || !m_pSetup || !m_pRayGroup || !m_pPhantom) return 0.0f;

    const KeMatrix4& wheel = m_pPhantom->GetWorldTransform();
    const KeVector4 axle = wheel.r[0].Xyz0();
    const KeVector4 hub = wheel.r[3];
    // Axle crossed with the body's forward axis points down. The wheel's own Y axis would not do,
    // since it rotates with the spin.
    const KeVector4 d = axle.Cross3(m_pBody->m_frame.r[2]).Normalised3();
    // The bump height comes from the surface result of the previous call, as the surface is only
    // asked at the end.
    const float bump = m_bumpHeight * m_pSetup->m_bumpScale;
    const float R = m_radius + bump;
    const float reach = std::max(2.0f * bump, 0.5f);
    // Each ray starts 0.5 m above the hub line and runs on for reach past the tyre's bottom. With
    // a radius of 0.328 m and no bump, reach is 0.5 m and the ray is 1.328 m long.
    const float length = R + 0.5f + reach;
    const float side = m_leftSide ? -1.0f : 1.0f;
    // The offset is mirrored by side, so ray 0, the only one cast without cylinder collision, lies
    // on matching edges of left and right wheels.
    const KeVector4 halfWidth = axle * (side * m_pSetup->m_width * 0.5f);
    const unsigned int cylinder = m_pSetup->m_cylinderCollision;
    KeVector4 start[2] = {(hub - halfWidth - d * 0.5f).Xyz1(), (hub + halfWidth - d * 0.5f).Xyz1()};
    const KeVector4 ray = d * length;
    for (unsigned int i = 0; i < 2; ++i)
    {
        InternalRay& r = m_pRayGroup->GetRay(m_rayIndex[i]);
        r.SetSegment(start[i], ray);
        r.m_requested = (i == 0 || cylinder) ? 1u : 0u;
        r.ClearResults();
    }
    if (m_pRayGroup->GetWorld()) m_pRayGroup->ExecuteAllRayCasts(m_maskWord, m_pBody, 0);

    KeVector4 normal;
    float deepest = 0.0f;
    unsigned int touching[2] = {0, 0};
    for (unsigned int i = 0; i < 2; ++i)
    {
        // The default point is the tyre's bottom at this edge, used when the ray finds nothing or
        // is not cast.
        m_rayPoint[i] = start[i] + d * (m_radius + 0.5f);
        if (i == 1 && !cylinder) continue;
        const InternalRay& r = m_pRayGroup->GetRay(m_rayIndex[i]);
        const unsigned int count = std::min(r.GetHitCount(), k_RESULTS_PER_RAY);
        for (unsigned int k = 0; k < count; ++k)
        {
            const KeCollisionRayCastResult& hit = r.GetResult(k);
            if (!hit.m_hitFlag || (hit.m_material.m_flags & m_ignoreFlags)) continue;
            const float h = hit.m_fraction * length;
            // Ground beyond the tyre's bottom gives no contact, but its surface is remembered so
            // that the callback still has one to work with while the wheel is in the air.
            if (h > length - reach)
            {
                m_beyondFlags |= hit.m_material.m_flags;
                m_beyondSurfaceId = hit.m_material.m_surfaceId;
                continue;
            }
            // Depth of the ground above the tyre's bottom, at most R. In the example of a 1.328 m
            // ray with 0.5 m reach, a hit at 0.8 m gives 0.028 m.
            const float p = std::min(length - h - reach, R);
            m_contactFlags |= hit.m_material.m_flags;
            m_surfaceId = hit.m_material.m_surfaceId;
            if (p > deepest)
            {
                deepest = p;
                normal = hit.m_normal.Xyz0();
                // Converts depth into travel along the suspension: on ground tilted 30 degrees
                // 0.028 m becomes about 0.032 m. The lower clamp prevents a division by zero on
                // ground parallel to the suspension. The deeper edge decides both normal and
                // compression.
                m_compression = p / Clamp(normal.Dot3(m_suspensionUp), 0.0001f, 1.0f);
            }
            // Since d points down, this lifts the point by the bump height.
            m_rayPoint[i] = (hit.m_position - d * bump).Xyz1();
            touching[i] = 1;
            break;
        }
    }

    unsigned int contact = 0;
    if (touching[0] && touching[1])
        contact = 1;
    else if ((touching[0] || touching[1]) && cylinder)
    {
        // Carry the touching edge's ground plane across to the other edge:
        // where it crosses the tyre's bottom line (edge to edge) the tyre
        // meets the ground. The rays' far ends lie well below any ground the
        // tyre touches, so a plane through them would never cross and a
        // cambered wheel on flat ground would lose contact at every step.
        const unsigned int t = touching[0] ? 0u : 1u;
        const KeVector4 a = start[0] + d * (m_radius + 0.5f);
        const KeVector4 b = start[1] + d * (m_radius + 0.5f);
        const float da = normal.Dot3(a - m_rayPoint[t]);
        const float db = normal.Dot3(b - m_rayPoint[t]);
        // The signed distances must differ in sign for the plane to cross the edge-to-edge line.
        // With da = -0.01 and db = 0.03, f is 0.25 and the contact ends a quarter of the way from
        // edge a to edge b. Without a crossing the wheel counts as airborne.
        if (da != db && da * db <= 0.0f)
        {
            const float f = da / (da - db);
            m_rayPoint[1 - t] = (a + (b - a) * f).Xyz1();
            contact = 1;
        }
    }
    else if (touching[0] || touching[1])
        contact = 1;

    for (unsigned int i = 0; i < 2; ++i) m_rayPointBody[i] = m_pBody->GetWorldTransform().InverseTransformPoint(m_rayPoint[i]);

    if (contact && m_compression > 0.0f)
    {
        // CalcContactArea reads the normal and position, so both are set before it is called.
        m_contactFrame.r[1] = normal;
        m_contactFrame.r[3] = ((m_rayPoint[0] + m_rayPoint[1]) * 0.5f).Xyz1();
        m_contactWidth = (m_rayPoint[1] - m_rayPoint[0]).Length3();
        CalcContactArea();
    }
    else
    {
        // Wipes everything a lost contact could leave behind. InContact tests m_compression, so
        // zeroing it is what makes the later stages treat the wheel as airborne.
        m_contactFrame = KeMatrix4();
        m_groundCamber = -m_signedCamber;
        m_contactVelocity = m_slidingDirection = KeVector4();
        m_slidingSpeed = m_longitudinalSpeed = m_lateralSpeed = 0.0f;
        m_compression = 0.0f;
        m_contactFlags = 0;
        m_surfaceId = 0;
    }

    // Without a callback the struct's defaults apply: full grip, 0.0125 rolling resistance and no
    // bump.
    WheelSurfaceResult result;
    if (m_pSetup->m_surfaceFunction)
    {
        WheelSurfaceInput input;
        // A contact whose flags and surface id are both 0 is passed on as the beyond surface, just
        // like no contact.
        if (m_contactFlags || m_surfaceId)
        {
            input.m_surfaceId = m_surfaceId;
            input.m_surfaceFlags = m_contactFlags;
        }
        else
        {
            input.m_surfaceId = m_beyondSurfaceId;
            input.m_surfaceFlags = m_beyondFlags;
        }
        input.m_rolledDistance = m_rolledDistance;
        // While in contact, the speeds and slip angle are those of the last force or reaction
        // pass, because this step's have not been worked out yet.
        input.m_longitudinalSpeed = m_longitudinalSpeed;
        input.m_lateralSpeed = m_lateralSpeed;
        input.m_slipAngle = m_slipAngle;
        m_pSetup->m_surfaceFunction(input, result);
    }
    m_grip = result.m_grip;
    m_rollingResistance = result.m_rollingResistance;
    m_bumpHeight = result.m_bumpHeight;
    return m_compression;
}

// Completes the contact frame around the normal: Z is the rolling direction along the ground and X
// the axle flattened onto it. The ground camber is the angle between axle and ground, so an axle
// leaning 3 degrees gives about 0.052 rad.
void KeCarWheel::CalcContactArea()
{
    const KeVector4 axle = m_pPhantom->GetWorldTransform().r[0].Xyz0();
    const KeVector4 n = m_contactFrame.r[1];
    KeVector4 z = axle.Cross3(n).Normalised3();
    const KeVector4 x = n.Cross3(z).Normalised3();
    z = x.Cross3(n).Normalised3();
    m_contactFrame.r[0] = x;
    m_contactFrame.r[2] = z;
    const float dot = axle.Dot3(n);
    m_groundCamber = (dot >= -1.0f && dot <= 1.0f) ? std::asin(dot) : 0.0f;
    m_contactPointBody = m_pBody->GetWorldTransform().InverseTransformPoint(m_contactFrame.r[3]);
}

// Splits the body's velocity at the contact point into parts along the contact frame's Z and X,
// after removing the part along the normal. At zero speed the sliding direction is a zero vector,
// which CalcSlipAngle has to live with.
void KeCarWheel::CalcContactSpeed()
{
    const KeVector4& n = m_contactFrame.r[1];
    const KeVector4 v = PointVelocity(*m_pBody, m_contactFrame.r[3]);
    m_contactVelocity = v;
    const KeVector4 vt = v - n * n.Dot3(v);
    m_slidingSpeed = vt.Length3();
    m_slidingDirection = m_slidingSpeed > 0.0f ? vt * (1.0f / m_slidingSpeed) : KeVector4();
    m_longitudinalSpeed = m_slidingSpeed * m_slidingDirection.Dot3(m_contactFrame.r[2]);
    m_lateralSpeed = m_slidingSpeed * m_slidingDirection.Dot3(m_contactFrame.r[0]);
}

// Angle between the sliding direction and the rolling direction, with the sign opposite to the
// lateral speed. At standstill the zero direction gives acos(0), a slip of 90 degrees; ApplyForces
// scales this away.
void KeCarWheel::CalcSlipAngle()
{
    if (!InContact())
    {
        m_slipAngle = 0.0f;
        return;
    }
    float a = std::acos(Clamp(m_slidingDirection.Dot3(m_contactFrame.r[2]), -1.0f, 1.0f));
    // Folds reversing onto the same range as driving forwards: 170 degrees becomes -10, and the
    // sign is then taken from the lateral speed.
    if (a > k_PI * 0.5f) a -= k_PI;
    m_slipAngle = -std::fabs(a) * (m_lateralSpeed < 0.0f ? -1.0f : 1.0f);
}

// Uses the direct slip formula at speed and a slip state integrated over time when slow, where
// dividing by a speed near zero would blow up.
void KeCarWheel::CalcSlipRatio(float dt)
{
    const float u = m_longitudinalSpeed;
    const float w = m_rotationVelocity * m_radius;
    if (!InContact())
    {
        m_slipRatio = 0.0f;
        m_slipState = 0.0f;
        m_previousLongitudinalSpeed = u;
        return;
    }
    // The limit is |u| * dt > 0.1, which is 6 m/s for a 1/60 s step. Below it the decay factor 5 *
    // |u| * dt is at most 0.5, so the explicit integration cannot overshoot.
    if (std::fabs(u) * dt * 5.0f > 0.5f)
    {
        m_slipState = 0.0f;
        // Dividing by the larger speed keeps the forward ratio within bounds: a rim at 11 m/s over
        // ground at 10 gives 0.09, a rim at 9 gives -0.1, and a locked wheel gives -1.
        if (w > u)
            m_slipRatio = w != 0.0f ? std::fabs((w - u) / w) : 0.0f;
        else
            m_slipRatio = u != 0.0f ? -std::fabs((w - u) / u) : 0.0f;
    }
    else
    {
        // The state's sign convention flips with the direction of travel, so it is negated when u
        // changes sign. Only a twentieth is kept: 0.2 becomes -0.01.
        if ((u < 0.0f) != (m_previousLongitudinalSpeed < 0.0f)) m_slipState *= -0.05f;
        // Settles where the rate is zero. With u = 2 and w = 2.2 the state tends to -0.1, so the
        // slip ratio tends to 0.1.
        const float rate = u >= 0.0f ? 5.0f * (u - w) - 5.0f * u * m_slipState : 5.0f * (w - u) + 5.0f * u * m_slipState;
        m_slipState += rate * dt;
        m_slipRatio = u >= 0.0f ? -m_slipState : m_slipState;
    }
    m_previousLongitudinalSpeed = u;
}

// Needs the contact from SolveSuspensionMovement and the load from SetLoad. The tyre output it
// leaves is what CalcReactionAccelerations applies to the spin.
void KeCarWheel::ApplyForces(const KePhysicsTimeStep& step)
{
    if (!m_pBody) return;
    const float dt = step.m_step;
    CalcContactSpeed();
    CalcSlipAngle();
    CalcSlipRatio(dt);
    if (InContact() && m_pTyreModel)
    {
        const bool slow = std::fabs(m_lateralSpeed) < 1.0f && std::fabs(m_longitudinalSpeed) < 1.0f;
        float sa = m_slipAngle;
        // Below 1 m/s in both directions the slip angle is meaningless and can read 90 degrees at
        // rest. Scaling the angle here and the force further down by the lateral speed lets the
        // side force fade to zero as the car stops.
        if (slow) sa *= std::fabs(m_lateralSpeed);
        KeTyreModelInput input;
        input.m_leftSide = m_leftSide;
        input.m_slipAngle = -sa;
        input.m_slipRatio = m_slipRatio;
        input.m_camber = m_groundCamber;
        input.m_load = m_load;
        input.m_rollingResistance = m_rollingResistance;
        input.m_friction = 1.0f;
        m_pTyreModel->CalcForces(input, m_tyreOutput);
        if (slow) m_tyreOutput.m_lateralForce *= std::fabs(m_lateralSpeed);
        m_tyreOutput.m_lateralForce *= m_grip * m_lateralGripFactor;
        m_tyreOutput.m_longitudinalForce *= m_grip * m_longitudinalGripFactor;
        m_longitudinalForceVector = m_contactFrame.r[2] * m_tyreOutput.m_longitudinalForce;
        m_lateralForceVector = m_contactFrame.r[0] * m_tyreOutput.m_lateralForce;
        // The lever is measured from the body frame's origin, the same reference PointVelocity
        // uses.
        m_forceLever = (m_contactFrame.r[3] - m_pBody->m_frame.r[3]).Xyz0();
        m_pBody->AddWorldForce(m_longitudinalForceVector + m_lateralForceVector, m_forceLever);
    }
    else
    {
        m_tyreOutput = KeTyreModelOutput();
        m_longitudinalForceVector = m_lateralForceVector = KeVector4();
    }
    m_rotationAngle += m_rotationVelocity * dt;
    const float twoPi = 2.0f * k_PI;
    // A non-finite angle would spread into the wheel's transform, so it is replaced by 0.
    // Otherwise the angle is wrapped to one turn, -0.1 becoming about 6.18.
    if (std::isfinite(m_rotationAngle))
    {
        m_rotationAngle = std::fmod(m_rotationAngle, twoPi);
        if (m_rotationAngle < 0.0f) m_rotationAngle += twoPi;
    }
    else
        m_rotationAngle = 0.0f;
    // Follows the body's speed and not the spin, so it also grows when the wheel is locked,
    // airborne or reversing.
    m_rolledDistance += dt * m_pBody->m_velocity.m_linear.Length3() * (m_pSetup ? m_pSetup->m_distanceFactor : 1.0f);
    // The grip factors last for one call and must be set again before the next.
    m_longitudinalGripFactor = m_lateralGripFactor = 1.0f;
}

// Sums the torques of rolling resistance, tyre, brake and handbrake into a spin acceleration. The
// tyre torque is subtracted because a force that drives the car forwards slows the wheel.
void KeCarWheel::CalcReactionAccelerations(const KePhysicsTimeStep& step)
{
    const float dt = step.m_step;
    CalcContactSpeed();
    // Sign that opposes the spin; a wheel at rest is treated as turning forwards.
    const float s = m_rotationVelocity < 0.0f ? 1.0f : -1.0f;
    const float rolling = s * m_tyreOutput.m_rollingForce * m_radius;
    const float tyre = m_radius * m_tyreOutput.m_longitudinalForce;
    float B = m_brakeDemand * (m_pSetup ? m_pSetup->m_brakeTorque : 0.0f);
    m_absActive = 0;
    if (m_absEnabled && InContact() && m_load > 0.0f && B != 0.0f && m_longitudinalSpeed > 5.0f)
    {
        const float free = m_rotationVelocity + dt * m_inverseTrainInertia * (rolling - tyre);
        const float divisor = GetPeakSlipRatio() + 1.0f;
        // Lowest spin ABS allows, taken from the tyre's peak slip. At 20 m/s with a peak of 0.1
        // and a radius of 0.328 m it is about 55.4 rad/s, against 61 when rolling freely.
        const float target = divisor > 0.0f ? (m_longitudinalSpeed / divisor) * m_inverseRadius : 0.0f;
        const float room = std::max(free - target, 0.0f);
        if (m_inverseTrainInertia * B * dt > room)
        {
            // Cuts the brake torque to what takes the spin down to the target in this step, or to
            // none when it is already below.
            B = dt > 0.0f ? m_trainInertia * room / dt : 0.0f;
            m_absActive = 1;
        }
    }
    B *= s;
    // Clears the demand itself, so the handbrake stays released until it is set again.
    if (m_slipRatio < m_handbrakeSlipLimit) m_handbrakeDemand = 0.0f;
    const float H = s * m_handbrakeDemand * (m_pSetup ? m_pSetup->m_handbrakeTorque : 0.0f);
    const float total = rolling + (B - tyre) + H;
    float acceleration = m_inverseTrainInertia * total;
    m_coupling = 1.0f;
    m_locked = 0;
    // Brakes may stop the wheel but not reverse it. At 2 rad/s, -300 rad/s² over 1/60 s would end
    // at -3, so -120 is used to end at 0. A wheel already at rest stays locked while either brake
    // torque is non-zero.
    if ((B != 0.0f || H != 0.0f) && (m_rotationVelocity + dt * acceleration) * m_rotationVelocity <= 0.0f)
    {
        m_locked = 1;
        acceleration = dt > 0.0f ? -m_rotationVelocity / dt : 0.0f;
        m_coupling = 0.0f;
    }
    m_rotationAcceleration = acceleration;
}

// Traction control works on the acceleration already stored in m_rotationAcceleration, so it must
// run after the torques are summed and before the base class call.
void KeCarWheel::CalculateAccelerations(const KePhysicsTimeStep& step)
{
    const float dt = step.m_step;
    m_tcsActive = 0;
    if (m_tcsEnabled && InContact() && m_load > 0.0f && std::fabs(m_longitudinalSpeed) > 2.5f && dt > 0.0f)
    {
        const float predicted = std::fabs(m_rotationVelocity) + m_rotationAcceleration * dt;
        const float k = std::min(GetPeakSlipRatio() * m_tcsSlipMul, 1.0f);
        // Inverts the driving slip formula of CalcSlipRatio: at 20 m/s with k = 0.1 the rim may
        // reach 22.2 m/s, about 67.8 rad/s at a radius of 0.328 m.
        const float target = (1.0f - k > 0.0f ? std::fabs(m_longitudinalSpeed) / (1.0f - k) : 0.0f) * m_inverseRadius;
        const float room = target - predicted;
        if (room <= 0.0f || (m_rotationVelocity * m_rotationAcceleration > 0.0f && m_rotationAcceleration > room / dt))
        {
            m_tcsActive = 1;
            m_rotationAcceleration = (m_rotationVelocity < 0.0f ? -1.0f : 1.0f) * room / dt;
        }
    }
    KeCarDrivelineComponent::CalculateAccelerations(step);
}

void KeCarWheel::DropBodyContacts(KeCollisionWorld* world)
{
    if (!world) return;
    KeCollisionResultPairManager& manager = world->GetResultPairManager();
    for (uint32_t i = 0; i < manager.GetPairCount(); ++i)
    {
        if (manager.GetPair(i).m_pKey != this) continue;
        KeCollisionResult* result = manager.GetResultOfPair(i);
        while (result && result->GetNumPoints() > 0) result->RemovePoint(result->GetNumPoints() - 1);
    }
}

// Files the contact under this wheel as key, which is how DropBodyContacts finds it again. Callers
// must have checked m_pBody, since it is used here without a test.
void KeCarWheel::AddBodyContact(KeCollisionObject* other, const KeVector4& pointOnBody, const KeVector4& pointOnOther,
                                const KeVector4& normal, float separation, const KeCollisionMaterial& otherMaterial)
{
    KeCollisionWorld* world = m_pBody->GetWorld();
    if (!world || !other) return;
    KeCollisionResultInfo info;
    info.m_pObjectA = m_pBody;
    info.m_pObjectB = other;
    info.m_pShapeA = m_pBody->GetShape();
    info.m_pShapeB = other->GetShape();
    KeCollisionResult* result = world->GetResultPairManager().AddResult(info, this);
    if (!result) return;
    KeCollisionPointContact contact;
    contact.m_normal = normal;
    contact.m_pointOnA = pointOnBody;
    contact.m_pointOnB = pointOnOther;
    contact.m_distance = separation;
    if (m_pBody->GetShape()) contact.m_materialA = m_pBody->GetShape()->GetMaterial();
    contact.m_materialB = otherMaterial;
    result->AddNewPoint(other, contact);
}

void KeCarWheel::UserCollisionDetect(KeCollisionWorld* world, unsigned int fullyCompressed)
{
    // Stored before any pair is checked, because OnAddPoint reads it to decide which tyre contacts
    // to keep.
    m_fullyCompressed = fullyCompressed;
    if (!m_pBody || !m_pSetup) return;
    // The tyre's and the bottom-out's body contacts stand in for the
    // suspension only while it is bottomed out. Left to the ordinary refresh
    // they would outlive it, for as long as the body stays within the merge
    // distance of them, and keep pushing a car that rests on its springs off
    // the ground.
    if (!fullyCompressed) DropBodyContacts(world);
    if (m_pSetup->m_cylinderCollision)
    {
        if (m_pPhantom && m_pPhantom->GetWorld()) m_pPhantom->InternalCheckPairs(1);
        return;
    }
    // Without the cylinder a bottomed-out wheel gets a single contact, made from the first usable
    // hit of ray 0.
    if (!fullyCompressed || !m_pRayGroup) return;
    const InternalRay& r = m_pRayGroup->GetRay(m_rayIndex[0]);
    const unsigned int count = std::min(r.GetHitCount(), k_RESULTS_PER_RAY);
    const KeVector4 bottom = (m_pPhantom->GetWorldTransform().r[3] - m_suspensionUp * m_radius).Xyz1();
    for (unsigned int k = 0; k < count; ++k)
    {
        const KeCollisionRayCastResult& hit = r.GetResult(k);
        if (!hit.m_hitFlag || (hit.m_material.m_flags & m_ignoreFlags) || !hit.m_pObject) continue;
        const KeVector4 n = m_contactFrame.r[1];
        // A wheel bottom already moving away from the ground needs no contact.
        if (PointVelocity(*m_pBody, bottom).Dot3(n) > 0.0f) continue;
        AddBodyContact(hit.m_pObject, bottom, m_rayPoint[0], n, n.Dot3(m_rayPoint[0] - bottom), hit.m_material);
        return;
    }
}

// Passes contacts found by the tyre's phantom on to the car body, since the phantom itself is not
// the object that should be pushed. Objects that are not physics bodies, or have no shape, are
// skipped.
void KeCarWheel::OnAddPoint(KeCollisionPoint* point)
{
    if (!point || !m_pBody) return;
    KeCollisionObject* a = point->m_pObjectA;
    KeCollisionObject* b = point->m_pObjectB;
    // The phantom reports itself; the car side of the pair is the body.
    KeCollisionObject* other = (a == m_pPhantom) ? b : a;
    if (!other || other == m_pBody || other == m_pPhantom) return;
    // A normal within about 37 degrees of the suspension's up axis is ground the springs already
    // carry, so it counts only when bottomed out. Steeper contacts such as walls pass at any time.
    if (!m_fullyCompressed && point->m_normal.Dot3(m_suspensionUp) > 0.8f) return;
    KePhysicsBody* otherBody = KePhysicsBody::FromCollisionObject(other);
    if (!otherBody || !otherBody->GetShape() || !m_pBody->GetShape()) return;
    const KeVector4 pointOnCar = (a == m_pPhantom) ? point->m_worldPointA : point->m_worldPointB;
    const KeVector4 pointOnOther = (a == m_pPhantom) ? point->m_worldPointB : point->m_worldPointA;
    // The phantom may be either object of the pair, so points and normal are swapped to put the
    // car first, as AddBodyContact expects.
    const KeVector4 normal = (a == m_pPhantom) ? point->m_normal : -point->m_normal;
    AddBodyContact(other, pointOnCar, pointOnOther, normal, point->m_depth, otherBody->GetShape()->GetMaterial());
}
