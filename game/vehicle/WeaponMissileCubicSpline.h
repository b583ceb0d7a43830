#pragma once

#include "engine/app/KeAudioGroup.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeCubicSpline.h"
#include "engine/core/KeMatrix4.h"
#include "game/vehicle/WeaponEffectExplodeMoveVehicle.h"

class KeCollisionWorld;
class KeParticleEmitter;
class KeResourceDatabase;
class KeSceneEffectBlobShadow;
class KeSceneNodeBlobShadow;
class KeSceneNodeEntity;

// A missile of the air-strike mode: flies along a curved path from a start
// point, over a point ahead in the car's direction of travel, down to a target
// on the road, spinning eight turns a second, and explodes there, throwing the
// cars the explosion catches. The mode owns its missiles, fires them, moves
// their targets and updates them every frame; game thread only.
//
// What it needs comes from the air-strike pack, found at Init: its sounds, its
// flame, trail and burst particle definitions (by name hash) and the scorch
// texture of its ground decal. It draws as one placement of the mode's missile
// entity (each missile its own), hidden while it is not flying; missing
// resources only leave that part out: a missile without an entity still flies,
// sounds and explodes, unseen, and leaves its emitters where they were.
class WeaponMissileCubicSpline
{
public:
    WeaponMissileCubicSpline();
    ~WeaponMissileCubicSpline();
    WeaponMissileCubicSpline(const WeaponMissileCubicSpline&) = delete;
    WeaponMissileCubicSpline& operator=(const WeaponMissileCubicSpline&) = delete;

    // The collision world the explosion looks for cars in and the decal is laid
    // on (null: none); the missile's placement instance of entity (none: drawn
    // nowhere); the blob-shadow node its scorch decal comes from (null: no
    // decal). Loads the sounds and makes the emitters; a second Init lets go
    // of what the first took.
    void Init(KeCollisionWorld* world, KeSceneNodeEntity* entity = nullptr, unsigned int instance = 0xFFFFFFFFu,
              KeSceneNodeBlobShadow* decals = nullptr);
    void Reset();
    // Starts a flight of flightTime seconds; a flight time of 0 (or less)
    // explodes at once at the target.
    void Fire(const KeVector4& start, const KeVector4& target, const KeVector4& direction, float lookAhead,
              float flightTime, float acrossTrack, float timeToImpact, float targetDistance);
    // Moves the target of a flying missile; nothing while idle.
    void UpdateNewTarget(const KeVector4& target);
    void Update(float dt);
    // Leaves the worlds and lets go of the entity, emitters and decal.
    void Destroy();
    // The path, its control points and the missile, when the spline debug
    // switch is on, then the explosion's sphere; drawn into the installed
    // collision debug renderer (nothing without one).
    void RenderDebug() const;

    unsigned int GetFlying() const { return m_bFlying; }
    // Seconds of the flight left and of the whole flight (0 while idle).
    float GetFlightTimeRemaining() const { return m_fFlightTimeRemaining; }
    float GetFlightTime() const { return m_fFlightTime; }
    // Where the flight comes down: the path's last control point.
    KeVector4 GetTarget() const { return Target(); }
    const KeMatrix4& GetTransform() const { return m_mTransform; }
    const WeaponEffectExplodeMoveVehicle& GetExplosion() const { return m_explosion; }
    const KeAudioGroup& GetMissileSound() const { return m_missileSound; }
    const KeAudioGroup& GetExplosionSound() const { return m_explosionSound; }
    // The path's control points (start, the point ahead, the target twice).
    unsigned int GetPathPoint(unsigned int i, KeVector4& outPoint) const;
    // 0, 1: the flight's flame and trail; 2: the explosion's burst (null when
    // the pack has no definition).
    KeParticleEmitter* GetEmitter(unsigned int i) const { return i < 3 ? m_emitters[i].Get() : nullptr; }
    KeSceneEffectBlobShadow* GetDecal() const { return m_pDecal; }
    unsigned int GetInstance() const { return m_uInstance; }
    // 1 while this missile's placement is shown.
    unsigned int IsShown() const;

    // Switches of the missile's debug drawing.
    static void SetDebugSpline(bool on);
    // Where Init looks its resources up; null (the default): the resource manager's.
    static KeResourceDatabase* ms_pResourceDatabase;

    float m_fAcrossTrack;
    float m_fTimeToImpact;
    float m_fTargetDistance;

private:
    void Explode();
    static void LoadSound(KeAudioGroup& group, const char* name);
    void BuildPath(const KeVector4& start, const KeVector4& ahead, const KeVector4& target);
    KeVector4 Target() const { return m_points[3]; }
    void Show(unsigned int show);
    void Place();
    void ReleaseVisuals();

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
    KeCoreRefPtr<KeSceneNodeEntity> m_entity;
    KeCoreRefPtr<KeParticleEmitter> m_emitters[3];
    unsigned int m_uInstance;        // placement in m_entity; 0xFFFFFFFF none
    int m_iParticlesNode;            // "ke_transform_particles"; -1 none
    KeCoreRefPtr<KeSceneNodeBlobShadow> m_decalNode;
    KeSceneEffectBlobShadow* m_pDecal;   // owned by m_decalNode
};
