/*
 * Adjusts how the solver reacts to a car's contacts and records how hard the car was hit. Before a
 * contact pair is solved, the relative speed and the other body's mass give an impact ratio; each
 * point's reaction shares are then scaled by what was hit, and a kerb-like point may get new
 * geometry from a second narrow-phase test. The altered result goes on to the damage service last.
 * State builds up over the solver callbacks of a step: OnPostIntegrate then turns the hit flag
 * into a timer, Update clears the frame's strongest ratio, and Restart empties the map of bodies
 * already counted.
 */
#include "game/vehicle/ServiceCollisionListener.h"

#include "engine/app/KeExposedVarsBoolVariable.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/collision/KeCollisionAlgorithm.h"
#include "engine/collision/KeCollisionAlgorithmTable.h"
#include "engine/collision/KeCollisionPoint.h"
#include "engine/collision/KeCollisionResult.h"
#include "engine/collision/KeCollisionResultInfo.h"
#include "engine/collision/KeCollisionResultInterface.h"
#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/collision/KeCollisionShapeGroup.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/physics/KePhysicsBody.h"
#include "engine/vehicle/KeCar.h"
#include "game/vehicle/ServiceDamage.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleAddOnShared.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleDebugText.h"

#include <algorithm>
#include <utility>

namespace
{
// The tuning path is joined to the prefix as adjacent string literals, so path must be a literal
// and not a variable.
#define KE_COLLISION_F32(name, path, value, low, high, step) \
    KeExposedVarsF32Variable name("Game/Services/Collision/" path, value, low, high, step)
KE_COLLISION_F32(s_car2CarLin, "Car2Car Lin Mul", 0.25f, 0.0f, 1.0f, 0.01f);
KE_COLLISION_F32(s_car2CarAng, "Car2Car Ang Mul", 0.25f, 0.0f, 1.0f, 0.01f);
KE_COLLISION_F32(s_car2WallAng, "Car2Wall Ang Mul", 0.5f, 0.0f, 1.0f, 0.01f);
KE_COLLISION_F32(s_timeForScrape, "Time For Scrape", 0.25f, 0.0f, 1.0f, 0.01f);
// Both speed limits are in miles per hour and are converted in ImpactRatio; with these defaults
// the ramp runs from about 2.24 to 31.3 m/s.
KE_COLLISION_F32(s_impactSpeedMin, "Impact Speed for Min", 5.0f, 0.0f, 100.0f, 0.01f);
KE_COLLISION_F32(s_impactSpeedMax, "Impact Speed for Max", 70.0f, 0.0f, 100.0f, 0.01f);
KE_COLLISION_F32(s_massMin, "Impact Ratio Mass Min", 10.0f, 0.0f, 1000.0f, 1.0f);
KE_COLLISION_F32(s_massMax, "Impact Ratio Mass Max", 400.0f, 0.0f, 1000.0f, 1.0f);
// The share of the speed ratio that remains for a body at or below the minimum mass; it blends up
// to the full ratio at the maximum mass.
KE_COLLISION_F32(s_ratioAtMinMass, "Impact Ratio At Min Mass", 0.4f, 0.0f, 1.0f, 0.01f);
#undef KE_COLLISION_F32

const float k_MPH_TO_MS = 0.447076f;
const uint32_t k_STAT_COLLISIONS = 16;

// Maps low..high linearly to 0..1 and clamps outside it. When high is not above low there is no
// slope and no division: values above high give 1, the rest 0.
float Ramp(float value, float low, float high)
{
    if (value > high)
        return 1.0f;
    if (value > low && high > low)
        return (value - low) / (high - low);
    return 0.0f;
}

// A body that moves under the solver (not static, not a plain collision object).
KePhysicsBody* DynamicBody(KeCollisionObject* object)
{
    if (!object || !object->IsKind(KeCollisionObjectBase::KIND_PHYSICS_BODY))
        return nullptr;
    // The kind test above has to come first, since the conversion is meant for physics bodies.
    // Static bodies come back as null, which the caller treats as zero velocity and no mass
    // factor.
    KePhysicsBody* body = KePhysicsBody::FromCollisionObject(object);
    return body && !body->IsStatic() ? body : nullptr;
}
// The box a car collides with: its shape, or the first box of its group.
KeCollisionShapeBox* GetBoxFromShape(KeCollisionShape* shape)
{
    if (!shape)
        return nullptr;
    if (shape->GetType() == KeCollisionShape::TYPE_BOX)
        return static_cast<KeCollisionShapeBox*>(shape);
    if (shape->GetType() != KeCollisionShape::TYPE_GROUP)
        return nullptr;
    const KeCollisionShapeGroup* group = static_cast<const KeCollisionShapeGroup*>(shape);
    // Takes the first box in child order, so the order of a group's children decides which box is
    // stretched later. Nested groups are not searched.
    for (uint32_t i = 0; i < group->GetChildCount(); ++i)
    {
        KeCollisionShape* child = group->GetChild(i).m_pChild;
        if (child && child->GetType() == KeCollisionShape::TYPE_BOX)
            return static_cast<KeCollisionShapeBox*>(child);
    }
    return nullptr;
}

// Takes the deepest penetration the narrow phase reports for the pair and
// makes it the contact point's geometry (local points, then world points,
// depth and normal from them).
class BoxResult : public KeCollisionResultInterface
{
public:
    explicit BoxResult(KeCollisionPoint& point) : m_point(point) {}

    void AddOverlap(const KeCollisionResultInfo&) override {}
    void AddPenetration(const KeCollisionResultInfo& info, const KeVector4& normal, const KeVector4& pointOnA,
                        const KeVector4& pointOnB) override
    {
        (void)normal;
        if (!info.m_pObjectA || !info.m_pObjectB)
            return;
        const float depth = (pointOnB - pointOnA).Length3();
        // The first report is taken whatever its depth; later ones replace it only when strictly
        // deeper, so a tie keeps the earlier one.
        if (m_found && !(depth > m_depth))
            return;
        KeVector4 a = info.m_pObjectA->GetCentreTransform().InverseTransformPoint(pointOnA).Xyz0();
        KeVector4 b = info.m_pObjectB->GetCentreTransform().InverseTransformPoint(pointOnB).Xyz0();
        // The second test always passes the car as object A, while the original point may hold it
        // as B. Without the swap each local point would be stored against the wrong body.
        if (m_point.m_pObjectA != info.m_pObjectA)
            std::swap(a, b);
        m_localA = a;
        m_localB = b;
        m_depth = depth;
        m_found = true;
    }
    void Apply()
    {
        // With no penetration reported the point keeps the geometry it came with.
        if (!m_found)
            return;
        m_point.m_localPointA = m_localA;
        m_point.m_localPointB = m_localB;
        // The local points must be stored first, because the world points, depth and normal are
        // derived from them here.
        m_point.UpdatePoint(1);
    }

private:
    KeCollisionPoint& m_point;
    KeVector4 m_localA;
    KeVector4 m_localB;
    float m_depth = 0.0f;
    bool m_found = false;
};

// A car on its wheels meeting a low edge (a kerb's face, a fence's foot) must
// be pushed aside, not lifted onto it: the pair is tested again with the car's
// box stretched far above and below it, so the shallowest way out, and with it
// the contact's normal, lies in the ground plane.
void AlterPointForXZCollision(KeCollisionObject* car, KeCollisionObject* other, KeCollisionPoint& point)
{
    KeCollisionShapeBox* box = GetBoxFromShape(car ? car->GetShape() : nullptr);
    KeCollisionShape* otherShape = other ? other->GetShape() : nullptr;
    KeCollisionWorld* world = car->GetWorld();
    if (!box || !otherShape || !world || !KeCollisionShape::CategoriesMatch(*box, *otherShape))
        return;
    const KeCollisionAlgorithm* algorithm =
        world->GetAlgorithmTable().Get(box->GetType(), otherShape->GetType());
    if (!algorithm)
        return;
    const KeVector4 half = box->GetHalfExtents();
    // This changes the car's live shape, so every early return comes before it. A half height of
    // 0.6 becomes 15, making a vertical way out far longer than a sideways one.
    box->SetHalfExtents(KeVector4(half.x, half.y * 25.0f, half.z, 0.0f));
    box->UpdateAABB(box->GetWorldTransform());
    BoxResult result(point);
    KeCollisionAlgorithmData data;
    data.m_pObjectA = car;
    data.m_pObjectB = other;
    data.m_pShapeA = box;
    data.m_pShapeB = otherShape;
    data.m_pTable = &world->GetAlgorithmTable();
    data.m_pResults = &result;
    data.m_contactsWanted = 1;
    algorithm->ProcessCollision(data);
    // The real size must be back, bounds included, before anything else uses the shape; otherwise
    // the car would go on colliding as a box 25 times too tall.
    box->SetHalfExtents(half);
    box->UpdateAABB(box->GetWorldTransform());
    result.Apply();
}

KeExposedVarsBoolVariable s_renderDebug("Game/Services/Collision/Render Debug", false);
}  // namespace

ServiceCollisionListener::ServiceCollisionListener(Vehicle* vehicle, KeCar* car, ServiceDamage* damage)
    : m_pVehicle(vehicle), m_pCar(car), m_pDamage(damage)
{
    m_bodiesKnockedOver.GrowTo(1024);
    if (m_pCar)
        m_pCar->SetCollisionListener(this);
    Reset();
}

ServiceCollisionListener::~ServiceCollisionListener()
{
    // Unregisters only if the car still points here, so a listener that has since taken this one's
    // place is left alone. The car must still exist at this point.
    if (m_pCar && m_pCar->GetCollisionListener() == this)
        m_pCar->SetCollisionListener(nullptr);
}

void ServiceCollisionListener::Reset()
{
    m_vLastCollisionPos = KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    m_fScrapeTimer = 0.0f;
    // A large start value makes the last hit look long past, rather than just now as 0 would.
    m_fLastCollisionTimer = 999.0f;
    m_bHadCollisionLastFrame = 0;
    m_uLastCollisionMaterialType = 0;
    m_fCollisionRatio = 0.0f;
    m_fCollisionRatioLastTime = 0.0f;
    (void)s_timeForScrape;
}

// Forgets the counted bodies only; the timers and ratios belong to Reset.
void ServiceCollisionListener::Restart()
{
    while (m_bodiesKnockedOver.GetCount())
        m_bodiesKnockedOver.RemoveAtIndex(m_bodiesKnockedOver.GetCount() - 1);
}

float ServiceCollisionListener::ImpactRatio(float closingSpeed, float otherMass)
{
    // With the defaults, 20 m/s gives (20 - 2.24) / 29.06, about 0.61. Against 100 kg the mass
    // ramp is 90 / 390, about 0.23, so the factor is 0.23 + 0.77 * 0.4, about 0.54, and the result
    // about 0.33.
    float rs = Ramp(closingSpeed, s_impactSpeedMin.m_value * k_MPH_TO_MS, s_impactSpeedMax.m_value * k_MPH_TO_MS);
    if (otherMass > 0.0f)
    {
        const float rm = Ramp(otherMass, s_massMin.m_value, s_massMax.m_value);
        rs *= rm + (1.0f - rm) * s_ratioAtMinMass.m_value;
    }
    return rs;
}

void ServiceCollisionListener::OnPreSolveSetup(KeCollisionResult& result, const KePhysicsTimeStep& step)
{
    if (!m_pCar)
        return;
    const bool carIsA = result.GetObjectA() == m_pCar;
    KeCollisionObject* other = carIsA ? result.GetObjectB() : result.GetObjectA();
    if (!other)
        return;
    const bool otherIsCar = other->m_userWord32 == k_USER_TYPE_CAR;
    KePhysicsBody* otherBody = DynamicBody(other);
    const KeVector4 otherVelocity = otherBody ? otherBody->m_velocity.m_linear : KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    // This is the length of the velocity difference, whatever its direction to the contact normal,
    // and one ratio serves all points of the pair.
    const float closing = (m_pCar->m_velocity.m_linear - otherVelocity).Length3();
    const float ratio = ImpactRatio(closing, otherBody ? otherBody->m_mass : 0.0f);
    // Points within 0.1 of the collision box's front face, or beyond it, count as hits by the
    // car's nose.
    const float frontExtent = m_pCar->m_setup.m_collisionBoxMax.z - 0.1f;
    // Only a car on its wheels meets a kerb as a kerb; one in the air or on
    // its side takes the contact as it comes.
    const bool grounded = m_pVehicle && m_pVehicle->GetTimeInAir() == 0.0f &&
                          m_pVehicle->GetGroundNormal().Dot3(m_pCar->GetWorldTransform().r[1]) > 0.75f;
    bool flattenedEdge = false;

    for (uint32_t i = 0; i < result.GetNumPoints(); ++i)
    {
        KeCollisionPoint& point = result.GetPoint(i);
        KePhysicsReaction& reaction = point.m_reaction;
        // The car may be either side of the result, so the other side's share and material are
        // picked through carIsA.
        float& otherLinear = carIsA ? reaction.m_linearB : reaction.m_linearA;
        const KeCollisionMaterial& otherMaterial = carIsA ? point.m_materialB : point.m_materialA;
        const uint32_t flags = otherMaterial.m_flags;
        if (otherIsCar)
        {
            // A shove between cars turns them less, and a car hit by this
            // car's front gives way less: rams push, they do not launch.
            reaction.m_angularA = reaction.m_angularB = s_car2CarAng.m_value;
            // The contact point on this car's own side is moved into car space, so the nose test
            // holds for any heading.
            const KeVector4 local =
                m_pCar->GetWorldTransform().InverseTransformPoint(carIsA ? point.m_worldPointA : point.m_worldPointB);
            if (local.z > frontExtent)
                otherLinear = s_car2CarLin.m_value;
        }
        else if (flags & k_FLAG_ROCK)
        {
            // The car's own wheels handle the ground; the body's contact with
            // the rock under them would only fight the suspension.
            if (point.m_userWord == reinterpret_cast<uintptr_t>(m_pCar))
            {
                reaction = KePhysicsReaction{0.0f, 0.0f, 0.0f, 0.0f};
                // Skips the recording below as well, so wheels rolling on rock neither reset the
                // collision timer nor change the last material.
                continue;
            }
        }
        else if (flags & k_FLAG_FENCE)
            reaction.m_angularA = reaction.m_angularB = s_car2WallAng.m_value;
        else if (flags & k_FLAGS_FLATTENED)
        {
            // Set even when the car is airborne, as the statistics below count the touch
            // regardless of how the contact is handled.
            flattenedEdge = true;
            if (grounded)
            {
                // Edges carrying only the other flattened bit, and mesh triangles, keep their
                // geometry; they still lose the car's angular share.
                if ((flags & k_FLAG_LEVEL_NORMAL) && point.m_triangleFlag == 0)
                    AlterPointForXZCollision(m_pCar, other, point);
                (carIsA ? reaction.m_angularA : reaction.m_angularB) = 0.0f;
            }
        }

        m_bHadCollisionLastFrame = 1;
        m_vLastCollisionPos = point.m_worldPointA;
        // Ground surfaces, rock among them, still count as contact for the timer and material but
        // never raise the impact ratio.
        if (!(flags & k_FLAGS_GROUND))
        {
            m_fCollisionRatio = std::max(m_fCollisionRatio, ratio);
            // Update clears the running maximum each frame; this copy keeps the last value until
            // another non-ground contact or a Reset.
            m_fCollisionRatioLastTime = m_fCollisionRatio;
        }
        m_uLastCollisionMaterialType = otherMaterial.m_surfaceId;
    }

    if ((other->m_userWord32 == k_USER_TYPE_SCENERY || flattenedEdge) && m_pVehicle)
    {
        ServiceStats& stats = m_pVehicle->GetStats();
        // Only touches made while the statistics are active and the finish state is 0 are noted.
        if (stats.m_bStatsActive && stats.m_uFinishState == 0)
            stats.m_bHadCollision = 1;
    }
    // Contacts repeat over many steps, so the map lets each body count once until Restart. It
    // fills for every driver, while the shared statistic rises only for a human one.
    if (other->m_userWord32 == k_USER_TYPE_SCENERY && !m_bodiesKnockedOver.Find(other))
    {
        if (m_pVehicle && m_pVehicle->GetController().GetType() == VehicleController::TYPE_HUMAN)
            VehicleAddOnShared::IncStat(k_STAT_COLLISIONS, 1.0f);
        m_bodiesKnockedOver.Insert(other, other);
    }
    // Passed on last, so damage sees the reactions and points as changed above.
    if (m_pDamage)
        m_pDamage->OnPreSolveSetup(result, step);
}

void ServiceCollisionListener::OnPostIntegrate(float dt)
{
    // Must run after the step's contact callbacks: a hit sets the timer to 0, and a step without
    // one adds dt. The flag is then cleared for the next step.
    m_fLastCollisionTimer = m_bHadCollisionLastFrame ? 0.0f : m_fLastCollisionTimer + dt;
    m_bHadCollisionLastFrame = 0;
}

void ServiceCollisionListener::RenderDebug() const
{
    if (!s_renderDebug.m_value)
        return;
    VehicleDebugText::Line("-- Service Collision--");
    VehicleDebugText::Line("m_bHadCollisionLastFrame: %s", m_bHadCollisionLastFrame ? "True" : "False");
    VehicleDebugText::Line("m_uLastCollisionMaterialType: %d", int(m_uLastCollisionMaterialType));
    VehicleDebugText::Line("m_fCollisionRatioLastTime: %.2f", double(m_fCollisionRatioLastTime));
    VehicleDebugText::Line("m_fLastCollisionTimer: %.2f", double(m_fLastCollisionTimer));
    VehicleDebugText::Line("m_fScrapeTimer: %.2f", double(m_fScrapeTimer));
    VehicleDebugText::Line("m_bodiesKnockedOverNum: %d", int(GetBodiesKnockedOverNum()));
}
