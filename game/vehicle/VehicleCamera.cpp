#include "game/vehicle/VehicleCamera.h"

#include "engine/camera/KeCameraBase.h"
#include "engine/camera/KeCameraBonnet.h"
#include "engine/camera/KeCameraChase.h"
#include "engine/camera/KeCameraDebug.h"
#include "engine/camera/KeCameraTopDown.h"
#include "engine/camera/KeCameraTrackSide.h"
#include "engine/collision/KeCollisionPoint.h"
#include "engine/collision/KeCollisionShapeSphere.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/ai/KeAITrackSplineResource.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleCameraSubject.h"
#include "game/vehicle/VehicleIntroCamera.h"

#include <cctype>
#include <chrono>
#include <algorithm>
#include <cmath>

// Indexed like k_TYPE_NAMES. SetNextAvailableCamera steps over entries that are 0, here only
// Trackside; SwitchTo and BlendTo do not look at this table, so such a type can still be chosen
// directly.
unsigned int VehicleCamera::ms_bSupported[VehicleCamera::k_TYPE_COUNT] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
unsigned int VehicleCamera::ms_eDefaultGameType = 1;
// The x part is a distance outwards from the car: RefreshWheelCamPosition gives it the sign of the
// hardpoint's x.
const KeVector4 VehicleCamera::k_WHEEL_CAM_OFFSET(0.5f, 0.15f, -0.6f, 0.0f);
// The order must match eCameraType, because GetTypeFromName returns the index of the matching name
// as the type.
const char* const VehicleCamera::k_TYPE_NAMES[VehicleCamera::k_TYPE_COUNT] = {
    "TopDown", "TopDownChase", "Bonnet", "Chase", "ChaseFar", "CameraDebug", "CameraIntro", "Wheel", "TrailerCam", "Trackside"};

namespace
{
// Per type: collides with type-1 objects, racing line shown, navigation icons
// shown, blur.
struct TypeFlags
{
    unsigned char m_collides;
    unsigned char m_racingLine;
    unsigned char m_navIcons;
    unsigned char m_blur;
};
// Rows follow the type order too. Row 3, Chase, is {0, 1, 1, 1}: it passes through type-1 objects
// and shows the racing line, icons and blur. A type added without a row would get all zeros.
const TypeFlags k_TYPE_FLAGS[VehicleCamera::k_TYPE_COUNT] = {
    {1, 1, 0, 0}, {1, 1, 0, 0}, {0, 1, 1, 1}, {0, 1, 1, 1}, {0, 1, 1, 1},
    {1, 1, 0, 0}, {1, 1, 0, 0}, {1, 1, 0, 1}, {0, 1, 1, 1}, {1, 0, 0, 0},
};

float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// A zero-length vector gives a zero vector instead of a division by zero, so callers must cope
// with an axis of length 0.
KeVector4 Normalised(const KeVector4& v)
{
    const float length = std::sqrt(v.Dot3(v));
    return length > 0.0f ? KeVector4(v.x / length, v.y / length, v.z / length, 0.0f) : KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
}

// Where a chase camera stands: targetY m above the centre of mass, a little
// ahead of the wheelbase's middle, distanceOffset m behind the car's rear
// (negative), raised by elevation radians.
void TuneChase(KeCameraChase& chase, const VehicleCameraSubject* subject, float targetY, float distanceOffset,
               float elevation)
{
    KeCameraChaseParams& p = chase.m_params;
    p.m_targetOffset.y = targetY;
    // Measured from the rear wheels forwards: with wheels at z -1.3 and 1.3 the target is at -1.3
    // + 2.6 * 0.59 = 0.234, just ahead of the middle.
    p.m_targetOffset.z = subject ? subject->GetRearZWheelPos() +
                                       (subject->GetFrontZWheelPos() - subject->GetRearZWheelPos()) * 0.59f
                                 : 0.1f;
    // The car's own rear length is added to the gap, so long and short cars leave the same space:
    // -2.3 with a rear distance of 2.0 gives -4.3.
    p.m_fDistanceOffset = distanceOffset - (subject ? subject->GetRearZDist() : 0.0f);
    p.m_fBaseElevation = elevation;
    p.m_fNear = 0.5f;
    p.m_fFar = 3000.0f;
}

// How the chase cameras move: a steady 60 degree view that follows the car's
// heading rather than its travel, and a spring that lets the car pull up to
// 0.3 m away under acceleration and draws the camera in to 0.6 of its
// distance between 5 and 80 mph. yawLerp is the share of the heading error
// taken each frame.
void TuneChaseMotion(KeCameraChase& chase, float yawLerp)
{
    KeCameraChaseParams& p = chase.m_params;
    p.m_euler.m_fYawFrameLerpAmount = yawLerp;
    p.m_euler.m_fPitchRollFrameLerpAmount = 0.15f;
    p.m_euler.m_fVelocityBlend = 0.0f;
    p.m_fov.m_fFovAtMinSpeed = 60.0f;
    p.m_fov.m_fFovMinSpeed = 20.0f;
    p.m_fov.m_fFovAtMaxSpeed = 60.0f;
    p.m_fov.m_fFovMaxSpeed = 80.0f;
    p.m_fov.m_fFovAdjustScaleDistance = 0.5f;
    p.m_accel.m_bSpringEnabled = 1;
    p.m_accel.m_bSpringButtons = 1;
    p.m_accel.m_fDistMaxDist = 0.3f;
    p.m_accel.m_fDistMinDist = 0.0f;
    p.m_accel.m_fHeightAdjust = 0.0f;
    p.m_accel.m_fPitchAdjust = 0.0f;
    p.m_accel.m_fDistanceMinSpeed = 5.0f;
    p.m_accel.m_fDistanceMaxSpeed = 80.0f;
    p.m_accel.m_fDistanceAtMaxSpeed = 0.6f;
}
}  // namespace

VehicleCamera::VehicleCamera()
    : m_eOtherCamera(TYPE_TRACKSIDE), m_eForcedType(TYPE_DEFAULT), m_eCurrentType(TYPE_CHASE),
      m_ePreviousType(TYPE_CHASE), m_eDefaultType(TYPE_CHASE), m_pSubject(nullptr), m_pCallback(nullptr),
      m_uBlendMode(0), m_fBlendTimeLeft(0.0f), m_fBlendTime(0.0f), m_pSphere(nullptr), m_uHitCount(0),
      m_pushOutSum(0.0f, 0.0f, 0.0f, 0.0f)
{
    // Create starts with Destroy, which deletes whatever the slots hold, so they have to be null
    // before the first call.
    for (KeCameraBase*& camera : m_pCameras)
        camera = nullptr;
    m_pSphere = KeCollisionShapeSphere::Create(0.5f);
    if (m_pSphere)
    {
        m_pSphere->SetAllShapesCollisionFlags(k_QUERY_COLLISION_FLAGS);
        m_pSphere->SetAllShapesCollisionType(k_QUERY_COLLISION_TYPE);
        m_phantom.SetShape(m_pSphere);
    }
    m_phantom.SetOwnCollisionFlags(k_QUERY_COLLISION_FLAGS);
    m_phantom.SetOwnCollisionType(k_QUERY_COLLISION_TYPE);
    m_phantom.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
    // Contacts of the sphere phantom arrive in OnAddPoint, which is how SphereCheck collects its
    // push-out.
    m_phantom.SetCollisionListener(this);
    m_ray.SetOwnCollisionFlags(k_QUERY_COLLISION_FLAGS);
    m_ray.SetOwnCollisionType(k_QUERY_COLLISION_TYPE);
    m_ray.SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
    const KeCameraInfo start;
    m_blendOutput = start;
    m_lastView = start;
    m_blendStart = start;
    m_random.init_genrand(static_cast<unsigned int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count()));
}

VehicleCamera::~VehicleCamera()
{
    Destroy();
}

// Ignores case but needs the whole name: "chase" finds Chase and not ChaseFar, because both
// strings must end together. Null or an unknown name gives TYPE_NONE.
VehicleCamera::eCameraType VehicleCamera::GetTypeFromName(const char* name)
{
    if (!name)
        return TYPE_NONE;
    for (unsigned int type = 0; type < k_TYPE_COUNT; ++type)
    {
        const char* a = name;
        const char* b = k_TYPE_NAMES[type];
        while (*a && *b && std::tolower(static_cast<unsigned char>(*a)) == std::tolower(static_cast<unsigned char>(*b)))
        {
            ++a;
            ++b;
        }
        if (*a == '\0' && *b == '\0')
            return static_cast<eCameraType>(type);
    }
    return TYPE_NONE;
}

// Begins with Destroy, which drops the subject and the scene camera and takes the collision
// queries out of their world. SetSubject, SetSceneCamera and AddToWorld therefore belong after
// this call, also when it is repeated.
void VehicleCamera::Create()
{
    Destroy();
    m_pCameras[TYPE_CHASE] = KeCoreAllocator::New<KeCameraChase>(k_TYPE_NAMES[TYPE_CHASE]);
    m_pCameras[TYPE_CHASE_FAR] = KeCoreAllocator::New<KeCameraChase>(k_TYPE_NAMES[TYPE_CHASE_FAR]);
    m_pCameras[TYPE_BONNET] = KeCoreAllocator::New<KeCameraBonnet>(k_TYPE_NAMES[TYPE_BONNET]);
    m_pCameras[TYPE_WHEEL] = KeCoreAllocator::New<KeCameraBonnet>(k_TYPE_NAMES[TYPE_WHEEL]);
    m_pCameras[TYPE_TOP_DOWN] = KeCoreAllocator::New<KeCameraTopDown>(k_TYPE_NAMES[TYPE_TOP_DOWN]);
    m_pCameras[TYPE_TOP_DOWN_CHASE] = KeCoreAllocator::New<KeCameraTopDown>(k_TYPE_NAMES[TYPE_TOP_DOWN_CHASE]);
    m_pCameras[TYPE_INTRO] = KeCoreAllocator::New<VehicleIntroCamera>(k_TYPE_NAMES[TYPE_INTRO]);
    m_pCameras[TYPE_TRACKSIDE] = KeCoreAllocator::New<KeCameraTrackSide>(k_TYPE_NAMES[TYPE_TRACKSIDE]);
    m_pCameras[TYPE_DEBUG] = KeCoreAllocator::New<KeCameraDebug>(k_TYPE_NAMES[TYPE_DEBUG]);
    m_pCameras[TYPE_TRAILER] = KeCoreAllocator::New<KeCameraChase>(k_TYPE_NAMES[TYPE_TRAILER]);
    for (KeCameraBase* camera : m_pCameras)
    {
        if (camera)
            camera->ExposeSetup("Game/Cameras", 0);
    }
    UpdateSetup();
    Reset();
    // SwitchTo returns early if the wanted type is already current. Clearing the type first makes
    // the switch to the default go through, even when the default is the type that was current
    // before.
    m_eCurrentType = TYPE_NONE;
    m_ePreviousType = TYPE_NONE;
    SwitchTo(TYPE_DEFAULT, 1);
}

// Can be called repeatedly. The subject is detached while the cameras still exist, so that they
// let go of it too. SetSubject ends in Reset, so a registered callback still receives
// OnCameraReset here, even from the destructor, and has to be alive then.
void VehicleCamera::Destroy()
{
    AddToWorld(nullptr);
    SetSubject(nullptr);
    for (KeCameraBase*& camera : m_pCameras)
    {
        if (!camera)
            continue;
        // Withdraws what Create registered under the same path, while the camera still exists.
        camera->ExposeSetup("Game/Cameras", 1);
        KeCoreAllocator::Delete(camera);
        camera = nullptr;
    }
    m_sceneCamera = nullptr;
    m_pSubject = nullptr;
}

// Null takes both queries out of whatever world they are in. Otherwise they move to the given
// world; a repeated call with the same world changes nothing, since a query already there is
// neither removed nor added again.
void VehicleCamera::AddToWorld(KePhysicsWorld* world)
{
    if (!world)
    {
        if (KeCollisionWorld* current = m_ray.GetWorld())
            current->Remove(&m_ray);
        if (KeCollisionWorld* current = m_phantom.GetWorld())
            current->Remove(&m_phantom);
        return;
    }
    KeCollisionWorld& target = world->GetCollisionWorld();
    // The ray writes into this object's fixed array, which RayCast reads back after each cast.
    m_ray.SetResultPointers(m_rayResults, k_RAY_RESULTS);
    for (KeCollisionPhantom* query : {static_cast<KeCollisionPhantom*>(&m_ray), &m_phantom})
    {
        if (query->GetWorld() && query->GetWorld() != &target)
            query->GetWorld()->Remove(query);
        if (!query->GetWorld())
            target.Add(query);
    }
}

// The one filter for both kinds of query. Meshes with collision bit 0x02 or 0x10 count for every
// view; after that only shapes with bit 0x01 can count, depending on the view and on whose body it
// is.
unsigned int VehicleCamera::GetIsOfInterest(const KeCollisionObject* object) const
{
    if (!object || !object->GetShape())
        return 0;
    const KeCollisionShape& shape = *object->GetShape();
    // Walls, fences, borders and kerbs (and the stage's ground) keep every
    // camera out.
    if (shape.GetType() == KeCollisionShape::TYPE_MESH && (shape.GetCollisionType() & 0x12u))
        return 1;
    const eCameraType showing = GetTypeShowing();
    const unsigned int carsCount = showing >= k_TYPE_COUNT || k_TYPE_FLAGS[showing].m_collides;
    if (!carsCount || !(shape.GetCollisionType() & 0x1u))
        return 0;
    // The followed car's own body never counts, or a camera close to it would be pushed away by
    // the car it shows.
    return m_pSubject && m_pSubject->GetIsThisBody(object) ? 0u : 1u;
}

// Reports the first hit that passes GetIsOfInterest. Distances are not compared here, so the order
// of the ray's results decides which hit is returned. The outputs stay untouched when the result
// is 0.
unsigned int VehicleCamera::RayCast(const KeVector4& start, const KeVector4& displacement, KeVector4& outHitPosition,
                                    KeVector4& outHitNormal)
{
    if (!m_ray.RayCast(start, displacement, 0xFFFFFFFFu, nullptr, 0))
        return 0;
    // The ray may count more hits than the array holds; only the stored ones can be read.
    const unsigned int count = m_ray.GetHitCount() < k_RAY_RESULTS ? m_ray.GetHitCount() : k_RAY_RESULTS;
    for (unsigned int i = 0; i < count; ++i)
    {
        const KeCollisionRayCastResult& hit = m_ray.GetResult(i);
        if (!hit.m_hitFlag || !GetIsOfInterest(hit.m_pObject))
            continue;
        outHitPosition = hit.m_position;
        outHitNormal = hit.m_normal;
        return 1;
    }
    return 0;
}

// Moves the shared phantom to the centre, resizes its sphere and runs the pair check, during which
// OnAddPoint fills m_pushOutSum and m_uHitCount. The result tells whether there was a contact of
// interest, even if the push-out is zero.
unsigned int VehicleCamera::SphereCheck(const KeVector4& centre, float radius, KeVector4& outPushOut)
{
    KeMatrix4 at;
    at.r[3] = KeVector4(centre.x, centre.y, centre.z, 1.0f);
    m_phantom.SetWorldTransform(at);
    if (m_pSphere)
        m_pSphere->SetRadius(radius);
    outPushOut = KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    // Cleared right before the check because OnAddPoint adds to these members for any contact the
    // phantom gets; leftovers would count as part of this query.
    m_pushOutSum = outPushOut;
    m_uHitCount = 0;
    m_phantom.InternalCheckPairs(1);
    outPushOut = m_pushOutSum;
    return m_uHitCount != 0 ? 1u : 0u;
}

void VehicleCamera::OnAddPoint(KeCollisionPoint* point)
{
    if (!point)
        return;
    const unsigned int phantomFirst = point->m_pObjectA == &m_phantom ? 1u : 0u;
    const KeCollisionObject* other = phantomFirst ? point->m_pObjectB : point->m_pObjectA;
    if (!GetIsOfInterest(other))
        return;
    ++m_uHitCount;
    // The contact's normal points from its second object to its first: away
    // from the scenery when the phantom comes first.
    KeVector4 push = point->m_normal * point->m_depth;
    if (!phantomFirst)
        push = push * -1.0f;
    push.w = 0.0f;
    MergePushOut(push, m_pushOutSum);
}

void VehicleCamera::SetSceneCamera(const KeCoreRefPtr<KeSceneNodeCamera>& camera)
{
    m_sceneCamera = camera;
}

// The subject is not owned. This object and its cameras keep the pointer, so it must outlive them
// or be replaced with null first. The setup is redone because camera distances and mounting points
// are taken from the car.
void VehicleCamera::SetSubject(VehicleCameraSubject* subject)
{
    m_pSubject = subject;
    for (KeCameraBase* camera : m_pCameras)
    {
        if (camera)
            camera->SetSubject(subject, true);
    }
    UpdateSetup();
    Reset();
}

// Applies the tuning again from scratch and skips cameras that do not exist. It writes 3000 to the
// far planes that UpdateSettings controls, so a detail level set there has to be applied again
// after Create or SetSubject. Each cast relies on Create having put that class in the slot.
void VehicleCamera::UpdateSetup()
{
    if (KeCameraChase* chase = static_cast<KeCameraChase*>(m_pCameras[TYPE_CHASE]))
    {
        chase->m_collision.m_pInterface = this;
        TuneChase(*chase, m_pSubject, 1.5f, -2.3f, 0.06f);
        TuneChaseMotion(*chase, 0.1f);
    }
    KeCameraChase* far = static_cast<KeCameraChase*>(m_pCameras[TYPE_CHASE_FAR]);
    if (far)
    {
        far->m_collision.m_pInterface = this;
        TuneChase(*far, m_pSubject, 1.8f, -3.3f, 0.0f);
        TuneChaseMotion(*far, 0.12f);
    }
    if (KeCameraChase* trailer = static_cast<KeCameraChase*>(m_pCameras[TYPE_TRAILER]))
    {
        trailer->m_collision.m_pInterface = this;
        // The far chase camera's motion, from further back and a little wider.
        if (far)
        {
            // Copied after the far camera has been tuned above; taken earlier, these would be its
            // untuned values.
            trailer->m_params.m_fov = far->m_params.m_fov;
            trailer->m_params.m_euler = far->m_params.m_euler;
            trailer->m_params.m_accel = far->m_params.m_accel;
        }
        TuneChase(*trailer, m_pSubject, 1.5f, -7.5f, 0.06f);
        // Must follow TuneChase, which has just set this from the wheelbase. The view angles below
        // likewise replace the 60 degrees copied from the far camera.
        trailer->m_params.m_targetOffset.z = 0.1f;
        trailer->m_params.m_fov.m_fFovAtMinSpeed = 50.0f;
        trailer->m_params.m_fov.m_fFovAtMaxSpeed = 50.0f;
    }
    if (KeCameraTopDown* overhead = static_cast<KeCameraTopDown*>(m_pCameras[TYPE_TOP_DOWN_CHASE]))
    {
        // Behind and above, turned with the car's heading and looking further
        // ahead the faster it goes.
        KeCameraTopDownParams& p = overhead->m_params;
        p.m_bOrientToEuler = 1;
        p.m_fRotationDegs = 180.0f;
        p.m_fElevationDegs = 40.0f;
        p.m_atMaxSpeed.z = 11.5f;
        p.m_atMinSpeed.z = 5.0f;
        p.m_euler.m_fVelocityBlend = 0.7f;
        p.m_euler.m_fYawFrameLerpAmount = 0.03f;
        p.m_euler.m_fPitchRollFrameLerpAmount = 0.03f;
    }
    if (VehicleIntroCamera* intro = static_cast<VehicleIntroCamera*>(m_pCameras[TYPE_INTRO]))
    {
        intro->m_collisionInstance.m_pInterface = this;
        intro->m_fNear = 0.5f;
        intro->m_fFar = 3000.0f;
    }
    if (KeCameraBonnet* bonnet = static_cast<KeCameraBonnet*>(m_pCameras[TYPE_BONNET]))
    {
        bonnet->m_params.m_position =
            m_pSubject ? m_pSubject->GetBonnetCameraPosition() : KeVector4(0.0f, 0.95f, 0.22f, 0.0f);
        bonnet->m_params.m_fNear = 0.5f;
        bonnet->m_params.m_fFar = 3000.0f;
        bonnet->m_params.m_fFovDegs = 68.0f;
        // Looking back, the view is from the car's rear, not through the cabin.
        bonnet->m_params.m_euler.m_bLookBehind = 1;
        bonnet->m_params.m_euler.m_vLookBehindPos =
            m_pSubject ? m_pSubject->GetRearBumperCameraPosition() : KeVector4(0.0f, 0.95f, -1.0f, 0.0f);
    }
    if (KeCameraBonnet* wheel = static_cast<KeCameraBonnet*>(m_pCameras[TYPE_WHEEL]))
    {
        wheel->m_params.m_fFar = 3000.0f;
        wheel->m_params.m_fFovDegs = 60.0f;
        wheel->m_params.m_fNear = 0.3f;
        RefreshWheelCamPosition();
    }
    if (KeCameraTrackSide* trackside = static_cast<KeCameraTrackSide*>(m_pCameras[TYPE_TRACKSIDE]))
    {
        trackside->m_collision.m_pInterface = this;
        trackside->m_pInterface = this;
        trackside->m_def.m_fNear = 0.5f;
        trackside->m_def.m_fFar = 3000.0f;
    }
    if (KeCameraDebug* debug = static_cast<KeCameraDebug*>(m_pCameras[TYPE_DEBUG]))
    {
        debug->m_fNear = 0.5f;
        debug->m_fFar = 3000.0f;
    }
}

// Restarts the cameras but keeps the current type. A running blend is dropped without the
// OnCameraChange(1) that normally ends it; the callback gets OnCameraReset instead.
void VehicleCamera::Reset()
{
    for (KeCameraBase* camera : m_pCameras)
    {
        if (!camera)
            continue;
        camera->RequestReset();
        if (KeCameraSubject* subject = camera->GetSubject())
        {
            subject->Reset();
            // A step of zero seconds refreshes the subject's values after its reset without
            // advancing time.
            subject->Update(0.0f);
        }
    }
    m_uBlendMode = 0;
    m_fBlendTimeLeft = 0.0f;
    m_eOtherCamera = TYPE_TRACKSIDE;
    if (m_pCallback)
        m_pCallback->OnCameraReset();
}

// Does nothing while the debug camera is current or a type is forced, and nothing when the type
// would not change. With resetBlend set, any blend is dropped and the change is a cut; with 0, a
// blend time already set by BlendTo stays in force.
void VehicleCamera::SwitchTo(eCameraType type, unsigned int resetBlend)
{
    if (m_eCurrentType == TYPE_DEBUG || m_eForcedType != TYPE_DEFAULT)
        return;
    if (type == TYPE_DEFAULT)
        type = m_eDefaultType;
    if (type == m_eCurrentType || type >= k_TYPE_COUNT)
        return;
    m_ePreviousType = m_eCurrentType;
    m_eCurrentType = type;
    KeCameraBase* camera = m_pCameras[type];
    // Starts from the view last written to the scene, so a switch in the middle of a blend
    // continues from what was on screen. Without a previous type there is no such view, and the
    // new camera's own is used.
    if (m_ePreviousType < k_TYPE_COUNT)
        m_blendStart = m_lastView;
    else if (camera)
        m_blendStart = camera->GetInfo();
    unsigned int cut;
    if (resetBlend)
    {
        m_fBlendTimeLeft = 0.0f;
        m_fBlendTime = 0.0f;
        cut = 1;
    }
    else
        cut = m_fBlendTimeLeft > 0.0f ? 0u : 1u;
    if (cut && m_pCallback)
        m_pCallback->OnCameraChange(0);
    if (camera)
        camera->RequestReset();
    if (type == TYPE_WHEEL)
        RefreshWheelCamPosition();
    if (m_pSubject)
        m_pSubject->Reset();
    // Writes the new view at once, so the scene camera does not keep the old one until the next
    // step. The debug camera waits for Update.
    if (type != TYPE_DEBUG)
        UpdateCamera(0.0f);
}

// Mode 0 blends linearly, any other value spherically. A time of 0 or less ends up as a cut,
// because SwitchTo finds no blend time left.
void VehicleCamera::BlendTo(eCameraType type, float seconds, unsigned int mode)
{
    if (m_eCurrentType == TYPE_DEBUG || m_eForcedType != TYPE_DEFAULT)
        return;
    if (type == TYPE_DEFAULT)
        type = m_eDefaultType;
    if (type == m_eCurrentType)
        return;
    m_fBlendTimeLeft = seconds;
    m_fBlendTime = seconds;
    m_uBlendMode = mode;
    // The orbit starts where the top-down camera was looking from.
    if (type == TYPE_INTRO && (m_eCurrentType == TYPE_TOP_DOWN || m_eCurrentType == TYPE_TOP_DOWN_CHASE) &&
        m_pCameras[TYPE_INTRO] && m_pCameras[m_eCurrentType])
        static_cast<VehicleIntroCamera*>(m_pCameras[TYPE_INTRO])->m_fOrbitAngle =
            static_cast<KeCameraTopDown*>(m_pCameras[m_eCurrentType])->m_params.m_fRotationDegs * 0.017453292f;
    // The blend time has to be set before this call: SwitchTo reads it to tell a blend from a cut,
    // and its immediate update already uses it.
    SwitchTo(type, 0);
}

// Steps through the types in table order and wraps after the last. From TrailerCam the candidate
// is Trackside, which is marked unsupported, so the next one is TopDown.
void VehicleCamera::SetNextAvailableCamera(float blendSeconds)
{
    unsigned int candidate = m_eCurrentType >= TYPE_TRACKSIDE ? 0u : unsigned(m_eCurrentType) + 1u;
    // The tries limit ends the search even if every entry were 0.
    for (unsigned int tries = 0; tries < k_TYPE_COUNT && !ms_bSupported[candidate]; ++tries)
        candidate = candidate >= TYPE_TRACKSIDE ? 0u : candidate + 1u;
    if (blendSeconds > 0.0f)
        BlendTo(static_cast<eCameraType>(candidate), blendSeconds, 1);
    else
        SwitchTo(static_cast<eCameraType>(candidate), 1);
}

void VehicleCamera::SetForceCameraType(eCameraType type)
{
    // The default type shows, not the given one: the race states make the
    // type current first and then force it.
    if (type != TYPE_DEFAULT && type != m_eCurrentType)
    {
        // The force must be lifted first, since SwitchTo refuses to act while one is set; for the
        // same reason the new force is stored only at the end. Passing TYPE_DEFAULT lifts the
        // force and leaves the current view.
        m_eForcedType = TYPE_DEFAULT;
        SwitchTo(TYPE_DEFAULT, 1);
    }
    m_eForcedType = type;
}

// The camera stores degrees, so half pi becomes 90; BlendTo converts back when it hands the angle
// to the orbit. TopDownChase keeps its own rotation.
void VehicleCamera::SetTopDownRotation(float radians)
{
    if (KeCameraTopDown* overhead = static_cast<KeCameraTopDown*>(m_pCameras[TYPE_TOP_DOWN]))
        overhead->m_params.m_fRotationDegs = radians * 57.29578f;
}

// Update and OnPostIntegrate test opposite conditions, so a camera is not advanced twice when both
// run in a frame.
void VehicleCamera::Update(float dt)
{
    if (m_eCurrentType == TYPE_DEBUG)
        UpdateCamera(dt);
}

void VehicleCamera::OnPostIntegrate(float dt)
{
    if (m_eCurrentType != TYPE_DEBUG)
        UpdateCamera(dt);
}

// Level 1 draws to 1000, level 2 to 2000 and any other to 3000. Three or more cars raise the
// distance to at least 2000, so level 1 with four cars gives 2000. The top-down and debug cameras
// are left alone.
void VehicleCamera::UpdateSettings(unsigned int level, unsigned int carCount)
{
    float far = level == 1 ? 1000.0f : (level == 2 ? 2000.0f : 3000.0f);
    if (carCount >= 3 && far < 2000.0f)
        far = 2000.0f;
    if (VehicleIntroCamera* intro = static_cast<VehicleIntroCamera*>(m_pCameras[TYPE_INTRO]))
        intro->m_fFar = far;
    for (eCameraType type : {TYPE_CHASE_FAR, TYPE_CHASE, TYPE_TRAILER})
    {
        if (KeCameraChase* chase = static_cast<KeCameraChase*>(m_pCameras[type]))
            chase->m_params.m_fFar = far;
    }
    for (eCameraType type : {TYPE_BONNET, TYPE_WHEEL})
    {
        if (KeCameraBonnet* bonnet = static_cast<KeCameraBonnet*>(m_pCameras[type]))
            bonnet->m_params.m_fFar = far;
    }
    if (KeCameraTrackSide* trackside = static_cast<KeCameraTrackSide*>(m_pCameras[TYPE_TRACKSIDE]))
        trackside->m_def.m_fFar = far;
}

float VehicleCamera::GetFar(eCameraType type) const
{
    KeCameraBase* camera = GetCamera(type);
    if (!camera)
        return 0.0f;
    switch (type)
    {
    case TYPE_CHASE:
    case TYPE_CHASE_FAR:
    case TYPE_TRAILER:
        return static_cast<KeCameraChase*>(camera)->m_params.m_fFar;
    case TYPE_BONNET:
    case TYPE_WHEEL:
        return static_cast<KeCameraBonnet*>(camera)->m_params.m_fFar;
    case TYPE_TRACKSIDE:
        return static_cast<KeCameraTrackSide*>(camera)->m_def.m_fFar;
    case TYPE_DEBUG:
        return static_cast<KeCameraDebug*>(camera)->m_fFar;
    case TYPE_INTRO:
        return static_cast<VehicleIntroCamera*>(camera)->m_fFar;
    // Only the two top-down types may end up here, because of the cast. A new type with another
    // camera class needs its own case.
    default:
        return static_cast<KeCameraTopDown*>(camera)->m_params.m_fFar;
    }
}

// Picks one of two hardpoints by a random bit, so each call may move the camera to the other side
// of the car. Without a subject a fixed point is used.
void VehicleCamera::RefreshWheelCamPosition()
{
    KeCameraBonnet* wheel = static_cast<KeCameraBonnet*>(m_pCameras[TYPE_WHEEL]);
    if (!wheel)
        return;
    const unsigned int r = m_random.genrand_u32();
    const KeVector4 hardpoint = m_pSubject ? m_pSubject->GetHardpoint(r & 1u) : KeVector4(-1.2f, 0.5f, 0.7f, 0.0f);
    // Moves outwards on whichever side the wheel is: a hardpoint at (-0.8, 0.3, 1.3) puts the
    // camera at (-1.3, 0.45, 0.7).
    wheel->m_params.m_position =
        KeVector4(hardpoint.x + k_WHEEL_CAM_OFFSET.x * (hardpoint.x < 0.0f ? -1.0f : 1.0f),
                  hardpoint.y + k_WHEEL_CAM_OFFSET.y, hardpoint.z + k_WHEEL_CAM_OFFSET.z, 0.0f);
}

unsigned int VehicleCamera::OnFindNewPosition(KeVector4& outPosition, float)
{
    if (!m_pSubject)
        return 0;
    // About one search in nine finds no spot, so that the trackside view
    // now and then shows the car from the car's own cameras.
    if (m_random.genrand_u32() % 100u < 11u)
        return 0;
    if (m_eOtherCamera != TYPE_TRACKSIDE)
    {
        m_eOtherCamera = TYPE_TRACKSIDE;
        if (m_pCallback)
            m_pCallback->OnCameraChange(0);
    }
    // Beside the road, never on it: 0.75 to 2.25 road widths from the centre
    // line, 25 to 75 m ahead and 1 to 4 m up, so the car drives towards the
    // camera and past it.
    const float side = (m_random.genrand_u32() & 1u) != 0 ? 1.0f : -1.0f;
    // Counted in half road widths, 1.5 to 4.5, because GetTransformDownTrack halves the value
    // again.
    const float lateral = side * (m_random.genrand_float01() * 3.0f + 1.5f);
    const float distance = m_random.genrand_float01() * 50.0f + 25.0f;
    const float height = m_random.genrand_float01() * 3.0f + 1.0f;
    KeMatrix4 m;
    if (!GetTransformDownTrack(m, distance, lateral))
        return 0;
    outPosition = KeVector4(m.r[3].x, m.r[3].y + height, m.r[3].z, 1.0f);
    return 1;
}

// A spot closer than 4 m to any listed car is rejected; 16 is that distance squared. An offset of
// (2, 1, 3) gives 14 and fails, while exactly 4 m passes. Without a subject every spot is
// accepted.
unsigned int VehicleCamera::OnGetIsCameraValid(const KeVector4& position)
{
    if (!m_pSubject)
        return 1;
    for (const KeMatrix4& car : m_pSubject->m_carTransforms)
    {
        const KeVector4 d = car.r[3] - position;
        if (d.x * d.x + d.y * d.y + d.z * d.z < 16.0f)
            return 0;
    }
    return 1;
}

// The same 75 m is the furthest down-track distance OnFindNewPosition picks; keep the two in step.
unsigned int VehicleCamera::OnDistanceToFar(float distance)
{
    return distance > 75.0f ? 1u : 0u;
}

float VehicleCamera::OnGetShakeIntensity(const KeVector4& position)
{
    if (!m_pSubject)
        return 0.0f;
    const std::vector<KeMatrix4>& cars = m_pSubject->m_carTransforms;
    const std::vector<float>& speeds = m_pSubject->m_carSpeedsMph;
    float intensity = 0.0f;
    for (size_t i = 0; i < cars.size() && i < speeds.size(); ++i)
    {
        const KeVector4 d = cars[i].r[3] - position;
        const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
        if (d2 >= 64.0f || !(speeds[i] > 15000.0f))
            continue;
        // Full strength up to 5 m, falling to 0 at 8 m: 6.5 m gives 1.5 / 3 = 0.5. The strongest
        // car counts, not the sum.
        intensity = std::max(intensity, Clamp((8.0f - std::sqrt(d2)) / 3.0f, 0.0f, 1.0f));
    }
    return intensity;
}

float VehicleCamera::OnUseTrackSideOtherCamera()
{
    static const eCameraType k_CANDIDATES[6] = {TYPE_TOP_DOWN, TYPE_TOP_DOWN_CHASE, TYPE_BONNET,
                                                TYPE_CHASE,    TYPE_CHASE_FAR,      TYPE_WHEEL};
    // The tests on r below rely on the two overhead types being entries 0 and 1 of the list.
    const unsigned int r = m_random.genrand_u32() % 6u;
    const eCameraType candidate = k_CANDIDATES[r];
    // A cut straight from one overhead view to the other reads as a jump,
    // not a new angle: keep the current one instead.
    if (candidate == m_eOtherCamera || (r == 0 && m_eOtherCamera == TYPE_TOP_DOWN_CHASE) ||
        (r == 1 && m_eOtherCamera == TYPE_TOP_DOWN))
        return 3.0f;
    m_eOtherCamera = candidate;
    // A hidden camera is not updated, so its smoothed state is old; the reset keeps it from
    // swinging over from where it last was.
    if (m_pCameras[candidate])
        m_pCameras[candidate]->RequestReset();
    RefreshWheelCamPosition();
    float seconds = 3.0f;
    // Views from or behind the car get 5 to 9 s, a random 0.5 giving 7; the overhead ones keep 3
    // s.
    if (candidate == TYPE_BONNET || candidate == TYPE_CHASE || candidate == TYPE_CHASE_FAR || candidate == TYPE_WHEEL)
        seconds = m_random.genrand_float01() * 4.0f + 5.0f;
    if (m_pCallback)
        m_pCallback->OnCameraChange(0);
    return seconds;
}

// Finds the point on the centre line the given distance ahead of the car, then moves it sideways
// by side half road widths. Fails only without a subject.
unsigned int VehicleCamera::GetTransformDownTrack(KeMatrix4& out, float distance, float side) const
{
    if (!m_pSubject)
        return 0;
    const KeAITrackSplineTracker& tracker = m_pSubject->GetVehicle().GetTracker();
    const unsigned int segment = tracker.GetCentralPositionDownTrack(out, distance, 0.0f);
    const KeAITrackSplineResource* spline = tracker.m_pResource;
    // Shifts along the transform's first axis: a width of 10 and a side of 3 give 15 m. Without a
    // usable spline entry the point stays on the centre line and the call still succeeds.
    if (spline && spline->m_pEntries && segment < spline->m_uNumEntries)
        out.r[3] = out.r[3] + out.r[0] * (spline->m_pEntries[segment].m_fWidth * side * 0.5f);
    return 1;
}

VehicleCamera::eCameraType VehicleCamera::GetTypeShowing() const
{
    return m_eCurrentType == TYPE_TRACKSIDE ? m_eOtherCamera : m_eCurrentType;
}

unsigned int VehicleCamera::GetTypeShowsRacingLine(eCameraType type) const
{
    return type < k_TYPE_COUNT ? k_TYPE_FLAGS[type].m_racingLine : 1u;
}

unsigned int VehicleCamera::GetTypeShowsNavIcons(eCameraType type) const
{
    return type < k_TYPE_COUNT ? k_TYPE_FLAGS[type].m_navIcons : 0u;
}

// For a known type both results are the same flag. A type outside the table reports blur but no
// radial blur.
unsigned int VehicleCamera::GetTypeHasBlur(eCameraType type, unsigned int& outRadial) const
{
    if (type >= k_TYPE_COUNT)
    {
        outRadial = 0;
        return 1;
    }
    outRadial = k_TYPE_FLAGS[type].m_blur;
    return k_TYPE_FLAGS[type].m_blur;
}

// Merges contacts axis by axis so that several contacts with one wall do not add up: pushes in the
// same direction leave the largest, opposite ones work against each other.
void VehicleCamera::MergePushOut(const KeVector4& p, KeVector4& ioSum)
{
    float* sum[3] = {&ioSum.x, &ioSum.y, &ioSum.z};
    const float push[3] = {p.x, p.y, p.z};
    for (unsigned int i = 0; i < 3; ++i)
    {
        const float reach = std::fabs(push[i]);
        // With a sum of 0.2, a push of 0.3 adds only 0.1. With a sum of 0.3, a push of 0.1 gives
        // -0.1, fails the sign test and is ignored, while a push of -0.2 is taken in full and
        // leaves 0.1.
        const float c = Clamp(push[i] - *sum[i], -reach, reach);
        if (push[i] * c > 0.0f)
            *sum[i] += c;
    }
}

// The subject goes first because the cameras read it, and the aspect ratio is set before either.
// Nothing happens without a camera for the current type or without a scene camera.
void VehicleCamera::UpdateCamera(float dt)
{
    KeCameraBase* camera = m_eCurrentType < k_TYPE_COUNT ? m_pCameras[m_eCurrentType] : nullptr;
    if (!camera || !m_sceneCamera)
        return;
    unsigned int reset = 0;
    if (m_pSubject)
    {
        m_pSubject->m_fAspectRatio = m_sceneCamera->GetData().m_fAspect;
        reset = m_pSubject->m_uResetRequested;
        if (reset)
            camera->RequestReset();
        m_pSubject->Update(dt);
    }
    camera->Update(dt);
    KeCameraInfo view = camera->GetInfo();
    if (m_eCurrentType == TYPE_TRACKSIDE && m_eOtherCamera != TYPE_TRACKSIDE && m_pCameras[m_eOtherCamera])
    {
        m_pCameras[m_eOtherCamera]->Update(dt);
        view = m_pCameras[m_eOtherCamera]->GetInfo();
    }
    if (m_fBlendTimeLeft > 0.0f && m_fBlendTime > 0.0f)
    {
        // Falls from 1 towards 0 as the blend proceeds: with 0.5 s left of 2 s it is 0.25. The
        // target view is taken afresh each time, so the blend follows a moving car.
        const float t = m_fBlendTimeLeft / m_fBlendTime;
        if (m_uBlendMode == 0)
            m_blender.LinearBlend(t, m_blendStart, view, 1);
        else
            m_blender.SphericalBlend(t, m_blendStart, view, 1);
        m_blendOutput = m_blender.GetInfo();
        view = m_blendOutput;
        // Reduced after use, so the zero-length update made by SwitchTo shows the very start of
        // the blend.
        m_fBlendTimeLeft -= dt;
        if (m_fBlendTimeLeft <= 0.0f && m_pCallback)
            m_pCallback->OnCameraChange(1);
    }
    WriteSceneCamera(view, reset);
    // Stored after blending, since SwitchTo takes it as the start of the next blend.
    m_lastView = view;
}

// Builds the camera axes from position, target and up hint. The caller has already checked that
// the scene camera exists.
void VehicleCamera::WriteSceneCamera(const KeCameraInfo& view, unsigned int)
{
    const KeVector4 forward = Normalised(view.m_target - view.m_position);
    // The view's up need not be at right angles to forward; up is worked out again below from the
    // other two axes. Forward (0, 0, 1) with up (0, 1, 0) gives side (1, 0, 0). If up runs along
    // forward, side and up become zero.
    const KeVector4 side = Normalised(view.m_up.Cross3(forward));
    const KeVector4 up = Normalised(forward.Cross3(side));
    KeMatrix4 m;
    m.r[0] = side;
    m.r[1] = up;
    m.r[2] = forward;
    m.r[3] = KeVector4(view.m_position.x, view.m_position.y, view.m_position.z, 1.0f);
    m_sceneCamera->SetLocalTransform(m);
    KeSceneNodeCamera::Data& data = m_sceneCamera->GetData();
    // The scene camera takes radians, and a negative angle is made positive: 60 degrees becomes
    // about 1.047.
    data.m_fFov = std::fabs(view.m_fFovDegs * 0.017453292f);
    data.m_fNear = view.m_fNear;
    data.m_fFar = view.m_fFar;
}
