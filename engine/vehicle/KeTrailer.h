#pragma once

#include "engine/core/KeVector4.h"
#include "engine/physics/KeConstraintDoubleHinge.h"
#include "engine/physics/KePhysicsBody.h"
#include "engine/vehicle/KeCarSuspension.h"
#include "engine/vehicle/KeCarWheel.h"

class KeCollisionShapeGroup;
class KeTyreModelBaseSetup;
class KeTyreModelBrushSetup;

struct KeTrailerSetup
{
    KeTrailerSetup();
    // 1 when every number the trailer reads is finite and the mass is above zero.
    unsigned int IsValid() const;

    KeVector4 m_centreOfMass{0.0f, 0.5f, 0.0f, 0.0f};
    float m_mass = 200.0f;
    unsigned int m_integrationSubSteps = 5;
    unsigned int m_wheelIgnoreFlags = 0;
    unsigned int m_collisionGroup = 1;
    unsigned int m_collisionMask = 0xFFFFFFFFu;
    float m_boxFriction = 1.0f;
    float m_boxRestitution = 0.0f;
    KeVector4 m_boxMin{-1.0f, 0.25f, -1.0f, 0.0f};
    KeVector4 m_boxMax{1.0f, 0.75f, 1.0f, 0.0f};
    float m_wallThickness = 0.05f;
    float m_lateralGripMultiplier = 2.5f;
    KeCarSuspensionSetup m_suspensions[2];   // left, right
    KeCarWheelSetup m_wheels[2];
    KeTyreModelBaseSetup* m_pTyre;
};

extern KeTyreModelBrushSetup k_DEFAULT_TYRE_SETUP;

// Two-wheeled unpowered body towed through a double hinge that lets it yaw and pitch
// up to 90 degrees each way. Built and owned by the game's trailer wrapper, which
// fills the setup, calls OnCreate, adds it to the physics world and attaches it;
// stepped by the world on the game thread. Wheel index 0 left, 1 right.
class KeTrailer : public KePhysicsBody
{
public:
    KeTrailer();
    ~KeTrailer() override;
    KeTrailer(const KeTrailer&) = delete;
    KeTrailer& operator=(const KeTrailer&) = delete;

    // Returns 0 when a part could not be made or the setup was refused.
    unsigned int OnCreate();
    // Returns 0, changing nothing, for a setup with a non-finite number or no mass.
    unsigned int UpdateSetup();
    void SetupCollisionBox(const KeVector4& min, const KeVector4& max, float thickness);
    // Pivots are measured from each body's centre of mass along its axes.
    void Attach(const KeVector4& trailerPivot, KePhysicsBody* tower, const KeVector4& towerPivot);
    void ExposeSetup(const char* prefix, unsigned int remove, void (*callback)(void*), void* context);
    static void OnSetupChanged(void* trailer);

    void UpdateSAPVisibility(uint32_t visible) override;
    void OnAddToWorld() override;
    void OnRemoveFromWorld() override;
    void Reset() override;
    void ApplyAllExternalForces(const KePhysicsTimeStep& step) override;
    void Integrate(const KePhysicsTimeStep& step) override;
    void UpdateVelocity(const KePhysicsTimeStep& step) override;

    KeCarWheel m_wheels[2];
    KeCarSuspension m_suspensions[2];
    KeTrailerSetup m_setup;
    KeCollisionShapeGroup* m_pCollisionShape = nullptr;   // owned by the body once set
    KeConstraintDoubleHinge m_hitch;
    unsigned int m_parked = 0;
    unsigned int m_parkedFully = 1;

private:
    unsigned int m_hitchInWorld = 0;
};
