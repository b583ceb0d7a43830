/*
 * Runs a two-wheeled trailer: a physics body hitched to a car, with an optional visible entity,
 * blob shadow and skid marks that follow it. Positions of wheels, box and hinge are gathered into
 * a Nodes record, read from an entity def or generated, and the body is built from that record
 * alone, so it works without any visuals. Create comes first, since Attach, AddToWorld and the
 * visual calls do nothing without what it makes. After that, Update copies the body's pose to the
 * visuals once per call. Destroy frees the body and DestroyVisuals the rest.
 */
#include "game/vehicle/VehicleTrailer.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/render/KeModelResourceModel.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneEffectBlobShadow.h"
#include "engine/scene/KeSceneEffectSkidMarks.h"
#include "engine/scene/KeSceneNodeBlobShadow.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeSkidMarks.h"
#include "engine/vehicle/KeCarSuspension.h"
#include "engine/vehicle/KeCarWheel.h"
#include "engine/vehicle/KeTrailer.h"
#include "engine/vehicle/KeTyreModelBase.h"
#include "game/vehicle/Vehicle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
const float k_MS_TO_MPH = 2.2367573f;
const float k_DEG_TO_RAD = 0.017453292f;
const unsigned int k_SKID_WHEELS = 2;
const unsigned int k_SKID_SEGMENTS = 50;
const unsigned int k_OBJECT_TAG = 11;   // the car body carries 10
const KeVector4 k_ZERO(0.0f, 0.0f, 0.0f, 0.0f);

// The record named name; 0xFFFFFFFF when there is none.
unsigned int FindRecord(const KeSceneNodeDefEntity& def, const char* name)
{
    return def.FindRecord(name);
}

// Rotations about x, y and z by a (radians), row vectors: p' = p R.
KeMatrix4 TurnX(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return KeMatrix4(KeVector4(1, 0, 0, 0), KeVector4(0, c, s, 0), KeVector4(0, -s, c, 0), KeVector4(0, 0, 0, 1));
}

KeMatrix4 TurnY(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return KeMatrix4(KeVector4(c, 0, -s, 0), KeVector4(0, 1, 0, 0), KeVector4(s, 0, c, 0), KeVector4(0, 0, 0, 1));
}

KeMatrix4 TurnZ(float a)
{
    const float c = std::cos(a), s = std::sin(a);
    return KeMatrix4(KeVector4(c, s, 0, 0), KeVector4(-s, c, 0, 0), KeVector4(0, 0, 1, 0), KeVector4(0, 0, 0, 1));
}

KeVector4 Abs(const KeVector4& v)
{
    return KeVector4(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z), 0.0f);
}

// 0 up to a, rising linearly to 1 at 2a.
float SlipFactor(float slip, float a)
{
    // Also turns away a NaN peak, and keeps the division below from meeting zero.
    if (!(a > 0.0f))
        return 0.0f;
    const float s = std::fabs(slip);
    // With a = 8, a slip of -12 gives (12 - 8) / 8 = 0.5, and 16 or more gives 1.
    return s > 2.0f * a ? 1.0f : (s > a ? (s - a) / a : 0.0f);
}
}  // namespace

VehicleTrailer::VehicleTrailer()
    : m_pBody(nullptr), m_vFloorCentre(k_ZERO), m_pSkidMarks(nullptr), m_uSkidWheels(0), m_uSkidSegments(0),
      m_fSkidTimer(0.0f), m_vBoxCentre(k_ZERO), m_vInnerExtents(k_ZERO), m_boundsCentre(k_ZERO), m_boundsHalf(k_ZERO),
      m_pShadow(nullptr)
{
    m_iWheelNodes[0] = m_iWheelNodes[1] = -1;
}

VehicleTrailer::~VehicleTrailer()
{
    Destroy();
    DestroyVisuals();
}

// The shadow leaves its collision world first and is then returned to the node that made it, so
// m_shadowNode may be cleared only after that. Safe to call again, as everything is reset at the
// end.
void VehicleTrailer::DestroyVisuals()
{
    if (m_pShadow)
    {
        m_pShadow->AddToWorld(nullptr);
        m_shadowNode->DestroyShadow(m_pShadow);
    }
    m_pShadow = nullptr;
    m_shadowNode = nullptr;
    if (m_entity)
        m_entity->RemoveFromParent(1);
    m_entity = nullptr;
    m_iWheelNodes[0] = m_iWheelNodes[1] = -1;
}

void VehicleTrailer::AddToScene(KeSceneNodeBase* scene)
{
    if (!m_entity)
        return;
    // Already in this scene: removing and adding again would only change its place among the
    // children.
    if (scene && m_entity->GetParent() == scene)
        return;
    m_entity->RemoveFromParent(1);
    if (!scene)
        return;
    scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_entity.Get()));
    // Takes the body's pose at once, so the entity does not show up at an old place until the next
    // Update.
    UpdateEntity();
}

// Needs the entity, because the bounds used below are filled in together with it. While a shadow
// exists further calls are ignored, so the first one is not lost without being returned to its
// node.
void VehicleTrailer::CreateShadow(KeSceneNodeBlobShadow* node, float factor)
{
    if (!node || !m_entity || m_pShadow)
        return;
    KeSceneNodeBlobShadow::Params params;
    if (g_pKeResourceManager)
        params.m_pTexture =
            g_pKeResourceManager->GetDatabase().FindResourceByName<KeRenderTexture>("trailer.texture.shadow").Get();
    params.m_uBufferSize = 400;
    params.m_centre = m_boundsCentre;
    // The shadow reaches past the model by a quarter in width and 15 percent in length: half sizes
    // of 0.8 and 1.5 m become 1.0 and 1.725 m.
    params.m_halfExtent = KeVector4(m_boundsHalf.x * 1.25f, m_boundsHalf.y, m_boundsHalf.z * 1.15f, 0.0f);
    params.m_uCollisionType = Vehicle::k_PROJECTOR_COLLISION_TYPE;
    params.m_uCollisionFlags = 2;
    params.m_uCategoryMask = 1;
    m_pShadow = node->CreateShadow(params);
    if (!m_pShadow)
        return;
    m_shadowNode = node;
    m_pShadow->m_fStrength = factor;
    m_pShadow->m_uVisible = 1;
    UpdateEntity();
}

void VehicleTrailer::SetShadowWorld(KeCollisionWorld* world)
{
    if (m_pShadow)
        m_pShadow->AddToWorld(world);
}

void VehicleTrailer::UpdateEntity()
{
    if (!m_pBody || !m_entity)
        return;
    const KeMatrix4& placed = m_pBody->GetWorldTransform();
    m_entity->SetLocalTransform(placed);
    if (m_entity->GetInstanceCount())
    {
        KeSceneNodeEntity::MainThreadInstance& instance = m_entity->GetInstance(0);
        for (unsigned int i = 0; i < 2; ++i)
        {
            // A missing wheel node (-1) wraps to a meaningless index here; the sign test on the
            // next line rejects it before it is used.
            const unsigned int index = instance.m_uFirstNode + unsigned(m_iWheelNodes[i]);
            if (m_iWheelNodes[i] < 0 || index >= m_entity->GetNodeCount())
                continue;
            m_entity->GetNode(index).m_local = WheelTransform(i);
        }
        // The wheel nodes were written directly, so the instance and the entity have to be marked
        // as changed by hand.
        instance.m_uDirty = 1;
        m_entity->SetWorldDirty(1);
    }
    if (m_pShadow)
    {
        m_pShadow->m_worldTransform = placed;
        m_pShadow->m_uNeedsUpdate = 1;
    }
}

KeMatrix4 VehicleTrailer::WheelTransform(unsigned int i) const
{
    if (!m_pBody || i > 1)
        return KeMatrix4Identity;
    const KeCarWheel& wheel = m_pBody->m_wheels[i];
    const KeCarSuspension& suspension = m_pBody->m_suspensions[i];
    const KeCarSuspensionSetup& s = m_pBody->m_setup.m_suspensions[i];
    // The wheel spins about its axle, is turned by its steer and toe about
    // the body's up axis and leans by its camber, as the car's wheels do; it
    // hangs the suspension's extension (0 compressed .. its length) below the
    // attachment point.
    const float length = std::max(s.m_length * suspension.m_lengthScale, 0.0f);
    // The length is floored at 0 above, so the upper limit cannot fall below the lower one. An
    // extension of 0.2 on a 0.15 m suspension hangs the wheel 0.15 m down.
    const float drop = std::min(std::max(suspension.m_extension, 0.0f), length);
    const float toe = wheel.m_pSetup ? wheel.m_pSetup->m_toe : 0.0f;
    // Steer angle and toe are held in degrees and converted here, while the rotation angle and the
    // camber go into the turns below unconverted.
    const float steer = ((wheel.m_steerable ? wheel.m_steerAngle : 0.0f) + toe) * k_DEG_TO_RAD;
    // With row vectors the leftmost turn acts first: spin, then steer, then camber. Another order
    // would make the spin axis ignore the steering.
    KeMatrix4 local = TurnX(wheel.m_rotationAngle) * TurnY(steer) * TurnZ(wheel.m_signedCamber);
    local.r[3] = KeVector4(s.m_attachX, s.m_attachY - drop, s.m_attachZ, 1.0f);
    return local;
}

// Gathers the layout by record name. A flag is raised only when its records are found, so the
// users of the result must test the flag before they read the values.
VehicleTrailer::Nodes VehicleTrailer::ReadNodes(const KeSceneNodeDefEntity& def)
{
    Nodes n;
    const char* const wheels[2] = {"ke_model_wheelleft", "ke_model_wheelright"};
    for (unsigned int i = 0; i < 2; ++i)
    {
        const unsigned int r = FindRecord(def, wheels[i]);
        if (r == 0xFFFFFFFFu)
            continue;
        n.m_bHasWheel[i] = 1;
        n.m_wheel[i] = def.GetRecord(r).m_local.r[3].Xyz0();
        KeVector4 lo, hi;
        def.GetMinMax(lo, hi, r);
        // Half the height of the wheel's bounds serves as its radius: y from -0.3 to 0.3 gives 0.3
        // m.
        n.m_fWheelRadius[i] = (hi.y - lo.y) * 0.5f;
    }
    const unsigned int boxMin = FindRecord(def, "ke_transform_boxmin");
    const unsigned int boxMax = FindRecord(def, "ke_transform_boxmax");
    const unsigned int width = FindRecord(def, "ke_transform_boxextentwidth");
    // The box counts only when all three markers are there, since the wall thickness comes from
    // the third.
    if (boxMin != 0xFFFFFFFFu && boxMax != 0xFFFFFFFFu && width != 0xFFFFFFFFu)
    {
        n.m_bHasBox = 1;
        n.m_boxMin = def.GetRecord(boxMin).m_entity.r[3].Xyz0();
        n.m_boxMax = def.GetRecord(boxMax).m_entity.r[3].Xyz0();
        n.m_boxExtentWidth = def.GetRecord(width).m_entity.r[3].Xyz0();
    }
    const unsigned int hinge = FindRecord(def, "ke_transform_hinge");
    if (hinge != 0xFFFFFFFFu)
    {
        n.m_bHasHinge = 1;
        n.m_hinge = def.GetRecord(hinge).m_entity.r[3].Xyz0();
    }
    return n;
}

// A stand-alone layout in metres with the same fields that ReadNodes fills. Wheel 0 is the left
// one, at positive x, and the hinge lies 1.9 m in front of the axle.
VehicleTrailer::Nodes VehicleTrailer::GeneratedNodes()
{
    Nodes n;
    for (unsigned int i = 0; i < 2; ++i)
    {
        n.m_bHasWheel[i] = 1;
        n.m_wheel[i] = KeVector4(i == 0 ? 0.85f : -0.85f, 0.3f, 0.0f, 0.0f);
        n.m_fWheelRadius[i] = 0.3f;
    }
    n.m_bHasBox = 1;
    n.m_boxMin = KeVector4(-0.7f, 0.35f, -1.0f, 0.0f);
    n.m_boxMax = KeVector4(0.7f, 0.95f, 1.0f, 0.0f);
    // Differs from the upper corner only by 0.05 in x; Create takes that distance as the wall
    // thickness.
    n.m_boxExtentWidth = KeVector4(0.65f, 0.95f, 1.0f, 0.0f);
    n.m_bHasHinge = 1;
    n.m_hinge = KeVector4(0.0f, 0.5f, 1.9f, 0.0f);
    return n;
}

// Builds the body first and the visible entity second. When no entity can be instanced the result
// is still 1: the trailer then drives and tows without being drawn.
unsigned int VehicleTrailer::Create(const KeSceneNodeDefEntity* def, const KeTyreModelBaseSetup* tyreSetup)
{
    m_nodes = Nodes();
    DestroyVisuals();
    if (!def)
        return 0;
    if (!Create(ReadNodes(*def), tyreSetup))
        return 0;
    KeCoreRefPtr<KeSceneNodeBase> node = const_cast<KeSceneNodeDefEntity*>(def)->Instance(nullptr, nullptr);
    // The cast is valid only for an entity, so the type is tested before it.
    if (node && node->GetDerivedFrom(KeSceneNodeEntity::ms_RTTI))
        m_entity = KeCoreRefPtr<KeSceneNodeEntity>(static_cast<KeSceneNodeEntity*>(node.Get()));
    if (m_entity)
    {
        m_entity->ChangeRenderFlag(KeSceneNodeRenderable::k_flagCubeMapRender, 0);
        m_entity->ChangeRenderFlag(KeSceneNodeRenderable::k_flagShadowCast, 0);
        m_entity->ChangeRenderFlag(KeSceneNodeRenderable::k_flagMotionBlurMaskOut, 1);
        const char* const wheels[2] = {"ke_model_wheelleft", "ke_model_wheelright"};
        for (unsigned int i = 0; i < 2; ++i)
        {
            const unsigned int r = FindRecord(*def, wheels[i]);
            // This is the record's index in the def; UpdateEntity adds the instance's first node
            // to it.
            m_iWheelNodes[i] = r == 0xFFFFFFFFu ? -1 : int(r);
        }
        KeAABB_MinMax box;
        def->GetLocalAABB(box);
        m_boundsCentre = ((box.min + box.max) * 0.5f).Xyz0();
        m_boundsHalf = ((box.max - box.min) * 0.5f).Xyz0();
    }
    return 1;
}

// Replaces any earlier body. The whole setup is written before OnCreate, which builds the body
// from it, so values changed later would need a new Create.
unsigned int VehicleTrailer::Create(const Nodes& nodes, const KeTyreModelBaseSetup* tyreSetup)
{
    Destroy();
    m_nodes = nodes;
    m_pBody = KeCoreAllocator::New<KeTrailer>();
    if (!m_pBody)
        return 0;
    KeTrailerSetup& s = m_pBody->m_setup;
    m_vBoxCentre = m_vInnerExtents = m_vFloorCentre = k_ZERO;
    if (nodes.m_bHasBox)
    {
        // For the generated layout w = 0.05, the half size is (0.7, 0.3, 1.0) and the centre (0,
        // 0.65, 0). That makes the inner half size (0.65, 0.25, 0.95) and puts the floor's top at
        // 0.65 - 0.3 + 0.05 = 0.4.
        const float w = (nodes.m_boxMax - nodes.m_boxExtentWidth).Length3();
        const KeVector4 half = (nodes.m_boxMax - nodes.m_boxMin) * 0.5f;
        const KeVector4 centre = nodes.m_boxMin + half;
        // Taking absolute values keeps the box valid when the two corner markers are swapped on an
        // axis.
        const KeVector4 extents = Abs(half);
        s.m_boxMin = (centre - extents).Xyz0();
        s.m_boxMax = (centre + extents).Xyz0();
        s.m_wallThickness = w;
        m_vBoxCentre = centre.Xyz0();
        m_vInnerExtents = (extents - KeVector4(w, w, w, 0.0f)).Xyz0();
        m_vFloorCentre = KeVector4(centre.x, centre.y - extents.y + w, centre.z, 0.0f);
    }
    // The car body's collision words, so the trailer meets what the car meets.
    s.m_collisionGroup = 1;
    s.m_collisionMask = 31;
    s.m_boxRestitution = 0.0f;
    s.m_boxFriction = 1.25f;
    s.m_mass = 150.0f;
    // In front of the model's origin, on the hinge's side in the generated layout. Attach
    // subtracts it from the hinge.
    s.m_centreOfMass = KeVector4(0.0f, 0.4f, 0.25f, 0.0f);
    if (tyreSetup)
        s.m_pTyre = const_cast<KeTyreModelBaseSetup*>(tyreSetup);
    for (unsigned int i = 0; i < 2; ++i)
    {
        if (!nodes.m_bHasWheel[i])
            continue;
        s.m_suspensions[i].m_attachX = nodes.m_wheel[i].x;
        s.m_suspensions[i].m_attachY = nodes.m_wheel[i].y;
        s.m_suspensions[i].m_attachZ = nodes.m_wheel[i].z;
        // A radius of 0 keeps the one the setup came with.
        if (nodes.m_fWheelRadius[i] > 0.0f)
            s.m_wheels[i].m_radius = nodes.m_fWheelRadius[i];
    }
    if (!m_pBody->OnCreate())
    {
        // Deleted directly, not through Destroy, which would also withdraw an exposed setup that
        // has not been registered yet.
        KeCoreAllocator::Delete(m_pBody);
        m_pBody = nullptr;
        return 0;
    }
    m_pBody->m_userWord32 = k_OBJECT_TAG;
    // Lets code that holds only the body find this trailer again, so the object must stay at this
    // address while the body lives.
    m_pBody->m_userWord64 = reinterpret_cast<uintptr_t>(this);
    m_pBody->ExposeSetup("Game/VehicleTrailer/", 0, nullptr, nullptr);
    return 1;
}

unsigned int VehicleTrailer::Attach(KePhysicsBody* carBody, const KeVector4& carPivot)
{
    // Without a hitch point there is nowhere sensible to join: a trailer
    // hitched at its origin would sit inside the car.
    if (!m_pBody || !carBody || !m_nodes.m_bHasHinge)
        return 0;
    // The pivot is measured from the centre of mass, as carPivot must be for the car. The
    // generated hinge (0, 0.5, 1.9) becomes (0, 0.1, 1.65).
    const KeVector4 trailerPivot = (m_nodes.m_hinge - m_pBody->m_setup.m_centreOfMass).Xyz0();
    m_pBody->Attach(trailerPivot, carBody, carPivot);
    return 1;
}

// Can be called repeatedly: the same world changes nothing, another one moves the body over, and
// null just takes it out.
void VehicleTrailer::AddToWorld(KePhysicsWorld* world)
{
    if (!m_pBody)
        return;
    if (m_pBody->m_pPhysicsWorld && m_pBody->m_pPhysicsWorld != world)
        m_pBody->m_pPhysicsWorld->RemoveBody(m_pBody);
    // Relies on RemoveBody having cleared the body's world pointer; otherwise a move would stop
    // after the removal.
    if (world && !m_pBody->m_pPhysicsWorld)
        world->AddDynamicBody(m_pBody);
}

void VehicleTrailer::CreateSkidMarks(KeSceneNodeSkidMarks* node)
{
    if (!node || !m_pBody)
        return;
    m_pSkidMarks = node->CreateSkidMarks(k_SKID_WHEELS, k_SKID_SEGMENTS);
    if (m_pSkidMarks)
    {
        m_uSkidWheels = k_SKID_WHEELS;
        m_uSkidSegments = k_SKID_SEGMENTS;
    }
}

void VehicleTrailer::Update(float dt)
{
    UpdateEntity();
    UpdateSkidMarks(dt);
}

void VehicleTrailer::UpdateSkidMarks(float dt)
{
    if (!m_pSkidMarks || !m_pBody)
        return;
    m_fSkidTimer -= dt;
    if (m_fSkidTimer >= 0.0f)
        return;
    // Marks are laid at most once per 1/60 s. The timer is set afresh, not added to, so a long
    // frame lays one piece and does not catch up on the missed ones.
    m_fSkidTimer = 1.0f / 60.0f;
    for (unsigned int i = 0; i < 2; ++i)
    {
        if (!m_nodes.m_bHasWheel[i])
            continue;
        const KeCarWheel& wheel = m_pBody->m_wheels[i];
        const KeVector4 normal = wheel.m_contactFrame.r[1];
        const float radius = wheel.m_pSetup ? wheel.m_pSetup->m_radius : wheel.m_radius;
        const float width = wheel.m_pSetup ? wheel.m_pSetup->m_width : 0.3f;
        // From the wheel's centre down the contact normal, stopping 2.5 cm short of the radius so
        // the mark lies slightly above the ground: 0.275 m down for a 0.3 m wheel.
        const KeVector4 position = wheel.GetTransform().r[3] - normal * (radius - 0.025f);
        m_pSkidMarks->UpdateWheel(int(i), GetSkidRatio(int(i)), wheel.m_surfaceId, width, position,
                                  m_pBody->GetWorldTransform().r[0], normal);
    }
}

void VehicleTrailer::Reset()
{
    // With the timer at 0 the next update with a positive dt lays marks at once.
    m_fSkidTimer = 0.0f;
    if (m_pSkidMarks)
        m_pSkidMarks->Reset();
}

// Drives the body along its own forward axis, so it should be lined up behind the car beforehand.
// 50 mph gives about 22.35 m/s; any spin is dropped, so it does not start out swinging.
void VehicleTrailer::SetSpeedMPH(float mph)
{
    if (!m_pBody)
        return;
    m_pBody->SetAngularVelocity(k_ZERO);
    m_pBody->SetLinearVelocity(m_pBody->GetWorldTransform().r[2].Xyz0() * (mph / k_MS_TO_MPH));
}

void VehicleTrailer::SetHoldVelocity(unsigned int hold, unsigned int full)
{
    if (!m_pBody)
        return;
    m_pBody->m_parked = hold;
    m_pBody->m_parkedFully = full;
}

void VehicleTrailer::GetWorldCenterTranform(KeMatrix4& out) const
{
    out.SetIdentity();
    if (!m_pBody)
        return;
    const KeMatrix4& m = m_pBody->GetWorldTransform();
    out.r[0] = m.r[0];
    out.r[1] = m.r[1];
    out.r[2] = m.r[2];
    // The body's world transform is its model frame (the centre of mass
    // sits at an offset inside it), the frame the floor centre is measured in.
    KeVector4 local = m_vFloorCentre.Xyz0();
    local.w = 1.0f;
    out.r[3] = m.TransformPoint(local);
    out.r[3].w = 1.0f;
}

const KeVector4& VehicleTrailer::GetLinVelocity() const
{
    // The result is a reference, so the zero returned without a body has to outlive the call.
    static const KeVector4 zero(0.0f, 0.0f, 0.0f, 0.0f);
    return m_pBody ? m_pBody->m_velocity.m_linear : zero;
}

// The order is crossed: first receives wheel 1 and second wheel 0, with 0 for a wheel off the
// ground. Without a body both arguments keep what the caller put there.
void VehicleTrailer::GetWheelSurfaceFlags(unsigned int& first, unsigned int& second) const
{
    if (!m_pBody)
        return;
    first = m_pBody->m_wheels[1].InContact() ? m_pBody->m_wheels[1].m_contactFlags : 0u;
    second = m_pBody->m_wheels[0].InContact() ? m_pBody->m_wheels[0].m_contactFlags : 0u;
}

// Takes the larger of the sideways and lengthwise slip, over both wheels when wheel is negative,
// or over the one asked for.
float VehicleTrailer::GetSkidRatio(int wheel) const
{
    if (!m_pBody)
        return 0.0f;
    const float mph = m_pBody->m_velocity.m_linear.Length3() * k_MS_TO_MPH;
    // Lengthwise slip fades in with speed: nothing up to 25 mph, half at 35, all of it above 45.
    const float s = mph > 45.0f ? 1.0f : (mph > 25.0f ? (mph - 25.0f) / 20.0f : 0.0f);
    float angle = 0.0f, ratio = 0.0f;
    for (int i = 0; i < 2; ++i)
    {
        if (wheel >= 0 && wheel != i)
            continue;
        const KeCarWheel& w = m_pBody->m_wheels[i];
        if (!w.m_pTyreModel)
            continue;
        angle = std::max(angle, SlipFactor(w.m_slipAngle, w.m_pTyreModel->m_peakSlipAngle));
        ratio = std::max(ratio, SlipFactor(w.m_slipRatio, w.m_pTyreModel->m_peakSlipRatio) * s);
    }
    // Slip values mean little near standstill, so the result is 0 up to 1 mph and reaches full
    // strength at 2 mph.
    const float r = std::max(angle, ratio) * std::clamp(mph - 1.0f, 0.0f, 1.0f);
    return std::isfinite(r) ? r : 0.0f;
}

// The difference between the two headings on the ground plane, in radians; pitch and roll hardly
// enter.
float VehicleTrailer::GetHitchAngle(const KeMatrix4& car) const
{
    if (!m_pBody)
        return 0.0f;
    const KeVector4& t = m_pBody->GetWorldTransform().r[2];
    const float a = std::atan2(t.x, t.z) - std::atan2(car.r[2].x, car.r[2].z);
    // Brings the difference back to the short way round: 170 degrees against -170 gives 340, which
    // becomes -20.
    return std::remainder(a, 6.2831853f);
}

// Undoes Create and Attach while the body still exists: the exposed setup is withdrawn, the body
// leaves its world, and the hitch lets go of both bodies before the delete. The skid marks came
// from their node, so the pointer is dropped, not freed.
void VehicleTrailer::Destroy()
{
    if (!m_pBody)
        return;
    m_pBody->ExposeSetup("Game/VehicleTrailer/", 1, nullptr, nullptr);
    if (m_pBody->m_pPhysicsWorld)
        m_pBody->m_pPhysicsWorld->RemoveBody(m_pBody);
    m_pBody->m_hitch.SetBodies(nullptr, nullptr);
    KeCoreAllocator::Delete(m_pBody);
    m_pBody = nullptr;
    m_pSkidMarks = nullptr;
}
