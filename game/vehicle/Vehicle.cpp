/*
 * Builds one car in the physics world from a database record and a tuning, and drives it step by
 * step. Create makes the body, the component pack, the service slots and the phantom, and Destroy
 * takes them down. In a step OnPreIntegrate updates the controller, PreApplyAllExternalForces
 * turns its input into car inputs and spends the queued forces, and OnPostIntegrate moves the
 * spline tracker to the new position. Changes of tuning, difficulty and geared top speed go
 * through UpdateSetup, and each caller puts its own fields back when that fails.
 */
#include "game/vehicle/Vehicle.h"

#include "engine/ai/KeAITrackSplineResource.h"
#include "engine/collision/KeCollisionPhantom.h"
#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/collision/KeCollisionWorld.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneNodeDefEntity.h"
#include "engine/scene/KeSceneNodeImage.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeLight.h"
#include "engine/particle/KeParticleEmitter.h"
#include "engine/scene/KeSceneNodeBlobShadow.h"
#include "engine/scene/KeSceneNodeLightFlares.h"
#include "engine/scene/KeSceneNodeSkidMarks.h"
#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeCarPresets.h"
#include "engine/vehicle/KeCarSetup.h"
#include "engine/vehicle/KeTyreModelBase.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataAchievements.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "game/vehicle/ServiceCrash.h"
#include "game/vehicle/ServiceSlowdown.h"
#include "game/vehicle/ServiceWrongWay.h"
#include "game/vehicle/VehicleAddOnShared.h"
#include "game/vehicle/VehicleComponentPack.h"
#include "game/vehicle/VehicleTunables.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleControllerTypeHuman.h"
#include "game/vehicle/VehicleGearing.h"
#include "game/vehicle/VehicleAudio.h"
#include "game/vehicle/VehicleServiceSet.h"

#include <chrono>
#include <cmath>

Vehicle::SetupFunc Vehicle::ms_SetupFunc = nullptr;

namespace
{
// The two speed factors are reciprocals, so a speed taken to mph and back keeps its value but for
// rounding; change them together. 100 mph is 44.7 m/s here, and 1000 rpm is 104.7 rad/s.
const float k_MPH_TO_MS = 0.44707575f;
const float k_MS_TO_MPH = 2.2367573f;
const float k_RPM_TO_RAD = 0.10471971f;
const float k_GRAVITY = 9.81f;        // m/s^2
const unsigned int k_GROUND_MASK = 2;  // collision type of drivable ground
const float k_DROP_HEIGHT = 5.0f;      // m searched below a reset point for ground
}  // namespace

Vehicle::Vehicle()
    : m_pCar(nullptr), m_pComponents(nullptr), m_pServices(nullptr), m_pWorld(nullptr), m_pPhantom(nullptr), m_stats(&m_tracker, this), m_respot(*this),
      m_uRespots(0), m_uFreeRun(0), m_pRespotHandler(nullptr), m_pRaceOrder(nullptr), m_fSlipStreamEffect(0.0f), m_pController(nullptr), m_pCarRecord(nullptr), m_pPerformanceCar(nullptr), m_fTorque(0.0f),
      m_fMaxRpm(0.0f), m_uDragIsUniform(1), m_fPeakPower(0.0f), m_fOverrideTopSpeedMph(0.0f),
      m_fInputDifficultyMul(1.0f), m_uDifficulty(3), m_headLightPoint(0.0f, 0.5f, 1.0f, 0.0f),
      m_lightSourcePoint(0.0f, 0.5f, 1.0f, 0.0f), m_bonnetCameraPoint(0.0f, 0.95f, 0.22f, 0.0f),
      m_rearPoint(0.0f, 0.95f, -1.0f, 0.0f), m_iHingeNode(-1), m_iHeadLightsNode(-1), m_iBrakeLightsNode(-1),
      m_iReverseLightsNode(-1), m_iRearLightsNode(-1), m_fHeadLightMul(0.0f), m_uLightingChanged(0), m_uIsPlayer(1),
      m_uTextureTaskPending(0), m_uMaterialTaskPending(0), m_fWiperPhase(0.0f), m_uWipersOn(0), m_uSpinAbovePoint(0),
      m_fSpinAngle(0.0f), m_uExtraShakeAndLean(1), m_fDirt(0.0f), m_fDirtRateMul(1.0f),
      m_boundsCentre(0.0f, 0.0f, 0.0f, 0.0f), m_boundsHalf(0.0f, 0.0f, 0.0f, 0.0f), m_pShadow(nullptr),
      m_pSkidMarks(nullptr), m_fSkidMarkTimer(0.0f), m_uFlaresVisible(1), m_uSurfaceParticlesOn(1),
      m_uExhaustParticlesOn(1), m_fPopCountdown(0.0f), m_fOffThrottleTime(100.0f), m_uPopped(0),
      m_fLastTurboInput(0.0f), m_uTractionControlLatched(0), m_uTractionControlOption(0),
      m_donutReference(1.0f, 0.0f, 0.0f, 0.0f), m_donutLastDirection(0.0f, 0.0f, 1.0f, 0.0f), m_fDonutLastYawRate(0.0f),
      m_uDonutCount(0), m_uDonutHalfTurn(0)
{
    // Destroy calls into each slot that is not null, and Create runs Destroy first, so the slots
    // must be null before either is called.
    for (ServiceBase*& service : m_apServices)
        service = nullptr;
    m_iExhaustNodes[0] = m_iExhaustNodes[1] = -1;
    m_fParticleAlpha[0] = m_fParticleAlpha[1] = 1.0f;
    for (unsigned int& flag : m_uSpeedEmission)
        flag = 0;
    m_fDrag[0] = m_fDrag[1] = m_fDrag[2] = 0.0f;
    // The controller lives as long as the vehicle, not the car: Create and Destroy leave it alone,
    // and Reset and SetTrack use it without a null check.
    m_pController = new VehicleController(*this);
    m_iWiperNodes[0] = m_iWiperNodes[1] = -1;
    for (unsigned int i = 0; i < 4; ++i)
    {
        m_iWheelNodes[i] = m_iStrutNodes[i] = m_iWishboneNodes[i] = -1;
        m_wishboneRows[i] = KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    }
    m_leanSpring[0] = m_leanSpring[1] = 1.0f;
    m_leanSpring[2] = m_leanSpring[3] = 0.0f;
    m_shakeSpring[0] = m_shakeSpring[1] = 1.0f;
    m_shakeSpring[2] = m_shakeSpring[3] = 0.0f;
    // Only the looks draw from it (wiper phase): it need not repeat run to run.
    m_random.init_genrand(static_cast<unsigned int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count()));
}

Vehicle::~Vehicle()
{
    Destroy();
    delete m_pController;
}

// Returns 1 with a complete car in the world, or 0 with m_pCar null, which the other methods take
// as having no car. An opponent value of 0 marks the player's car. It may be called again on a
// live vehicle, since the old car is destroyed first.
unsigned int Vehicle::Create(const VehicleDatabase::Car& car, KePhysicsWorld& world, const KeMatrix4& start,
                             unsigned int opponent, float weatherFactor)
{
    Destroy();
    m_uIsPlayer = opponent == 0 ? 1u : 0u;
    m_pCarRecord = &car;
    m_pPerformanceCar = nullptr;
    m_setup = car.m_defaultSetup;
    m_fOverrideTopSpeedMph = 0.0f;
    m_pCar = KeCoreAllocator::New<KeCar>();
    if (!m_pCar)
        return 0;
    // The base setup has to be in place before BuildCarSetup, which overwrites only part of it:
    // wheel radii, suspension attach points and the collision box keep the values given here.
    if (ms_SetupFunc)
        ms_SetupFunc(m_pCar->m_setup);
    else
        KeCarPresets::SetBaseAsRallyCar(m_pCar->m_setup);
    // The blob shadows' and decal projectors' query boxes share the stage's
    // collision world; the wheels must not stand on them.
    m_pCar->m_setup.m_collisionMask &= ~k_PROJECTOR_COLLISION_TYPE;
    // Difficulty 3 without the rebuild, so that the first build is the one
    // checked: a record that cannot make a car leaves nothing behind.
    m_uDifficulty = 3;
    // BuildCarSetup reads torque, rpm and drag from these members, so they are filled before it
    // runs. Uniform drag puts one value on all three axes; otherwise each axis has its own value,
    // the same at every difficulty.
    m_fTorque = car.m_fTorque[3];
    m_fMaxRpm = car.m_fMaxRpm[3];
    m_uDragIsUniform = car.m_uDragIsUniform;
    for (unsigned int i = 0; i < 3; ++i)
        m_fDrag[i] = m_uDragIsUniform ? car.m_fDrag[3] : car.m_fDragXYZ[i];
    float peak = 0.0f;
    // OnCreate runs only on a setup that BuildCarSetup accepted. The body has not joined the world
    // yet, so a failure only has to free the car.
    if (!BuildCarSetup(m_pCar->m_setup, peak) || !m_pCar->OnCreate())
    {
        KeCoreAllocator::Delete(m_pCar);
        m_pCar = nullptr;
        return 0;
    }
    m_pComponents = KeCoreAllocator::New<VehicleComponentPack>(this, m_pCar);
    if (!m_pComponents)
    {
        KeCoreAllocator::Delete(m_pCar);
        m_pCar = nullptr;
        return 0;
    }
    // Three of the slots point into the component pack and two at members of the vehicle, so the
    // table owns nothing, and it must be cleared before the pack is deleted.
    m_apServices[SERVICE_CRASH] = &m_pComponents->m_crash;
    m_apServices[SERVICE_STATS] = &m_stats;
    m_apServices[SERVICE_SLOWDOWN] = &m_pComponents->m_slowdown;
    m_apServices[SERVICE_RESPOT] = &m_respot;
    // An opponent drives without the wrong-way sign (and so without the
    // wrong-way respot).
    m_apServices[SERVICE_WRONG_WAY] = m_uIsPlayer ? &m_pComponents->m_wrongWay : nullptr;
    m_pComponents->m_weightTransfer.SetWeatherFactor(weatherFactor);
    // A record without a positive steer speed keeps the input layer's own default.
    if (car.m_fSteerSpeed > 0.0f)
        m_pComponents->m_inputLayer.m_setup.m_fSteerSpeedSeconds = car.m_fSteerSpeed;
    // Other cars' collision listeners know a car's object by this type and
    // find its vehicle in the object's user word.
    m_pCar->m_userWord32 = 10;
    m_pCar->m_userWord64 = reinterpret_cast<uintptr_t>(this);
    m_fPeakPower = peak;
    m_pWorld = &world;
    world.AddDynamicBody(m_pCar);
    // Runs after the slots are filled, so that every service starts from its reset state. The
    // service set does not exist yet and is skipped.
    Reset(start);
    UpdateBrakingDistances();
    m_pCar->m_automaticGears = 1;
    m_pCar->GetEngine().StartEngine(1.0f / 60.0f);
    // The visuals come before the phantom, because CreatePhantom sizes its box from the entity's
    // bounds when there is one.
    CreateVisuals();
    CreatePhantom();
    return 1;
}

// The phantom is a collision object of its own beside the car body, with its own type and flags
// and the vehicle's address in its user word. It does not follow the body by itself: UpdatePhantom
// has to move it.
void Vehicle::CreatePhantom()
{
    m_pPhantom = KeCoreAllocator::New<KeCollisionPhantom>();
    if (!m_pPhantom)
        return;
    // The model's bounds when the car is seen; a car without its pack (tools,
    // tests) takes its body's collision box, so pick-ups still find it.
    KeVector4 half = (m_pCar->m_setup.m_collisionBoxMax - m_pCar->m_setup.m_collisionBoxMin) * 0.5f;
    if (m_entity && m_entity->m_boundsHalfExtents.x > 0.0f)
        half = m_entity->m_boundsHalfExtents;
    half.w = 0.0f;
    if (KeCollisionShapeBox* box = KeCollisionShapeBox::Create(half))
    {
        box->SetAllShapesCollisionFlags(k_PHANTOM_COLLISION_FLAGS);
        box->SetAllShapesCollisionType(k_PHANTOM_COLLISION_TYPE);
        m_pPhantom->SetShape(box);
    }
    m_pPhantom->SetOwnCollisionType(k_PHANTOM_COLLISION_TYPE);
    m_pPhantom->SetOwnCollisionFlags(k_PHANTOM_COLLISION_FLAGS);
    m_pPhantom->SetFlags(KeCollisionObjectBase::FLAG_ENABLED);
    m_pPhantom->m_userWord32 = k_PHANTOM_USER_TYPE;
    m_pPhantom->m_userWord64 = reinterpret_cast<uintptr_t>(this);
    m_pPhantom->SetWorldTransform(m_pCar->GetWorldTransform());
    m_pWorld->GetCollisionWorld().Add(m_pPhantom);
}

void Vehicle::UpdatePhantom()
{
    if (!m_pCar || !m_pPhantom || !m_pPhantom->GetWorld())
        return;
    m_pPhantom->SetWorldTransform(m_pCar->GetWorldTransform());
    // The pair check follows the move so that it works on the new position and not on where the
    // car was before.
    m_pPhantom->InternalCheckPairs(0);
}

void Vehicle::SetAddTurbo()
{
    if (m_pComponents)
        m_pComponents->m_turbo.AddTurbo();
}

// Needs CreateServices to have run, else it returns 0. The definition is passed on as null when
// the image is not found or is of another type, and the service set decides the result.
unsigned int Vehicle::CreateTrailer()
{
    if (!m_pServices)
        return 0;
    // Entity definitions are scene images in the database, found through the image.
    KeCoreRefPtr<KeSceneNodeBase> found;
    if (g_pKeResourceManager)
        found = KeSceneNodeImage::FindDefinition(g_pKeResourceManager->GetDatabase(),
                                                 "trailer.trailer.node.ke_entity_trailer");
    // The type is checked before the cast, because the lookup returns only the base node type.
    const KeSceneNodeDefEntity* definition = found && found->GetDerivedFrom(KeSceneNodeDefEntity::ms_RTTI)
                                                 ? static_cast<const KeSceneNodeDefEntity*>(found.Get())
                                                 : nullptr;
    return m_pServices->CreateTrailer(definition);
}

VehicleTrailer* Vehicle::GetTrailer() const
{
    return m_pServices ? m_pServices->GetTrailer() : nullptr;
}

KeVector4 Vehicle::GetLinVelocity() const
{
    return m_pCar ? m_pCar->m_velocity.m_linear : KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
}

// Can be called at any time and more than once: without a car it only drops the visuals and the
// race order. The order below goes from users to what they use, with the car itself last.
void Vehicle::Destroy()
{
    DestroyVisuals();
    m_pRaceOrder = nullptr;
    if (!m_pCar)
        return;
    // The service set was built on references to this vehicle and its car, so it goes while both
    // are still whole.
    KeCoreAllocator::Delete(m_pServices);
    m_pServices = nullptr;
    // Each service is told before the pack that holds some of them is deleted, and its slot is
    // nulled so that a later loop cannot reach freed memory.
    for (ServiceBase*& service : m_apServices)
    {
        if (service)
            service->Destroy();
        service = nullptr;
    }
    if (m_pPhantom && m_pPhantom->GetWorld())
        m_pPhantom->GetWorld()->Remove(m_pPhantom);
    KeCoreAllocator::Delete(m_pPhantom);
    m_pPhantom = nullptr;
    // The body leaves the world before it is freed, or the world would keep a pointer to a deleted
    // car.
    if (m_pWorld)
        m_pWorld->RemoveBody(m_pCar);
    KeCoreAllocator::Delete(m_pComponents);
    m_pComponents = nullptr;
    KeCoreAllocator::Delete(m_pCar);
    m_pCar = nullptr;
    m_pWorld = nullptr;
}

// Puts the car at the transform and returns everything that remembers earlier driving to its
// starting state: controller, visuals, turbo edge, traction latch, donut count and services. Speed
// is not handled here; ResetAtTransform sets it afterwards.
void Vehicle::Reset(const KeMatrix4& transform, unsigned int validate)
{
    if (!m_pCar)
        return;
    m_pCar->SetWorldTransform(transform);
    if (validate)
        m_pCar->ValidatePositionAndReset(k_GROUND_MASK, k_DROP_HEIGHT);
    // The tracker takes the position from the car, not from the argument, because the validation
    // above may have moved it.
    if (m_tracker.m_pResource)
        m_tracker.SetPosition(m_pCar->GetWorldTransform().Pos());
    m_pController->Reset();
    ResetVisuals();
    m_fLastTurboInput = 0.0f;
    m_uTractionControlLatched = 0;
    ResetDonut();
    for (ServiceBase* service : m_apServices)
    {
        if (service)
            service->Reset();
    }
    if (m_pServices)
        m_pServices->Reset();
    if (VehicleAudio* audio = m_pServices ? m_pServices->GetAudio() : nullptr)
        audio->StopEngine();
}

void Vehicle::ResetAtTransform(const KeMatrix4& transform, float speedMph)
{
    ResetAtTransform(transform, speedMph, 0.0f, 1);
}

void Vehicle::ResetAtTransform(const KeMatrix4& transform, float speedMph, float lift, unsigned int validate)
{
    if (!m_pCar)
        return;
    Reset(transform, validate);
    // The lift is added after Reset so that the ground validation cannot take it away again. It
    // goes along the requested transform's up axis: a lift of 0.5 on level ground raises y by 0.5.
    // The tracker is then set again, to the lifted place.
    if (lift != 0.0f)
    {
        KeMatrix4 lifted = m_pCar->GetWorldTransform();
        lifted.r[3] = lifted.r[3] + transform.r[1] * lift;
        lifted.r[3].w = 1.0f;
        m_pCar->SetWorldTransform(lifted);
        if (m_tracker.m_pResource)
            m_tracker.SetPosition(lifted.Pos());
    }
    m_pCar->SetSpeedMph(speedMph);
    if (m_pServices)
        m_pServices->SetSpeedMPH(speedMph);
    // Moves the phantom at once, so that it does not stay at the old place until the next regular
    // update.
    UpdatePhantom();
}

float Vehicle::GetMass() const
{
    return m_pCar ? m_pCar->m_mass : 0.0f;
}

// Queues a force for the next PreApplyAllExternalForces. Force and lever are stored one after the
// other and read back in pairs, so both must be added, in this order.
void Vehicle::SetApplyForce(const KeVector4& force, const KeVector4& lever)
{
    if (!m_pCar)
        return;
    m_pendingForces.Add(force);
    m_pendingForces.Add(lever);
}

// Puts the car back on the spline a little behind where it was, aligned with the track. Does
// nothing without a spline or when the tracker's segment is out of range.
void Vehicle::ResetOnTrack(float speedMph, float offset)
{
    const KeAITrackSplineResource* spline = m_tracker.m_pResource;
    if (!m_pCar || !spline || m_tracker.m_uCurrSegment >= spline->m_uNumEntries)
        return;
    // Without a race order there is no other car to keep clear of: the first
    // place stands.
    const float length = m_pCar->m_setup.m_collisionBoxMax.z - m_pCar->m_setup.m_collisionBoxMin.z;
    // For a car 4 m long at distance 100 and an offset of 0, this gives 100 - 5 = 95.
    float d = m_tracker.m_fDistanceAlong - 1.25f * length + offset;
    // A negative minimum distance switches this limit off. With a minimum of 90, the 95 above is
    // below 110 and becomes 110.
    if (m_respot.m_fMinDistance >= 0.0f && d < m_respot.m_fMinDistance + 20.0f)
        d = m_respot.m_fMinDistance + 20.0f;
    KeMatrix4 frame;
    spline->GetTransformAtDistance(frame, d, 0);
    // Starts 1 m above the spline along its up axis, so the ground search in Reset begins above
    // the road surface.
    frame.r[3] = frame.r[3] + frame.r[1] * 1.0f;
    frame.r[3].w = 1.0f;
    ++m_uRespots;
    ResetAtTransform(frame, speedMph);
}

// A handler, when one is set, decides the place alone; ResetOnTrack is the fallback without one.
void Vehicle::RequestRespot(float speedMph, float extra)
{
    if (m_pRespotHandler)
        m_pRespotHandler->Respot(this, speedMph, extra);
    else
        ResetOnTrack(speedMph, extra);
}

unsigned int Vehicle::GetNumWheelsOnGround() const
{
    unsigned int count = 0;
    if (m_pCar)
    {
        // A wheel counts as grounded when it carries load, so one that hangs free in its travel
        // does not.
        for (const KeCarWheel& wheel : m_pCar->m_wheels)
            count += wheel.m_load > 0.0f ? 1u : 0u;
    }
    return count;
}

float Vehicle::GetTimeInAir() const
{
    return m_pComponents ? m_pComponents->m_inAir.m_airTime : 0.0f;
}

KeVector4 Vehicle::GetGroundNormal() const
{
    return m_pComponents ? m_pComponents->m_inAir.m_groundNormal : KeVector4(0.0f, 1.0f, 0.0f, 0.0f);
}

float Vehicle::GetSkidAngleDegrees() const
{
    return m_pComponents ? m_pComponents->m_driftHelper.m_fSkidAngle : 0.0f;
}

unsigned int Vehicle::GetIsDrifting() const
{
    return m_pComponents ? m_pComponents->m_driftHelper.IsActive() : 0u;
}

float Vehicle::GetDriftDistance() const
{
    return m_pComponents ? m_pComponents->m_driftHelper.m_fActiveDistance : 0.0f;
}

int Vehicle::GetGear() const
{
    if (!m_pCar)
        return 0;
    // The gearbox counts -1 neutral, 0 reverse; the HUD counts the other way round.
    const int gear = m_pCar->m_driveline.m_gearbox.GetGear();
    // Gearbox 0 gives -1, gearbox -1 gives 0, and gearbox 3 stays 3.
    return gear == 0 ? -1 : gear < 0 ? 0 : gear;
}

float Vehicle::GetRPM() const
{
    // rad/s to rpm: 60 / 2 pi.
    return m_pCar ? m_pCar->m_driveline.m_engine.m_rotationVelocity * 9.5492966f : 0.0f;
}

float Vehicle::GetMaxRPM() const
{
    return m_pCar ? m_pCar->m_setup.m_driveline.m_engine.m_torqueCurve.GetXMax() : 0.0f;
}

KeMatrix4 Vehicle::GetWorldTransform() const
{
    return m_pCar ? m_pCar->GetWorldTransform() : KeMatrix4();
}

unsigned int Vehicle::GetTurboLevel() const
{
    return m_pComponents ? m_pComponents->m_turbo.GetLevel() : 0u;
}

unsigned int Vehicle::GetTurboActive() const
{
    return m_pComponents && m_pComponents->m_turbo.GetBoostTime() > 0.0f ? 1u : 0u;
}

unsigned int Vehicle::GetTurboNumAvailable() const
{
    return m_pComponents ? m_pComponents->m_turbo.GetNumAvailable() : 0u;
}

unsigned int Vehicle::GetLooped() const
{
    return m_tracker.m_pResource && m_tracker.m_pResource->m_bClosed ? 1u : 0u;
}

// A null spline takes the vehicle off its track. With a car present the tracker is placed straight
// away, and the stats are brought up to date last because they work from the same tracker.
void Vehicle::SetTrack(const KeAITrackSplineResource* spline)
{
    m_tracker.SetResource(spline);
    if (spline && m_pCar)
        m_tracker.SetPosition(m_pCar->GetWorldTransform().Pos());
    m_pController->Reset();
    m_stats.UpdateDistanceAlongTrack(0);
}

void Vehicle::OnPreIntegrate(float dt)
{
    if (!m_pCar)
        return;
    for (ServiceBase* service : m_apServices)
    {
        if (service)
            service->OnPreIntegrate(dt);
    }
    m_pController->Update(dt);
}

// Controls are applied first, so the car's inputs for this step come from what the controller
// worked out in OnPreIntegrate.
void Vehicle::PreApplyAllExternalForces(float dt)
{
    UpdateControls(dt);
    if (m_pCar)
    {
        // Testing i + 1 keeps an incomplete pair from being read and is also right for an empty
        // list, where subtracting from an unsigned count would wrap.
        for (unsigned int i = 0; i + 1 < m_pendingForces.GetCount(); i += 2)
            m_pCar->AddWorldForce(m_pendingForces[i], m_pendingForces[i + 1]);
    }
    // Each queued force acts for one step only. The list is emptied without a car too, so that old
    // forces cannot hit a car created later.
    m_pendingForces.RemoveAll();
    for (ServiceBase* service : m_apServices)
    {
        if (service)
            service->PreApplyAllExternalForces(dt);
    }
}

void Vehicle::OnPostWheelApplyForces(float dt)
{
    for (ServiceBase* service : m_apServices)
    {
        if (service)
            service->OnPostWheelApplyForces(dt);
    }
}

void Vehicle::OnPostIntegrate(float dt)
{
    if (!m_pCar)
        return;
    // The tracker moves before the services run, so they see the distance that belongs to the
    // position just integrated.
    if (m_tracker.m_pResource)
        m_tracker.Update(m_pCar->GetWorldTransform().Pos());
    for (ServiceBase* service : m_apServices)
    {
        if (service)
            service->OnPostIntegrate(dt);
    }
    if (m_pServices)
        m_pServices->OnPostIntegrate(dt);
    UpdateTestDonut();
}

// Carries the controller's input through the input layer into the car. The layer is filled first,
// then updated, and its results are read after that; moving a read above the update would use the
// values of the previous step.
void Vehicle::UpdateControls(float dt)
{
    if (!m_pCar || !m_pComponents)
        return;
    const VehicleControllerInput& in = m_pController->GetInput();
    KeCarInputLayer& layer = m_pComponents->m_inputLayer;
    KeCarDriftHelper& drift = m_pComponents->m_driftHelper;
    layer.m_fAccelInput = in.m_fAccelerate;
    layer.m_fBrakeInput = in.m_fBrake;
    layer.m_fSteerInput = in.m_fSteer;
    layer.m_fHandbrakeInput = in.m_fHandbrake;
    layer.m_bTiltSteer = m_pController->GetType() == VehicleController::TYPE_HUMAN &&
                                 m_pController->GetHuman().GetScheme() == VehicleControllerTypeHuman::SCHEME_TILT
                             ? 1u
                             : 0u;
    // The drift helper's steer goes into the layer before its update, and the steer the layer
    // works out goes back to the helper after it.
    layer.m_fOwnerValue = drift.m_fSteer;
    // Fires on the change from zero to pressed, so holding the input gives one boost: inputs 0, 1,
    // 1, 0, 1 trigger at the second and the fifth step.
    if (m_fLastTurboInput == 0.0f && in.m_fTurbo > 0.0f)
        m_pComponents->m_turbo.TriggerTurbo();
    m_fLastTurboInput = in.m_fTurbo;
    UpdateTractionControl(layer.m_fFullThrottleTime);
    layer.Update(dt);
    drift.m_fAccelInput = in.m_fAccelerate;
    drift.m_fBrakeInput = in.m_fBrake;
    drift.m_fHandbrakeInput = in.m_fHandbrake;
    drift.m_fSteerInput = layer.m_fSteer;

    // The self-steer the layer works out turns the wheels too unless the
    // setup keeps it to the drawn wheels.
    float steer = layer.m_fSteer + (layer.m_setup.m_bSelfSteerVisualOnly ? 0.0f : layer.m_fSelfSteer);
    // The sum can leave the range, as with 0.8 + 0.4, and the car is given at most full lock, 1 or
    // -1.
    steer = steer < -1.0f ? -1.0f : (steer > 1.0f ? 1.0f : steer);
    // The clutch goes down with the handbrake, so a handbrake turn does not
    // stall the engine; the throttle through a slipping clutch is limited.
    const float clutch = in.m_fClutch > layer.m_fHandbrake ? in.m_fClutch : layer.m_fHandbrake;
    // Blends between full throttle and the limited one by the clutch. With accelerator 1, clutch
    // 0.5 and a limit of 0.4, the result is 0.4 x 0.5 + 1 x 0.5 = 0.7; with the clutch up the
    // accelerator passes unchanged.
    const float throttle = layer.m_fAccel * VehicleTunables::g_maxClutchThrottle.m_value * clutch +
                           layer.m_fAccel * (1.0f - clutch);
    m_pCar->m_throttleInput = throttle;
    m_pCar->m_steerInput = steer;
    m_pCar->m_brakeInput = layer.m_fBrake;
    m_pCar->m_handbrakeInput = layer.m_fHandbrake;
    m_pCar->m_clutchInput = clutch;
    UpdateLightNodes();
    // These two marks are only ever set here, not cleared, and only while the stats run and the
    // finish state is 0, so driving after the finish does not change them.
    if (m_stats.m_bStatsActive && m_stats.m_uFinishState == 0)
    {
        if (layer.m_fAccel == 0.0f)
            m_stats.m_bLiftedOffThrottle = 1;
        if (layer.m_fBrake > 0.0f)
            m_stats.m_bUsedBrake = 1;
    }
    if (in.m_bRespotRequested)
        m_respot.m_bForceRespot = 1;
}

// Decides whether the car's traction control is on for this step. The latch gives hysteresis
// between two tunable speeds: with on at 50 and off at 30 mph, a car that reached 55 stays latched
// at 40 and lets go at 29. An active drift or the option being off keeps a latched car without
// control.
void Vehicle::UpdateTractionControl(float accelerateTime)
{
    const KeVector4 velocity = m_pCar->m_velocity.m_linear;
    const float mph = velocity.Length3() * k_MS_TO_MPH;
    // Switching on uses the speed along the car's nose, so a car sliding sideways or rolling back
    // does not latch, while switching off uses the full speed.
    const float forwardMph = velocity.Dot3(m_pCar->GetWorldTransform().r[2]) * k_MS_TO_MPH;
    if (mph < VehicleTunables::g_tcsTurnOffSpeed.m_value || m_uDifficulty == 0)
        m_uTractionControlLatched = 0;
    unsigned int timed = 0;
    unsigned int latched = 0;
    if (forwardMph > VehicleTunables::g_tcsTurnOnSpeed.m_value)
    {
        m_uTractionControlLatched = 1;
        latched = m_pComponents->m_driftHelper.IsActive() ? 0u : m_uTractionControlOption;
    }
    else
    {
        // Below the turn-on speed, the first moments of throttle get control whatever the option
        // says, which helps a standing start.
        timed = accelerateTime >= 0.0f && accelerateTime < VehicleTunables::g_tcsTurnOffFromAccelTime.m_value;
        latched = m_uTractionControlLatched && !m_pComponents->m_driftHelper.IsActive() ? m_uTractionControlOption : 0u;
    }
    m_pCar->m_tcsEnabled = timed || latched ? 1u : 0u;
}

// Takes the car's sideways axis, flattened to the ground, as the reference for the next turn. The
// heading then starts at right angles to it, where the dot product in UpdateTestDonut is about to
// change sign. The count goes to 0 as well.
void Vehicle::ResetDonut()
{
    KeVector4 side = m_pCar ? m_pCar->GetWorldTransform().r[0] : KeVector4(1.0f, 0.0f, 0.0f, 0.0f);
    side.y = 0.0f;
    side.w = 0.0f;
    const float length = side.Length3();
    // A car standing on its side has no horizontal part in this axis, so the world's x axis takes
    // its place and no division by zero happens.
    m_donutReference = length > 0.0f ? side * (1.0f / length) : KeVector4(1.0f, 0.0f, 0.0f, 0.0f);
    m_donutLastDirection = m_donutReference;
    m_fDonutLastYawRate = 0.0f;
    m_uDonutCount = 0;
    m_uDonutHalfTurn = 0;
}

// Counts full turns made in one go. A mean wheel speed under 2 rad/s, a latched traction control
// or a change in the direction of turning starts the count again from 0.
void Vehicle::UpdateTestDonut()
{
    if (!m_pCar)
        return;
    float spin = 0.0f;
    // The wheel speeds are summed with their sign, so wheels rolling backwards pull the mean below
    // the limit.
    for (const KeCarWheel& wheel : m_pCar->m_wheels)
        spin += wheel.m_rotationVelocity;
    spin *= 0.25f;
    if (spin < 2.0f || m_uTractionControlLatched)
    {
        ResetDonut();
        return;
    }
    const KeMatrix4& frame = m_pCar->GetWorldTransform();
    const float yawRate = m_pCar->m_velocity.m_angular.Dot3(frame.r[1]);
    // The product is zero or negative when the car turns the other way, and also on the first step
    // after a reset, when the last rate is 0. The new rate is kept so that the next step can go on
    // from it.
    if (yawRate * m_fDonutLastYawRate <= 0.0f)
    {
        ResetDonut();
        m_fDonutLastYawRate = yawRate;
        return;
    }
    KeVector4 forward = frame.r[2];
    forward.y = 0.0f;
    forward.w = 0.0f;
    const float length = forward.Length3();
    if (length > 0.0f)
        forward = forward * (1.0f / length);
    // a is the cosine between the reference and the present heading, b the same for the last step.
    // Turning away from the reference, a goes negative at once, comes back to positive near 180
    // degrees, which sets the half turn, and goes negative again near 360, which counts one donut.
    const float a = m_donutReference.Dot3(forward);
    const float b = m_donutReference.Dot3(m_donutLastDirection);
    if (b < 0.0f && a >= 0.0f)
        m_uDonutHalfTurn = 1;
    if (b >= 0.0f && a < 0.0f && m_uDonutHalfTurn)
    {
        // ResetDonut clears the count, so it is saved before and put back after; the next turn is
        // measured from the car's present side axis.
        const unsigned int count = m_uDonutCount + 1;
        ResetDonut();
        m_uDonutCount = count;
        VehicleAddOnShared::IncStat(k_DONUT_STAT, 1.0f);
        if (m_uDonutCount >= k_DONUTS_FOR_ACHIEVEMENT && g_pGameSaveDataManager)
        {
            GameSaveData* data = g_pGameSaveDataManager->GetSaveData();
            if (GameSaveDataProgress* progress = data ? data->GetProgress() : nullptr)
                progress->GetAchievements().CompleteAchievement(k_DONUT_ACHIEVEMENT,
                                                                GameSaveDataAchievements::PRESENT_DEFERRED);
        }
    }
    // Also runs after a counted turn and replaces the zero rate ResetDonut left. With that zero
    // the next step would look like a change of direction and lose the count.
    m_donutLastDirection = forward;
    m_fDonutLastYawRate = yawRate;
}

// Safe to repeat: an existing set is kept, and the player argument then has no effect. Destroy
// frees the set, so it has to be made again after each Create.
unsigned int Vehicle::CreateServices(unsigned int player)
{
    if (!m_pCar)
        return 0;
    if (!m_pServices)
        m_pServices = KeCoreAllocator::New<VehicleServiceSet>(*this, *m_pCar, player);
    return m_pServices ? 1u : 0u;
}

ServiceCrash* Vehicle::GetServiceCrash() const
{
    return static_cast<ServiceCrash*>(m_apServices[SERVICE_CRASH]);
}

ServiceSlowdown* Vehicle::GetServiceSlowdown() const
{
    return static_cast<ServiceSlowdown*>(m_apServices[SERVICE_SLOWDOWN]);
}

// Null for an opponent, whose slot Create leaves empty, and null without a car, so callers must
// check.
ServiceWrongWay* Vehicle::GetServiceWrongWay() const
{
    return static_cast<ServiceWrongWay*>(m_apServices[SERVICE_WRONG_WAY]);
}

// One wheel on surface 1, 14 or 17 is enough for on the track. Off the track needs at least one
// touching wheel on 7 or 8 and none on those three: wheels on 7, 7, 3, 14 give 1, and 7, 7, 3, 3
// give 0. A car in the air counts as on the track.
unsigned int Vehicle::GetIsOnTrack() const
{
    if (!m_pCar)
        return 1;
    unsigned int terrain = 0;
    for (const KeCarWheel& wheel : m_pCar->m_wheels)
    {
        if (!wheel.InContact())
            continue;
        const unsigned int id = wheel.m_surfaceId;
        if (id == 1 || id == 14 || id == 17)
            return 1;
        terrain |= id == 7 || id == 8 ? 1u : 0u;
    }
    return terrain ? 0u : 1u;
}

void Vehicle::UpdateServices(float dt)
{
    for (ServiceBase* service : m_apServices)
    {
        if (service)
            service->Update(dt);
    }
    if (m_pServices)
        m_pServices->Update(dt);
    // Checked after the updates, so a finish line crossed during this very update is passed on at
    // once, in a second loop that reaches every service.
    if (m_stats.m_bCrossedFinishLine)
    {
        for (ServiceBase* service : m_apServices)
        {
            if (service)
                service->OnCrossedFinishLine();
        }
    }
}

// In m/s and including vertical movement, so a falling car has speed too; ResetAtTransform takes
// mph instead.
float Vehicle::GetSpeed() const
{
    return m_pCar ? m_pCar->m_velocity.m_linear.Length3() : 0.0f;
}

// Measured from the centre of mass, not the car's origin, so it shifts with the tuning. Front and
// rear length together give the length of the collision box.
float Vehicle::GetFrontLength() const
{
    return m_pCar ? m_pCar->m_setup.m_collisionBoxMax.z - m_pCar->m_setup.m_centreOfMass.z : 0.0f;
}

float Vehicle::GetRearLength() const
{
    return m_pCar ? m_pCar->m_setup.m_centreOfMass.z - m_pCar->m_setup.m_collisionBoxMin.z : 0.0f;
}

float Vehicle::GetHalfWidth() const
{
    return m_pCar ? 0.5f * (m_pCar->m_setup.m_collisionBoxMax.x - m_pCar->m_setup.m_collisionBoxMin.x) : 0.0f;
}

float Vehicle::GetAverageSurfaceFriction() const
{
    if (!m_pCar)
        return 0.0f;
    float sum = 0.0f;
    for (const KeCarWheel& wheel : m_pCar->m_wheels)
        sum += wheel.m_grip;
    return sum * 0.25f;
}

float Vehicle::GetAverageTyreLongLoadMul() const
{
    if (!m_pCar)
        return 0.0f;
    float sum = 0.0f;
    // A wheel without a tyre model adds 0 but still counts in the division by four, which lowers
    // the mean.
    for (const KeCarWheel& wheel : m_pCar->m_wheels)
        sum += wheel.m_pTyreModel ? wheel.m_pTyreModel->m_maxLongitudinal : 0.0f;
    return sum * 0.25f;
}

float Vehicle::GetAverageTyreLatLoadMul() const
{
    if (!m_pCar)
        return 0.0f;
    float sum = 0.0f;
    for (const KeCarWheel& wheel : m_pCar->m_wheels)
        sum += wheel.m_pTyreModel ? wheel.m_pTyreModel->m_maxLateral : 0.0f;
    return sum * 0.25f;
}

float Vehicle::StartEngine()
{
    VehicleAudio* audio = m_pServices ? m_pServices->GetAudio() : nullptr;
    return audio ? audio->StartEngine() : 0.0f;
}

float Vehicle::GetRacingLineOffset() const
{
    if (!m_tracker.m_pResource)
        return 0.5f;
    // Maps -1..1 to 0..1: -1 gives 0, the middle gives 0.5 and 1 gives 1. Without a spline the
    // answer above is the middle as well.
    return (m_tracker.GetConvertRatioAcrossTrackToRacingLineOffset(m_tracker.m_fRatioAcrossTrack) + 1.0f) * 0.5f;
}

unsigned int Vehicle::GetIsPracticallyStill() const
{
    return m_pCar ? m_pCar->BodyPracticallyStill() : 1u;
}

void Vehicle::RenderDebug(unsigned int on) const
{
    if (!on)
        return;
    for (const ServiceBase* service : m_apServices)
    {
        if (service)
            service->RenderDebug();
    }
    if (m_pServices)
        m_pServices->RenderDebug();
}

void Vehicle::SetAllowAutoReverse(unsigned int allow)
{
    if (m_pCar)
        m_pCar->m_autoReverse = allow ? 1u : 0u;
}

void Vehicle::SetAllowSteerRedAtSpeed(unsigned int on)
{
    if (!m_pComponents)
        return;
    m_pComponents->m_inputLayer.m_bAllowLockReduce = on ? 1u : 0u;
    m_pComponents->m_inputLayer.m_bAllowSelfSteer = on ? 1u : 0u;
}

void Vehicle::SetDriftForAI(unsigned int on)
{
    // The helper's flag has the opposite sense, so on clears it.
    if (m_pComponents)
        m_pComponents->m_driftHelper.m_bDisable = on ? 0u : 1u;
}

void Vehicle::SetAntiLockForAI(unsigned int on)
{
    if (m_pCar)
        m_pCar->m_absEnabled = on ? 1u : 0u;
}

KeVector4 Vehicle::GetHardpoint(unsigned int wheel) const
{
    if (!m_pCar)
        return KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
    // A wheel index above 3 falls back to wheel 0 and does not read past the array.
    const KeCarSuspensionSetup& s = m_pCar->m_setup.m_suspensions[wheel < 4 ? wheel : 0];
    return KeVector4(s.m_attachX, s.m_attachY, s.m_attachZ, 0.0f);
}

void Vehicle::SetWheelSurfaceFunction(KeCarWheelSurfaceFunction function)
{
    if (!m_pCar)
        return;
    // This lasts through later setup changes: UpdateSetup starts from a copy of the car's setup,
    // and BuildCarSetup does not touch the function.
    for (KeCarWheelSetup& wheel : m_pCar->m_setup.m_wheels)
        wheel.m_surfaceFunction = function;
}

// Returns 1 when the new tuning made a valid car. The tuning is stored first because BuildCarSetup
// reads it from m_setup, and on failure the previous one is put back.
unsigned int Vehicle::SetSetup(const VehicleSetup& setup)
{
    const VehicleSetup previous = m_setup;
    m_setup = setup;
    if (g_pRenderManager && m_colourTexture)
    {
        ChangeColMessage message;
        message.m_uColour = m_setup.m_uColour;
        message.m_colourTexture = m_colourTexture;
        message.m_outlineTexture = m_outlineTexture;
        g_pRenderManager->AddTaskCopyObject(&Vehicle::RenderThreadChangeColour, message);
    }
    if (UpdateSetup(0))
        return 1;
    m_setup = previous;
    return 0;
}

// Fills s from the performance record, the tuning and the torque, rpm and drag members. On a
// return of 0 s may be partly written, so callers pass a copy or throw the car away; outPeakPower
// is written only on success.
unsigned int Vehicle::BuildCarSetup(KeCarSetup& s, float& outPeakPower) const
{
    const VehicleDatabase::Car& r = Performance();
    const VehicleSetup& p = m_setup;
    const unsigned int gearCount = r.m_uGearCount;
    const float top = m_fOverrideTopSpeedMph > 0.0f ? m_fOverrideTopSpeedMph : float(r.m_uTopSpeedMph);
    // The gearbox table holds reverse and at most k_MAX_GEARS - 1 forward gears:
    // a record beyond it would write past the table.
    if (gearCount == 0 || gearCount >= KeCarGearboxSetup::k_MAX_GEARS || !(top > 0.0f) || !std::isfinite(top))
        return 0;
    if (!(m_fMaxRpm > 0.0f) || !std::isfinite(m_fMaxRpm))
        return 0;

    s.m_driveline.m_driveDifferential.m_finalDriveRatio = 4.0f;
    s.m_aerodynamics.m_frontWing.m_angle = -p.GetParamF32(VehicleSetup::k_FRONT_WING);
    s.m_aerodynamics.m_rearWing.m_angle = -p.GetParamF32(VehicleSetup::k_REAR_WING);
    s.m_brakeBias = p.GetParamF32(VehicleSetup::k_BRAKE_BIAS);
    s.m_inertiaTensor = KeVector4(p.GetParamF32(VehicleSetup::k_INERTIA_X), p.GetParamF32(VehicleSetup::k_INERTIA_Y),
                                  p.GetParamF32(VehicleSetup::k_INERTIA_Z), 0.0f);
    s.m_mass = p.GetParamF32(VehicleSetup::k_MASS);

    float radiusSum = 0.0f;
    for (unsigned int i = 0; i < 4; ++i)
    {
        const bool front = i < 2;
        KeCarWheelSetup& w = s.m_wheels[i];
        KeCarSuspensionSetup& susp = s.m_suspensions[i];
        w.m_camber = p.GetParamF32(front ? VehicleSetup::k_FRONT_CAMBER : VehicleSetup::k_REAR_CAMBER);
        w.m_toe = p.GetParamF32(front ? VehicleSetup::k_FRONT_TOE : VehicleSetup::k_REAR_TOE);
        susp.m_length = p.GetParamF32(front ? VehicleSetup::k_FRONT_SUSP_LENGTH : VehicleSetup::k_REAR_SUSP_LENGTH);
        susp.m_strength = p.GetParamF32(front ? VehicleSetup::k_FRONT_SPRING : VehicleSetup::k_REAR_SPRING);
        susp.m_antiRoll = p.GetParamF32(front ? VehicleSetup::k_FRONT_ANTI_SWAY : VehicleSetup::k_REAR_ANTI_SWAY);
        susp.m_bumpDamper = p.GetParamF32(front ? VehicleSetup::k_FRONT_BUMP : VehicleSetup::k_REAR_BUMP);
        susp.m_reboundDamper = p.GetParamF32(front ? VehicleSetup::k_FRONT_REBOUND : VehicleSetup::k_REAR_REBOUND);
        w.m_handbrakeTorque = front ? 0.0f : r.m_fHandbrake;
        // Without a model the base setup's hard points and radii stand; they
        // still count towards the gearing, or a car without its pack would get
        // ratios of 0 and never move.
        radiusSum += w.m_radius;
    }
    // Wheels 0 and 1 are the front axle, 2 and 3 the rear. The ratio places the centre of mass
    // between them: with axles at 1.3 and -1.2 and a ratio of 0.4 it lies at -1.2 + 2.5 x 0.4 =
    // -0.2.
    const float frontAxleZ = s.m_suspensions[1].m_attachZ;
    const float rearAxleZ = s.m_suspensions[3].m_attachZ;
    s.m_centreOfMass = KeVector4(0.0f, p.GetParamF32(VehicleSetup::k_COM_HEIGHT),
                                 rearAxleZ + (frontAxleZ - rearAxleZ) * p.GetParamF32(VehicleSetup::k_COM_RATIO), 0.0f);

    float peak = 0.0f;
    r.SetupTorqueCurve(s.m_driveline.m_engine.m_torqueCurve, m_fTorque, m_fMaxRpm, peak);
    s.m_driveline.m_driveDifferential.m_frontShare = p.GetParamF32(VehicleSetup::k_FRONT_DRIVE_RATIO);
    s.m_driveline.m_gearbox.m_numGears = gearCount;

    // An overridden top speed uses a fixed final drive of 4 in place of the tuned one. The same
    // value goes into the gear ratios and into the differential, and the two must agree or the car
    // misses the intended speeds.
    const float finalDrive = m_fOverrideTopSpeedMph > 0.0f ? 4.0f : p.GetParamF32(VehicleSetup::k_FINAL_DRIVE);
    const float meanRadius = radiusSum * 0.25f;
    // Runs to gearCount inclusive, as index 0 is reverse, which is why the count must stay below
    // the table size. A ratio that is 0 or not finite rejects the whole setup.
    for (unsigned int g = 0; g <= gearCount; ++g)
    {
        const float speed = VehicleGearing::GetGearSpeedMph(g, top, gearCount);
        s.m_driveline.m_gearbox.m_ratios[g] = VehicleGearing::GetGearRatio(g, speed, m_fMaxRpm, meanRadius, finalDrive);
        if (!std::isfinite(s.m_driveline.m_gearbox.m_ratios[g]) || s.m_driveline.m_gearbox.m_ratios[g] == 0.0f)
            return 0;
    }
    s.m_driveline.m_driveDifferential.m_finalDriveRatio = finalDrive;
    s.m_aerodynamics.m_chassisDragX = m_fDrag[0];
    s.m_aerodynamics.m_chassisDragY = m_fDrag[1];
    s.m_aerodynamics.m_chassisDragZ = m_fDrag[2];
    if (!(finalDrive > 0.0f) || !s.IsValid())
        return 0;
    outPeakPower = peak;
    return 1;
}

// Rebuilds the car from the record and tuning, or, with keepCarSetup, takes the setup already in
// the car as it stands and only reads the rpm limit back from its torque curve.
unsigned int Vehicle::UpdateSetup(unsigned int keepCarSetup)
{
    if (!m_pCar || !m_pCarRecord)
        return 0;
    if (keepCarSetup)
    {
        m_fMaxRpm = m_pCar->m_setup.m_driveline.m_engine.m_torqueCurve.GetXMax();
    }
    else
    {
        // Built on a copy: a record or tuning that cannot make a car must not
        // leave the car half rebuilt.
        KeCarSetup candidate = m_pCar->m_setup;
        float peak = 0.0f;
        if (!BuildCarSetup(candidate, peak))
            return 0;
        m_pCar->m_setup = candidate;
        m_fPeakPower = peak;
    }
    if (!m_pCar->UpdateSetup())
        return 0;
    // The braking table depends on top speed, mass and tyres, so it is worked out again after each
    // successful change.
    UpdateBrakingDistances();
    return 1;
}

// Takes the engine and drag values of one difficulty from the record and rebuilds the car. An
// index out of range becomes 3, the level Create starts with.
unsigned int Vehicle::SetupCarDifficulty(unsigned int difficulty)
{
    if (!m_pCarRecord)
        return 0;
    const unsigned int d = difficulty < VehicleDatabase::k_DIFFICULTY_COUNT ? difficulty : 3;
    const VehicleDatabase::Car& r = Performance();
    // BuildCarSetup reads these members, so they have to change before the rebuild; the old values
    // are kept here to undo that when it fails.
    const float torque = m_fTorque, maxRpm = m_fMaxRpm;
    const float drag[3] = {m_fDrag[0], m_fDrag[1], m_fDrag[2]};
    const unsigned int uniform = m_uDragIsUniform;
    m_fTorque = r.m_fTorque[d];
    m_fMaxRpm = r.m_fMaxRpm[d];
    m_uDragIsUniform = r.m_uDragIsUniform;
    for (unsigned int i = 0; i < 3; ++i)
        m_fDrag[i] = m_uDragIsUniform ? r.m_fDrag[d] : r.m_fDragXYZ[i];
    if (!UpdateSetup(0))
    {
        m_fTorque = torque;
        m_fMaxRpm = maxRpm;
        m_uDragIsUniform = uniform;
        for (unsigned int i = 0; i < 3; ++i)
            m_fDrag[i] = drag[i];
        return 0;
    }
    // The input factor, the stored level and the services change only after the rebuild succeeded,
    // so they stay in step with the car's engine.
    m_fInputDifficultyMul = VehicleGearing::GetDifficultyInputMul(d);
    m_uDifficulty = d;
    for (ServiceBase* service : m_apServices)
    {
        if (service)
            service->SetDifficulty(d);
    }
    return 1;
}

unsigned int Vehicle::SetOverrideGearedTopSpeed(float mph)
{
    const float previous = m_fOverrideTopSpeedMph;
    // Zero, a negative number or NaN removes the override, and the record's top speed applies
    // again.
    m_fOverrideTopSpeedMph = mph > 0.0f ? mph : 0.0f;
    if (UpdateSetup(0))
        return 1;
    m_fOverrideTopSpeedMph = previous;
    return 0;
}

// Mean suspension length of two neighbouring wheels with the car at rest. firstWheel must be at
// most 2, since the loop reads it and the next: 0 gives the front axle, 2 the rear.
float Vehicle::GetSuspRestHeight(unsigned int firstWheel) const
{
    if (!m_pCar)
        return 0.0f;
    const KeCarSetup& s = m_pCar->m_setup;
    const float quarterWeight = s.m_mass * 9.81f * 0.25f;
    float sum = 0.0f;
    for (unsigned int i = firstWheel; i < firstWheel + 2; ++i)
    {
        const KeCarSuspensionSetup& susp = s.m_suspensions[i];
        // A car of 1200 kg puts 2943 N on each wheel; a spring of 30000 N/m gives way by 0.098 m,
        // so a length of 0.3 leaves 0.202. A spring of strength 0 counts as fully compressed.
        float compression = susp.m_strength != 0.0f ? quarterWeight / susp.m_strength : susp.m_length;
        compression = compression < 0.0f ? 0.0f : (compression > susp.m_length ? susp.m_length : compression);
        sum += susp.m_length - compression;
    }
    return sum * 0.5f;
}

// The speed at the rpm limit in the highest gear, not what drag would allow. Returns 0 without a
// car or with a gear count outside the table.
float Vehicle::GetTopSpeedMPH() const
{
    if (!m_pCar)
        return 0.0f;
    const KeCarSetup& s = m_pCar->m_setup;
    const unsigned int n = s.m_driveline.m_gearbox.m_numGears;
    if (n == 0 || n >= KeCarGearboxSetup::k_MAX_GEARS)
        return 0.0f;
    float radiusSum = 0.0f;
    for (const KeCarWheelSetup& w : s.m_wheels)
        radiusSum += w.m_radius;
    // v = w r / (gear x final drive): the engine limit through the driveline.
    const float w = s.m_driveline.m_engine.m_torqueCurve.GetXMax() * k_RPM_TO_RAD;
    const float ratio = s.m_driveline.m_gearbox.m_ratios[n] * s.m_driveline.m_driveDifferential.m_finalDriveRatio;
    // With 7000 rpm, 0.3 m wheels, a top gear of 1 and a final drive of 4: 733 x 0.3 / 4 = 55 m/s,
    // or 123 mph. A ratio of 0 gives no finite number and ends as 0 below.
    const float mph = w * radiusSum * 0.25f / ratio * k_MS_TO_MPH;
    return std::isfinite(mph) ? mph : 0.0f;
}

float Vehicle::BrakingDeceleration(float speed, void* context)
{
    // Each wheel at the tyre's peak braking slip, slip angle 0, friction 1 and
    // a quarter of the car's weight as load, plus the chassis drag along z
    // (the same 0.6 v^2 the aerodynamics apply).
    const Vehicle& v = *static_cast<const Vehicle*>(context);
    const KeCar& car = *v.m_pCar;
    const float mass = car.m_setup.m_mass;
    float force = 0.0f;
    for (const KeCarWheel& wheel : car.m_wheels)
    {
        if (!wheel.m_pTyreModel)
            continue;
        KeTyreModelInput in;
        // Negative slip means braking, so the longitudinal force comes out negative and is turned
        // round when it is added to the sum.
        in.m_slipRatio = -wheel.m_pTyreModel->m_peakSlipRatio;
        in.m_load = mass * k_GRAVITY * 0.25f;
        in.m_friction = 1.0f;
        in.m_pureSlip = 1;
        KeTyreModelOutput out;
        wheel.m_pTyreModel->CalcForces(in, out);
        force += -out.m_longitudinalForce;
    }
    // Drag grows with the square of speed: a coefficient of 1 at 40 m/s adds 960 N, which is 0.8
    // m/s^2 for a 1200 kg car.
    force += car.m_setup.m_aerodynamics.m_chassisDragZ * speed * speed * 0.6f;
    return force / mass;
}

void Vehicle::UpdateBrakingDistances()
{
    if (!m_pCar)
        return;
    // The simulation calls BrakingDeceleration back with this pointer as its context, which must
    // be a Vehicle with a car. The top speed is read from the car's present setup, so a new setup
    // has to be in place first.
    VehicleGearing::SimulateBrakingDistances(GetTopSpeedMPH() * k_MPH_TO_MS, &Vehicle::BrakingDeceleration, this,
                                             m_brakingDistances);
}
