/*
 * Simulates a two-wheeled towed body as one rigid body with a pair of wheels, a pair of
 * suspensions and a hinge to the towing body. m_setup is the shared source of tuning: the parts
 * are handed pointers into it on creation, and UpdateSetup pushes mass, shape and sub-step count
 * into the body. It has to be filled before OnCreate, which ends by applying it. After that the
 * stepping overrides run the base class's work first and then deal with the trailer's own parts or
 * its parked state.
 */
#include "engine/vehicle/KeTrailer.h"

#include <cmath>
#include <cstdio>

#include "engine/app/KeExposedVarsManager.h"
#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/collision/KeCollisionShapeGroup.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/vehicle/KeTyreModelBrushSetup.h"

// Setups that keep the default pointer share this one object, so its curves are common to their
// trailers.
KeTyreModelBrushSetup k_DEFAULT_TYRE_SETUP;

namespace
{
const float k_HALF_PI = 1.5707964f;
bool Finite(float x) { return std::isfinite(x); }
bool Finite(const KeVector4& v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }
}

// The tyre pointer refers to the shared global and is not owned, so copying or destroying a setup
// leaves the tyre alone.
KeTrailerSetup::KeTrailerSetup() : m_pTyre(&k_DEFAULT_TYRE_SETUP)
{
    for (unsigned int i = 0; i < 2; ++i)
    {
        KeCarSuspensionSetup& s = m_suspensions[i];
        s.m_length = 0.15f;
        s.m_strength = 13080.0f;
        s.m_antiRoll = 0.0f;
        s.m_bumpDamper = 1000.0f;
        s.m_reboundDamper = 1000.0f;
        m_wheels[i].m_distanceFactor = i == 0 ? 1.05f : 0.95f;
        m_wheels[i].m_cylinderCollision = 0;
    }
}

// Besides the finite checks, both wheel radii must be above zero and a tyre setup must be present.
// UpdateSetup calls this before it touches the body, so a refused setup leaves the last good state
// running.
unsigned int KeTrailerSetup::IsValid() const
{
    if (!Finite(m_mass) || !(m_mass > 0.0f)) return 0;
    if (!Finite(m_centreOfMass) || !Finite(m_boxMin) || !Finite(m_boxMax)) return 0;
    const float body[] = {m_boxFriction, m_boxRestitution, m_wallThickness, m_lateralGripMultiplier};
    for (float v : body)
        if (!Finite(v)) return 0;
    for (unsigned int i = 0; i < 2; ++i)
    {
        const KeCarSuspensionSetup& s = m_suspensions[i];
        const KeCarWheelSetup& w = m_wheels[i];
        const float values[] = {s.m_attachX, s.m_attachY, s.m_attachZ, s.m_length, s.m_strength, s.m_antiRoll,
                                s.m_bumpDamper, s.m_reboundDamper, w.m_radius, w.m_inertia, w.m_width,
                                w.m_brakeTorque, w.m_handbrakeTorque, w.m_distanceFactor, w.m_bumpScale,
                                w.m_camber, w.m_toe};
        for (float v : values)
            if (!Finite(v)) return 0;
        if (!(w.m_radius > 0.0f)) return 0;
    }
    return m_pTyre ? 1u : 0u;
}

KeTrailer::KeTrailer()
{
    m_wheels[0].m_name = "TrailerLeft";
    m_wheels[1].m_name = "TrailerRight";
    m_suspensions[0].m_name = "TrailerLeft";
    m_suspensions[1].m_name = "TrailerRight";
    ChangeSleepState(KE_PHYSICS_BODY_ALWAYS_AWAKE);
    // Axis A is vertical and carries yaw, axis B is lateral and carries pitch; the limits below
    // are in radians.
    m_hitch.SetAxes(KeVector4(0.0f, 1.0f, 0.0f, 0.0f), KeVector4(1.0f, 0.0f, 0.0f, 0.0f));
    m_hitch.SetAngleLimitsAxisA(-k_HALF_PI, k_HALF_PI);
    m_hitch.SetAngleLimitsAxisB(-k_HALF_PI, k_HALF_PI);
}

KeTrailer::~KeTrailer()
{
    // Leaving the world here, rather than in the base destructor, means virtual calls made during
    // removal still reach this class's overrides while the wheels, suspensions and hitch exist.
    if (m_pPhysicsWorld) m_pPhysicsWorld->RemoveBody(this);
    m_hitch.SetBodies(nullptr, nullptr);
}

// A failing part does not stop the loop; its result is only gathered in ok, so both sides are
// still attempted. The final Reset also runs when UpdateSetup refuses the setup, so the trailer
// comes back in its reset state either way.
unsigned int KeTrailer::OnCreate()
{
    unsigned int ok = 1;
    for (unsigned int i = 0; i < 2; ++i)
    {
        // The last argument is the opposite suspension: index 0 gets 1 and index 1 gets 0.
        m_suspensions[i].OnCreate(&m_wheels[i], this, &m_setup.m_suspensions[i], &m_suspensions[1 - i]);
        ok &= m_wheels[i].OnCreate(i == 0 ? 1u : 0u, this, &m_setup.m_wheels[i], m_setup.m_pTyre);
    }
    Reset();
    ok &= UpdateSetup();
    Reset();
    return ok;
}

unsigned int KeTrailer::UpdateSetup()
{
    if (!m_setup.IsValid()) return 0;
    SetupCollisionBox(m_setup.m_boxMin, m_setup.m_boxMax, m_setup.m_wallThickness);
    m_explicitInertia = 0;
    SetMass(m_setup.m_mass);
    m_gravityFactor = 1.0f;
    m_angularDamping = 0.0f;
    for (KeCarSuspension& s : m_suspensions) s.UpdateSetup();
    for (KeCarWheel& w : m_wheels)
    {
        w.UpdateSetup();
        w.CalculateTrainInertias();
    }
    // NumStepIterations is exposed without a callback, so a tuned count reaches the body only at
    // the next UpdateSetup.
    m_subSteps = (int)m_setup.m_integrationSubSteps;
    UpdateBaseClassTransform(1);
    return 1;
}

// Builds an open-topped box from a floor and four walls standing on it. With the default limits
// and t = 0.05, c is (0, 0.5, 0) and h is (1, 0.25, 1): the floor spans y 0.25 to 0.30 and the
// walls y 0.30 to 0.75. The x walls run the full depth, while the z walls are shortened by t at
// each end to fit between them, x -0.95 to 0.95. If no group can be made, the previous shape and
// flags stay.
void KeTrailer::SetupCollisionBox(const KeVector4& min, const KeVector4& max, float t)
{
    KeCollisionShapeGroup* group = KeCollisionShapeGroup::Create(5);
    if (!group) return;
    const KeVector4 c = (min + max) * 0.5f;
    const KeVector4 h = max - c;
    struct Plate
    {
        KeVector4 half;
        KeVector4 centre;
    };
    const Plate plates[5] = {
        {{h.x, t * 0.5f, h.z, 0.0f}, {c.x, min.y + t * 0.5f, c.z, 1.0f}},
        {{t * 0.5f, h.y - t * 0.5f, h.z, 0.0f}, {c.x + (h.x - t * 0.5f), c.y + t * 0.5f, c.z, 1.0f}},
        {{t * 0.5f, h.y - t * 0.5f, h.z, 0.0f}, {c.x - (h.x - t * 0.5f), c.y + t * 0.5f, c.z, 1.0f}},
        {{h.x - t, h.y - t * 0.5f, t * 0.5f, 0.0f}, {c.x, c.y + t * 0.5f, c.z + (h.z - t * 0.5f), 1.0f}},
        {{h.x - t, h.y - t * 0.5f, t * 0.5f, 0.0f}, {c.x, c.y + t * 0.5f, c.z - (h.z - t * 0.5f), 1.0f}},
    };
    for (const Plate& p : plates) group->AddShape(KeMatrix4::Translation(p.centre), KeCollisionShapeBox::Create(p.half));
    SetLocalCentreOffset(m_setup.m_centreOfMass.Xyz0());
    KeCollisionMaterial material;
    material.m_friction = m_setup.m_boxFriction;
    material.m_restitution = m_setup.m_boxRestitution;
    group->SetAllShapesMaterialProperties(material);
    group->SetAllShapesCollisionType(m_setup.m_collisionGroup);
    group->SetAllShapesCollisionFlags(m_setup.m_collisionMask);
    // The wheels take the body's group and mask, so changes to either must go through this method
    // to keep them in step.
    for (KeCarWheel& w : m_wheels)
        w.SetCollisionFlags(m_setup.m_collisionGroup, m_setup.m_collisionMask, m_setup.m_wheelIgnoreFlags);
    m_pCollisionShape = group;
    SetShape(group);
}

// The tower is the hitch's first body and the trailer its second, so the pivots are passed in that
// order, the reverse of this method's parameters. This only binds the hitch; OnAddToWorld is what
// registers it with the world.
void KeTrailer::Attach(const KeVector4& trailerPivot, KePhysicsBody* tower, const KeVector4& towerPivot)
{
    m_hitch.SetBodies(tower, this);
    m_hitch.SetPivots(towerPivot, trailerPivot);
    m_hitch.m_enabled = 1;
    m_hitch.ResetConstraint(1);
}

void KeTrailer::UpdateSAPVisibility(uint32_t visible)
{
    KePhysicsBody::UpdateSAPVisibility(visible);
    for (KeCarWheel& w : m_wheels) w.UpdateSAPVisibility(visible);
}

void KeTrailer::OnAddToWorld()
{
    KePhysicsBody::OnAddToWorld();
    for (unsigned int i = 0; i < 2; ++i)
    {
        m_wheels[i].OnAddToWorld();
        m_suspensions[i].OnAddToWorld();
    }
    // m_hitchInWorld keeps the constraint from being added twice, and lets OnRemoveFromWorld
    // remove only what was added.
    if (m_pPhysicsWorld && !m_hitchInWorld)
    {
        m_pPhysicsWorld->AddConstraint(&m_hitch);
        m_hitchInWorld = 1;
    }
}

void KeTrailer::OnRemoveFromWorld()
{
    for (unsigned int i = 0; i < 2; ++i)
    {
        m_wheels[i].OnRemoveFromWorld();
        m_suspensions[i].OnRemoveFromWorld();
    }
    if (m_pPhysicsWorld && m_hitchInWorld)
    {
        m_pPhysicsWorld->RemoveConstraint(&m_hitch);
        m_hitchInWorld = 0;
    }
    // The base class goes last, the mirror of OnAddToWorld, so the hitch is taken out while
    // m_pPhysicsWorld is still as the trailer used it.
    KePhysicsBody::OnRemoveFromWorld();
}

void KeTrailer::Reset()
{
    KePhysicsBody::Reset();
    for (KeCarWheel& w : m_wheels) w.Reset();
    for (KeCarSuspension& s : m_suspensions) s.Reset();
    m_parked = 0;
    // This has no effect until m_parked is set; from then on it selects the full hold in
    // UpdateVelocity.
    m_parkedFully = 1;
}

void KeTrailer::Integrate(const KePhysicsTimeStep& step)
{
    KePhysicsBody::Integrate(step);
    for (KeCarSuspension& s : m_suspensions) s.Integrate(step);
}

void KeTrailer::ApplyAllExternalForces(const KePhysicsTimeStep& step)
{
    KePhysicsBody::ApplyAllExternalForces(step);
    for (KeCarSuspension& s : m_suspensions) s.ApplyForces();
    for (KeCarWheel& w : m_wheels)
    {
        // The factor is scaled in place, so it must be set afresh between calls. Otherwise a
        // multiplier of 2.5 would grow to 6.25 on the second one.
        w.m_lateralGripFactor *= m_setup.m_lateralGripMultiplier;
        w.CalcReactionAccelerations(step);
        // The qualified name calls the driveline version directly, bypassing virtual dispatch.
        w.KeCarDrivelineComponent::Integrate(step);
    }
    // Forces go on in a second loop, once both wheels have finished their reaction and spin
    // calculations.
    for (KeCarWheel& w : m_wheels) w.ApplyForces(step);
}

void KeTrailer::UpdateVelocity(const KePhysicsTimeStep& step)
{
    KePhysicsBody::UpdateVelocity(step);
    if (!m_parked) return;
    if (m_parkedFully)
    {
        m_velocity.SetZero();
        ClearForces();
    }
    else
    {
        // A partial hold stops horizontal travel and yaw but keeps vertical speed, pitch and roll,
        // so the body can still settle on its suspension.
        m_velocity.m_linear = KeVector4(0.0f, m_velocity.m_linear.y, 0.0f, 0.0f);
        m_velocity.m_angular.y = 0.0f;
    }
    if (IsAsleep() && m_sleepState != KE_PHYSICS_BODY_FROZEN && m_sleepState != KE_PHYSICS_BODY_AWAKE &&
        !BodyPracticallyStill())
        ChangeSleepState(KE_PHYSICS_BODY_AWAKE);
}

// The result of UpdateSetup is dropped, so a tuned value that fails validation leaves the body as
// it was without a report.
void KeTrailer::OnSetupChanged(void* trailer)
{
    if (trailer) static_cast<KeTrailer*>(trailer)->UpdateSetup();
}

// With no callback given, the trailer refreshes itself and the caller's context is replaced by
// this. The entries carry addresses inside m_setup, so they should be removed, with the same
// prefix, before the trailer is destroyed.
void KeTrailer::ExposeSetup(const char* prefix, unsigned int remove, void (*callback)(void*), void* context)
{
    if (!callback)
    {
        callback = &KeTrailer::OnSetupChanged;
        context = this;
    }
    KeExposedVarsManager* v = KeExposedVarsManager::GetInstance();
    char P[256], g[320];
    std::snprintf(P, sizeof(P), "%s/main", prefix ? prefix : "");
    v->ExposeGap(P, "General", remove, nullptr, nullptr);
    v->ExposeU32(P, "NumStepIterations", &m_setup.m_integrationSubSteps, 1, 12, 1, remove, nullptr, nullptr, nullptr);
    v->ExposeGap(P, "Body", remove, nullptr, nullptr);
    v->ExposeF32(P, "Mass", &m_setup.m_mass, 100.0f, 5000.0f, 10.0f, remove, callback, context, nullptr);
    v->ExposeVector3(P, "Center of Mass", &m_setup.m_centreOfMass, -2.0f, 2.0f, 0.01f, remove, callback, context, nullptr);
    v->ExposeGap(P, "Material", remove, nullptr, nullptr);
    // No callback is needed, because ApplyAllExternalForces reads the multiplier from m_setup on
    // each call.
    v->ExposeF32(P, "Friction", &m_setup.m_lateralGripMultiplier, 0.0f, 1.0f, 0.01f, remove, nullptr, nullptr, nullptr);
    const char* sides[2] = {"Left", "Right"};
    for (unsigned int i = 0; i < 2; ++i)
    {
        std::snprintf(g, sizeof(g), "%s/Wheels/%s", P, sides[i]);
        v->ExposeF32(g, "Inertia", &m_setup.m_wheels[i].m_inertia, 0.0f, 10.0f, 0.01f, remove, nullptr, nullptr, nullptr);
    }
    for (unsigned int i = 0; i < 2; ++i)
    {
        std::snprintf(g, sizeof(g), "%s/Suspension/%s", P, sides[i]);
        KeCarSuspensionSetup& s = m_setup.m_suspensions[i];
        v->ExposeF32(g, "Length", &s.m_length, 0.0f, 1.0f, 0.01f, remove, nullptr, nullptr, nullptr);
        v->ExposeF32(g, "Strength", &s.m_strength, 0.0f, 100000.0f, 10.0f, remove, nullptr, nullptr, nullptr);
        v->ExposeF32(g, "Antisway", &s.m_antiRoll, 0.0f, 100000.0f, 10.0f, remove, nullptr, nullptr, nullptr);
        v->ExposeF32(g, "Bump Damper", &s.m_bumpDamper, 0.0f, 10000.0f, 10.0f, remove, nullptr, nullptr, nullptr);
        v->ExposeF32(g, "Rebound Damper", &s.m_reboundDamper, 0.0f, 10000.0f, 10.0f, remove, nullptr, nullptr, nullptr);
    }
}
