/*
 * Runs a car's timed boost: charges are banked, turned into boost time and level, then spent as a
 * forward force in the physics step. The object adds itself to the car as a component, and the
 * per-step callback does the countdown, the push and the sound levels. Time and level belong
 * together: a trigger raises both, while running out or a reset clears both. In steps where no
 * push is applied, the same callback can instead hold the car back near a fraction of its top
 * speed.
 */
#include "game/vehicle/VehicleTurbo.h"

#include "engine/app/KeExposedVarsManager.h"
#include "engine/core/KeNameHash.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/vehicle/KeCar.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleAddOnShared.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
// Indexed by boost level 0 to 5, with higher levels sharing the last entry. The clamps to 5 below
// depend on both tables having six entries.
const KeCoreColourF32T<0, 1, 2, 3> k_BOOST_COL_MUL[6] = {
    {1.0f, 1.0f, 1.0f, 1.0f},   {0.5f, 1.0f, 1.0f, 1.0f},  {1.0f, 1.0f, 0.6f, 1.0f},
    {1.0f, 0.5f, 0.2f, 1.0f},   {1.0f, 0.4f, 0.4f, 1.0f},  {0.866f, 0.58f, 0.92f, 1.0f},
};
const float k_FREQ_MUL[6] = {0.8f, 0.85f, 0.9f, 0.95f, 1.0f, 1.05f};
const float k_MS_TO_MPH = 2.2367573f;
const float k_GROUND_PROBE = 20.0f;   // m below the centre of mass that still counts as ground
const unsigned int k_TURBO_CHANNEL = 3;

// Without a resource manager or a matching resource the stream keeps its channel but gets no data.
void GiveSound(KeAudioStream& stream, const char* name)
{
    stream.m_uChannel = k_TURBO_CHANNEL;
    if (!g_pKeResourceManager)
        return;
    // The cast is unchecked; including the type name's hash in the lookup is what makes it valid.
    const KeResourceBinary* binary = static_cast<const KeResourceBinary*>(g_pKeResourceManager->GetDatabase().FindResourceByHash(
        KeNameHashFolded(name), KeNameHash(KeResourceBinary::k_TypeName)));
    if (binary)
        stream.SetFileData(binary->GetSize(), binary->GetData());
}
}  // namespace

VehicleTurboSetup::VehicleTurboSetup()
    : m_fTimeToLast(3.0f), m_fExtraTimePerLevel(0.75f), m_fTopSpeedCapMul(0.85f), m_fTopSpeedCapAccel(3.0f),
      m_bAutoTrigger(1)
{
    // Gives 3.0, 3.75, 4.5, 5.25 and 6.0 for levels 1 to 5, stored at level - 1.
    for (unsigned int i = 0; i < 5; ++i)
        m_fBoostAccel[i] = 3.0f + 3.0f * float(i) / 4.0f;
    // Gives 0.25, 0.5, 0.75 and 1.0.
    for (unsigned int i = 0; i < 4; ++i)
        m_fDifficultyMul[i] = 0.25f + 0.75f * float(i) / 3.0f;
}

VehicleTurboSetup VehicleTurbo::ms_defaultSetup;

VehicleTurbo::VehicleTurbo(Vehicle* vehicle, KeCar* car)
    : m_setup(ms_defaultSetup), m_pVehicle(vehicle), m_pCar(car), m_fBoostTime(0.0f), m_uLevel(0),
      m_uNumAvailable(0), m_fLastForce(0.0f), m_fLoopPitch(k_FREQ_MUL[0]), m_fLoopVolume(0.0f)
{
    if (m_pCar)
        m_pCar->AddComponent(this);
    Reset();
    LoadSounds();
}

void VehicleTurbo::LoadSounds()
{
    GiveSound(m_startSound, "generic.binary.turbo_start.wav");
    GiveSound(m_activeLoop, "generic.binary.turbo_active.wav");
    GiveSound(m_stopSound, "generic.binary.turbo_stop.wav");
    m_activeLoop.m_params.m_uLoop = 1;
    m_activeLoop.m_fVolume = 0.8f;
}

// Undoes the constructor's AddComponent, so the car does not keep a pointer to a destroyed
// component. The car must still be alive here.
VehicleTurbo::~VehicleTurbo()
{
    if (m_pCar)
        m_pCar->RemoveComponent(this);
}

// Hands out the addresses of m_setup's fields, so they must not be used after this object is gone.
// The callback arguments are ignored, and the two acceleration and difficulty arrays are not
// exposed.
void VehicleTurbo::ExposeSetup(const char* prefix, unsigned int remove, void (*)(void*), void*)
{
    const std::string group = std::string(prefix ? prefix : "") + "/HighLevel/Turbo";
    KeExposedVarsManager& m = *KeExposedVarsManager::GetInstance();
    const char* g = group.c_str();
    m.ExposeF32(g, "TimeToLast", &m_setup.m_fTimeToLast, 0.0f, 20.0f, 0.1f, remove, nullptr, nullptr, nullptr);
    m.ExposeF32(g, "ExtraTimePerLevel", &m_setup.m_fExtraTimePerLevel, 0.0f, 10.0f, 0.1f, remove, nullptr, nullptr,
                nullptr);
    m.ExposeF32(g, "TopSpeedCapMul", &m_setup.m_fTopSpeedCapMul, 0.0f, 1.0f, 0.01f, remove, nullptr, nullptr, nullptr);
    m.ExposeF32(g, "TopSpeedCapAccel", &m_setup.m_fTopSpeedCapAccel, 0.0f, 10.0f, 0.01f, remove, nullptr, nullptr,
                nullptr);
    m.ExposeBool(g, "AutoTrigger", &m_setup.m_bAutoTrigger, remove, nullptr, nullptr, nullptr);
}

// Banked charges in m_uNumAvailable are kept, and the stop sound is not played, unlike when a
// boost runs out.
void VehicleTurbo::Reset()
{
    m_fBoostTime = 0.0f;
    m_uLevel = 0;
    m_fLastForce = 0.0f;
    m_fLoopVolume = 0.0f;
    m_activeLoop.Stop();
}

void VehicleTurbo::AddTurbo()
{
    ++m_uNumAvailable;
    // A charge picked up during a boost extends it at once; otherwise, without auto trigger, it
    // waits for TriggerTurbo.
    if (m_uLevel > 0 || m_setup.m_bAutoTrigger)
        TriggerTurbo();
}

void VehicleTurbo::TriggerTurbo()
{
    if (m_uNumAvailable == 0)
        return;
    // Adds to whatever time is left. With the defaults one charge gives 3 + 0.75 = 3.75 s; two
    // spent together give 4.5 s, but two spent singly give 7.5 s. The count must be cleared only
    // after the time and level have used it.
    m_fBoostTime += m_setup.m_fTimeToLast + float(m_uNumAvailable) * m_setup.m_fExtraTimePerLevel;
    // The level is not capped here, so code indexing by it has to clamp.
    m_uLevel += m_uNumAvailable;
    VehicleAddOnShared::IncStat(10, 1.0f);
    m_uNumAvailable = 0;
    m_fLoopPitch = GetFrequencyMul(m_uLevel);
    m_activeLoop.m_params.m_fPitch = m_fLoopPitch;
    for (KeAudioStream* sound : {&m_startSound, &m_activeLoop})
    {
        sound->UpdateAudioParams();
        sound->Play();
    }
}

const KeCoreColourF32T<0, 1, 2, 3>& VehicleTurbo::GetColour(unsigned int level)
{
    return k_BOOST_COL_MUL[std::min(level, 5u)];
}

float VehicleTurbo::GetFrequencyMul(unsigned int level)
{
    return k_FREQ_MUL[std::min(level, 5u)];
}

// Rises linearly from 0 at start to 1 at limit: with start 95 and limit 100, a speed of 97 gives
// 0.4. The limit > start test also avoids a division by zero.
float VehicleTurbo::FadeRatio(float speed, float limit, float start)
{
    if (speed > limit)
        return 1.0f;
    if (speed > start && limit > start)
        return (speed - start) / (limit - start);
    return 0.0f;
}

void VehicleTurbo::OnPostWheelApplyForces(const KePhysicsTimeStep& step)
{
    // Cleared first, so it reads 0 after any step without a push.
    m_fLastForce = 0.0f;
    if (!m_pCar || !m_pVehicle)
        return;
    // Count down; the boost ends (and its loop with it) when the time runs out.
    if (m_uLevel > 0)
    {
        m_fBoostTime -= step.m_step;
        // Time landing exactly on 0 keeps the level for one more step, but the push below needs
        // time above 0.
        if (m_fBoostTime < 0.0f)
        {
            // A negative remainder left here would shorten the next boost.
            m_fBoostTime = 0.0f;
            m_uLevel = 0;
            m_activeLoop.Stop();
            m_stopSound.UpdateAudioParams();
            m_stopSound.Play();
        }
    }
    else
        m_fBoostTime = 0.0f;

    KeCar& car = *m_pCar;
    const KeMatrix4& com = car.m_frame;
    const KeVector4 forward = com.r[2].Xyz0();
    const float speed = car.m_velocity.m_linear.Length3() * k_MS_TO_MPH;
    const float top = m_pVehicle->GetTopSpeedMPH();
    const float throttle = car.m_appliedThrottle;
    bool pushed = false;
    if (m_pVehicle->GetNumWheelsOnGround() >= 2 && m_fBoostTime > 0.0f)
    {
        const unsigned int level = std::min(m_uLevel, 5u);
        m_fLoopPitch = k_FREQ_MUL[level];
        // The push runs along the ground under the car: the forward axis with
        // the ground normal's part taken out, so a boost on a slope neither
        // lifts the car nor presses it into the road.
        KeVector4 normal;
        // With no ground found within the probe distance there is no push, and the speed cap below
        // may act instead.
        if (VehicleAddOnShared::GroundBelow(car, com.r[3], k_GROUND_PROBE, normal))
        {
            KeVector4 d = forward - normal * forward.Dot3(normal);
            const float length = d.Length3();
            // The length is 0 when the car points straight along the normal; the check avoids
            // dividing by it.
            d = length > 0.0f ? d * (1.0f / length) : KeVector4(0.0f, 0.0f, 0.0f, 0.0f);
            // The product forces the top difficulty, whose scale is 1.
            const float a = level > 0 ? m_setup.m_fDifficultyMul[3] * m_setup.m_fBoostAccel[level - 1] : 0.0f;
            // Fades the push out over the last 5% of top speed: for 150 mph it is full up to
            // 142.5, half at 146.25 and gone at 150.
            const float r = FadeRatio(speed, top, 0.95f * top);
            // Multiplying by mass makes the acceleration the same for any car: level 1 at full
            // throttle gives 3 m/s^2 by default.
            const float force = (1.0f - r) * a * car.m_mass * throttle;
            if (force != 0.0f)
            {
                car.AddWorldForce(d * force);
                m_fLastForce = force;
                pushed = true;
            }
        }
    }
    // Also reached during a boost when its force is 0, such as off the throttle or above top
    // speed. With a top of 150 mph the default cap is 127.5, and the pull grows from 114.75. A
    // multiplier of 0 turns it off; without this test a cap of 0 would brake any moving car.
    if (!pushed && m_setup.m_fTopSpeedCapMul > 0.0f)
    {
        const float cap = top * m_setup.m_fTopSpeedCapMul;
        const float r = FadeRatio(speed, cap, 0.9f * cap);
        const float pull = r * car.m_mass * m_setup.m_fTopSpeedCapAccel;
        if (pull != 0.0f)
            car.AddWorldForce(forward * -pull);
    }
    // Maps throttle 0..1 to volume 0.5..1, so 0.4 gives 0.7 and the loop never fades out fully
    // when coasting.
    m_fLoopVolume = throttle + (1.0f - throttle) * 0.5f;
    m_activeLoop.m_params.m_fPitch = m_fLoopPitch;
    m_activeLoop.m_fGroupVolume = m_fLoopVolume;
    m_stopSound.m_fGroupVolume = m_fLoopVolume;
}
