#pragma once

#include "engine/collision/KeCollisionUserCollision.h"
#include "engine/core/KeMatrix4.h"
#include "engine/vehicle/KeCarComponent.h"

class KeCarSuspensionComponent;
class KePhysicsBody;
struct KePhysicsTimeStep;

struct KeCarSuspensionSetup
{
    float m_attachX = 0.0f;            // body space, m
    float m_attachY = 0.0f;
    float m_attachZ = 0.0f;
    float m_length = 0.35f;            // m
    float m_strength = 20000.0f;       // N/m
    float m_antiRoll = 50000.0f;       // N/m of extension difference
    float m_bumpDamper = 2000.0f;      // N s/m
    float m_reboundDamper = 2800.0f;   // N s/m
};

// Spring, bump and rebound damper and anti-roll link between the body and one
// wheel. Owned by the car or trailer and stepped in their fixed order on the game
// thread; registered as a user collision hook while its body is in a world.
class KeCarSuspension : public KeCarComponent, public KeCollisionUserCollision
{
public:
    explicit KeCarSuspension(const char* name = "Suspension") : KeCarComponent(name) {}
    ~KeCarSuspension() override;
    KeCarSuspension(const KeCarSuspension&) = delete;
    KeCarSuspension& operator=(const KeCarSuspension&) = delete;

    void OnCreate(KeCarSuspensionComponent* wheel, KePhysicsBody* body, const KeCarSuspensionSetup* setup,
                  KeCarSuspension* partner);
    void UpdateSetup() override { m_staticLoad = 0.0f; }
    void Reset() override;
    void OnAddToWorld();
    void OnRemoveFromWorld();
    void UserCollisionDetect(KeCollisionWorld& world) override;

    void Integrate(const KePhysicsTimeStep& step);
    void ApplyForces();
    void CalcSuspensionMatrix();

    KeCarSuspensionComponent* m_pWheel = nullptr;
    KeCarSuspension* m_pPartner = nullptr;
    KePhysicsBody* m_pBody = nullptr;
    const KeCarSuspensionSetup* m_pSetup = nullptr;
    KeCollisionWorld* m_pRegisteredWorld = nullptr;
    KeMatrix4 m_matrix;
    float m_staticLoad = 0.0f;
    float m_springForce = 0.0f;
    float m_antiRollForce = 0.0f;
    float m_damperForce = 0.0f;
    float m_extension = 0.0f;          // m; 0 fully compressed
    float m_compressionSpeed = 0.0f;   // m/s
    float m_wheelCompression = 0.0f;
    float m_totalForce = 0.0f;
    float m_damperScale = 1.0f;
    float m_strengthScale = 1.0f;
    float m_lengthScale = 1.0f;
};
