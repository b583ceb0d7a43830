#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/physics/KePhysicsListener.h"
#include "game/flow/GameParams.h"
#include "game/flow/WorldViewport.h"
#include "game/hud/HUD.h"
#include "game/hud/VehicleHUDSubject.h"
#include "game/track/LightingDatabase.h"
#include "game/track/TrackDatabase.h"
#include "game/savedata/GameGlobalData.h"
#include "game/savedata/GameSaveDataGhost.h"
#include "game/vehicle/ServiceCoDriver.h"
#include "game/vehicle/ServiceRecordGhost.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleCamera.h"
#include "game/vehicle/VehicleDatabase.h"
#include "game/vehicle/VehicleGhost.h"
#include "game/vehicle/VehicleRacingLineSubject.h"

#include <atomic>
#include <mutex>
#include <vector>

class HUDLink;
class KeRenderContext;
class KeCollisionWorld;
class KeSceneNodeDefEntity;
class StateModeBase;
class KePhysicsWorld;
class KeSceneNodeBillBoardData;
class KeSceneNodeBillBoardRenderable;
class KeSceneNodeBlobShadow;
class KeSceneNodeCubemap;
class KeSceneNodeLightFlares;
class KeSceneNodeParticles;
class KeSceneNodeSkidMarks;
class KeSceneNodeWindow;
class KeSceneNodeScene;
class RacingLineNode;
class StyleWeatherConeNode;
class Track;
class VehicleCameraSubject;

// The world of one race, as far as the cars need it: the stage's Track
// (loaded on its own thread: road and terrain collision with their driving
// surfaces, the AI splines, start, finish and split distances, the grid), the
// cars (the player's first) and the list of them sorted by race position, the
// game type, the start-line distance and the weather grip. Owned by the game
// while a race runs; game thread only.
//
// The race lives in the physics manager's world, beside the stage's kerbs and
// fences, and listens to it: the application steps that world after the
// game's update in fixed 1/60 s steps from the frame's time (at most three),
// and the world steps the cars around each of them, so the race moves at real
// speed whatever the frame rate. Create fails without a physics manager.
//
// A race has one world, g_pWorld, which its race mode opens on entry
// (Open), builds in steps as the mode's loading ends (Create, the mode's
// own cars through CreateVehicle, PostCreate) and closes on exit (Close);
// the control operations (Start, Restart, Quit, QuitToNextStage) forward to
// the mode. Tests and tools may still build a world of their own with
// Create(stage, cars, count, type), which loads and builds in one go.
class World : public KePhysicsListener, public VehicleCamera::ChangeCallback, public LightingDatabase::LightingChangedCallback
{
public:
    static const unsigned int k_GAME_TYPE_FREE_RUN = 14;

    // Side grip of the stage's weather.
    enum eWeather : unsigned int
    {
        WEATHER_SUN = 0,
        WEATHER_RAIN = 1,
        WEATHER_SNOW = 2,
    };

    World();
    ~World() override;

    // Under ms_safeMutex: a world for the parameters (which must outlive it)
    // when none is open; its track is made but not loading, its view made.
    // An open world is kept (the parameters are ignored).
    static void Open(const GameParams& params);
    // Under ms_safeMutex: destroys the open world (its track's load thread
    // stops first); nothing without one.
    static void Close();
    static std::recursive_mutex ms_safeMutex;
    // The camera type the player's chosen camera starts as in every race (a
    // developer choice: any type 0 to 9, also one the player may not choose);
    // 11: the product's default.
    static unsigned int ms_uStartCamera;
    // 1: no race view is made (quick developer runs draw nothing).
    static unsigned int ms_uNoView;

    // The race's scene, its main view (the window "MainWindow", which waits
    // disabled until PostCreate shows it) and the race camera set that moves
    // the view's camera.
    // Open makes them unless ms_uNoView; a world a test or tool builds itself
    // has none until it calls this. Without a scene manager only the camera
    // set and its node are made. 1 when the window exists.
    unsigned int CreateView();
    // The scene the race is drawn in (null without a view); a mode's own
    // nodes join it.
    KeSceneNodeScene* GetScene() const { return m_scene.Get(); }
    // The window the race is shown through (null without a view).
    KeSceneNodeWindow* GetWindow() const { return m_viewport.GetWindow(); }
    // 1 while the window draws the race (it then clears the screen itself).
    unsigned int GetIsShowing() const { return m_uShowing; }

    // The track the mode starts loading (null before Open's track is made).
    Track* GetTrackForLoad() const { return m_pTrack; }
    // Queues the road's shaders at the detail level the settings will give
    // the track (see UpdateSettings).
    void QueueTrackShaderCompiles() const;
    // Builds the race once the track has loaded: the stage's collision,
    // effects, view nodes, ghost and the player's car (params' car, with
    // the garage's setup). A track that failed to load builds nothing.
    void Create();
    // One car of the race (opponent 1 takes the lighter audio); null when
    // it cannot be driven (a message says so).
    Vehicle* CreateVehicle(const VehicleDatabase::Car& car, unsigned int opponent);
    // Every car into the scene (the player's under its reflection's cube
    // map), the view shown, the settings applied; the scene's state kept for
    // the restarts to put back.
    void PostCreate();
    // Track, cars (on the world's own grid, brakes held), services, ghost,
    // HUD and checkpoints back to the start.
    void OnRestart();
    // The race camera set for a new start: the default camera at once, one
    // step with no time after the cars were placed.
    void OnRestartCamera();
    // The cars' reflection and the stage's water reflection drawn afresh.
    void SnapshotCubemap();
    void SetCoDriverEnabled(Vehicle& car, unsigned int enabled);
    // "<file>.<file>.node.<entity>" of a car's body.
    static KeStringT<char> GetCarEntityName(const VehicleDatabase::Car& car);
    // The loaded entity definition of that name; null when none is loaded.
    static const KeSceneNodeDefEntity* FindEntityDefinition(const KeStringT<char>& name);
    // Every entity definition the race draws, each once: the car bodies, their
    // trailers and the objects placed beside the road, for the mode's shader
    // compiles before the start.
    void GetRaceEntityDefinitions(KeCoreArray<const KeSceneNodeDefEntity*>& ioDefinitions) const;
    // The player's finished recording is kept and offered to the stage record.
    void KeepRecordedGhost(ServiceRecordGhost& recorder);
    // 1 when the stage's AI spline is a closed loop (a lapped stage).
    unsigned int GetIsClosedSpline() const;
    // Metres of one lap (start to finish on an open stage).
    float GetTrackLength() const;
    KeCoreArray<Vehicle*>& GetCars() { return m_cars; }
    // The camera set the race is seen through: the world's own once its view
    // exists, else one a test handed to SetCameras (null: none).
    VehicleCamera* GetCamera() const { return m_pCameras; }
    // Pauses the race with the pause screen (nothing while pausing is not
    // allowed): physics, particles and the stage's weather stop, the music
    // comes in, the engines fade. immediate shows the screen at once.
    void Pause(unsigned int immediate);
    // Takes the pause screen away; the race runs again at once, or after
    // delay seconds of frames (a new pause meanwhile cancels the wait).
    void Resume(float delay);
    // Seconds left of a delayed resume (0: none).
    float GetResumeCountdown() const { return m_fResumeCountdown; }
    // The control operations of the HUD and the global screens.
    void Start();
    void Restart();
    void Quit();
    void QuitToNextStage();
    void FailRetry();
    void FailQuit();

    StateModeBase* m_pMode;          // the race mode that opened the world
    const GameParams* m_pParams;     // the mode's parameters
    unsigned int m_uPaused;
    unsigned int m_uPauseAllowed;    // from go to the finish
    float m_fResumeCountdown;        // s until a delayed resume
    float m_fResumeDelay;            // the countdown's starting value
    unsigned int m_uGhostRunning;
    // The HUD's view of the race: the player's car, its ghost and the save
    // data, with the permission flags Update writes every frame. Declared
    // before the HUD, which reads it until it goes.
    VehicleHUDSubject m_hudSubject;
    HUD m_hud;
    // From any thread (the leaderboard manager's callbacks): the next Update
    // tells the HUD's objects.
    void SetLeaderboardsChanged() { m_uLeaderboardsChanged.store(1); }
    // Render thread, after the display rebuilt its objects: the next Update
    // takes the reflections afresh. The flag is exchanged, so a restore that
    // comes while Update reads it is not lost.
    static void RenderThreadRestoreManagedResource(KeRenderContext&, void* world);
    static void RenderThreadReleaseManagedResource(KeRenderContext&, void*) {}
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Starts loading the stage on the track's load thread; the cars (the
    // first being the player's) are built on it once the load ends (see
    // UpdateLoading). stage and cars must outlive the world. 0 for a null
    // stage or without the physics manager's world (nothing kept).
    unsigned int Create(const TrackDatabase::Stage* stage, const VehicleDatabase::Car* const* cars,
                        unsigned int carCount, unsigned int gameType);
    // Polls the load; on the call that sees it end, moves the stage's
    // collision into the world and puts the cars on the grid. 1 once loaded
    // (whether or not a track came of it: see GetLoadFailed).
    unsigned int UpdateLoading();
    // Blocks until the load has ended, then as UpdateLoading. For headless
    // runs and tests, where the race must start at the same frame every run.
    unsigned int WaitForLoadBlocking();
    unsigned int GetIsLoaded() const { return m_uLoaded; }
    // 1 when the stage could not be generated, or the player's car pack did
    // not load: nothing to race, no cars.
    unsigned int GetLoadFailed() const { return m_uLoadFailed; }
    // Names on standard error, once a race each, every pack of the list whose
    // load ended as failed, with the loader's reason; the count of failed packs
    // of the list. Without the resource manager nothing has failed.
    unsigned int ReportFailedPacks(const KeCoreArray<KeStringT<char> >& packs);
    void Destroy();
    // Puts the stage's scenery (road and terrain, kerbs) and the world's
    // nodes into scene once the load has ended with a track; null takes them
    // out again while the stage's collision stays in the race. The world's
    // view does this itself; a world without one (tests, tools) may show its
    // race in a scene of the caller's, which must take it out (null) before
    // it is freed. AddToScene(null) also unbinds the window and the cameras.
    void AddToScene(KeSceneNodeScene* scene);
    // The race's nodes that follow one view (the side objects' decals and
    // billboards, the sun's flare, the racing line, the rain or snow) update
    // and draw through window; null unbinds them.
    void BindToWindow(KeSceneNodeWindow* window);
    // The cars' effects (shadows, flares, particles, skid marks) are drawn
    // through window only.
    void SetEffectsWindow(KeSceneNodeWindow* window);
    // The race camera set the view shows the race through (null: none). The
    // world becomes its change callback: cuts snap the rain upright, and the
    // camera type decides the rain's tilt and whether the racing line shows.
    // AddToScene(null) lets it go.
    void SetCameras(VehicleCamera* cameras);
    void OnCameraChange(unsigned int blendFinished) override;
    void OnCameraReset() override;
    // The lighting database's tuning: the stage's lights and sky again, the
    // cars' head lights at the lighting's strength, the reflections redrawn.
    // The world listens from Open to its destruction.
    void OnLightingChanged() override;
    // Makes def the running stage's lighting (the stage record keeps it, as
    // the developer stage menu does); the database calls OnLightingChanged next.
    void OnLightingSet(LightingDatabase::LightingDef* def) override;
    // The reflection cube map of the player's car (null without a render
    // manager, or before the stage has loaded).
    KeSceneNodeCubemap* GetCubeMap() const { return m_cubeMap.Get(); }
    // The race's own billboard set, drawn self-lit and added to the view
    // (a challenge's markers go in it); null without the effects' material or
    // a render manager. The stage's roadside billboards are the track's own
    // set, which the track's side objects draw themselves.
    KeSceneNodeBillBoardData* GetBillboards() const { return m_billboards.Get(); }
    KeSceneNodeBillBoardRenderable* GetBillboardRenderer() const { return m_billboardRenderer.Get(); }
    // Device figures of the cars' reflection: face size in pixels, and faces
    // redrawn per frame at the highest reflection level (at most 6).
    static unsigned int ms_uCubeMapRes;
    static unsigned int ms_uCubeMapInOneNum;
    // 1 while the sun's lens flare is drawn (car detail level 3).
    unsigned int GetLensFlareShown() const { return m_uLensFlareShown; }
    // The view nodes of the race (null where the stage has none): the racing
    // line and, on a rain or snow stage, the weather cones.
    RacingLineNode* GetRacingLine() const { return m_racingLine.Get(); }
    StyleWeatherConeNode* GetWeatherCone() const { return m_weatherCone.Get(); }
    // The start gantry's lights (nothing without a gantry): 4 all off, 2 one
    // red light, 1 two, 0 three, 3 go.
    void SetStartLightSequence(unsigned int step);
    // The step the lights show with count seconds left of the countdown:
    // three reds and more above a second left, go at 0 and after.
    static unsigned int GetStartLightStep(float count);
    // Applies the device graphics settings: the view's resolution scale,
    // bloom and tint, motion blur and shadows; the side objects in the cube
    // maps (reflection level); track detail and weather density (detail level).
    void UpdateSettings();
    // The race's main view, whose post effects follow the device's graphics
    // levels and the showing camera (null until CreateView made its window).
    WorldViewport* GetViewport() const { return m_pViewport; }
    // The graphics settings the race uses: the device's, with a developer's
    // stand-ins for one run (ms_uGfxOverride) over them; null with neither.
    static const GameGlobalDataGFX* GetGraphicsSettings();
    // Which of ms_gfxOverride's fields stand in for the device's (never
    // saved): k_GFX_OVERRIDE_LEVELS the six levels, k_GFX_OVERRIDE_SCALE the
    // resolution scale, which also turns the product's scaling switch on.
    static constexpr unsigned int k_GFX_OVERRIDE_LEVELS = 1;
    static constexpr unsigned int k_GFX_OVERRIDE_SCALE = 2;
    static unsigned int ms_uGfxOverride;
    static GameGlobalDataGFX ms_gfxOverride;

    // Every car back on the world's own grid, its services restarted, the
    // finish line and the three checkpoints set, the brake held.
    void ResetRace();
    // "Go": the clocks run, respots are allowed after 2 s, the brakes let go.
    void OnGameGo();
    // Once per frame, before the physics update: the track, the race order.
    void Update(float dt);
    // Every car's engine volume by its distance from the listener (the
    // player's car under the views from above, else the view's eye); the
    // player's car at the in-car level under the bonnet and wheel cameras.
    void UpdateVehicleVolumes();
    // The volume factor of a car dist metres from the listener: full up to
    // "Distance max volume", silent beyond "Distance no volume", eased by
    // "Attenuation factor" between (full up to the second, silent beyond,
    // when the two are the wrong way round).
    static float GetVolumeAtDistance(float dist);
    // With two or more cars: the other cars' surface dust, and the player's
    // under the cameras further out than the far chase, ends at four times
    // the alpha; the rest at 1. One car keeps what it has.
    void UpdateParticleAlphas();
    // The cars by race position, rebuilt from their distances along the stage
    // (laps included): a halving search per car in list order, so a car level
    // with one already placed goes in front of it.
    void UpdateRaceSortedVehicles();
    // The track's, every car's (only the player's lists its services) and
    // the ghost's debug drawing, each behind its own debug switch. The
    // caller starts the screen listing (VehicleDebugText::NewFrame) first.
    void RenderDebug();
    // The ghost takes the current stage's chosen ghost from the save data
    // again and plays it from its first frame at the next "go".
    void RestartGhost();
    // The ghost is shown when the player's ghost option is on, outside
    // championships, the trackside camera and the race, demo and tutorial
    // game types.
    void UpdateGhostEnabled();
    // The ghost the player's car recorded on its last finished run (no frames: none yet).
    const GameSaveDataGhost& GetRecordedGhost() const { return m_recordedGhost; }
    const VehicleGhost& GetGhost() const { return m_ghost; }
    // The co-driver's events of the stage, one per spline entry.
    const std::vector<ServiceCoDriver::SplineEvent>& GetCoDriverEvents() const { return m_coDriverEvents; }
    // A car's request to be put back on the stage (nothing while its respot
    // service is inactive).
    void Respot(Vehicle* car, float speedMph, float extra);

    // Physics listener: the cars' controllers before each step, their
    // trackers and services, the ghost and the camera after it; once the
    // frame's steps are done, the cars' sounds, services and looks.
    void OnPreIntegrate(float step) override;
    void OnPostIntegrate(float step) override;
    void OnPostUpdate(float frame) override;

    unsigned int GetCarCount() const { return m_cars.GetCount(); }
    Vehicle* GetCar(unsigned int i) const { return i < m_cars.GetCount() ? m_cars[i] : nullptr; }
    Vehicle* GetPlayer() const { return GetCar(0); }
    // The cars by race position, leader first.
    const KeCoreArray<Vehicle*>& GetRaceOrder() const { return m_raceOrder; }
    unsigned int GetGameType() const { return m_uGameType; }
    float GetStartLineDistance() const;
    float GetFinishLineDistance() const;
    float GetWeatherGrip() const { return m_fWeatherGrip; }
    // The stage's track (null before Create).
    const Track* GetTrack() const { return m_pTrack; }
    const TrackDatabase::Stage* GetStage() const { return m_pStage; }
    KePhysicsWorld* GetPhysicsWorld() const { return m_pPhysicsWorld; }

    // Side grip of a stage weather (StyleDatabase's weather numbers); sun for
    // any number it does not know.
    static float GetWeatherGripOf(unsigned int weather);

    // The player's finished recording is kept (and offered to the stage's
    // save data, which keeps the faster).
    void GhostFinishedRecording(ServiceRecordGhost& recorder);

    // The generic sounds, the co-driver's voice and the cars' audio packs,
    // loaded with the stage.
    static const char* const k_GENERIC_PACK;
    static const char* const k_CODRIVER_PACK;
    // "data/<name>/<name>.res" for an audio file name (its extension dropped);
    // empty for an empty name.
    static KeStringT<char> GetAudioPackName(const KeStringT<char>& file);

private:
    // PostCreate's part with a view: the cars, the stage's scenery and the
    // world's nodes into the scene, the camera set onto the player, the
    // window shown.
    void ShowView();
    // The teardown's part with a view: everything that outlives the scene
    // leaves it (the render thread finished with it first), then the scene
    // goes; the window follows the HUD.
    void DestroyView();
    void FinishLoad();
    // All six faces of the cars' cube map at its next update, then back to
    // its faces per frame; and the water's reflection afresh.
    void RefreshCubemaps();
    // The stage's lighting strength on every car's head lights.
    void ApplyHeadLights();
    // The HUD of a race (its objects reach the world through m_pHUDLink):
    // made once the player's car exists, fed from it, its buttons the
    // player's touch input. HUD objects see the link from before they are
    // made (the minimap draws the stage) until after they are gone.
    void CreateHUD(Vehicle* player);
    void DestroyHUD();
    // The subject's permission flags and the minimap's mode and place, from
    // the options, the camera and the mode, before the HUD's update.
    void UpdateHUDSubjectFlags();
    void UpdateMinimap();
    // Physics, particles and the world's own paused flag together.
    void SetRaceFrozen(unsigned int frozen);
    // Asks for the shaders pack; the cars' packs follow it (RequestCarPacks),
    // both loaded with the stage.
    void LoadCarPacks();
    void RequestCarPacks();
    void LoadAudioPacks();
    void UnloadAudioPacks();
    unsigned int AudioPacksLoading() const;
    void SetupCoDriverEvents();
    void CreateServices(Vehicle& vehicle, const VehicleDatabase::Car& record, unsigned int player);
    void RestartServices(Vehicle& car);
    void CreateCars();
    void BuildRace();
    // The scene nodes the cars' effects live in (skid marks per stage
    // surface, shadows, flares, particles); none without a render manager.
    void CreateEffectNodes();
    void CreateCarEffects(Vehicle& vehicle);
    void CreateBillboards();
    KeMatrix4 GetGridTransform(unsigned int slot) const;
    // The racing line, the weather cones and the sun's flare, once the stage
    // has loaded with a track.
    void CreateViewNodes();
    void ReleaseViewNodes();

    // The track made, the physics listener added; no load started, no car.
    unsigned int Begin(const TrackDatabase::Stage* stage, unsigned int gameType);
    Track* m_pTrack;
    KePhysicsWorld* m_pPhysicsWorld;  // the physics manager's, while the world holds a stage
    Vehicle::RespotHandler* m_pRespotHandler;
    HUDLink* m_pHUDLink;                // installed as HUDLink::ms_pLink while the HUD exists
    std::atomic<unsigned int> m_uLeaderboardsChanged;
    const TrackDatabase::Stage* m_pStage;
    KeCoreArray<const VehicleDatabase::Car*> m_carRecords;
    KeCoreArray<Vehicle*> m_cars;
    KeCoreArray<Vehicle*> m_raceOrder;
    KeCoreArray<KeStringT<char>> m_packs;  // requested from the resource manager, released by Destroy
    unsigned int m_uGameType;
    unsigned int m_uLoaded;
    unsigned int m_uLoadFailed;
    unsigned int m_uCarPacksRequested;
    float m_fWeatherGrip;
    ServiceRecordGhost::FinishHandler* m_pGhostKeeper;
    ServiceRecordGhost* m_pKeeping;  // the recording the mode is handing back to be kept
    KeCoreArray<KeStringT<char> > m_audioPacks;
    KeCoreArray<KeStringT<char> > m_reportedPacks;  // failed packs already named this race
    std::vector<ServiceCoDriver::SplineEvent> m_coDriverEvents;
    VehicleGhost m_ghost;
    GameSaveDataGhost m_recordedGhost;
    KeCoreRefPtr<RacingLineNode> m_racingLine;          // null before the load and without a spline
    KeCoreRefPtr<StyleWeatherConeNode> m_weatherCone;   // null on a sun stage
    VehicleRacingLineSubject m_racingLineSubject;       // the player's car
    KeSceneNodeWindow* m_pViewWindow;                   // the view the race is shown through (not counted)
    KeSceneNodeScene* m_pScene;                         // the scene the race is in (not counted; null: none)
    KeCoreRefPtr<KeSceneNodeScene> m_scene;             // the world's own; null without a view
    WorldViewport m_viewport;
    VehicleCamera m_cameraSet;
    VehicleCameraSubject* m_pCameraSubject;             // the player's, from PostCreate on
    unsigned int m_uViewMade;                           // CreateView ran
    unsigned int m_uShowing;                            // the window is enabled
    KeCoreRefPtr<KeSceneNodeSkidMarks> m_skidMarks;
    KeCoreRefPtr<KeSceneNodeBlobShadow> m_blobShadows;
    KeCoreRefPtr<KeSceneNodeLightFlares> m_lightFlares;
    KeCoreRefPtr<KeSceneNodeParticles> m_particles;
    KeCoreRefPtr<KeSceneNodeBillBoardData> m_billboards;
    KeCoreRefPtr<KeSceneNodeBillBoardRenderable> m_billboardRenderer;
    KeCoreRefPtr<KeSceneNodeCubemap> m_cubeMap;         // the player's car's reflection
    unsigned int m_uLensFlareShown;
    unsigned int m_uLightingListener;                   // 1 while the lighting database calls this world
    VehicleCamera* m_pCameras;                          // m_cameraSet, or a test's (not owned)
    WorldViewport* m_pViewport;                         // m_viewport once its window exists
    std::atomic<unsigned int> m_uRestore;               // set by the render thread's restore
    unsigned int m_uManaged;                            // 1 while registered with the managed resources
};

extern World* g_pWorld;
