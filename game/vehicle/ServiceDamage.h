#pragma once

#include "engine/vehicle/KeCarCustomComponent.h"

#include <cstdint>

class KeCar;
class KeCollisionResult;
class Vehicle;
struct KeVector4;

// Mechanical damage of the player's car: fifteen values from 0 (intact) to 1
// (broken), raised by impacts, over-revving, gear changes at speed, landings
// and locked or sliding wheels, and fed back into the physics car inside each
// step: a misfiring engine, slower shifts, less grip and a bent wheel, less
// downforce and more drag, softer and lower suspension. The effects hold only
// between the car's first and last hooks of a step; outside it the car has its
// own values again (except the suspension length, which the next step sets
// again). Type 14 holds the car's dirt level, not a damage.
//
// A custom component of the player's physics car (added when built, removed
// when destroyed); its collision listener hands it the car's contacts before
// the solver. Owned by the car's vehicle; game thread only.
class ServiceDamage : public KeCarCustomComponent
{
public:
    enum eType : uint32_t
    {
        TYPE_ENGINE = 0,
        TYPE_GEARS = 1,
        TYPE_BODY_LEFT = 2,
        TYPE_BODY_FRONT = 3,
        TYPE_BODY_REAR = 4,
        TYPE_BODY_RIGHT = 5,
        TYPE_SUSPENSION_FL = 6,   // + wheel index
        TYPE_WHEEL_FL = 10,       // + wheel index
        TYPE_DIRT = 14,
    };
    static const uint32_t k_TYPE_COUNT = 15;

    struct Damage
    {
        float fTimeSinceDamage;   // s since the last impact on the type
        float fDamage;            // 0..1
    };

    // The stored identifier of type i (0 for i out of range).
    static uint32_t GetDamageTypeHash(uint32_t i);
    // The type of an identifier; k_TYPE_COUNT (15) for one that is no damage type.
    static uint32_t GetDamageTypeFromHash(uint32_t hash);
    static const char* GetDamageTypeName(uint32_t i);

    // vehicle and car may be null (no effects, nothing accrues).
    ServiceDamage(Vehicle* vehicle, KeCar* car);
    ~ServiceDamage();
    ServiceDamage(const ServiceDamage&) = delete;
    ServiceDamage& operator=(const ServiceDamage&) = delete;

    // An impact: amount × scale added to type, counted only after the type has
    // been quiet for "Time Before Damage" unless ignoreTimer (each uncounted
    // hit restarts the quiet time). Types out of range and amounts that are
    // not numbers are ignored.
    void IncreaseDamage(uint32_t type, float amount, float scale, uint32_t ignoreTimer);
    // The share (0..1) of full damage an impulse (N s) deals.
    static float ImpulseRatio(float impulse);
    // The type an impact on the car takes: normal n (unit, pointing into the
    // car) and the impact's world position. Sets outWheel to the nearest wheel.
    uint32_t ClassifyImpact(const KeVector4& normal, const KeVector4& position, uint32_t& outWheel) const;
    // Camber and toe (rad, in place) of wheel w as drawn: a broken wheel is bent.
    void AdjustVisualWheelAngles(float& ioCamber, float& ioToe, uint32_t wheel) const;
    // Every active contact of the car in result, before the solver runs.
    void OnPreSolveSetup(KeCollisionResult& result, const KePhysicsTimeStep& step);
    // Scale of all continuous damage, set by the race at every restart; a
    // scale that is not finite (no laps, a stage of no length) is not taken.
    void SetDamageScale(float scale);
    float GetDamageScale() const { return m_fDamageScale; }

    void Reset() override;
    // Every damage back to the stage's start damage, the quiet times full.
    void Restart();
    void PreApplyAllExternalForces(const KePhysicsTimeStep& step) override;
    void OnPostWheelApplyForces(const KePhysicsTimeStep& step) override;

    // Each type's damage and age as debug text lines, when its debug variable is on.
    void RenderDebug() const;
    float GetDamage(uint32_t type) const { return type < k_TYPE_COUNT ? m_Damage[type].fDamage : 0.0f; }
    // The debug listing, one line per type; returns the characters written.
    unsigned int FormatDebug(char* out, unsigned int size) const;

    float m_fStartDamage[k_TYPE_COUNT];
    Damage m_Damage[k_TYPE_COUNT];

private:
    void AddIncrement(uint32_t type, float x);
    void SaveCarValues();
    void RestoreCarValues();
    float TimeInAir() const { return m_fCarTimeInAir; }

    Vehicle* m_pVehicle;
    KeCar* m_pCar;
    int m_uLastGear;
    float m_fLastTimeInAir;
    float m_fCarTimeInAir;          // s with no wheel touching
    float m_fWheelTimeInAir[4];
    float m_fDamageScale;
    float m_fEngineNoiseTime;
    float m_fSavedClutchTime;
    float m_fSavedFrontDownforce;
    float m_fSavedRearDownforce;
    float m_fSavedDrag[3];
    float m_fSavedThrottle;
    unsigned int m_bEffectsApplied;
};
