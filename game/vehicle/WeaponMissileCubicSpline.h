#pragma once

#include "engine/app/KeAudioGroup.h"
#include "engine/core/KeCubicSpline.h"
#include "engine/core/KeMatrix4.h"
#include "game/vehicle/WeaponEffectExplodeMoveVehicle.h"

class KeCollisionWorld;

// A missile of the air-strike mode: flies along a curved path from a start
// point, over a point ahead in the car's direction of travel, down to a target
// on the road, spinning eight turns a second, and explodes there, throwing the
// cars the explosion catches. The mode owns its missiles, fires them, moves
// their targets and updates them every frame; game thread only.
//
// Its flight and explosion sounds come from the air-strike pack (found at
// Init; missing ones are silent). The missile's model, trail and burst
// particles and ground decal are the renderer's; a missile here flies,
// explodes and kicks without being seen.
class WeaponMissileCubicSpline
{
public:
    WeaponMissileCubicSpline();
    ~WeaponMissileCubicSpline();
    WeaponMissileCubicSpline(const WeaponMissileCubicSpline&) = delete;
    WeaponMissileCubicSpline& operator=(const WeaponMissileCubicSpline&) = delete;

    // The collision world the explosion looks for cars in (null: none); loads the sounds.
    void Init(KeCollisionWorld* world);
    void Reset();
    // Starts a flight of flightTime seconds; a flight time of 0 (or less)
    // explodes at once at the target.
    void Fire(const KeVector4& start, const KeVector4& target, const KeVector4& direction, float lookAhead,
              float flightTime, float acrossTrack, float timeToImpact, float targetDistance);
    // Moves the target of a flying missile; nothing while idle.
    void UpdateNewTarget(const KeVector4& target);
    void Update(float dt);
    void Destroy();

    unsigned int GetFlying() const { return m_bFlying; }
    const KeMatrix4& GetTransform() const { return m_mTransform; }
    const WeaponEffectExplodeMoveVehicle& GetExplosion() const { return m_explosion; }
    const KeAudioGroup& GetMissileSound() const { return m_missileSound; }
    const KeAudioGroup& GetExplosionSound() const { return m_explosionSound; }
    // The path's control points (start, the point ahead, the target twice).
    unsigned int GetPathPoint(unsigned int i, KeVector4& outPoint) const;

    float m_fAcrossTrack;
    float m_fTimeToImpact;
    float m_fTargetDistance;

private:
    void Explode();
    static void LoadSound(KeAudioGroup& group, const char* name);
    void BuildPath(const KeVector4& start, const KeVector4& ahead, const KeVector4& target);
    KeVector4 Target() const { return m_points[3]; }

    unsigned int m_bFlying;
    float m_fFlightTimeRemaining;   // s
    float m_fFlightTime;            // s
    KeCubicSpline m_path;
    KeVector4 m_points[4];
    float m_fSpinAngle;             // rad, 0..2π
    KeMatrix4 m_mTransform;
    WeaponEffectExplodeMoveVehicle m_explosion;
    KeAudioGroup m_missileSound;
    KeAudioGroup m_explosionSound;
};
