#pragma once

#include "engine/collision/KeCollisionRay.h"
#include "engine/core/KeCorePtrArray.h"
#include "engine/physics/KePhysicsBody.h"
#include "engine/vehicle/KeCarAerodynamics.h"
#include "engine/vehicle/KeCarCustomComponent.h"
#include "engine/vehicle/KeCarDriveline.h"
#include "engine/vehicle/KeCarSetup.h"
#include "engine/vehicle/KeCarSuspension.h"
#include "engine/vehicle/KeCarWheel.h"

class KeCollisionShapeGroup;

// The simulated car: a physics body with four wheels and suspensions, a driveline,
// aerodynamics and a list of custom components (assists, the game's own parts)
// that hook into fixed points of every sub-step. Built and owned by the game's
// vehicle layer, which fills m_setup, calls OnCreate, adds the car to a physics
// world and writes the driver inputs every frame; stepped by that world. Game
// thread only. Axes: +Y up, +Z forward, left wheels at +X; wheel index 0 front
// left, 1 front right, 2 rear left, 3 rear right.
class KeCar : public KePhysicsBody
{
public:
    KeCar();
    ~KeCar() override;
    KeCar(const KeCar&) = delete;
    KeCar& operator=(const KeCar&) = delete;

    // Links the parts to the filled setup, then Reset, UpdateSetup, Reset. Returns 0
    // when a part could not be made or the setup was refused (see UpdateSetup).
    unsigned int OnCreate();
    // Applies m_setup. Returns 0, changing nothing, when the setup holds a non-finite
    // number or a mass that is not above zero.
    unsigned int UpdateSetup();
    void Reset() override;
    void SetSpeedMph(float mph);
    void SetDriveLineToMatchSpeed(unsigned int allowReverse);
    void InitFromPhysicsBody(KePhysicsBody* other) override;
    // Drops the car onto what lies within height below and above it, then resets it.
    void ValidatePositionAndReset(unsigned int mask, float height);

    void UpdateSAPVisibility(uint32_t visible) override;
    void OnAddToWorld() override;
    void OnRemoveFromWorld() override;
    void ApplyAllExternalForces(const KePhysicsTimeStep& step) override;
    void Integrate(const KePhysicsTimeStep& step) override;
    void UpdateVelocity(const KePhysicsTimeStep& step) override;

    void AddComponent(KeCarCustomComponent* component) { m_components.Add(component); }
    void RemoveComponent(KeCarCustomComponent* component) { m_components.RemovePreserveOrder(component); }
    void ApplyControls();
    void SetupCollisionBox(const KeVector4& min, const KeVector4& max);
    void CalculateRestHeight();
    void WakeUp();

    KeCarGearbox& GetGearbox() { return m_driveline.m_gearbox; }
    KeCarEngine& GetEngine() { return m_driveline.m_engine; }
    // Forward speed (m/s), negative when rolling backwards.
    float GetForwardSpeed() const { return m_velocity.m_linear.Dot3(m_frame.r[2]); }

    KeCorePtrArray<KeCarCustomComponent> m_components;
    KeCarDriveline m_driveline;
    KeCarWheel m_wheels[4];
    KeCarSuspension m_suspensions[4];
    KeCarSetup m_setup;
    KeCarAerodynamics m_aerodynamics;
    KeCollisionShapeGroup* m_pCollisionShape = nullptr;   // owned by the body once set
    KeVector4 m_gravityForce;
    KeCollisionRay m_groundRay;
    float m_restHeight = 0.0f;
    float m_averageWheelRadius = 0.0f;
    float m_steerAngle = 0.0f;      // rad
    float m_wheelbase = 0.0f;       // m
    float m_frontTrack = 0.0f;
    float m_rearTrack = 0.0f;
    unsigned int m_automaticGears = 0;
    unsigned int m_autoReverse = 1;
    unsigned int m_absEnabled = 0;
    unsigned int m_tcsEnabled = 0;

    float m_throttleInput = 0.0f;
    float m_brakeInput = 0.0f;
    float m_handbrakeInput = 0.0f;
    float m_steerInput = 0.0f;      // -1..1, positive steers left (+X)
    float m_clutchInput = 0.0f;
    int m_requestedGear = -1;
    int m_gearShiftRequest = 0;

    float m_appliedThrottle = 0.0f;
    float m_appliedBrake = 0.0f;
    unsigned int m_pedalsSwapped = 0;

private:
    void ApplyAutomaticGears();
};
