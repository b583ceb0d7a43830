/*
 * Owns the helpers that belong to one car and keeps them in step with it. The player's car gets
 * damage, co-driver, ghost recorder and collision listener, another car only the listener; audio
 * and trailer are made on request. OnPostIntegrate follows the physics and keeps the ground and
 * air clocks, while Update turns the car's state and the listener's impact into sound and
 * co-driver messages. Reset and Restart pass on to the helpers, and Reset also brings the trailer
 * back to the car's hitch.
 */
#include "game/vehicle/VehicleServiceSet.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/vehicle/KeCar.h"
#include "engine/vehicle/KeTrailer.h"
#include "game/vehicle/ServiceCoDriver.h"
#include "game/vehicle/ServiceCollisionListener.h"
#include "game/vehicle/ServiceDamage.h"
#include "game/vehicle/ServiceRecordGhost.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleTrailer.h"

#include <algorithm>
#include <cmath>

namespace
{
const float k_MS_TO_MPH = 2.2367573f;
const float k_RAD_TO_RPM = 9.549296f;
const float k_SLOW_US_DOWN_RATIO = 0.99f;   // impact ratio that makes the co-driver ask to slow down

// Straight line from 0 at from to 1 at to: Ramp(20, 15, 25) is 0.5. The division is reached only
// when from < x <= to, so the divisor is above zero. A NaN fails both tests and gives 0.
float Ramp(float x, float from, float to)
{
    if (x > to)
        return 1.0f;
    return x > from ? (x - from) / (to - from) : 0.0f;
}
}  // namespace

// The order of the wheels counts. Materials {7, 8, 17, 14} return 0 at the third wheel, {14, 17,
// 0, 0} return 1 at the first, and {8, 7, 0, 0} give 2. Four wheels without a listed material
// leave 4.
uint32_t VehicleServiceSet::GetAudioSurface(const unsigned int materials[4])
{
    // The road (17, 14) wins as soon as a wheel is on it; otherwise the
    // last wheel on terrain (7) or run-off (8) decides.
    uint32_t set = 4;
    for (unsigned int i = 0; i < 4; ++i)
    {
        const unsigned int m = materials[i];
        if (m == 7)
            set = 2;
        else if (m == 8)
            set = 3;
        else if (m == 14)
            return 1;
        else if (m == 17)
            return 0;
    }
    return set;
}

VehicleServiceSet::VehicleServiceSet(Vehicle& vehicle, KeCar& car, unsigned int player)
    : m_uAudioSurfaceOverride(0xFFFFFFFFu), m_vehicle(vehicle), m_car(car), m_pDamage(nullptr), m_pListener(nullptr), m_pCoDriver(nullptr),
      m_pRecordGhost(nullptr), m_pTrailer(nullptr), m_bAudioCreated(0), m_bPlayer(player ? 1u : 0u),
      m_fTimeOnGround(0.0f), m_fTimeInAir(0.0f)
{
    // Only the player's car gets these three, which is why the other methods test their pointers
    // before use.
    if (m_bPlayer)
    {
        m_pDamage = KeCoreAllocator::New<ServiceDamage>(&vehicle, &car);
        m_pCoDriver = KeCoreAllocator::New<ServiceCoDriver>(&vehicle);
        if (m_pCoDriver)
            m_pCoDriver->Create();
        m_pRecordGhost = KeCoreAllocator::New<ServiceRecordGhost>(&vehicle);
    }
    // Made after the damage service because it is given that pointer, which is null for a car that
    // is not the player's.
    m_pListener = KeCoreAllocator::New<ServiceCollisionListener>(&vehicle, &car, m_pDamage);
}

VehicleServiceSet::~VehicleServiceSet()
{
    if (m_pTrailer)
    {
        m_pTrailer->Destroy();
        KeCoreAllocator::Delete(m_pTrailer);
    }
    // The reverse of the order of creation, so the listener goes before the damage service it was
    // given.
    KeCoreAllocator::Delete(m_pListener);
    KeCoreAllocator::Delete(m_pRecordGhost);
    KeCoreAllocator::Delete(m_pCoDriver);
    KeCoreAllocator::Delete(m_pDamage);
}

void VehicleServiceSet::CreateAudio(const char* audioName, const KeResourceBinary* const* skid,
                                    const KeResourceBinary* const* rolling)
{
    m_audio.Create(audioName, m_bPlayer ? 0u : 1u);
    // Stands in for a list that was not passed, so skid or rolling sounds can be left out as a
    // whole.
    const KeResourceBinary* none[4] = {};
    const KeResourceBinary* const* s = skid ? skid : none;
    const KeResourceBinary* const* r = rolling ? rolling : none;
    m_audio.CreateSkid(s[0], s[1], s[2], s[3]);
    m_audio.CreateIdle(r[0], r[1], r[2], r[3]);
    m_audio.SetEnabled(1);
    m_bAudioCreated = 1;
    // Filled before the reset, so the sound starts from the car's present state.
    FillAudioParams(m_audioParams);
    m_audio.Reset(m_audioParams);
}

void VehicleServiceSet::OnPostIntegrate(float dt)
{
    // One wheel on the ground is enough. Only one of the two clocks runs at a time, and the other
    // is held at zero.
    if (m_vehicle.GetNumWheelsOnGround() > 0)
    {
        m_fTimeOnGround += dt;
        m_fTimeInAir = 0.0f;
    }
    else
    {
        m_fTimeOnGround = 0.0f;
        m_fTimeInAir += dt;
    }
    if (m_pRecordGhost)
        m_pRecordGhost->OnPostIntegrate(dt);
    m_pListener->OnPostIntegrate(dt);
    if (m_pCoDriver)
        m_pCoDriver->OnPostIntegrate(dt);
}

void VehicleServiceSet::Update(float dt)
{
    if (m_bAudioCreated)
    {
        FillAudioParams(m_audioParams);
        // The parameters are refreshed even when dt is zero, but the sound advances only when time
        // has passed.
        if (dt > 0.0f)
            m_audio.Update(dt, m_audioParams);
    }
    // Sound and co-driver both read the impact before the listener's own Update below, so they see
    // the same value. At 0.99 the threshold takes only near-full impacts.
    if (m_pCoDriver && m_pListener->m_fCollisionRatio >= k_SLOW_US_DOWN_RATIO)
        m_pCoDriver->PushMessage(ServiceCoDriver::SLOW_US_DOWN);
    m_pListener->Update(dt);
    // Nothing here remembers the first call, so the recorder is told again on each update while
    // the flag stays set and has to cope with that.
    if (m_vehicle.GetStats().m_bCrossedFinishLine && m_pRecordGhost)
        m_pRecordGhost->OnCrossedFinishLine();
    if (m_pTrailer)
        m_pTrailer->Update(dt);
}

void VehicleServiceSet::Reset()
{
    if (m_pRecordGhost)
        m_pRecordGhost->Reset();
    m_pListener->Reset();
    if (m_pCoDriver)
        m_pCoDriver->Reset();
    if (m_pDamage)
        m_pDamage->Reset();
    if (m_pTrailer)
    {
        // A car put back elsewhere takes its trailer with it.
        PlaceTrailer();
        m_pTrailer->Reset();
    }
    // Cleared before the audio parameters are filled, because the skid ratio and the time in the
    // air are worked out from these clocks.
    m_fTimeOnGround = 0.0f;
    m_fTimeInAir = 0.0f;
    if (m_bAudioCreated)
    {
        FillAudioParams(m_audioParams);
        m_audio.Reset(m_audioParams);
    }
}

void VehicleServiceSet::SetSpeedMPH(float mph)
{
    if (m_pTrailer)
        m_pTrailer->SetSpeedMPH(mph);
}

// Unlike Reset, this leaves the trailer, the audio and the ground and air clocks as they are.
void VehicleServiceSet::Restart()
{
    if (m_pRecordGhost)
        m_pRecordGhost->Restart();
    m_pListener->Restart();
    if (m_pCoDriver)
        m_pCoDriver->Restart();
    if (m_pDamage)
        m_pDamage->Restart();
}

// A negative wheel takes the worst of the four, 0 to 3 picks one, and a higher number matches none
// and gives 0. The result is the larger of longitudinal and lateral sliding, from 0 to 1.
float VehicleServiceSet::GetSkidRatio(int wheel) const
{
    const float mph = m_car.m_velocity.m_linear.Length3() * k_MS_TO_MPH;
    // Fades longitudinal sliding in over the first 0.2 s after touchdown, so 0.1 s on the ground
    // counts half. The lateral part is weighted by road speed instead.
    const float ground = m_fTimeOnGround > 0.2f ? 1.0f : (m_fTimeOnGround > 0.0f ? m_fTimeOnGround / 0.2f : 0.0f);
    const float lateralSpeed = Ramp(mph, 15.0f, 25.0f);
    float result = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        if (wheel >= 0 && wheel != i)
            continue;
        const KeCarWheel& w = m_car.m_wheels[i];
        if (!w.m_pTyreModel)
            continue;
        // The tyre's peak slips are its reference: sliding starts past the
        // peak (longitudinal) or past a third of the way to it (lateral).
        const float p = w.m_pTyreModel->m_peakSlipRatio;
        const float q = w.m_pTyreModel->m_peakSlipAngle;
        const float sr = std::fabs(w.m_slipRatio);
        const float sa = std::fabs(w.m_slipAngle);
        // With a peak slip ratio of 0.1, a slip of 0.15 gives 0.5 and anything above 0.2 gives 1.
        // For a peak slip angle of 0.2 the lateral part starts at 0.06, is half at 0.09 and full
        // above 0.12.
        const float l = (sr > 2.0f * p ? 1.0f : (sr > p && p > 0.0f ? (sr - p) / p : 0.0f)) * ground;
        const float t = (sa > 0.6f * q ? 1.0f : (sa > 0.3f * q && q > 0.0f ? (sa - 0.3f * q) / (0.3f * q) : 0.0f)) *
                        lateralSpeed;
        result = std::max(result, std::max(l, t));
    }
    // Fades the result out between 2 and 1 mph, so a standing car gives 0 even with its wheels
    // spinning.
    const float slow = mph > 2.0f ? 1.0f : (mph > 1.0f ? mph - 1.0f : 0.0f);
    const float r = result * slow;
    return std::isfinite(r) ? std::min(1.0f, r) : 0.0f;
}

void VehicleServiceSet::FillAudioParams(VehicleAudioUpdateParams& p) const
{
    KeCar& car = m_car;
    // The end of the torque curve serves as the highest engine speed: 6000 rpm on a curve that
    // ends at 8000 gives a ratio of 0.75. A curve that ends at 0 gives 0 instead of a division by
    // zero.
    const float maxRpm = car.m_setup.m_driveline.m_engine.m_torqueCurve.GetXMax();
    const float rpm = car.GetEngine().m_rotationVelocity * k_RAD_TO_RPM;
    const float mph = m_vehicle.GetSpeed() * k_MS_TO_MPH;
    const float top = m_vehicle.GetTopSpeedMPH();
    p.m_fEngineSpeedRatio = maxRpm > 0.0f ? std::clamp(rpm / maxRpm, 0.0f, 1.0f) : 0.0f;
    p.m_fRoadSpeedRatio = top > 0.0f ? std::clamp(mph / top, 0.0f, 1.0f) : 0.0f;
    // The drivetrain's wear is what the whine hears.
    p.m_fDamage = m_pDamage ? std::max(m_pDamage->GetDamage(ServiceDamage::TYPE_ENGINE),
                                       m_pDamage->GetDamage(ServiceDamage::TYPE_GEARS))
                            : 0.0f;
    p.m_iGear = car.GetGearbox().GetGear();
    // The gear must be set first, since it picks the pedal: below 0 the applied brake is used in
    // place of the throttle.
    p.m_fThrottle = std::clamp(p.m_iGear < 0 ? car.m_appliedBrake : car.m_appliedThrottle, 0.0f, 1.0f);
    p.m_fSkid = GetSkidRatio(-1);
    // Nothing up to 25 mph, half at 62.5 and full from 100.
    p.m_fRolling = Ramp(mph, 25.0f, 100.0f);
    p.m_fTimeInAir = m_fTimeInAir;
    p.m_bScraping = m_pListener->m_fScrapeTimer > 0.0f ? 1u : 0u;
    p.m_fImpact = m_pListener->m_fCollisionRatio;
    p.m_uImpactMaterial = m_pListener->m_uLastCollisionMaterialType;
    p.m_bExhaustPop = 0;
    // An engine whose start timer is still above 0 counts as running.
    p.m_bEngineRunning = car.GetEngine().m_running || car.GetEngine().m_startTimer > 0.0f ? 1u : 0u;
    p.m_fWiper = 0.0f;
    unsigned int materials[4];
    // A wheel in the air passes 0, which GetAudioSurface does not list, so a car with no wheel in
    // contact gets surface 4.
    for (unsigned int i = 0; i < 4; ++i)
        materials[i] = car.m_wheels[i].InContact() ? car.m_wheels[i].m_surfaceId : 0u;
    // 0xFFFFFFFF, set by the constructor, means no override; another value replaces the surface
    // found under the wheels.
    p.m_uSurface = m_uAudioSurfaceOverride != 0xFFFFFFFFu ? m_uAudioSurfaceOverride : GetAudioSurface(materials);
}

KeVector4 VehicleServiceSet::HitchPivot() const
{
    // Pivots are measured from each body's centre of mass. The car's model
    // names its hitch; without one it sits on the car's tail, a little above
    // the body's floor.
    const KeVector4 com = m_car.m_setup.m_centreOfMass;
    KeVector4 hinge;
    if (m_vehicle.GetHingePoint(hinge))
        return (hinge - com).Xyz0();
    // A box floor at -0.3 with the centre of mass at 0.1 puts the pivot at y = -0.3 + 0.25 - 0.1 =
    // -0.15. A tail at -2.0 with the centre at 0 gives z = -2.15.
    return KeVector4(0.0f, m_car.m_setup.m_collisionBoxMin.y + 0.25f - com.y,
                     m_car.m_setup.m_collisionBoxMin.z - 0.15f - com.z, 0.0f);
}

void VehicleServiceSet::PlaceTrailer()
{
    KeTrailer* body = m_pTrailer ? m_pTrailer->GetBody() : nullptr;
    if (!body)
        return;
    // Where its hitch meets the car's, in line with the car and at its speed.
    const KeVector4 pivot = HitchPivot();
    const KeMatrix4& carFrame = m_car.GetWorldTransform();
    // The centre transform fits here because the pivot is measured from the centre of mass; w = 1
    // makes it a point, so the translation applies.
    const KeVector4 hitch = m_car.GetCentreTransform().TransformPoint(KeVector4(pivot.x, pivot.y, pivot.z, 1.0f));
    // The body takes its model frame, in which the hinge node is measured.
    const KeVector4 local = m_pTrailer->GetNodes().m_hinge.Xyz0();
    KeMatrix4 frame = carFrame;
    // Works back from the hitch to the frame's origin by taking the hinge's offset off along each
    // of the car's axes. For an unturned car, a hitch at z = 10 and a hinge at local z = 3 put the
    // origin at z = 7.
    frame.r[3] = hitch - carFrame.r[0] * local.x - carFrame.r[1] * local.y - carFrame.r[2] * local.z;
    frame.r[3].w = 1.0f;
    body->SetWorldTransform(frame);
    body->Reset();
    // Given last, so whatever Reset does to the body's motion cannot undo it.
    m_pTrailer->SetSpeedMPH(m_car.GetForwardSpeed() * k_MS_TO_MPH);
}

unsigned int VehicleServiceSet::CreateTrailer(const KeSceneNodeDefEntity* def)
{
    // A second call keeps the trailer that is there and reports success, even for a different def.
    if (m_pTrailer)
        return 1;
    m_pTrailer = KeCoreAllocator::New<VehicleTrailer>();
    if (!m_pTrailer)
        return 0;
    const KeTyreModelBaseSetup* tyre = m_car.m_setup.m_pRearTyre;
    const unsigned int made = def ? m_pTrailer->Create(def, tyre)
                                  : m_pTrailer->Create(VehicleTrailer::GeneratedNodes(), tyre);
    const KeVector4 carPivot = HitchPivot();
    // Placed before it joins the world and is attached, so the trailer enters already lined up
    // with the car's hitch.
    if (made && m_pTrailer->GetBody())
    {
        PlaceTrailer();
        m_pTrailer->AddToWorld(m_car.m_pPhysicsWorld);
    }
    // Attach is tried only when the trailer was made. On failure the pointer goes back to null, so
    // the other methods skip the trailer and a later call can try again.
    if (!made || !m_pTrailer->Attach(&m_car, carPivot))
    {
        m_pTrailer->Destroy();
        KeCoreAllocator::Delete(m_pTrailer);
        m_pTrailer = nullptr;
        return 0;
    }
    return 1;
}

void VehicleServiceSet::RenderDebug() const
{
    if (m_pListener)
        m_pListener->RenderDebug();
    if (m_pCoDriver)
        m_pCoDriver->RenderDebug();
    if (m_pDamage)
        m_pDamage->RenderDebug();
}
