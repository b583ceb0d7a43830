#pragma once

#include "engine/app/KeAudioGroup.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "engine/collision/KeCollisionListener.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeStringT.h"
#include "game/modes/StateModeTimeTrial.h"

class KePhysicsBody;
class KePhysicsWorld;
class KeSceneNodeBase;
class KeSceneNodeDefEntity;
class KeSceneNodeEntity;
class KeSceneNodeScene;

// The trailer challenge (state 8, "trailer"): a time trial towing a trailer
// loaded with a grid of balls. While the car drives, the balls lying on the
// floor get random upward kicks that grow with speed, pedals, steering and
// rough ground, and a drag holds them back against the trailer's motion. A ball
// that falls out and touches anything but the car, the trailer or another ball
// while the clock runs is dropped for good (until a restart): Ball Drop Penalty
// seconds, the fail sound, one fewer on the HUD row. A finish with every ball
// aboard completes achievement 14.
//
// One entity node holds the pool of 60 ball placements, made on the track-load
// thread (OnCreateThread); the kicks and the drag run after every physics step
// (OnPostIntegrate) and the drops come from the balls' contacts (OnAddPoint),
// both inside the physics update. Everything else runs on the game thread.
//
// Grid limit: a load box that would hold more than the pool gets at most 60
// columns and then as many whole rows as keep columns x rows within 60, so the
// grid stays centred and full width and nothing reads or writes past slot 59.
// A restart that computes no grid (no trailer, no ball node, or a ball with no
// size) leaves a ball count of 0: the row shows 0 of 0.
class StateModeTrailer : public StateModeTimeTrial, public KeCollisionListener
{
public:
    // The exposed variables, "Game/Gamemode/Trailer/...", in registration
    // order. Only Ball Mass, and the two drag terms, have a range.
    struct Tuning
    {
        KeExposedVarsF32Variable m_ballMass{"Game/Gamemode/Trailer/Ball Mass", 5.0f, 1.0f, 100.0f, 1.0f,
                                            &StateModeTrailer::_OnValueChanged};                     // kg
        KeExposedVarsF32Variable m_linearDrag{"Game/Gamemode/Trailer/Ball Linear Drag Track", 10.0f, 0.0f, 5000.0f,
                                              1.0f};  // 1/s per 10 kg: the drag term linear in speed
        KeExposedVarsF32Variable m_squareDrag{"Game/Gamemode/Trailer/Ball Square Drag Track", 1.0f, 0.0f, 5000.0f,
                                              0.01f};  // 1/m per 10 kg: the term in the square of speed
        KeExposedVarsF32Variable m_dragMax{"Game/Gamemode/Trailer/Ball Drag Max", 1500.0f, 0, 0, 0};        // N
        KeExposedVarsF32Variable m_bumpPower{"Game/Gamemode/Trailer/Bump Ball Power", 1.25f, 0, 0, 0};      // exponent
        KeExposedVarsF32Variable m_bumpMin{"Game/Gamemode/Trailer/Bump Ball Min Accel", 1.5f, 0, 0, 0};     // m/s
        KeExposedVarsF32Variable m_bumpMax{"Game/Gamemode/Trailer/Bump Ball Max Accel", 2.5f, 0, 0, 0};     // m/s
        KeExposedVarsF32Variable m_terrain1{"Game/Gamemode/Trailer/Bump Terrain Scale 1", 0.3f, 0, 0, 0};   // scale
        KeExposedVarsF32Variable m_terrain2{"Game/Gamemode/Trailer/Bump Terrain Scale 2", 0.4f, 0, 0, 0};   // scale
        KeExposedVarsF32Variable m_terrainSpeed{"Game/Gamemode/Trailer/Bump Terrain Speed Max MPH", 60.0f, 0, 0,
                                                0};                                                          // mph
        KeExposedVarsF32Variable m_speedMin{"Game/Gamemode/Trailer/Bump Speed Min MPH", 10.0f, 0, 0, 0};    // mph
        KeExposedVarsF32Variable m_speedMax{"Game/Gamemode/Trailer/Bump Speed Max MPH", 80.0f, 0, 0, 0};    // mph
        KeExposedVarsF32Variable m_scaleAtMax{"Game/Gamemode/Trailer/Bump Scale At Speed Max", 0.8f, 0, 0, 0};
        KeExposedVarsF32Variable m_pedalScale{"Game/Gamemode/Trailer/Bump Scale Max AccelBrake", 1.0f, 0, 0, 0};
        KeExposedVarsF32Variable m_noPedalScale{"Game/Gamemode/Trailer/Bump Scale No AccelBrake", 0.4f, 0, 0, 0};
        KeExposedVarsF32Variable m_blendUp{"Game/Gamemode/Trailer/AccelBrake BlendUp Speed", 1.0f, 0, 0, 0};     // 1/s
        KeExposedVarsF32Variable m_blendDown{"Game/Gamemode/Trailer/AccelBrake BlendDown Speed", 4.0f, 0, 0, 0};  // 1/s
        KeExposedVarsF32Variable m_noSteer{"Game/Gamemode/Trailer/No Steer Bump Scale Mul", 1.0f, 0, 0, 0};
        KeExposedVarsF32Variable m_dropPenalty{"Game/Gamemode/Trailer/Ball Drop Penalty", 1.0f, 0, 0, 0};  // s
        KeExposedVarsF32Variable m_linDamping{"Game/Gamemode/Trailer/Ball Lin Damping", 0.35f, 0, 0, 0};   // 1/s
        KeExposedVarsF32Variable m_angDamping{"Game/Gamemode/Trailer/Ball Ang Damping", 0.35f, 0, 0, 0};   // 1/s
    };
    static Tuning& GetTuning();

    static constexpr unsigned int k_POOL = 60;
    static constexpr unsigned int k_COUNTER_STRING = 0x2F1FD9ABu;
    static constexpr unsigned int k_COUNTER_FORMAT = 0x6FFCDB0Bu;
    static constexpr unsigned int k_COUNTER_MESSAGE = 0x76D10AC0u;
    static constexpr unsigned int k_COUNTER_ICON = 0x3067AC6Du;
    static constexpr unsigned int k_ACHIEVEMENT = 14;
    static constexpr unsigned int k_USER_TRAILER = 11;
    static constexpr unsigned int k_USER_BALL = 12;
    // The balls' shapes' collision type; the placing ray looks for it and the trailer's.
    static constexpr unsigned int k_BALL_COLLISION_TYPE = 0x100;
    static constexpr unsigned int k_PLACE_RAY_TYPES = 0x101;
    // Surface flag of rough ground under a trailer wheel.
    static constexpr unsigned int k_ROUGH_SURFACE = 0x2000;
    static const char* const k_BALL_ENTITY;
    static const char* const k_BALL_ENTITY_FALLBACK;
    static const char* const k_BODY_NODE;
    static const char* const k_FAIL_SOUND;

    StateModeTrailer();
    ~StateModeTrailer() override;

    void OnUpdate() override;
    void OnExit() override;
    void OnStartCountdown() override;
    void OnAddLoadFiles(KeCoreArray<KeStringT<char> >& ioFiles) override;
    void OnRespotStateEnd() override;
    void OnCreateThread(TrackGen&, Track&, TrackCollision&) override;
    void OnRestart() override;
    void OnPostWorldCreate() override;
    void OnFinishGame() override;
    // After every physics step while the race runs: drag and kicks.
    void OnPostIntegrate(float step) override;
    // Every new contact point of a ball: floor contact, ball-to-ball contacts
    // kept sideways, and drops.
    void OnAddPoint(KeCollisionPoint* point) override;

    // The pool of placements from definition (null: none) and the fail sound:
    // what the load thread does. The node joins no scene yet.
    void CreateBalls(const KeSceneNodeDefEntity* definition);
    // The ball node into scene with its bodies in world (the place ray's world
    // too), and the towing car's trailer made to hold them. A null scene (a run without drawing) takes a scene of the mode's
    // own, so that the balls still fall and touch.
    void AttachBalls(KeSceneNodeBase* scene, KePhysicsWorld* world);
    // The restart's part: every ball hidden and out of the trailer, the grid
    // from the trailer and ball sizes, the balls laid out, the row posted.
    void RestartBalls();
    // Lays out the grid's balls (only those still in the trailer when
    // onlyInTrailer is not 0). Nothing without a ball node or a grid.
    void PlaceAllBallsInTrailer(unsigned int onlyInTrailer);
    // Ball index at across, along metres from the load floor's centre.
    void PlaceBallInTrailer(unsigned int index, float across, float along);
    // Ball index fell out while the clock runs: penalty, sound, row. Once only.
    void BallDropped(unsigned int index);
    void UpdateHUD();
    // The physics step's part for player: drag, then kicks of dt seconds.
    void Step(float dt, Vehicle& player);

    // The grid a load box of halfWidth by halfLength (m) holds of balls whose
    // largest half extent is radius (m), limited to the pool as above; 0 by 0
    // for a ball of no size.
    static void GetGrid(float halfWidth, float halfLength, float radius, unsigned int& outColumns,
                        unsigned int& outRows);
    // The drag (N, negative: against the motion) on a ball of mass kg moving
    // speed m/s across the floor relative to the trailer, within the bound.
    static float GetDrag(float mass, float speed);
    // The kick scale k0 at speedMph with pedal blend (0..1) and steering (-1..1).
    static float GetBumpScale(float speedMph, float blend, float steer);
    // The rough-ground part of the kick scale at speedMph with roughWheels
    // (0, 1 or 2) trailer wheels on rough ground.
    static float GetTerrainBump(float speedMph, unsigned int roughWheels);
    // The pedal blend moved towards pedal over dt seconds at the blend speeds.
    static float BlendPedal(float blend, float pedal, float dt);
    // "Ball Mass" changed: every ball body of the mode that exists takes it.
    static void _OnValueChanged(void* context);

    // The car towing outside a race (tools, tests); a race's is its player.
    void SetPlayer(Vehicle* player) { m_pPlayer = player; }
    KeSceneNodeEntity* GetBallNode() const { return m_ballNode.Get(); }
    KePhysicsBody* GetBall(unsigned int i) const { return i < k_POOL ? m_balls[i] : nullptr; }
    unsigned int GetInTrailer(unsigned int i) const { return i < k_POOL ? m_inTrailer[i] : 0u; }
    unsigned int GetFloorContact(unsigned int i) const { return i < k_POOL ? m_floorContact[i] : 0u; }
    unsigned int GetColumns() const { return m_uColumns; }
    unsigned int GetRows() const { return m_uRows; }
    unsigned int GetBallCount() const { return m_uBallCount; }
    // Balls below the ball count still in the trailer.
    unsigned int CountInTrailer() const;
    unsigned int GetDroppedCount() const { return m_uDropped; }
    float GetPedalBlend() const { return m_fPedalBlend; }
    const KeAudioGroup& GetSounds() const { return m_sounds; }
    const KeStringT<unsigned short>& GetCounterText() const { return m_counterText; }

private:
    Vehicle* GetTowingCar() const;
    // The largest bounding half extent of the ball node (m); 0 without one.
    float GetBallRadius() const;
    // Index of body among the first ball-count balls; k_POOL when none.
    unsigned int FindBall(const KeCollisionObject* object) const;
    // The ball-to-ball contact made level: both points at their mean height.
    static void LevelContact(KeCollisionPoint& point);

    KeCoreRefPtr<KeSceneNodeEntity> m_ballNode;
    KeCoreRefPtr<KeSceneNodeScene> m_ownScene;  // runs without drawing
    KePhysicsBody* m_balls[k_POOL];
    unsigned int m_inTrailer[k_POOL];
    unsigned int m_floorContact[k_POOL];
    unsigned int m_uBodyRecord;  // the body's record in the definition
    unsigned int m_uColumns;
    unsigned int m_uRows;
    unsigned int m_uBallCount;
    unsigned int m_uDropped;     // for the report
    float m_fPedalBlend;
    KeAudioGroup m_sounds;
    Vehicle* m_pPlayer;          // outside a race
    KePhysicsWorld* m_pPhysics;  // where the place ray is cast
    KeStringT<unsigned short> m_counterText;
};
