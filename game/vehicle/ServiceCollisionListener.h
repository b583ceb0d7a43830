#pragma once

#include "engine/collision/KeCollisionListener.h"
#include "engine/core/KeCoreMap.h"
#include "engine/core/KeVector4.h"

#include <cstdint>

class KeCar;
class KeCollisionObject;
class ServiceDamage;
class Vehicle;

// Sits between the physics solver and one car's contacts: before the solver
// handles a collision result of the car it softens car-to-car shoves and the
// spin from walls, ignores the car's own wheels on rock, measures how hard the
// car was hit (for the impact sounds and the co-driver's slow-down call),
// counts the scenery bodies knocked over and passes the result on to the
// damage service. The listener of its physics car from construction to
// destruction; owned by the car's vehicle. Game thread, inside the physics step.
//
// Contacts with ground-level edges (surface bits 14 and 16) neither lift nor
// spin a car on its wheels; with bit 14 on a contact of two whole shapes (not a
// mesh triangle) the pair is tested again with the car's box 25 times taller,
// so the push is sideways.
class ServiceCollisionListener : public KeCollisionListener
{
public:
    static constexpr uint32_t k_USER_TYPE_CAR = 10;        // a car's collision object: user word = its Vehicle
    static constexpr uint32_t k_USER_TYPE_SCENERY = 4;     // a loose scenery body
    static constexpr uint32_t k_FLAG_FENCE = 0x800;
    static constexpr uint32_t k_FLAG_ROCK = 0x20000;
    static constexpr uint32_t k_FLAGS_GROUND = 0x23000;
    // Kerbs and fence feet: met on the ground they push the car sideways,
    // never lift or spin it; bit 14 also turns the contact's normal level.
    static constexpr uint32_t k_FLAGS_FLATTENED = 0x14000;
    static constexpr uint32_t k_FLAG_LEVEL_NORMAL = 0x4000;

    // damage may be null (opponents have none). All must outlive the listener.
    ServiceCollisionListener(Vehicle* vehicle, KeCar* car, ServiceDamage* damage);
    ~ServiceCollisionListener() override;
    ServiceCollisionListener(const ServiceCollisionListener&) = delete;
    ServiceCollisionListener& operator=(const ServiceCollisionListener&) = delete;

    void OnPreSolveSetup(KeCollisionResult& result, const KePhysicsTimeStep& step) override;
    // After each physics step.
    void OnPostIntegrate(float dt);
    // Once per frame, after the car's frame has used the impact ratio.
    void Update(float) { m_fCollisionRatio = 0.0f; }
    void Reset();
    // A new race: the knocked-over bodies count again.
    void Restart();
    // The listener's state as debug text lines, when its debug variable is on.
    void RenderDebug() const;
    // The impact share (0..1) of a closing speed (m/s) against a body of
    // mass kg (0: not a dynamic body, no mass factor).
    static float ImpactRatio(float closingSpeed, float otherMass);

    unsigned int GetBodiesKnockedOverNum() const { return m_bodiesKnockedOver.GetCount(); }

    KeVector4 m_vLastCollisionPos;
    float m_fScrapeTimer;                  // only Reset writes it
    float m_fLastCollisionTimer;           // s since a step with a handled contact
    uint32_t m_bHadCollisionLastFrame;
    uint32_t m_uLastCollisionMaterialType; // surface id of the other side at the last contact
    float m_fCollisionRatio;               // strongest impact since the last frame
    float m_fCollisionRatioLastTime;

private:
    Vehicle* m_pVehicle;
    KeCar* m_pCar;
    ServiceDamage* m_pDamage;
    KeCoreMap<KeCollisionObject*, KeCollisionObject*> m_bodiesKnockedOver;
};
