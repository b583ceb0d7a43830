#pragma once

#include "engine/app/KeAudioStream.h"
#include "engine/core/KeCoreColourF32T.h"
#include "engine/vehicle/KeCarCustomComponent.h"

class KeCar;
class Vehicle;

struct VehicleTurboSetup
{
    VehicleTurboSetup();

    float m_fBoostAccel[5];         // m/s² pushed along the ground at levels 1..5
    float m_fDifficultyMul[4];      // scale of the push at difficulty 0..3
    float m_fTimeToLast;            // s of boost for a firing
    float m_fExtraTimePerLevel;     // s added per charge fired
    float m_fTopSpeedCapMul;        // cap after a boost, times the geared top speed; 0: no cap
    float m_fTopSpeedCapAccel;      // m/s² of the cap's pull-back
    unsigned int m_bAutoTrigger;    // a collected charge fires at once
};

// Collected turbo charges become timed boosts that push the car along the
// ground, in up to five levels, then an optional top-speed cap. A custom
// component of its vehicle's physics car: it adds itself to the car's list when
// built and leaves it when destroyed. Owned by the vehicle's component pack;
// game thread only, its hooks inside the car's physics step.
//
// A boost is heard through three generic sounds (start, active loop, stop)
// on audio channel 3, found when the turbo is built; a missing one is silent.
class VehicleTurbo : public KeCarCustomComponent
{
public:
    // Copied into every new turbo; the product setup writes m_fTopSpeedCapMul once at start.
    static VehicleTurboSetup ms_defaultSetup;

    VehicleTurbo(Vehicle* vehicle, KeCar* car);
    virtual ~VehicleTurbo();
    VehicleTurbo(const VehicleTurbo&) = delete;
    VehicleTurbo& operator=(const VehicleTurbo&) = delete;

    void ExposeSetup(const char* prefix, unsigned int remove, void (*callback)(void*), void* context) override;
    // Boost time and level to 0; the charges stay.
    void Reset() override;
    void OnPostWheelApplyForces(const KePhysicsTimeStep& step) override;

    // One more charge; fired at once while a boost runs or with auto trigger.
    void AddTurbo();
    // Fires every held charge into the boost; nothing without charges.
    void TriggerTurbo();
    // A race retry: the charges are gone.
    void Restart() { m_uNumAvailable = 0; }
    // The colour of a boost level (above 5: level 5; 0: white).
    static const KeCoreColourF32T<0, 1, 2, 3>& GetColour(unsigned int level);
    // The active loop's pitch at a level (above 5: level 5).
    static float GetFrequencyMul(unsigned int level);

    float GetBoostTime() const { return m_fBoostTime; }
    unsigned int GetLevel() const { return m_uLevel; }
    unsigned int GetNumAvailable() const { return m_uNumAvailable; }
    // The last force (N) the boost put on the car, and the loop's pitch and volume.
    float GetLastBoostForce() const { return m_fLastForce; }
    float GetLoopPitch() const { return m_fLoopPitch; }
    float GetLoopVolume() const { return m_fLoopVolume; }
    const KeAudioStream& GetActiveLoop() const { return m_activeLoop; }
    const KeAudioStream& GetStopSound() const { return m_stopSound; }

    VehicleTurboSetup m_setup;

private:
    // Fraction r (0..1) of the way from start × limit to limit that speed has gone.
    static float FadeRatio(float speed, float limit, float start);
    void LoadSounds();

    Vehicle* m_pVehicle;
    KeCar* m_pCar;
    float m_fBoostTime;          // s left
    unsigned int m_uLevel;       // charges fired into the running boost
    unsigned int m_uNumAvailable;
    float m_fLastForce;
    float m_fLoopPitch;
    float m_fLoopVolume;
    KeAudioStream m_startSound;
    KeAudioStream m_activeLoop;
    KeAudioStream m_stopSound;
};
