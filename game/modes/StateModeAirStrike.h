#pragma once

#include "engine/app/KeExposedVarsBoolVariable.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/app/KeExposedVarsGapVariable.h"
#include "engine/core/KeCoreRandom.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeStringT.h"
#include "game/modes/StateModeTimeTrial.h"
#include "game/vehicle/WeaponMissileCubicSpline.h"

class KeCollisionWorld;
class KeRenderTexture;
class KeSceneNodeBillBoardData;
class KeSceneNodeBlobShadow;
class KeSceneNodeEntity;

// The air strike challenge (state 17, "airstrike"): a time trial under fire.
// At random intervals a missile is launched from beside and above the
// player's car at the point of the road the car will reach when it lands; a
// reticule billboard marks that point, and each missile whose explosion
// catches the player's car adds Hit Penalty seconds and one hit on the HUD
// row. A stage finished without a hit completes achievement 9. It places
// nothing along the stage and listens to no collision: its work runs after
// every physics step (OnPostIntegrate). Game thread only.
//
// Each physics step advances the spawn timer and the missiles by that step's
// length. A frame of three steps therefore moves them as far as three frames
// of one step: a missile flies for its Flight Time at any frame rate.
class StateModeAirStrike : public StateModeTimeTrial
{
public:
    // The exposed variables, "Game/Gamemode/AirStrike/...", in registration
    // order. The floats other than Hit Penalty have no range (0, 0, 0).
    struct Tuning
    {
        KeExposedVarsGapVariable m_missile{"Game/Gamemode/AirStrike/Missile"};
        KeExposedVarsF32Variable m_startSideMin{"Game/Gamemode/AirStrike/Start Side Offset Min", 20.0f, 0, 0, 0};  // m
        KeExposedVarsF32Variable m_startSideMax{"Game/Gamemode/AirStrike/Start Side Offset Max", 40.0f, 0, 0, 0};  // m
        KeExposedVarsF32Variable m_startUpMin{"Game/Gamemode/AirStrike/Start Up Offset Min", 30.0f, 0, 0, 0};      // m
        KeExposedVarsF32Variable m_startUpMax{"Game/Gamemode/AirStrike/Start Up Offset Max", 40.0f, 0, 0, 0};      // m
        KeExposedVarsF32Variable m_startFwdMin{"Game/Gamemode/AirStrike/Start Fwd Offset Min", -10.0f, 0, 0, 0};   // m
        KeExposedVarsF32Variable m_startFwdMax{"Game/Gamemode/AirStrike/Start Fwd Offset Max", -5.0f, 0, 0, 0};    // m
        KeExposedVarsF32Variable m_flightTime{"Game/Gamemode/AirStrike/Flight Time", 2.0f, 0, 0, 0};               // s
        KeExposedVarsF32Variable m_spawnMin{"Game/Gamemode/AirStrike/Missile Spawn Time Min", 0.9f, 0, 0, 0};      // s
        KeExposedVarsF32Variable m_spawnMax{"Game/Gamemode/AirStrike/Missile Spawn Time Max", 2.5f, 0, 0, 0};      // s
        KeExposedVarsF32Variable m_lookAhead{"Game/Gamemode/AirStrike/Missile Look Ahead", 50.0f, 0, 0, 0};        // m
        KeExposedVarsGapVariable m_gameplay{"Game/Gamemode/AirStrike/Gameplay"};
        KeExposedVarsF32Variable m_impactMin{"Game/Gamemode/AirStrike/Time To Impact Min", -0.1f, 0, 0, 0};        // s
        KeExposedVarsF32Variable m_impactMax{"Game/Gamemode/AirStrike/Time To Impact Max", 0.4f, 0, 0, 0};         // s
        KeExposedVarsF32Variable m_minSpeed{"Game/Gamemode/AirStrike/Min Vehicle Speed For Impact", 30.0f, 0, 0,
                                            0};  // mph
        KeExposedVarsBoolVariable m_allowNearer{"Game/Gamemode/AirStrike/Allow Missile Get Nearer", false};
        KeExposedVarsF32Variable m_hitPenalty{"Game/Gamemode/AirStrike/Hit Penalty", 0.25f, 0.0f, 10.0f, 0.1f};   // s
        KeExposedVarsGapVariable m_target{"Game/Gamemode/AirStrike/Target"};
        KeExposedVarsF32Variable m_startHide{"Game/Gamemode/AirStrike/Start Target Hide Time", 0.5f, 0, 0, 0};     // s
        KeExposedVarsF32Variable m_hide{"Game/Gamemode/AirStrike/Target Hide Time", 0.25f, 0, 0, 0};               // s
        // Registered; the mode does not read it.
        KeExposedVarsF32Variable m_show{"Game/Gamemode/AirStrike/Target Show Time", 0.25f, 0, 0, 0};               // s
        KeExposedVarsF32Variable m_targetSize{"Game/Gamemode/AirStrike/Target Size", 2.5f, 0, 0, 0};               // m
        KeExposedVarsGapVariable m_debug{"Game/Gamemode/AirStrike/Debug"};
        KeExposedVarsBoolVariable m_instant{"Game/Gamemode/AirStrike/Instant Missiles", false};
    };
    static Tuning& GetTuning();

    static constexpr unsigned int k_MISSILES = 5;
    static constexpr unsigned int k_HIT_STRING = 0x838F186Bu;
    static constexpr unsigned int k_HIT_MESSAGE = 0x7C786BBBu;
    static constexpr unsigned int k_HIT_ICON = 0xFBC5BAF8u;
    static constexpr unsigned int k_ACHIEVEMENT = 9;
    static constexpr float k_MPH_TO_MPS = 0.44707575f;
    static const char* const k_MISSILE_ENTITY;
    static const char* const k_TARGET_TEXTURE;

    StateModeAirStrike();
    ~StateModeAirStrike() override;

    void OnUpdate() override;
    void OnExit() override;
    void OnAddLoadFiles(KeCoreArray<KeStringT<char> >& ioFiles) override;
    void OnRespotStateEnd() override;
    void OnLoadingFinished() override;
    void OnCreateThread(TrackGen&, Track&, TrackCollision&) override {}
    void OnRestart() override;
    void OnFinishGame() override;
    // After every physics step while the race runs: the launches, the
    // missiles and their hits, advanced by step seconds.
    void OnPostIntegrate(float step) override;

    // The missiles in world (null: their explosions catch nothing), each a
    // placement of entity (null: unseen), scorching decals (null: none).
    // Until it is called (the pack has no missile) nothing is launched.
    void InitMissiles(KeCollisionWorld* world, KeSceneNodeEntity* entity, KeSceneNodeBlobShadow* decals);
    // One step of dt seconds for player: a launch when due, then every
    // missile retargeted, moved and checked for a hit on player.
    void Step(float dt, Vehicle& player);
    // The restart's part: a fresh spawn timer, every missile idle, no hits.
    void RestartMissiles();
    // The reticules over the missiles' targets in billboards (see the cpp);
    // hide non-zero hides them all.
    void UpdateTargetReticule(unsigned int hide);
    void UpdateHUD();
    // The reticule's brightness (0 to 1) remaining seconds before impact of
    // a flight of flight seconds.
    static float GetReticuleBrightness(float remaining, float flight);

    // The stage's finish distance (m) launches must land before; the race's
    // own finish line once the world is built.
    void SetFinishDistance(float distance) { m_fFinishDistance = distance; }
    // The car fired at outside a race (tools, tests); a race's is its player.
    void SetPlayer(Vehicle* player) { m_pPlayer = player; }
    // Where the reticules are drawn (the stage's billboard set; null: none).
    void SetBillboards(KeSceneNodeBillBoardData* billboards, KeRenderTexture* texture);
    const WeaponMissileCubicSpline& GetMissile(unsigned int i) const { return m_missiles[i]; }
    float GetSpawnTimer() const { return m_fSpawnTimer; }
    unsigned int GetHitCount() const { return m_uHitCount; }
    unsigned int GetLaunchCount() const { return m_uLaunches; }
    unsigned int GetSkippedCount() const { return m_uSkipped; }
    const KeStringT<unsigned short>& GetHitText() const { return m_hitText; }

private:
    // The first missile neither flying nor exploding; k_MISSILES when all are busy.
    unsigned int FindFreeMissile() const;
    void Launch(Vehicle& player, unsigned int missile);
    float DrawSpawnTime();
    // The car's speed for aiming (m/s): never below the launch floor.
    static float GetAimSpeed(const Vehicle& player);
    unsigned int HasHitPlayer(unsigned int missile, const Vehicle& player) const;

    WeaponMissileCubicSpline m_missiles[k_MISSILES];
    unsigned int m_bHit[k_MISSILES];
    KeCoreRefPtr<KeSceneNodeEntity> m_entity;
    KeCoreRefPtr<KeRenderTexture> m_target;
    KeCoreRefPtr<KeSceneNodeBillBoardData> m_billboards;
    float m_fSpawnTimer;       // s until the next launch attempt
    unsigned int m_uHitCount;
    unsigned int m_uLaunches;  // for the report
    unsigned int m_uSkipped;
    float m_fFinishDistance;   // m
    Vehicle* m_pPlayer;        // outside a race
    unsigned int m_bArmed;     // the missiles are set up
    KeStringT<unsigned short> m_hitText;
};
