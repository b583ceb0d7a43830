#pragma once

#include "engine/collision/KeCollisionListener.h"
#include "engine/collision/KeCollisionPhantom.h"
#include "game/vehicle/WeaponEffectBase.h"

class KeCollisionShapeSphere;

// An explosion: a collision sphere that shrinks over the effect's time and
// kicks every car body it catches once, up, away along the car's side and
// into a roll and a yaw, weaker the later the car is caught. Owned by its
// missile; game thread only, between physics steps.
class WeaponEffectExplodeMoveVehicle : public WeaponEffectBase, public KeCollisionListener
{
public:
    WeaponEffectExplodeMoveVehicle();
    ~WeaponEffectExplodeMoveVehicle() override;
    WeaponEffectExplodeMoveVehicle(const WeaponEffectExplodeMoveVehicle&) = delete;
    WeaponEffectExplodeMoveVehicle& operator=(const WeaponEffectExplodeMoveVehicle&) = delete;

    void Reset() override;
    void OnActivate() override { UpdateSphere(); }
    void OnUpdate(float) override { UpdateSphere(); }
    void AddToWorld(KeCollisionWorld* world) override;
    void OnAddResult(const KeCollisionResultInfo& info) override;
    // While the effect runs and its debug switch is on: a red sphere of the current radius.
    void RenderDebug() const override;
    static void SetDebug(bool on);

    // The share t (1 at the start, 0 at the end) of the effect's time left.
    float TimeShare() const;
    // Sphere radius (m) and kick strength (1 .. EffectMulMin) at time share t.
    static float RadiusAt(float t);
    static float StrengthAt(float t);
    float GetRadius() const { return m_fRadius; }
    void ApplyImpactTo(KePhysicsBody* body);

private:
    void UpdateSphere();

    float m_fRadius;
    KeCollisionPhantom m_phantom;
    KeCollisionShapeSphere* m_pSphere;   // owned by the phantom
};
