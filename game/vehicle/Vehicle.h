#pragma once

#include "engine/ai/KeAITrackSplineTracker.h"
#include "engine/camera/KeCameraShakePerlinNoiseDef.h"
#include "engine/camera/KeCameraShakePerlinNoiseInstance.h"
#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreDataCurve.h"
#include "engine/core/KeCoreRandom.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeStringT.h"
#include "engine/vehicle/KeCarWheel.h"
#include "game/vehicle/ServiceRespot.h"
#include "game/vehicle/ServiceStats.h"
#include "game/vehicle/VehicleDatabase.h"
#include "game/vehicle/VehicleSetup.h"

#include <atomic>

class KeAITrackSplineResource;
class KeCar;
class KeCollisionPhantom;
class KeCollisionWorld;
class KeParticleEmitter;
class KeParticleEmitterDef;
class KeSceneEffectBlobShadow;
class KeSceneEffectSkidMarks;
class KeSceneNodeBlobShadow;
class KeSceneNodeLightFlares;
class KeSceneNodeSkidMarks;
class KeRenderContext;
class KeRenderMaterial;
class KeRenderTexture;
class KeResourceDatabase;
class KeSceneNodeBase;
class KeSceneNodeCubemap;
class KeSceneNodeEntity;
class KeSceneNodeLight;
class KePhysicsWorld;
class VehicleComponentPack;
class ServiceBase;
class ServiceCrash;
class ServiceSlowdown;
class ServiceWrongWay;
class VehicleController;
class VehicleTrailer;
class VehicleServiceSet;
struct KeCarSetup;

// The game's car: a car record of the car database made into a physics car
// (KeCar) in a physics world, with its tuning, difficulty and gearing applied
// and the braking-distance curve the AI plans with. Owns its physics car; the
// car record must outlive it. Game thread only, between physics steps.
//
// Every car the vehicle code builds gets its KeCarSetup filled first by
// ms_SetupFunc (installed once at start by the product setup), or by the rally
// base when none is installed; the car record and tuning go on top.
//
// Without a model the wheels keep the hard points and radii of that base setup,
// so a car whose pack is missing still drives and is timed.
//
// Its looks (VehicleVisuals.cpp): Create instances the model and outline
// entities of the car's pack ("<base>.<base>.node.<entity>", base the record's
// file name without its extension), which must be registered by then (the race
// world loads it with the stage); without them the car drives unseen. Every
// render-thread change goes as a copied message or member task; while one may
// still name the vehicle, Destroy flushes the render queue first.
//
// Its effects (VehicleEffects.cpp) live in the race scene's shared nodes, which
// the race world makes and hands over: a blob shadow, skid marks, head-lamp
// flares, and particle emitters thrown up by each wheel per surface and out of
// each exhaust (smoke, pops, the boost flame). The vehicle holds a reference to
// each node, so what the node owns for it stays valid while the car lives.
class Vehicle
{
public:
    typedef void (*SetupFunc)(KeCarSetup& ioSetup);

    // Carries out a car's respot request (the race world); without one the car
    // puts itself back on the track.
    class RespotHandler
    {
    public:
        virtual void Respot(Vehicle* car, float speedMph, float extra) = 0;

    protected:
        ~RespotHandler() = default;
    };

    static SetupFunc ms_SetupFunc;
    // Where car packs are looked up; null: the resource manager's database.
    static KeResourceDatabase* ms_pResourceDatabase;
    // How fast a surface (physics material id) dirties a car driving on it;
    // the race world installs the stage's table. Null: no dirt.
    typedef float (*SurfaceDirtMulFunc)(unsigned int surface);
    static SurfaceDirtMulFunc ms_SurfaceDirtMulFunc;

    // ---- Render-thread messages of the car's looks (copied into the task) ----
    struct CreateMessage
    {
        KeCoreRefPtr<KeSceneNodeEntity> m_entity;
        KeCoreRefPtr<KeSceneNodeEntity> m_outlineEntity;
        KeCoreRefPtr<KeRenderTexture> m_colourTexture;
        KeCoreRefPtr<KeRenderTexture> m_outlineTexture;
        Vehicle* m_pVehicle;
    };
    struct ChangeColMessage
    {
        unsigned int m_uColour;  // red in the low byte, then green, blue, alpha
        KeCoreRefPtr<KeRenderTexture> m_colourTexture;
        KeCoreRefPtr<KeRenderTexture> m_outlineTexture;
    };
    struct UseCubeMapMessage
    {
        KeCoreRefPtr<KeSceneNodeEntity> m_entity;
        KeCoreRefPtr<KeRenderTexture> m_colourTexture;
        KeCoreRefPtr<KeSceneNodeCubemap> m_cubeMap;
        KeStringT<char> m_materialPrefix;
        unsigned int m_uFull;  // 1: the reflecting materials
        // Found on the game thread, whose database it is: the four materials
        // to swap in (private copies) and the day sky's cube texture.
        KeCoreRefPtr<KeRenderMaterial> m_materials[4];
        KeCoreRefPtr<KeRenderTexture> m_dayCubeEnv;
    };
    struct LightingMessage
    {
        KeCoreRefPtr<KeSceneNodeLight> m_headLight;
        float m_fMultiplier;
    };
    // A material constant named m_texblend of the car's materials (render thread only).
    struct ConstantEntry
    {
        KeCoreRefPtr<KeRenderMaterial> m_material;
        unsigned int m_uConstant;
        unsigned int m_uPass;
    };
    static constexpr unsigned int k_TEXBLEND_HASH = 0x8F2A08C7u;  // engine name hash of "m_texblend"

    Vehicle();
    ~Vehicle();
    Vehicle(const Vehicle&) = delete;
    Vehicle& operator=(const Vehicle&) = delete;

    // Builds the physics car for car, adds it to world at start (heading along
    // start's z axis), applies the car's default setup at difficulty 3 and
    // starts the engine. 0 (nothing left in the world) when the record cannot
    // make a car (see UpdateSetup) or allocation fails.
    // opponent 0 is the player's car. The model comes from the car's pack
    // (see CreateVisuals); without one the car drives unseen.
    // weatherFactor multiplies the tyres' side grip (1 sun, 0.95 rain, 0.9
    // snow as the race world passes them).
    unsigned int Create(const VehicleDatabase::Car& car, KePhysicsWorld& world, const KeMatrix4& start,
                        unsigned int opponent = 0, float weatherFactor = 1.0f);
    // Takes the car out of its world and frees it; Create may be called again.
    void Destroy();
    // Puts the car at rest at transform, wheels on the ground below it; the
    // controller and the services start again (the clock runs on).
    // validate 0 leaves the car exactly at transform (no drop onto the ground).
    void Reset(const KeMatrix4& transform, unsigned int validate = 1);
    // Puts the car at transform moving forward at speedMph, and resets the
    // controller and services as Reset does.
    void ResetAtTransform(const KeMatrix4& transform, float speedMph);
    // The same, then raised lift metres along transform's up row (after the
    // ground check, so a lifted car starts in the air); validate 0 skips the
    // ground check.
    void ResetAtTransform(const KeMatrix4& transform, float speedMph, float lift, unsigned int validate);
    // One more turbo charge (a challenge's pick-up); nothing without a car.
    void SetAddTurbo();
    // A trailer hitched behind the car (the trailer challenge), built from the
    // loaded "trailer.trailer.node.ke_entity_trailer", or from the generated
    // trailer's layout when no pack holds it. 0 when the car has no services
    // or the trailer could not be built or hitched; 1 when it has one.
    unsigned int CreateTrailer();
    // The towed trailer; null without one.
    VehicleTrailer* GetTrailer() const;
    // The physics car's mass (kg); 0 without a car.
    float GetMass() const;
    // A force (N, world axes) acting once, at lever (the offset from the
    // centre of mass, world axes): the next physics sub-step adds it to the
    // body's external forces and forgets it. Forces handed over before that
    // sub-step all act in it, each at its own lever. Nothing without a car.
    void SetApplyForce(const KeVector4& force, const KeVector4& lever);
    // The body's linear velocity (m/s, world axes); zero without a car.
    KeVector4 GetLinVelocity() const;
    // The box that tells the challenges' pick-ups the car drove through them:
    // a phantom of the car's size that follows the body, user type
    // k_PHANTOM_USER_TYPE with this vehicle as user data. Moved and checked
    // against its broad-phase pairs once per frame (UpdatePhantom), so the
    // objects' listeners hear of each overlap.
    static constexpr unsigned int k_PHANTOM_USER_TYPE = 1;
    void UpdatePhantom();
    // The phantom's collision words: it pairs with the objects of every
    // ordinary collision type (side objects, challenge objects).
    static constexpr unsigned int k_PHANTOM_COLLISION_TYPE = 0x4000000u;
    static constexpr unsigned int k_PHANTOM_COLLISION_FLAGS = 0x711u;
    KeCollisionPhantom* GetPhantom() const { return m_pPhantom; }
    // Back on the stage's centre line a car length and a quarter behind where
    // the tracker has it (offset metres further on), moving at speedMph; no
    // nearer the start than the respot minimum plus 20 m. Nothing without a
    // spline.
    void ResetOnTrack(float speedMph, float offset);
    // The stage's AI spline the car is tracked along (null: none); it must
    // outlive the car or be replaced first.
    void SetTrack(const KeAITrackSplineResource* spline);

    // Before each physics step: the services' pre-step hooks, then the
    // controller fills the input.
    void OnPreIntegrate(float dt);
    // Inside the physics car's step, from the component pack: the controls
    // (UpdateControls), then the services' pre-forces hooks.
    void PreApplyAllExternalForces(float dt);
    // Inside the physics car's step, after the wheel forces: the services'.
    void OnPostWheelApplyForces(float dt);
    // After each physics step: the tracker follows the car, then the services,
    // then the donut count.
    void OnPostIntegrate(float dt);
    // The controller's input through the input layer (steering rate, lock
    // narrowed with speed, pedal rates, self-steer) into the physics car's
    // controls; the drift helper gets the layer's steering. The turbo fires
    // when its input rises from 0; traction control latches on above "TCS
    // Turn on speed" going forward (with the player's option on, and not
    // while drifting) and lets go below "TCS Turn off speed", at once at the
    // easiest difficulty.
    void UpdateControls(float dt);
    // Full turns spun on the spot: each adds to play statistic 15; five in one
    // direction complete achievement 15. Turning the other way starts again.
    void UpdateTestDonut();
    // The player's traction control option (the race mode writes it).
    void SetTractionControlOption(unsigned int on) { m_uTractionControlOption = on; }
    unsigned int GetTractionControlLatched() const { return m_uTractionControlLatched; }
    unsigned int GetDonutCount() const { return m_uDonutCount; }
    static constexpr unsigned int k_DONUT_STAT = 15;
    static constexpr unsigned int k_DONUT_ACHIEVEMENT = 15;
    static constexpr unsigned int k_DONUTS_FOR_ACHIEVEMENT = 5;

    // Copies setup and rebuilds the physics car from it. 0 when the result
    // cannot drive: the previous setup and car are kept.
    unsigned int SetSetup(const VehicleSetup& setup);
    // Rebuilds the physics car's setup from the tuning, the car record and the
    // difficulty (keepCarSetup 0), or only re-reads the engine limit (not 0);
    // then the braking curve. 0 when the car record or tuning cannot make a
    // car (mass not above 0, no gears or more than the gearbox holds, top speed
    // 0, a value that is not finite): the car keeps its last good setup and
    // nothing is written.
    unsigned int UpdateSetup(unsigned int keepCarSetup);
    // Engine torque, limit and drag of difficulty 0..3 from the performance
    // car, and the input pace factor; then UpdateSetup(0). 0 as UpdateSetup.
    unsigned int SetupCarDifficulty(unsigned int difficulty);
    // The race services beyond timing (collision listener; for the player's
    // car, player not 0, also damage, co-driver and ghost recorder), made once
    // after Create and kept until Destroy. 0 without a car or memory.
    unsigned int CreateServices(unsigned int player);
    // Null before CreateServices.
    VehicleServiceSet* GetServices() const { return m_pServices; }
    // The car's per-car services in their fixed order; the hooks are called
    // on the present ones in this order.
    enum eService : unsigned int
    {
        SERVICE_CRASH = 0,
        SERVICE_STATS = 1,
        SERVICE_SLOWDOWN = 2,
        SERVICE_RESPOT = 3,
        SERVICE_WRONG_WAY = 4,
        SERVICE_RECORD_GHOST = 5,
        SERVICE_COLLISION_LISTENER = 6,
        SERVICE_CODRIVER = 7,
        SERVICE_DAMAGE = 8,
        k_SERVICE_COUNT = 9,
    };
    // Null where the car has no such service (or no car).
    ServiceBase* GetService(unsigned int index) const { return index < k_SERVICE_COUNT ? m_apServices[index] : nullptr; }
    // The crash clock the race mode watches; null without a car.
    ServiceCrash* GetServiceCrash() const;
    // The off-road air resistance (every car) and the wrong-way clock (the
    // player's car only); null without a car or service.
    ServiceSlowdown* GetServiceSlowdown() const;
    ServiceWrongWay* GetServiceWrongWay() const;
    // False when a wheel touches terrain or run-off (physics material 7 or
    // 8) and none touches the road or a kerb (1, 14 or 17).
    unsigned int GetIsOnTrack() const;
    // The free run polices nothing: no wrong-way clock, no respots (the race
    // world sets it from the stage's game type).
    void SetFreeRun(unsigned int on) { m_uFreeRun = on ? 1u : 0u; }
    unsigned int GetFreeRun() const { return m_uFreeRun; }
    // Once per frame after the physics steps: the car's sounds, the
    // services' frame work, the finish line, the trailer.
    void UpdateServices(float dt);
    // on not 0: the services' debug listings and shapes (each behind its own variable).
    void RenderDebug(unsigned int on) const;

    // Spaces the gears for mph when above 0 (final drive 4.0), else removes it.
    unsigned int SetOverrideGearedTopSpeed(float mph);
    // Opponents drive with the player's engine, gearing and drag: record (or
    // null for the car's own) supplies them from the next rebuild.
    void SetPerformanceCar(const VehicleDatabase::Car* record) { m_pPerformanceCar = record; }
    void UpdateBrakingDistances();

    // Road speed (mph) at which the top gear reaches the engine limit.
    float GetTopSpeedMPH() const;
    // The suspension's extension at rest, averaged over the front (wheels 0
    // and 1) or rear (2 and 3) axle: its length less the static compression
    // under a quarter of the car's weight (m); 0 without a car.
    float GetFrontSuspRestHeight() const { return GetSuspRestHeight(0); }
    float GetRearSuspRestHeight() const { return GetSuspRestHeight(2); }
    // Metres needed to stop from speed (m/s), from the braking curve.
    float GetBrakingDistance(float speed) const { return m_brakingDistances.SmoothLookup(speed); }

    KeCar* GetCar() const { return m_pCar; }
    // The game's own car parts (turbo, slipstream, hold, weight transfer); null without a car.
    VehicleComponentPack* GetComponents() const { return m_pComponents; }
    VehicleController& GetController() { return *m_pController; }
    ServiceStats& GetStats() { return m_stats; }
    const ServiceStats& GetStats() const { return m_stats; }
    // Metres along the stage, completed laps included: what orders the race.
    float GetTotalTrackDistanceIncLaps() const { return m_stats.m_fDistanceAlongTrack; }
    ServiceRespot& GetRespot() { return m_respot; }
    void SetRespotHandler(RespotHandler* handler) { m_pRespotHandler = handler; }
    // The race's cars by position, leader first: the race world's own list,
    // which it keeps sorted and which must outlive the car (or be taken back
    // with null first). Null: the car races alone.
    void SetRaceOrder(const KeCoreArray<Vehicle*>* order) { m_pRaceOrder = order; }
    const KeCoreArray<Vehicle*>* GetRaceOrder() const { return m_pRaceOrder; }
    // Passes a respot request to the handler, or resets on the track.
    void RequestRespot(float speedMph, float extra);
    unsigned int GetNumWheelsOnGround() const;
    // The in-air control's seconds off the ground and the ground's normal.
    float GetTimeInAir() const;
    KeVector4 GetGroundNormal() const;
    // The drift helper's skid angle (degrees), whether it holds a drift, and
    // the metres drifted in the current one.
    float GetSkidAngleDegrees() const;
    unsigned int GetIsDrifting() const;
    float GetDriftDistance() const;
    unsigned int GetRespotCount() const { return m_uRespots; }
    const KeAITrackSplineTracker& GetTracker() const { return m_tracker; }
    // Speed (m/s) of the body, whatever the direction.
    float GetSpeed() const;
    // Metres from the centre of mass to the front of the car.
    float GetFrontLength() const;
    // Metres from the centre of mass back to the rear of the body, and half
    // the body's width.
    float GetRearLength() const;
    float GetHalfWidth() const;
    // Mean grip of the surfaces under the four wheels (0 for a wheel in the air).
    float GetAverageSurfaceFriction() const;
    // Mean over the four tyres of their peak force per unit load, along the
    // wheel and across it: how hard these tyres can brake and corner.
    float GetAverageTyreLongLoadMul() const;
    float GetAverageTyreLatLoadMul() const;
    float GetSpeedMPH() const { return GetSpeed() * 2.2369363f; }
    // The HUD's gear: -1 reverse, 0 neutral, 1 and up forward (0 without a car).
    int GetGear() const;
    // Engine speed now, and the limit the rev needle's end stands for; 0 without a car.
    float GetRPM() const;
    float GetMaxRPM() const;
    // The physics car's frame (identity without a car); its centre of mass is
    // the translation.
    KeMatrix4 GetWorldTransform() const;
    KeMatrix4 GetCOMTransform() const { return GetWorldTransform(); }
    // Charges fired into the running boost, whether a boost burns, and the
    // charges held; 0 without a car.
    unsigned int GetTurboLevel() const;
    unsigned int GetTurboActive() const;
    unsigned int GetTurboNumAvailable() const;
    // The car is tracked along a closed (lapped) spline.
    unsigned int GetLooped() const;
    // How strongly drafting behind a car ahead pulls this one along, 0..1
    // (the race pacing sets it per phase).
    void SetSlipStreamEffect(float effect) { m_fSlipStreamEffect = effect; }
    float GetSlipStreamEffect() const { return m_fSlipStreamEffect; }
    // The engine's start-up sound, once a race (a reset stops the engine
    // again); seconds until it runs (0 without sound or when it already runs).
    float StartEngine();
    // 0 on the left edge of the road, 1 on the right edge.
    float GetRatioAcrossTrack() const { return m_tracker.m_fRatioAcrossTrack; }
    // The car's place across the road as a racing-line offset (0..1).
    float GetRacingLineOffset() const;
    // Both linear and angular speed below the body's sleep thresholds.
    unsigned int GetIsPracticallyStill() const;
    void SetAllowAutoReverse(unsigned int allow);
    // Both of the input layer's reductions at speed (lock narrowed, self-steer).
    void SetAllowSteerRedAtSpeed(unsigned int on);
    // The drift helper may act for this car (on) or never (0).
    void SetDriftForAI(unsigned int on);
    // The car's anti-lock brakes on (1) or off (0). The AI brakes fully or not
    // at all and plans its braking at the tyres' peak slip, so it drives with
    // anti-lock; a person's car keeps its wheels free to lock.
    void SetAntiLockForAI(unsigned int on);
    // The wheel's hard point on the body (w = 0); wheels 4 and above read wheel 0.
    KeVector4 GetHardpoint(unsigned int wheel) const;
    // The function every wheel asks for the grip, rolling resistance and
    // bumps of the surface under it (the stage's surfaces); null: the engine's
    // plain ground. Kept across setup rebuilds.
    void SetWheelSurfaceFunction(KeCarWheelSurfaceFunction function);
    const VehicleDatabase::Car* GetCarRecord() const { return m_pCarRecord; }
    const VehicleSetup& GetSetup() const { return m_setup; }
    const KeCoreDataCurve& GetBrakingCurve() const { return m_brakingDistances; }
    float GetInputDifficultyMul() const { return m_fInputDifficultyMul; }
    float GetPeakPower() const { return m_fPeakPower; }
    unsigned int GetDifficulty() const { return m_uDifficulty; }

    // ---- Looks (VehicleVisuals.cpp) ----------------------------------------------
    // Puts the car's entity, outline entity and head light under scene, or takes
    // them out of their scene when scene is null.
    void AddToScene(KeSceneNodeBase* scene);
    // Once per frame after the physics steps: model placement and moving parts,
    // wipers, head light and dirt.
    void UpdateVisuals(float dt);
    void UpdateTransforms(float dt);
    void UpdateWipers(float dt);
    void UpdateHeadLight();
    void UpdateDirt(float dt);
    // Lamps that follow the driving: reverse with reverse gear, brake lamps
    // with the brake (the throttle when the pedals swap in reverse).
    void UpdateLightNodes();
    void SpinAbovePoint(float dt, KeMatrix4& ioTransform);
    void UpdateExtraShakeAndLean(float dt, KeMatrix4& outTransform);
    // 0..1, how much the tyres slide: one wheel, or the largest of all four for -1.
    float GetSkidRatio(int wheel) const;
    // Head light and flare strength (0 = off); shows the head and rear lamps when not 0.
    void SetHeadLightMul(float mul);
    void OnLightingChanged();
    // Queues the dirt (clamped to 1) for the materials when it changed or force is set.
    void SetDirtTexBlend(float dirt, unsigned int force);
    // How fast the car dirties (1: as the surface says); the race mode scales
    // it so that a whole race dirties a car as 4000 m of driving.
    void SetDirtRateMul(float mul) { m_fDirtRateMul = mul; }
    // Swaps the reflecting ("full") materials in (full 1) or out, reflecting
    // cubeMap's texture or the day sky.
    void SetUseCubeMap(unsigned int full, KeSceneNodeCubemap* cubeMap);
    void SetEnableOutlineEntity(unsigned int on);
    void SetWipersOn(unsigned int on) { m_uWipersOn = on; }
    // The product setup's word 7, copied onto the player's car at each restart
    // for its controls (off in this product).
    unsigned int m_uSetupWord7Flag = 0;
    void SetSpinAbovePoint(unsigned int on) { m_uSpinAbovePoint = on; }
    unsigned int GetSpinAbovePoint() const { return m_uSpinAbovePoint; }

    static void RenderThreadCreate(KeRenderContext& context, CreateMessage& message);
    static void RenderThreadChangeColour(KeRenderContext& context, ChangeColMessage& message);
    static void RenderThreadUseCubeEnv(KeRenderContext& context, UseCubeMapMessage& message);
    static void RenderThreadUpdateLighting(KeRenderContext& context, LightingMessage& message);
    void RenderThreadBuildTexBlendList(KeRenderContext& context, KeCoreRefPtr<KeSceneNodeEntity> entity);
    void RenderThreadSetTexBlend(KeRenderContext& context, float* value);
    // The outline's colour for a body colour (both red in the low byte): the
    // same hue and saturation at a lightness of at least 0.7, alpha alpha.
    static unsigned int GetOutlineColour(unsigned int colour, unsigned int alpha);

    // ---- Effects (VehicleEffects.cpp) -------------------------------------------
    // Physics materials of the four surface emitter slots, in slot order.
    static const unsigned int k_SURFACE_MATERIALS[4];
    // Collision type of the query boxes that lay shadows and decals on the
    // ground; no part of a car collides with them.
    static constexpr unsigned int k_PROJECTOR_COLLISION_TYPE = 0x10000000u;
    // Exhaust emitters of each exhaust, by kind.
    enum eExhaustEmitter : unsigned int
    {
        EXHAUST_SMOKE = 0,
        EXHAUST_POP = 1,
        EXHAUST_BOOST = 2,
    };
    // Name hashes of the exhaust emitters' particle definitions, by kind.
    static const unsigned int k_EXHAUST_PARTICLE_HASHES[3];
    // Boost flame scales by turbo level (clamped to 5) - 1.
    static const float k_BOOST_VELOCITY_SCALE[5];
    static const float k_BOOST_SIZE_SCALE[5];

    // A blob shadow of the model's bounds under the car in node (the shadow
    // texture of the car's pack; none: untextured); opacity multiplies its
    // alpha. Nothing without a node or a model.
    void CreateShadow(KeSceneNodeBlobShadow* node, float opacity);
    // The ground the shadow is laid on (null: none; before that world goes).
    void SetShadowWorld(KeCollisionWorld* world);
    // Four strips of "Game/Vehicle/Skidmark Segments High" segments in node.
    void CreateSkidMarks(KeSceneNodeSkidMarks* node);
    // One flare per "ke_transform_flareN" node, N = 1, 2, ... up to the first
    // missing; nothing without the "genericfx.texture.headlightroundadd" texture.
    void CreateLightFlares(KeSceneNodeLightFlares* node);
    // Smoke, pop and boost emitters at each exhaust node, from the definitions
    // found by hash; a missing definition or node gives no emitter.
    void CreateParticles();
    // The emitters of a surface (physics material 17, 14, 7 or 8; others make
    // nothing), one per wheel; bySpeed: they also run by speed alone.
    void CreateSurfaceParticles(KeParticleEmitterDef* definition, unsigned int materialId, unsigned int bySpeed);
    void UpdateParticles();
    void UpdateExhaustPop(float dt);
    void UpdateSkidMarks(float dt);
    void UpdateFlares();
    void ResetParticles();
    // Quality switches the race world writes (1 after construction).
    void SetParticlesOn(unsigned int surface, unsigned int exhaust)
    {
        m_uSurfaceParticlesOn = surface;
        m_uExhaustParticlesOn = exhaust;
    }
    void SetFlaresVisible(unsigned int visible) { m_uFlaresVisible = visible; }
    // Alphas of the wheel particles' end and start colours (1 after Reset).
    void SetParticleAlphas(float end, float start)
    {
        m_fParticleAlpha[0] = end;
        m_fParticleAlpha[1] = start;
    }
    // 0: the end colour's alpha, 1: the start colour's.
    float GetParticleAlpha(unsigned int which) const { return m_fParticleAlpha[which & 1u]; }
    KeSceneEffectBlobShadow* GetShadow() const { return m_pShadow; }
    KeSceneEffectSkidMarks* GetSkidMarks() const { return m_pSkidMarks; }
    // The nodes the car's shadow and skid marks were made in (null: none), so
    // that what the car tows is drawn with them.
    KeSceneNodeBlobShadow* GetShadowNode() const { return m_shadowNode.Get(); }
    KeSceneNodeSkidMarks* GetSkidMarksNode() const { return m_skidNode.Get(); }
    unsigned int GetFlareCount() const { return m_flares.GetCount(); }
    KeParticleEmitter* GetSurfaceEmitter(unsigned int slot, unsigned int wheel) const;
    KeParticleEmitter* GetExhaustEmitter(unsigned int exhaust, unsigned int kind) const;
    unsigned int GetSpeedEmission(unsigned int slot) const { return slot < 4 ? m_uSpeedEmission[slot] : 0u; }
    // 1 in the frame an exhaust popped.
    unsigned int GetPopped() const { return m_uPopped; }
    int GetExhaustNode(unsigned int i) const { return i < 2 ? m_iExhaustNodes[i] : -1; }
    // World transform of an entity node of the model as the car is placed now
    // (its rest pose on the body); false without the model or the node.
    bool GetNodeWorldTransform(int node, KeMatrix4& out) const;
    // The model's hitch node ("ke_transform_hinge") in the car's model frame;
    // false without the model or the node.
    bool GetHingePoint(KeVector4& outPoint) const;

    KeSceneNodeEntity* GetEntity() const { return m_entity.Get(); }
    KeSceneNodeEntity* GetOutlineEntity() const { return m_outlineEntity.Get(); }
    KeSceneNodeLight* GetHeadLight() const { return m_headLight.Get(); }
    KeRenderTexture* GetColourTexture() const { return m_colourTexture.Get(); }
    KeRenderTexture* GetOutlineTexture() const { return m_outlineTexture.Get(); }
    // The entity node index of a named part (-1: the model has none).
    int GetWheelNode(unsigned int wheel) const { return wheel < 4 ? m_iWheelNodes[wheel] : -1; }
    int GetStrutNode(unsigned int wheel) const { return wheel < 4 ? m_iStrutNodes[wheel] : -1; }
    int GetWishboneNode(unsigned int wheel) const { return wheel < 4 ? m_iWishboneNodes[wheel] : -1; }
    int GetBrakeLightsNode() const { return m_iBrakeLightsNode; }
    int GetReverseLightsNode() const { return m_iReverseLightsNode; }
    int GetHeadLightsNode() const { return m_iHeadLightsNode; }
    int GetRearLightsNode() const { return m_iRearLightsNode; }
    int GetWiperNode(unsigned int i) const { return i < 2 ? m_iWiperNodes[i] : -1; }
    const KeVector4& GetHeadLightPoint() const { return m_headLightPoint; }
    const KeVector4& GetBonnetCameraPoint() const { return m_bonnetCameraPoint; }
    // The rear point the bonnet camera looks back from (model space).
    const KeVector4& GetRearPoint() const { return m_rearPoint; }
    float GetDirt() const { return m_fDirt; }
    float GetWiperPhase() const { return m_fWiperPhase; }
    float GetHeadLightMul() const { return m_fHeadLightMul; }
    unsigned int GetTexBlendConstantCount() const { return m_texBlendConstants.GetCount(); }
    const ConstantEntry& GetTexBlendConstant(unsigned int i) const { return m_texBlendConstants[i]; }
    unsigned int GetIsTaskPending() const { return m_uTextureTaskPending.load() | m_uMaterialTaskPending.load(); }

private:
    // Entity, outline, node indices, head light and textures from the car's
    // pack; nothing (the car unseen) when the pack is not loaded.
    void CreateVisuals();
    void DestroyVisuals();
    void CreatePhantom();
    void ResetVisuals();
    // Shows or hides one entity node (index -1: nothing).
    void ShowNode(int node, unsigned int show);
    KeResourceDatabase* GetResourceDatabase() const;
    float GetSuspRestHeight(unsigned int firstWheel) const;

    const VehicleDatabase::Car& Performance() const { return m_pPerformanceCar ? *m_pPerformanceCar : *m_pCarRecord; }
    // Writes the tuning and car record into ioSetup; 0 when they cannot make a car.
    unsigned int BuildCarSetup(KeCarSetup& ioSetup, float& outPeakPower) const;
    static float BrakingDeceleration(float speed, void* context);

    KeCar* m_pCar;
    VehicleComponentPack* m_pComponents;   // made with the car, destroyed before it
    VehicleServiceSet* m_pServices;        // made after the car, destroyed before it
    ServiceBase* m_apServices[k_SERVICE_COUNT];  // into the pack (or the vehicle); null: absent
    KePhysicsWorld* m_pWorld;
    KeCollisionPhantom* m_pPhantom;        // owned; in m_pWorld's collision world while the car is
    KeAITrackSplineTracker m_tracker;
    ServiceStats m_stats;
    ServiceRespot m_respot;
    unsigned int m_uRespots;
    unsigned int m_uFreeRun;
    // The forces SetApplyForce handed over, waiting for the next sub-step:
    // force, lever, force, lever ...
    KeCoreArray<KeVector4> m_pendingForces;
    RespotHandler* m_pRespotHandler;
    const KeCoreArray<Vehicle*>* m_pRaceOrder;  // not owned; null: no race order
    float m_fSlipStreamEffect;
    VehicleController* m_pController;
    const VehicleDatabase::Car* m_pCarRecord;
    const VehicleDatabase::Car* m_pPerformanceCar;
    VehicleSetup m_setup;
    KeCoreDataCurve m_brakingDistances;  // m to stop, by speed m/s from 0 to the geared top speed
    float m_fTorque;                     // peak engine torque of the difficulty
    float m_fMaxRpm;                     // engine limit of the difficulty
    float m_fDrag[3];
    unsigned int m_uDragIsUniform;
    float m_fPeakPower;
    float m_fOverrideTopSpeedMph;        // <= 0: none
    float m_fInputDifficultyMul;
    unsigned int m_uDifficulty;

    // Looks (VehicleVisuals.cpp).
    KeCoreRefPtr<KeRenderTexture> m_colourTexture;   // 16 x 16, the body colour
    KeCoreRefPtr<KeRenderTexture> m_outlineTexture;  // 16 x 16, the outline colour
    KeCoreRefPtr<KeSceneNodeEntity> m_entity;
    KeCoreRefPtr<KeSceneNodeEntity> m_outlineEntity;
    KeCoreRefPtr<KeSceneNodeLight> m_headLight;
    KeVector4 m_headLightPoint;     // model space
    KeVector4 m_lightSourcePoint;   // model space, behind the lamps so the cone covers the car's width
    KeVector4 m_bonnetCameraPoint;  // model space
    KeVector4 m_rearPoint;          // model space
    int m_iWiperNodes[2];
    KeMatrix4 m_wiperRest[2];
    int m_iWheelNodes[4];
    int m_iStrutNodes[4];
    int m_iWishboneNodes[4];
    KeVector4 m_wishboneRows[4];    // first row at creation; w: the wishbone factor (1/m)
    int m_iHingeNode;
    int m_iHeadLightsNode;
    int m_iBrakeLightsNode;
    int m_iReverseLightsNode;
    int m_iRearLightsNode;
    float m_fHeadLightMul;
    unsigned int m_uLightingChanged;
    unsigned int m_uIsPlayer;
    // Queued render tasks that name this car, counted: the creation task runs
    // both lists' bodies inside itself, so a flag it cleared would hide a list
    // task queued after it and still waiting. Each task counts itself off.
    std::atomic<unsigned int> m_uTextureTaskPending;
    std::atomic<unsigned int> m_uMaterialTaskPending;
    float m_fWiperPhase;            // 0..1
    unsigned int m_uWipersOn;
    unsigned int m_uSpinAbovePoint;
    float m_fSpinAngle;             // rad
    unsigned int m_uExtraShakeAndLean;
    float m_leanSpring[4];          // stiffness, damping, velocity, value (degrees)
    float m_shakeSpring[4];         // stiffness, damping, velocity, value
    KeCameraShakePerlinNoiseDef m_shakeDef;
    KeCameraShakePerlinNoiseInstance m_shakeState;
    KeCoreRandom m_random;
    KeCoreArray<ConstantEntry> m_texBlendConstants;  // render thread only
    float m_fDirt;                  // 0..1
    float m_fDirtRateMul;

    // Effects (VehicleEffects.cpp).
    struct FlareEntry
    {
        int m_iNode;
        void* m_pFlare;  // KeSceneNodeLightFlares::Flare, owned by the node
    };
    void DestroyEffects();
    KeCoreRefPtr<KeSceneNodeBase> m_entityDefinition;  // the model's definition, for its named nodes
    KeMatrix4 m_placed;                 // the entity's world transform as last placed
    KeVector4 m_boundsCentre;           // model space
    KeVector4 m_boundsHalf;             // model space, half extents
    KeCoreRefPtr<KeSceneNodeBlobShadow> m_shadowNode;
    KeSceneEffectBlobShadow* m_pShadow;  // owned by m_shadowNode
    KeCoreRefPtr<KeSceneNodeSkidMarks> m_skidNode;
    KeSceneEffectSkidMarks* m_pSkidMarks;  // owned by m_skidNode
    float m_fSkidMarkTimer;
    KeCoreRefPtr<KeSceneNodeLightFlares> m_flareNode;
    KeCoreArray<FlareEntry> m_flares;
    unsigned int m_uFlaresVisible;
    KeCoreRefPtr<KeParticleEmitter> m_surfaceEmitters[4][4];  // [slot][wheel]
    KeCoreRefPtr<KeParticleEmitter> m_exhaustEmitters[2][3];  // [exhaust][kind]
    unsigned int m_uSpeedEmission[4];
    int m_iExhaustNodes[2];
    unsigned int m_uSurfaceParticlesOn;
    unsigned int m_uExhaustParticlesOn;
    float m_fParticleAlpha[2];          // end, start
    float m_fPopCountdown;              // s
    float m_fOffThrottleTime;           // s
    unsigned int m_uPopped;

    // Controls and the donut test (Vehicle.cpp).
    void ResetDonut();
    // accelerateTime: s the throttle has been held full, -1 when not.
    void UpdateTractionControl(float accelerateTime);
    float m_fLastTurboInput;
    unsigned int m_uTractionControlLatched;
    unsigned int m_uTractionControlOption;
    KeVector4 m_donutReference;          // unit horizontal side axis when the count started
    KeVector4 m_donutLastDirection;      // unit horizontal forward axis of the last step
    float m_fDonutLastYawRate;           // rad/s
    unsigned int m_uDonutCount;
    unsigned int m_uDonutHalfTurn;
};
