#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeCoreColourF32T.h"
#include "engine/core/KeCoreRandom.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeStringT.h"
#include "engine/core/linux/KeCoreThread_Platform.h"
#include "engine/scene/KeSceneNodeDefLight.h"
#include "engine/scene/KeSceneNodeSkyDome.h"
#include "engine/scene/KeSceneNodeLightFlares.h"
#include "game/track/StyleDatabase.h"
#include "game/track/TrackAI.h"
#include "game/track/TrackCollision.h"
#include "game/track/TrackDatabase.h"
#include "game/track/TrackFenceRenderableNode.h"
#include "game/track/TrackRenderableNode.h"
#include "game/track/TrackRumbleStripNode.h"
#include "game/track/TrackWaterCubeMap.h"
#include "game/track/TrackWaterNode.h"
#include "game/trackgen/TrackGen.h"
#include "game/trackgen/TrackGenTunables.h"

#include <array>
#include <atomic>

class KeAIRenderer;
class KeAudioGroup;
class KeAudioStream;
class KeRenderTexture;
class KePhysicsWorld;
class KeRenderContext;
class KeSceneNodeScene;
class TrackSideObjectsNode;

// The world of one stage: the stage record being driven, copies of its
// styles, the generated track, its collision and AI splines, the start,
// finish and split distances, the height range and water level, and the sky,
// lights, lightning and rain of the stage.
//
// Owned by the race's world (or a tool or test playing its part), which calls
// Create on the game thread, StartLoading, polls GetLoadStage until it reads
// 10, then AddToWorld, Update every unpaused frame and Destroy. The load runs
// on its own thread, ".KeTrackGenThread"; until the load stage reads 10 the
// game thread touches nothing the thread builds. Destroy and the destructor
// stop a running load at its next stage and wait for the thread, so nothing
// the thread uses is freed under it. g_pTrack names the most recently
// constructed track (the lightning debug action uses it).
class Track
{
public:
    enum LoadStage : unsigned int
    {
        LOAD_WAITING = 0,
        LOAD_GENERATING = 1,
        LOAD_MESHES = 2,
        LOAD_COLLISION = 3,
        LOAD_AI = 4,
        LOAD_RUMBLE_AND_FENCES = 5,
        LOAD_WATER = 6,
        LOAD_POPULATE_AND_SKY = 8,
        LOAD_SIDE_OBJECTS = 9,
        LOAD_DONE = 10,  // also: nothing loading
    };

    // The race mode's part of a load, called on the load thread.
    class TrackLoadThreadCallback
    {
    public:
        virtual ~TrackLoadThreadCallback() = default;
        // The side-object sections exist: place the mode's own objects.
        virtual void OnCreateThread(TrackGen& gen, Track& track, TrackCollision& collision) = 0;
        // The sky exists; the last call before the load stage reads 10.
        virtual void OnFinishCreateThread() = 0;
    };

    // The lighting task's data: the flash value when it was queued.
    struct LightMessage
    {
        float m_fFlash;
    };

    // One scene light as the track sets it (type 1 directional, 2 ambient).
    struct LightState
    {
        unsigned int m_type = 0;
        KeCoreColourF32T<0, 1, 2, 3> m_colour = KeCoreColourF32T<0, 1, 2, 3>(0.0f, 0.0f, 0.0f, 0.0f);
        float m_fIntensity = 0.0f;
        unsigned int m_shaderFlag = 0;
        KeMatrix4 m_transform;
        unsigned int m_transformChanged = 0;
    };

    // The sun's lens flare as the track places it; UpdateLensFlare hands it to
    // the flare node (m_lensFlareNode) that draws it.
    struct LensFlare
    {
        unsigned int m_exists = 0;
        KeRenderTexture* m_pTexture = nullptr;
        KeMatrix4 m_transform;
        KeCoreColourF32T<0, 1, 2, 3> m_colour = KeCoreColourF32T<0, 1, 2, 3>(1.0f, 1.0f, 1.0f, 1.0f);
    };

    // Called on the load thread as each load stage is stored (tests hold the
    // thread there).
    typedef void (*LoadStageHook)(void* user, unsigned int stage);

    Track();
    ~Track();
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    // Restarts the lightning and posts the lighting again (every race restart).
    void Reset();
    // Sets up the track for a stage on the game thread: styles, sky request,
    // lights, and the weather audio when asked. Returns 0 for a null stage
    // (nothing changes) or while a load runs.
    unsigned int Create(const TrackDatabase::Stage* stage, unsigned int withWeatherAudio);
    // Sets the load stage to 0 and starts the load thread. Returns the thread
    // start result (0 when started). When no thread can be started, or there
    // is no stage, the load ends at once: the load stage reads 10 and
    // GetLoadFailed 1.
    int StartLoading(TrackLoadThreadCallback* callback);
    unsigned int GetLoadStage() const { return m_loadStage.load(std::memory_order_acquire); }
    // 1 when the last load ended without a track (no thread, or the generator
    // refused the stage): then there is no collision, no spline and nothing
    // to add. Read after GetLoadStage reads 10.
    unsigned int GetLoadFailed() const { return m_loadFailed; }
    unsigned int GetIsLoadingFiles() const;
    // Both set: adds the nodes to the scene, starts the rain on a rain stage
    // and adds the collision to the world. Either null: takes them out.
    void AddToWorld(KePhysicsWorld* world, KeSceneNodeScene* scene);
    // The lightning timer and flash; every unpaused frame.
    void Update(float dt);
    // Names on standard error each side-object pack (models, rules, decals)
    // that could not be loaded, with the loader's reason; the count named.
    // Update calls it once a stage, when the load is done.
    unsigned int ReportFailedSideObjectPacks();
    void SetTrackDetail(unsigned int level);
    // The stage's side objects once the load has placed them (null before,
    // or when the load failed). Read after the load stage reads 10.
    TrackSideObjectsNode* GetSideObjects() const { return m_pSideObjects; }
    // The start-grid transform of a car slot (the identity without a spline).
    KeMatrix4 GetGridPosition(unsigned int slot, unsigned int staggered, float distance) const;
    // The AI splines' and generator's debug drawing, then, through renderer,
    // the start, finish and split lines and the grid markers when their
    // switches ("Game/Track/Render Start Finish ", "Game/Track/Render Grid
    // Positions") are on.
    void RenderDebug();
    void RenderDebug(KeAIRenderer& renderer);
    // The two debug switches, for developer tools.
    static void SetDebugSwitches(bool startFinish, bool gridPositions);
    // Stops a running load (waiting for the thread), takes everything out of
    // the world and frees the audio.
    void Destroy();
    void RenderThreadDestroy(KeRenderContext& context);
    void UnloadResources();
    // 1 once Destroy (or the destructor, or a new StartLoading) has asked a
    // running load to stop; a load-stage hook that holds the thread waits for it.
    unsigned int IsStopRequested() const { return m_stopLoading.load(std::memory_order_acquire); }
    void SetLoadStageHook(LoadStageHook hook, void* user)
    {
        m_pLoadStageHook = hook;
        m_pLoadStageHookUser = user;
    }

    // Sky, lights, lightning, weather audio, water reflection.
    void LoadSkyDome(const KeStringT<char>& skyTexture);
    // Redraws the water reflection's six faces (nothing without water).
    void SnapshotCubemap();
    void UpdateSky();
    void UpdateSkyTransform();
    void CreateLighting();
    void OnLightingChanged();
    void RenderThreadUpdateLighting(KeRenderContext& context, LightMessage* message);
    // The lighting of a message, as the render thread applies it.
    void ApplyLightMessage(const LightMessage& message);
    void StartLightningFlash();
    void UpdateLightningFlash(float dt);
    void CreateWeatherAudio();
    // Reads "genericfx.binary.lensflare.xml" and its texture; without any
    // of the three the stage has no flare. Returns 1 when the flare exists.
    // With a render manager it also makes the flare node, its one flare read
    // from the document's "LensFlare" element; AddToWorld puts the node in the
    // scene, and the view that shows the race binds it to its window
    // (SetUpdateWindow), which updates and draws it.
    unsigned int CreateLensFlare();
    // Places the flare on the sky dome toward the sun for a camera at
    // cameraPosition whose dome has the given radius (metres), and gives the
    // flare node's flare that place (row 2 the sun's shining direction), the
    // flare colour and full intensity.
    void UpdateLensFlare(const KeVector4& cameraPosition, float domeRadius);
    // The texture name of the first "LensFlare" element (depth first) of a
    // lens-flare document. 0, leaving outTexture empty, when the bytes are
    // not a well-formed document, hold no such element, or name no texture.
    static unsigned int ReadLensFlare(const void* bytes, unsigned int size, KeStringT<char>& outTexture);
    // The heading (degrees) the stage's sun, sky and flare take: the stage's
    // own "light_direction" when it gives one, else its lighting's.
    float GetLightHeadingDeg() const;
    // The thunder sound for a delay T between min and max among count sounds.
    static unsigned int GetThunderSound(float delay, float minDelay, float maxDelay, unsigned int count);
    // Lightning curve i (0 to 2) at x in [0, 1].
    static float GetLightningCurveValue(unsigned int curve, float x);

    // The name the generator gets: "<rally short name>_<row + 1>" or "empty".
    static KeStringT<char> GetGeneratorName(const TrackDatabase::Stage& stage);

    const TrackDatabase::Stage* m_pStage;
    TrackGen m_gen;
    StyleDatabase::TerrainStyle m_terrainStyle;
    StyleDatabase::RoadStyle m_roadStyle1;
    StyleDatabase::RoadStyle m_roadStyle2;
    StyleDatabase::RumbleStripStyle m_rumbleStripStyle;
    StyleDatabase::CornerRunoffStyle m_cornerRunoffStyle;
    StyleDatabase::FenceBorderStyle m_fenceStyle;
    // Made at load stage 8; put in the scene, last, by AddToWorld.
    KeCoreRefPtr<KeSceneNodeSkyDome> m_pSkyDome;
    // Stages with water: the cube map of the sky that the water reflects,
    // the one reflection of the stage (the water node samples its texture).
    KeCoreRefPtr<TrackWaterCubeMap> m_pWaterReflection;
    // The scene lights the two light records drive (made by CreateLighting):
    // their definitions hold the light resources the render thread writes.
    KeCoreRefPtr<KeSceneNodeDefLight> m_pSunLightDef;
    KeCoreRefPtr<KeSceneNodeDefLight> m_pFillLightDef;
    KeCoreRefPtr<KeSceneNodeBase> m_pSunLightNode;
    KeCoreRefPtr<KeSceneNodeBase> m_pFillLightNode;
    // The sky's flash colour as last set (lightning colour times the flash).
    KeCoreColourF32T<0, 1, 2, 3> m_skyFlashColour = KeCoreColourF32T<0, 1, 2, 3>(0.0f, 0.0f, 0.0f, 0.0f);
    // Face size of the water reflection, pixels (the graphics quality's water setting).
    static unsigned int ms_uWaterCubeMapRes;
    // The road and terrain, made by Create, built at load stage 2 and put in
    // the scene by AddToWorld.
    KeCoreRefPtr<TrackRenderableNode> m_pRenderable;
    // The kerbs, when the stage's rumble-strip style has a chance above 0;
    // built at load stage 5.
    KeCoreRefPtr<TrackRumbleStripNode> m_pRumbleStrips;
    // Walls and fences along the terrain borders, when the stage's
    // fence/border style has a definition; built at load stage 5.
    KeCoreRefPtr<TrackFenceRenderableNode> m_pFences;
    // The water surface, when the stage has a water level; built at load
    // stage 6, it reflects m_pWaterReflection.
    KeCoreRefPtr<TrackWaterNode> m_pWater;
    LightState m_sunLight;
    LightState m_fillLight;
    unsigned int m_hasLights;
    unsigned int m_hasRumbleStrips;
    unsigned int m_hasFences;
    unsigned int m_hasWater;
    unsigned int m_trackDetail;
    TrackAI m_ai;
    TrackCollision m_collision;
    unsigned int m_startSegment;
    float m_fStartDistance;
    float m_fFinishDistance;
    float m_fTotalLength;
    float m_fSplitDistances[3];
    float m_fWaterLevel;
    // Water level the side objects get: the water level with water, else
    // a tenth of the largest float below zero.
    float m_fSideObjectsWaterLevel;
    float m_fHighestRoadHeight;
    float m_fLowestHeight;
    float m_fHighestHeight;
    float m_fLowestRoadHeight;
    float m_fLightningTimer;
    float m_fFlashTime;
    float m_fFlashValue;
    float m_fFlashDuration;
    float m_fThunderCountdown;
    unsigned int m_thunderSound;
    unsigned int m_flashCurve;
    unsigned int m_lightingMessages;  // lighting messages posted since construction
    KeCoreRandom m_lightningRandom;
    KeAudioStream* m_pRainStream;
    KeAudioGroup* m_pThunder;
    KeCoreArray<KeStringT<char> > m_loadedFiles;
    LensFlare m_lensFlare;
    KeCoreRefPtr<KeSceneNodeLightFlares> m_lensFlareNode; // null without a flare or a render manager
    TrackSideObjectsNode* m_pSideObjects;  // owned; made by the load thread
    // 1 when the race is seen from above (the world sets it as the race is
    // made, from the camera the player races with).
    unsigned int m_uTopDownView;

private:
    // The scenery nodes AddToWorld puts in the scene (null where a stage has none).
    std::array<KeSceneNodeBase*, 5> GetSceneryNodes() const;
    static void GenerateTrackThreadEntry(void* track);
    void GenerateTrackThread();
    // Load stages 2 and 4's own work, which reads only the generator's
    // output: the road-and-terrain sections and the AI splines. Each runs on
    // a helper thread of its own beside the collision of stage 3 (or inline
    // when its thread cannot be had).
    static void BuildSectionsEntry(void* track);
    void BuildSections();
    static void BuildSplinesEntry(void* track);
    void BuildSplines();
    // Stores a stage and runs the hook. Returns 0 when the load is being
    // stopped (the thread then ends the load).
    unsigned int EnterStage(unsigned int stage);
    void FinishLoad(unsigned int failed);
    void StopLoading();
    void PostLightMessage();
    // Drops the lights, the scenery nodes, the water reflection and the sky
    // (render thread, or the game thread without a renderer).
    void ReleaseNodes();
    void FreeSideObjects();

    KeCoreThread_Platform m_thread;
    // Started and waited for by the load thread within one load.
    KeCoreThread_Platform m_helperThread;
    KeCoreThread_Platform m_splineThread;
    unsigned int m_threadRunning;
    std::atomic<unsigned int> m_loadStage;
    std::atomic<unsigned int> m_stopLoading;
    unsigned int m_loadFailed;
    unsigned int m_uSideObjectPacksChecked = 0;
    TrackLoadThreadCallback* m_pCallback;
    TrackGenTunables m_tunables;
    LoadStageHook m_pLoadStageHook;
    void* m_pLoadStageHookUser;
    // Set while a release task queued by Destroy may still name this track.
    unsigned int m_releaseQueued;
};

extern Track* g_pTrack;
