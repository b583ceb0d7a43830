#include "game/flow/World.h"

#include "engine/ai/KeAIRenderer.h"
#include "game/vehicle/ServiceSlowdown.h"

#include "game/flow/KeRacingGameApp.h"
#include "game/flow/StateModeBase.h"
#include "game/flow/StateModeInternalRaceIntro.h"
#include "game/flow/StateModeTypes.h"
#include "game/flow/WorldHUDLink.h"
#include "game/flow/WorldViewport.h"
#include "game/hud/HUDObjControls.h"
#include "game/hud/HUDObjMinimap.h"
#include "game/savedata/GameSaveDataChampionship.h"
#include "game/vehicle/VehicleControllerTypeHuman.h"
#include "engine/app/KeExposedVarsF32Variable.h"
#include "game/vehicle/VehicleAudio.h"
#include "game/vehicle/VehicleCameraSubject.h"
#include "engine/scene/KeSceneTaskShadowMap.h"
#include "game/savedata/GameSaveDataProgress.h"
#include "engine/physics/KePhysicsManager.h"

#include "engine/collision/KeCollisionWorld.h"
#include "engine/particle/KeParticleEmitterDef.h"
#include "engine/particle/KeParticleManager.h"
#include "engine/particle/KeSceneNodeParticles.h"
#include "engine/render/KeRenderManagedResource.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/scene/KeSceneNodeBillBoardData.h"
#include "engine/scene/KeSceneNodeBillBoardRenderable.h"
#include "engine/scene/KeSceneNodeBlobShadow.h"
#include "engine/scene/KeSceneNodeCubemap.h"
#include "engine/scene/KeSceneNodeLightFlares.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeSkidMarks.h"
#include "game/track/TrackResourceLookup.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/core/linux/KeCoreThread_Platform.h"
#include "engine/physics/KePhysicsWorld.h"
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "game/track/RacingLineNode.h"
#include "game/track/StyleDatabase.h"
#include "game/track/StyleWeatherConeNode.h"
#include "game/track/Track.h"
#include "game/track/TrackCollision.h"
#include "game/track/TrackSideObjectsNode.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/vehicle/KeCar.h"
#include "engine/resource/KeResourceManager.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataGarage.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataOptions.h"
#include "game/savedata/GameSaveDataStage.h"
#include "game/vehicle/ServiceCollisionListener.h"
#include "game/vehicle/ServiceDamage.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleControllerTypeAI.h"
#include "game/vehicle/VehicleServiceSet.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
const float k_WEATHER_GRIP[3] = {1.0f, 0.95f, 0.9f};
const float k_RESPOT_DELAY = 2.0f;      // s after "go" before respots are allowed
const float k_RACE_SLEEP_TIME = 0.01f;  // s a body must rest before it may sleep
const float k_GRID_LIFT = 1.0f;         // m above the road a car is put down from
// End alpha of the surface dust of the cars but the player's (and of the
// player's under the cameras further out): four times the usual.
const float k_FAR_PARTICLE_END_ALPHA = 4.0f;

const float k_DAMAGE_SCALE_DISTANCE = 4000.0f;   // m of stage over which the damage scale is 1
// The one material every surface's skid marks are drawn with, by name hash.
const unsigned int k_SKID_MARK_MATERIAL_HASH = 0x6C9FD285u;
const unsigned int k_LIGHT_FLARE_CAPACITY = 100;
const char* const k_SELF_LIT_BILLBOARD_MATERIAL = "genericfx.material.billboard_selflit";
// The product setup's word that picks how a ghost shows: 0 the translucent
// car alone, anything else its blob shadow alone.
const unsigned int k_SETUP_GHOST_WORD = 15;
// The product setup's switches of the view's effects (on when not 0.0).
const unsigned int k_SETUP_BLOOM_WORD = 9;
const unsigned int k_SETUP_MOTION_BLUR_WORD = 10;
const unsigned int k_SETUP_SHADOW_WORD = 16;
const unsigned int k_SETUP_RESOLUTION_SCALING_WORD = 20;
// The product setup's switch that lets the player have navigation icons.
const unsigned int k_SETUP_NAVIGATION_WORD = 18;
// The product setup's switch of the drawn racing line.
const unsigned int k_SETUP_RACING_LINE_WORD = 12;
// The save data's play mode (the progress's last game type) of a championship.
const unsigned int k_PLAY_MODE_CHAMPIONSHIP = 3;

// How far cars are heard (m) and how the volume falls between.
KeExposedVarsF32Variable k_VEHICLE_AUDIO_MUL_DIST_MIN("Game/Vehicle/Audio/Distance max volume", 25.0f, 0.0f, 1000.0f,
                                                      1.0f);
KeExposedVarsF32Variable k_VEHICLE_AUDIO_MUL_DIST_MAX("Game/Vehicle/Audio/Distance no volume", 140.0f, 0.0f, 1000.0f,
                                                      1.0f);
KeExposedVarsF32Variable k_VEHICLE_AUDIO_ATTENUATION_FACTOR("Game/Vehicle/Audio/Attenuation factor", -2.2f, -10.0f,
                                                            10.0f, 0.01f);
KeExposedVarsF32Variable k_IN_CAR_CAMERA_VOLUME("Game/Vehicle/Audio/In Car Volume", 1.2f, 0.0f, 2.0f, 0.01f);

unsigned int SetupSwitch(unsigned int word)
{
    return KeRacingGameApp::ms_pInstance && KeRacingGameApp::ms_pInstance->m_setup.m_fValues[word] != 0.0f ? 1u : 0u;
}

unsigned int StartsTopDown()
{
    // From above when the player races the top-down camera, or when the
    // product offers the camera choice before the first race and it has not
    // been shown yet.
    const GameSaveData* save = g_pGameSaveDataManager ? g_pGameSaveDataManager->GetSaveData() : nullptr;
    const GameSaveDataOptions* options = save ? save->GetOptions() : nullptr;
    if (options && options->m_uCamera == VehicleCamera::TYPE_TOP_DOWN)
        return 1;
    return StateModeInternalRaceIntro::GetCameraChoiceDue(save ? save->GetProgress() : nullptr);
}

// The name of an audio file without its extension (the pack's name).
KeStringT<char> PackBaseName(const KeStringT<char>& file)
{
    KeStringT<char> base;
    file.GetFilenameNoExt(base);
    return base;
}

// A surface's sound by the hash of its bare name; null when it has none.
const KeResourceBinary* FindSurfaceSound(unsigned int hash)
{
    if (!g_pKeResourceManager || hash == 0 || hash == 0xFFFFFFFFu)
        return nullptr;
    return static_cast<const KeResourceBinary*>(
        g_pKeResourceManager->GetDatabase().FindResourceByHash(hash, KeNameHash(KeResourceBinary::k_TypeName)));
}

// The race mode's part for a finished recording: the world keeps it.
class WorldGhostKeeper final : public ServiceRecordGhost::FinishHandler
{
public:
    explicit WorldGhostKeeper(World& world) : m_world(world) {}
    void GhostFinishedRecording(ServiceRecordGhost& recorder) override { m_world.GhostFinishedRecording(recorder); }

private:
    World& m_world;
};

// Respots go through the world, which owns the race's rules for them.
class WorldRespotHandler final : public Vehicle::RespotHandler
{
public:
    explicit WorldRespotHandler(World& world) : m_world(world) {}
    void Respot(Vehicle* car, float speedMph, float extra) override { m_world.Respot(car, speedMph, extra); }

private:
    World& m_world;
};

// The track's detail level (0 to 2) for the settings' detail level (0 to 3).
unsigned int TrackDetailOf(unsigned int detail)
{
    return detail <= 1 ? 0u : detail - 1 < 2 ? detail - 1 : 2u;
}
}  // namespace

World* g_pWorld = nullptr;
std::recursive_mutex World::ms_safeMutex;

World::World()
    : m_pMode(nullptr), m_pParams(nullptr), m_uPaused(0), m_uPauseAllowed(0), m_fResumeCountdown(0.0f),
      m_fResumeDelay(0.0f), m_uGhostRunning(0),
      m_pTrack(nullptr), m_pPhysicsWorld(nullptr),
      m_pRespotHandler(new WorldRespotHandler(*this)), m_pHUDLink(new WorldHUDLink(*this)), m_uLeaderboardsChanged(0),
      m_pStage(nullptr), m_uGameType(0), m_uLoaded(0),
      m_uLoadFailed(0), m_uCarPacksRequested(0), m_fWeatherGrip(1.0f), m_pGhostKeeper(new WorldGhostKeeper(*this)), m_pKeeping(nullptr),
      m_pViewWindow(nullptr), m_pScene(nullptr), m_pCameraSubject(nullptr), m_uViewMade(0), m_uShowing(0), m_uLensFlareShown(1), m_uLightingListener(0), m_pCameras(nullptr),
      m_pViewport(nullptr), m_uRestore(0), m_uManaged(0)
{
    // The developer's lighting tuning reaches the running race through us.
    if (g_pLightingDatabase)
    {
        g_pLightingDatabase->SetListener(this);
        m_uLightingListener = 1;
    }
    if (g_pKeRenderManagedResource)
        m_uManaged = g_pKeRenderManagedResource->RegisterResource(this, 1);
}

World::~World()
{
    // Nothing calls back into a world on its way out: the lighting tuning
    // and the physics steps stop first.
    if (m_uLightingListener && g_pLightingDatabase && g_pLightingDatabase->GetListener() == this)
        g_pLightingDatabase->SetListener(nullptr);
    if (m_pPhysicsWorld)
        m_pPhysicsWorld->m_listeners.Remove(this);
    Destroy();
    delete static_cast<WorldRespotHandler*>(m_pRespotHandler);
    delete static_cast<WorldGhostKeeper*>(m_pGhostKeeper);
    delete m_pHUDLink;
    if (m_uManaged && g_pKeRenderManagedResource)
        g_pKeRenderManagedResource->UnregisterResource(this, 1);
}

const char* const World::k_GENERIC_PACK = "data/audio/generic.res";
const char* const World::k_CODRIVER_PACK = "data/audio/codriver.res";

KeStringT<char> World::GetAudioPackName(const KeStringT<char>& file)
{
    const KeStringT<char> base = PackBaseName(file);
    if (base.IsEmpty())
        return KeStringT<char>();
    KeStringT<char> name("data/");
    name += base;
    name += "/";
    name += base;
    name += ".res";
    return name;
}

void World::LoadAudioPacks()
{
    KeCoreArray<KeStringT<char> > names;
    names.Add(KeStringT<char>(k_GENERIC_PACK));
    names.Add(KeStringT<char>(k_CODRIVER_PACK));
    for (unsigned int i = 0; i < m_carRecords.GetCount(); ++i)
    {
        if (!m_carRecords[i])
            continue;
        // The player hears its own car in full, the others their reduced set.
        const KeStringT<char> name =
            GetAudioPackName(i == 0 ? m_carRecords[i]->m_audioSetupName : m_carRecords[i]->m_lowAudioSetupName);
        if (!name.IsEmpty())
            names.Add(name);
    }
    for (unsigned int i = 0; i < names.GetCount(); ++i)
    {
        unsigned int known = 0;
        for (unsigned int j = 0; j < m_audioPacks.GetCount(); ++j)
            known |= m_audioPacks[j] == names[i] ? 1u : 0u;
        if (known)
            continue;
        m_audioPacks.Add(names[i]);
        if (g_pKeResourceManager)
            g_pKeResourceManager->LoadResource(names[i]);
    }
}

unsigned int World::AudioPacksLoading() const
{
    if (!g_pKeResourceManager)
        return 0;
    for (unsigned int i = 0; i < m_audioPacks.GetCount(); ++i)
    {
        if (g_pKeResourceManager->IsLoading(m_audioPacks[i]))
            return 1;
    }
    return 0;
}

void World::UnloadAudioPacks()
{
    // The cars' streams play these packs' bytes in place: the cars go first.
    if (g_pKeResourceManager)
    {
        for (unsigned int i = 0; i < m_audioPacks.GetCount(); ++i)
            g_pKeResourceManager->UnloadResource(m_audioPacks[i]);
    }
    m_audioPacks.RemoveAll();
}

float World::GetWeatherGripOf(unsigned int weather)
{
    return k_WEATHER_GRIP[weather <= StyleDatabase::WEATHER_SNOW ? weather : 0u];
}

unsigned int World::Create(const TrackDatabase::Stage* stage, const VehicleDatabase::Car* const* cars,
                           unsigned int carCount, unsigned int gameType)
{
    if (!Begin(stage, gameType))
        return 0;
    for (unsigned int i = 0; i < carCount; ++i)
        m_carRecords.Add(cars[i]);
    LoadCarPacks();
    LoadAudioPacks();
    // A thread that cannot start ends the load at once as failed; the next
    // poll reports it.
    m_pTrack->StartLoading(nullptr);
    return 1;
}

void World::Open(const GameParams& params)
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (g_pWorld)
        return;
    World* world = new World();
    world->m_pParams = &params;
    // Without a stage or a physics world there is nothing to load; the world
    // still opens, so the mode sees its track fail and leaves.
    world->Begin(params.m_pStage, params.m_eGameType);
    if (!ms_uNoView)
        world->CreateView();
    g_pWorld = world;
}

void World::Close()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    delete g_pWorld;
    g_pWorld = nullptr;
}

unsigned int World::Begin(const TrackDatabase::Stage* stage, unsigned int gameType)
{
    Destroy();
    if (!stage)
        return 0;
    m_pPhysicsWorld = g_pPhysicsManager ? g_pPhysicsManager->GetWorld() : nullptr;
    if (!m_pPhysicsWorld)
    {
        std::fprintf(stderr, "World: no physics manager to race in\n");
        return 0;
    }
    m_pTrack = KeCoreAllocator::New<Track>();
    if (!m_pTrack || !m_pTrack->Create(stage, 1))
    {
        Destroy();
        return 0;
    }
    m_pTrack->m_uTopDownView = StartsTopDown();
    m_pPhysicsWorld->m_listeners.Add(this);
    Vehicle::ms_SurfaceDirtMulFunc = &GetSurfaceDirtMul;
    m_pStage = stage;
    m_uGameType = gameType;
    m_fWeatherGrip = GetWeatherGripOf(stage->m_weather);
    return 1;
}

unsigned int World::UpdateLoading()
{
    if (m_uLoaded)
        return 1;
    if (!m_pTrack || m_pTrack->GetLoadStage() != Track::LOAD_DONE || AudioPacksLoading())
        return 0;
    // A car finds its model as it is made: its pack must have arrived (or
    // failed), after the shaders pack.
    for (unsigned int i = 0; i < m_packs.GetCount() && g_pKeResourceManager; ++i)
    {
        if (g_pKeResourceManager->IsLoading(m_packs[i]))
            return 0;
    }
    if (g_pKeResourceManager && !m_uCarPacksRequested)
    {
        RequestCarPacks();
        return 0;
    }
    BuildRace();
    return 1;
}

void World::BuildRace()
{
    FinishLoad();
    if (m_uLoadFailed)
        return;
    CreateCars();
    PostCreate();
}

unsigned int World::WaitForLoadBlocking()
{
    if (!m_pTrack)
        return 0;
    // The audio packs finish through the resource manager's update, which no
    // frame runs while this waits.
    while (!UpdateLoading())
    {
        if (g_pKeResourceManager && m_pTrack->GetLoadStage() == Track::LOAD_DONE)
            g_pKeResourceManager->WaitForAllResourcesToLoad();
        else
        {
            if (g_pKeResourceManager)
                g_pKeResourceManager->Update();
            KeCoreThread_Platform::SleepSlot(1);
        }
    }
    return 1;
}

void World::LoadCarPacks()
{
    if (!g_pKeResourceManager)
        return;
    // The car materials name the car shaders of the game's shaders pack, a
    // base pack registered before any stage; the car packs are asked for as
    // the stage finishes loading (UpdateLoading). A car's pack is
    // "data/<file name>/<file name>.res".
    m_uCarPacksRequested = 0;
}

void World::RequestCarPacks()
{
    m_uCarPacksRequested = 1;
    for (unsigned int i = 0; i < m_carRecords.GetCount(); ++i)
    {
        const VehicleDatabase::Car* car = m_carRecords[i];
        if (!car || !car->m_fileName.GetText() || car->m_fileName.IsEmpty())
            continue;
        const KeStringT<char> pack = VehicleGhost::GetCarPackName(*car);
        unsigned int known = 0;
        for (unsigned int k = 0; k < m_packs.GetCount(); ++k)
            known |= m_packs[k] == pack ? 1u : 0u;
        if (known)
            continue;
        m_packs.Add(pack);
        g_pKeResourceManager->LoadResource(pack);
    }
}

unsigned int World::ReportFailedPacks(const KeCoreArray<KeStringT<char> >& packs)
{
    unsigned int failed = 0;
    for (unsigned int i = 0; i < packs.GetCount() && g_pKeResourceManager; ++i)
    {
        if (!g_pKeResourceManager->IsFailed(packs[i]))
            continue;
        ++failed;
        unsigned int reported = 0;
        for (unsigned int k = 0; k < m_reportedPacks.GetCount(); ++k)
            reported |= m_reportedPacks[k] == packs[i] ? 1u : 0u;
        if (reported)
            continue;
        m_reportedPacks.Add(packs[i]);
        const char* why = g_pKeResourceManager->GetLoadError(packs[i]);
        std::fprintf(stderr, "World: pack \"%s\" could not be loaded: %s\n", packs[i].GetText(),
                     why && why[0] ? why : "no reason given");
    }
    return failed;
}

void World::FinishLoad()
{
    m_uLoaded = 1;
    m_uLoadFailed = m_pTrack->GetLoadFailed();
    if (m_uLoadFailed)
    {
        std::fprintf(stderr, "World: stage \"%s\" could not be loaded; the race has no cars\n",
                     m_pStage->m_name.GetText() ? m_pStage->m_name.GetText() : "");
        return;
    }
    // A damaged sound or opponent's pack leaves the race without those
    // sounds or that car's look, which a player can race with; without its
    // own car's pack the player's car would not be seen, so there is no race.
    ReportFailedPacks(m_packs);
    ReportFailedPacks(m_audioPacks);
    if (m_pParams && m_pParams->m_pCar && g_pKeResourceManager)
    {
        KeCoreArray<KeStringT<char> > own;
        own.Add(VehicleGhost::GetCarPackName(*m_pParams->m_pCar));
        if (ReportFailedPacks(own))
        {
            std::fprintf(stderr, "World: the player's car \"%s\" could not be loaded; the race has no cars\n",
                         m_pParams->m_pCar->m_displayName.GetText() ? m_pParams->m_pCar->m_displayName.GetText() : "");
            m_uLoadFailed = 1;
            return;
        }
    }
    // The race steps its world from here on, and a body at rest sleeps after
    // a hundredth of a second: cones knocked over and balls dropped stop
    // costing steps almost at once.
    m_pPhysicsWorld->m_uPaused = 0;
    m_pPhysicsWorld->m_sleepTime = k_RACE_SLEEP_TIME;
    if (g_pKeParticleManager)
        g_pKeParticleManager->SetPaused(0);
    // The load thread put the collision into the physics manager's world
    // already; this only makes sure.
    m_pTrack->m_collision.AddToWorld(m_pPhysicsWorld);
    // Registering the cars' packs queued render tasks that complete their
    // materials; each car's entity copies those materials as it is made, so
    // the tasks run first.
    if (g_pRenderManager && m_packs.GetCount())
        g_pRenderManager->Flush();
    SetupCoDriverEvents();
    CreateEffectNodes();
    CreateViewNodes();
    m_ghost.Create();
    const float ghostShows = KeRacingGameApp::ms_pInstance
                                 ? KeRacingGameApp::ms_pInstance->m_setup.m_fValues[k_SETUP_GHOST_WORD]
                                 : 0.0f;
    m_ghost.m_bShadowEnabled = ghostShows != 0.0f ? 1u : 0u;
    m_ghost.m_bVisible = ghostShows == 0.0f ? 1u : 0u;
    UpdateSettings();
}

void World::CreateViewNodes()
{
    // Rain or snow falls round the eye on a wet stage only.
    if (m_pStage->m_weather != StyleDatabase::WEATHER_SUN)
    {
        m_weatherCone = KeCoreRefPtr<StyleWeatherConeNode>(KeCoreAllocator::New<StyleWeatherConeNode>());
        if (m_weatherCone)
            m_weatherCone->Create(StyleDatabase::eWeatherType(m_pStage->m_weather));
    }
    // A product without the drawn line makes none (a world without the
    // application, as tools and tests build, has one).
    const unsigned int lineAllowed = !KeRacingGameApp::ms_pInstance || SetupSwitch(k_SETUP_RACING_LINE_WORD);
    const KeAITrackSplineResource* spline = lineAllowed ? m_pTrack->m_ai.m_spline.Get() : nullptr;
    if (spline)
    {
        m_racingLine = KeCoreRefPtr<RacingLineNode>(KeCoreAllocator::New<RacingLineNode>());
        if (m_racingLine)
        {
            m_racingLine->Create(spline);
            m_racingLineSubject.SetCar(GetPlayer());
            m_racingLine->SetSubject(&m_racingLineSubject);
        }
    }
    // The sun's flare joins the scene with the track's scenery.
    m_pTrack->CreateLensFlare();
}

void World::ReleaseViewNodes()
{
    BindToWindow(nullptr);
    SetCameras(nullptr);
    if (m_racingLine)
    {
        m_racingLine->SetSubject(nullptr);
        if (m_racingLine->GetParent())
            m_racingLine->RemoveFromParent(1);
    }
    if (m_weatherCone && m_weatherCone->GetParent())
        m_weatherCone->RemoveFromParent(1);
    m_racingLine = nullptr;
    m_weatherCone = nullptr;
    m_racingLineSubject.SetCar(nullptr);
}

void World::BindToWindow(KeSceneNodeWindow* window)
{
    m_pViewWindow = window;
    if (!m_pTrack)
        return;
    if (TrackSideObjectsNode* sideObjects = m_uLoaded ? m_pTrack->GetSideObjects() : nullptr)
    {
        if (TrackSideObjectsDrawNode* drawn = sideObjects->GetDrawNode())
            drawn->BindWindow(window);
    }
    KeSceneNodeBase* const nodes[3] = {m_pTrack->m_lensFlareNode.Get(), m_racingLine.Get(), m_weatherCone.Get()};
    for (KeSceneNodeBase* node : nodes)
    {
        if (node)
            node->SetUpdateWindow(window);
    }
}

void World::SetStartLightSequence(unsigned int step)
{
    TrackSideObjectsNode* sideObjects = m_pTrack && m_uLoaded && !m_uLoadFailed ? m_pTrack->GetSideObjects() : nullptr;
    if (sideObjects)
        sideObjects->SetStartLightSequence(step);
}

unsigned int World::GetStartLightStep(float count)
{
    if (!(count > 0.0f))
        return 3u;
    const float n = std::ceil(count);
    return n <= 1.0f ? 0u : n <= 2.0f ? 1u : n <= 3.0f ? 2u : 4u;
}

void World::SetCameras(VehicleCamera* cameras)
{
    if (m_pCameras && m_pCameras != cameras)
        m_pCameras->SetChangeCallback(nullptr);
    m_pCameras = cameras;
    if (!cameras)
        return;
    cameras->SetChangeCallback(this);
    OnCameraChange(0);
}

void World::OnCameraChange(unsigned int blendFinished)
{
    if (m_weatherCone && m_pCameras)
    {
        if (!blendFinished)
            m_weatherCone->m_reset = 1;
        // The trackside camera looks on as the camera before it would.
        const VehicleCamera::eCameraType current = m_pCameras->GetCurrentType();
        const VehicleCamera::eCameraType effective =
            current == VehicleCamera::TYPE_TRACKSIDE ? m_pCameras->GetPreviousType() : current;
        m_weatherCone->m_topDown = effective < VehicleCamera::TYPE_BONNET ? 1u : 0u;
    }
    // The player's last own choice of camera is the one the next race starts with.
    const VehicleCamera::eCameraType current = m_pCameras ? m_pCameras->GetCurrentType() : VehicleCamera::TYPE_DEFAULT;
    if (current < VehicleCamera::k_TYPE_COUNT && VehicleCamera::ms_bSupported[current])
    {
        GameSaveData* save = g_pGameSaveDataManager ? g_pGameSaveDataManager->GetSaveData() : nullptr;
        if (GameSaveDataOptions* options = save ? save->GetOptions() : nullptr)
            options->m_uCamera = current;
        m_pCameras->SetDefaultType(current);
    }
    if (m_pViewport && m_pCameras)
    {
        unsigned int radial = 0;
        const unsigned int blur = m_pCameras->GetTypeHasBlur(m_pCameras->GetTypeShowing(), radial);
        m_pViewport->SetRadialBlur(radial);
        m_pViewport->SetCameraBlurEnabled(blur);
    }
    UpdateSettings();
}

void World::OnCameraReset()
{
    if (m_weatherCone)
        m_weatherCone->m_reset = 1;
}

unsigned int World::ms_uGfxOverride = 0;
unsigned int World::ms_uCubeMapRes = 128;
unsigned int World::ms_uCubeMapInOneNum = 1;
GameGlobalDataGFX World::ms_gfxOverride;

void World::QueueTrackShaderCompiles() const
{
    const GameGlobalDataGFX* gfx = GetGraphicsSettings();
    if (m_pTrack)
        TrackRenderableNode::QueueShaderCompiles(*m_pTrack, TrackDetailOf(gfx ? gfx->m_uLevels[0] : 3u));
}

const GameGlobalDataGFX* World::GetGraphicsSettings()
{
    const GameGlobalDataGFX* device = g_pGameSaveDataManager ? &g_pGameSaveDataManager->GetGlobalData().m_gfx : nullptr;
    if (!ms_uGfxOverride)
        return device;
    static GameGlobalDataGFX merged;
    merged = device ? *device : GameGlobalDataGFX();
    if (ms_uGfxOverride & k_GFX_OVERRIDE_LEVELS)
        for (unsigned int i = 0; i < GameGlobalDataGFX::k_LEVEL_COUNT; ++i)
            merged.m_uLevels[i] = ms_gfxOverride.m_uLevels[i];
    if (ms_uGfxOverride & k_GFX_OVERRIDE_SCALE)
        merged.m_fResolutionScale = ms_gfxOverride.m_fResolutionScale;
    return &merged;
}

void World::UpdateSettings()
{
    const GameGlobalDataGFX* gfx = GetGraphicsSettings();
    const unsigned int detail = gfx ? gfx->m_uLevels[0] : 3u;
    const unsigned int carDetail = gfx ? gfx->m_uLevels[1] : 3u;
    const unsigned int reflection = gfx ? gfx->m_uLevels[5] : 3u;
    // The trackside camera looks on as the camera before it would.
    VehicleCamera* cameras = GetCamera();
    const VehicleCamera::eCameraType current = cameras ? cameras->GetCurrentType() : VehicleCamera::TYPE_DEFAULT;
    const VehicleCamera::eCameraType effective =
        current == VehicleCamera::TYPE_TRACKSIDE && cameras ? cameras->GetPreviousType() : current;
    TrackSideObjectsNode* sideObjects = m_pTrack && m_uLoaded && !m_uLoadFailed ? m_pTrack->GetSideObjects() : nullptr;
    if (m_pViewport)
    {
        const unsigned int scaling =
            (ms_uGfxOverride & k_GFX_OVERRIDE_SCALE) || SetupSwitch(k_SETUP_RESOLUTION_SCALING_WORD) ? 1u : 0u;
        m_pViewport->SetResolutionScale(scaling && gfx ? gfx->m_fResolutionScale : 1.0f);
    }
    // The outline hull shows a car through the scenery from above only.
    for (unsigned int i = 0; i < m_cars.GetCount(); ++i)
        m_cars[i]->SetEnableOutlineEntity(cameras && effective < VehicleCamera::TYPE_BONNET ? 1u : 0u);
    if (m_pViewport)
    {
        const unsigned int bloom = gfx && gfx->m_uLevels[2] != 0 && SetupSwitch(k_SETUP_BLOOM_WORD) ? 1u : 0u;
        m_pViewport->SetBloom(bloom);
        m_pViewport->SetColourTint(bloom);
        m_pViewport->SetMotionBlur(gfx && gfx->m_uLevels[3] != 0 && SetupSwitch(k_SETUP_MOTION_BLUR_WORD) ? 1u : 0u);
        // The edge filter is a whole-screen pass of nine texel reads a pixel,
        // as dear on a slow device as the stage itself: the lowest detail
        // draws the frame unfiltered.
        if (g_pKeSceneManager)
            g_pKeSceneManager->SetAntiAliasingVetoed(detail == 0 ? 1u : 0u);
    }
    if (!m_pTrack || !m_uLoaded || m_uLoadFailed)
        return;
    // The player's choice of racing line: none, braking zones or all of it.
    const GameSaveData* save = g_pGameSaveDataManager ? g_pGameSaveDataManager->GetSaveData() : nullptr;
    if (m_racingLine && save && save->GetOptions())
    {
        const unsigned int shown = !cameras || cameras->GetTypeShowsRacingLine(current) ? 1u : 0u;
        m_racingLine->SetType(shown ? save->GetOptions()->m_uSwitches[GameSaveDataOptions::OPTION_RACING_LINE] : 0u);
    }
    if (m_pViewport)
    {
        const unsigned int shadows =
            gfx && SetupSwitch(k_SETUP_SHADOW_WORD) && KeSceneTaskShadowMap::GetIsSupported() ? gfx->m_uLevels[4] : 0u;
        if (m_pViewport->SetShadowMap(shadows) && sideObjects)
            sideObjects->SetAllowShadowMapCast(1);
    }
    UpdateGhostEnabled();
    if (cameras)
        cameras->UpdateSettings(detail, m_cars.GetCount());
    // The sun's flare is a full car-detail touch.
    m_uLensFlareShown = carDetail == 3 ? 1u : 0u;
    if (KeSceneNodeBase* flare = m_pTrack->m_lensFlareNode.Get())
        flare->ModifyNodeBaseFlags(m_uLensFlareShown ? KeSceneNodeBase::k_flagEnabled : 0u,
                                   m_uLensFlareShown ? 0u : KeSceneNodeBase::k_flagEnabled);
    if (m_cubeMap && cameras)
        m_cubeMap->SetCameraParams(cameras->GetCubeNearZ(), cameras->GetCubeFarZ());
    // The player's car keeps its dust and exhaust a level lower than the
    // others, which are further away and many.
    for (unsigned int i = 0; i < m_cars.GetCount(); ++i)
    {
        Vehicle& car = *m_cars[i];
        car.SetUseCubeMap(reflection >= 2 ? 1u : 0u, m_cubeMap.Get());
        car.SetFlaresVisible(carDetail == 3 ? 1u : 0u);
        const unsigned int lowest = i == 0 ? 1u : 2u;
        car.SetParticlesOn(carDetail >= lowest ? 1u : 0u, carDetail >= lowest + 1 ? 1u : 0u);
    }
    // Only the full reflection level redraws the cube map between refreshes
    // and draws the scenery into it.
    if (m_cubeMap)
        m_cubeMap->SetFacesPerUpdate(reflection == 3 ? (ms_uCubeMapInOneNum < 6 ? ms_uCubeMapInOneNum : 6u) : 0u);
    if (sideObjects)
        sideObjects->SetAllowInCubemap(reflection == 3 ? 1u : 0u);
    if (m_weatherCone)
    {
        // Fewer layers of rain or snow on the lower details, taken at once,
        // even while the race is paused.
        m_weatherCone->m_params.m_layerCount = detail < 2 ? 1u : detail == 2 ? 2u : 3u;
        const unsigned int simulate = m_weatherCone->m_update;
        m_weatherCone->m_update = 1;
        StyleWeatherConeNode::View still;
        m_weatherCone->Update(still);
        m_weatherCone->m_update = simulate;
        if (g_pRenderManager)
            g_pRenderManager->AddTaskRefPtr<StyleWeatherConeNode, StyleWeatherConeNode::Params>(
                m_weatherCone.Get(), &StyleWeatherConeNode::RenderThreadUpdateParams, &m_weatherCone->m_params,
                sizeof(m_weatherCone->m_params));
    }
    m_pTrack->SetTrackDetail(TrackDetailOf(detail));
    // The new detail and reflection levels change what the reflections show.
    RefreshCubemaps();
}

void World::RefreshCubemaps()
{
    if (m_cubeMap)
        m_cubeMap->RequestFullCapture();
    if (m_pTrack && m_uLoaded && !m_uLoadFailed)
        m_pTrack->SnapshotCubemap();
}

void World::ApplyHeadLights()
{
    const LightingDatabase::LightingDef* lighting = m_pStage ? m_pStage->m_pLighting : nullptr;
    if (!lighting)
        return;
    for (unsigned int i = 0; i < m_cars.GetCount(); ++i)
        m_cars[i]->SetHeadLightMul(lighting->m_fHeadlightIntensity);
}

void World::OnLightingChanged()
{
    if (!m_pTrack || !m_uLoaded || m_uLoadFailed)
        return;
    m_pTrack->OnLightingChanged();
    ApplyHeadLights();
    RefreshCubemaps();
}

void World::OnLightingSet(LightingDatabase::LightingDef* def)
{
    // The track reads its lighting from the stage record; the developer's
    // choice stays with that stage for the rest of the session.
    if (m_pStage && def)
        const_cast<TrackDatabase::Stage*>(m_pStage)->m_pLighting = def;
}

void World::CreateEffectNodes()
{
    if (!g_pRenderManager || !g_pKeResourceManager)
        return;
    // One skid-mark buffer per stage surface whose strip texture is loaded,
    // keyed by the physics material the wheels report.
    m_skidMarks = KeCoreAllocator::New<KeSceneNodeSkidMarks>();
    // The marks lie flat on the road under the car: the car's reflection
    // never shows them, so its cube map does not draw them.
    if (m_skidMarks)
        m_skidMarks->ChangeRenderFlag(KeSceneNodeRenderable::k_flagCubeMapRender, 0);
    KeRenderMaterial* material = FindTrackResourceByHash<KeRenderMaterial>(k_SKID_MARK_MATERIAL_HASH);
    const StyleDatabase::SurfaceDef* surfaces[4] = {&m_pTrack->m_roadStyle1.m_surface, &m_pTrack->m_roadStyle2.m_surface,
                                                    &m_pTrack->m_terrainStyle.m_surface,
                                                    &m_pTrack->m_cornerRunoffStyle.m_surface};
    for (unsigned int i = 0; m_skidMarks && material && i < 4; ++i)
    {
        if (KeRenderTexture* texture = FindTrackResourceByHash<KeRenderTexture>(surfaces[i]->m_skid))
            m_skidMarks->CreateBuffer(Vehicle::k_SURFACE_MATERIALS[i], texture, material, surfaces[i]->m_alwaysLay);
    }
    m_blobShadows = KeCoreAllocator::New<KeSceneNodeBlobShadow>();
    m_lightFlares = KeCoreAllocator::New<KeSceneNodeLightFlares>();
    if (m_lightFlares && !m_lightFlares->Create(k_LIGHT_FLARE_CAPACITY))
        m_lightFlares = nullptr;
    m_particles = KeCoreAllocator::New<KeSceneNodeParticles>();
    CreateBillboards();
    // The player's car's reflection. It draws nothing until a full refresh;
    // the settings decide how many faces it redraws per frame after that.
    m_cubeMap = KeCoreAllocator::New<KeSceneNodeCubemap>(ms_uCubeMapRes);
    if (m_cubeMap)
    {
        KeMatrix4 local;
        local.r[3] = KeVector4(0.0f, 0.5f, 0.0f, 1.0f);
        m_cubeMap->SetLocalTransform(local);
        m_cubeMap->SetWorldDirty(1);
        m_cubeMap->SetFacesPerUpdate(0);
    }
}

void World::CreateBillboards()
{
    // Without the effects' material the race has no set of its own; the
    // stage's roadside billboards still show through the track's set.
    KeCoreRefPtr<KeRenderMaterial> material = g_pKeResourceManager->GetDatabase().FindResourceByName<KeRenderMaterial>(
        k_SELF_LIT_BILLBOARD_MATERIAL);
    if (!material)
        return;
    m_billboards = KeCoreAllocator::New<KeSceneNodeBillBoardData>(material.Get());
    m_billboardRenderer = KeCoreAllocator::New<KeSceneNodeBillBoardRenderable>();
    if (!m_billboards || !m_billboardRenderer)
    {
        m_billboards = nullptr;
        m_billboardRenderer = nullptr;
        return;
    }
    // Markers glow over what is behind them and never fade with distance.
    m_billboards->SetFadeMode(0);
    m_billboards->SetState(KeRenderBlendState(KeSceneNodeBillBoardData::k_additiveState));
    // Only the race's own set: the track's side objects draw theirs through
    // a renderable of their own, and a second would draw them twice.
    m_billboardRenderer->AddBillBoardData(m_billboards);
}

void World::CreateCarEffects(Vehicle& vehicle)
{
    vehicle.CreateShadow(m_blobShadows.Get(), 1.0f);
    vehicle.SetShadowWorld(&m_pPhysicsWorld->GetCollisionWorld());
    vehicle.CreateSkidMarks(m_skidMarks.Get());
    vehicle.CreateLightFlares(m_lightFlares.Get());
    vehicle.SetWipersOn(m_pStage->m_weather != StyleDatabase::WEATHER_SUN);
    // What each wheel throws up: the stage style's definition of each surface,
    // its wet one on a rain stage when it has one.
    const StyleDatabase::SurfaceDef* surfaces[4] = {&m_pTrack->m_roadStyle1.m_surface, &m_pTrack->m_roadStyle2.m_surface,
                                                    &m_pTrack->m_terrainStyle.m_surface,
                                                    &m_pTrack->m_cornerRunoffStyle.m_surface};
    const unsigned int rain = m_pStage->m_weather == StyleDatabase::WEATHER_RAIN;
    for (unsigned int i = 0; i < 4; ++i)
    {
        const StyleDatabase::SurfaceDef& surface = *surfaces[i];
        const unsigned int wet = rain && surface.m_wetParticleDef != 0;
        KeParticleEmitterDef* definition =
            FindTrackResourceByHash<KeParticleEmitterDef>(wet ? surface.m_wetParticleDef : surface.m_particleDef);
        vehicle.CreateSurfaceParticles(definition, Vehicle::k_SURFACE_MATERIALS[i],
                                       wet ? surface.m_wetAlwaysKickup : surface.m_alwaysKickup);
    }
    vehicle.CreateParticles();
}

void World::SetupCoDriverEvents()
{
    const KeAITrackSplineResource* spline = m_pTrack->m_ai.m_spline.Get();
    m_coDriverEvents.clear();
    if (!spline || spline->m_uNumEntries == 0)
        return;
    const uint32_t count = spline->m_uNumEntries;
    m_coDriverEvents.resize(count);
    ServiceCoDriver::MakeEventsFromSpline(*spline, GetStartLineDistance(), GetFinishLineDistance(),
                                          m_coDriverEvents.data(), count);
    const KeCoreArray<TrackAI::SplineEntryUserData>& user = m_pTrack->m_ai.m_userData;
    for (uint32_t i = 0; i < count && i < user.GetCount(); ++i)
        m_coDriverEvents[i].m_fSurfaceBlend = user[i].m_roadStyleBlend;
    ServiceCoDriver::SetupTrackSplineEvents(
        spline, m_coDriverEvents.data(), count,
        ServiceCoDriver::ConvertToTagToMessage(m_pTrack->m_roadStyle1.m_surface.m_coDriver),
        ServiceCoDriver::ConvertToTagToMessage(m_pTrack->m_roadStyle2.m_surface.m_coDriver));
}

void World::CreateCars()
{
    for (unsigned int i = 0; i < m_carRecords.GetCount(); ++i)
    {
        if (m_carRecords[i])
            CreateVehicle(*m_carRecords[i], m_cars.GetCount() > 0 ? 1u : 0u);
    }
}

Vehicle* World::CreateVehicle(const VehicleDatabase::Car& record, unsigned int opponent)
{
    if (!m_pTrack || !m_uLoaded || m_uLoadFailed)
        return nullptr;
    const KeAITrackSplineResource* spline = m_pTrack->m_ai.m_spline.Get();
    Vehicle* vehicle = new Vehicle();
    if (!vehicle->Create(record, *m_pPhysicsWorld, GetGridTransform(m_cars.GetCount()), m_cars.GetCount(),
                         m_fWeatherGrip))
    {
        std::fprintf(stderr, "World: car \"%s\" cannot be driven and stays out of the race\n",
                     record.m_displayName.GetText() ? record.m_displayName.GetText() : "");
        delete vehicle;
        return nullptr;
    }
    vehicle->SetWheelSurfaceFunction(&KeRacingGameCarSurfaceFunction);
    vehicle->SetTrack(spline);
    // The AI reads the road's grip ahead of the car: a stretch of the second
    // surface (snow, ice) inside a bend must be braked for before it is under
    // the wheels.
    const KeCoreArray<TrackAI::SplineEntryUserData>& user = m_pTrack->m_ai.m_userData;
    std::vector<float> friction(user.GetCount());
    for (unsigned int e = 0; e < user.GetCount(); ++e)
    {
        const float blend = user[e].m_roadStyleBlend;
        friction[e] = (1.0f - blend) * m_pTrack->m_roadStyle1.m_surface.m_fFriction +
                      blend * m_pTrack->m_roadStyle2.m_surface.m_fFriction;
    }
    vehicle->GetController().GetAI().SetRoadFriction(friction.data(), unsigned(friction.size()));
    vehicle->SetRespotHandler(m_pRespotHandler);
    vehicle->SetRaceOrder(&m_raceOrder);
    CreateCarEffects(*vehicle);
    const GameGlobalDataGFX* gfx = GetGraphicsSettings();
    vehicle->SetUseCubeMap(!gfx || gfx->m_uLevels[5] != 0 ? 1u : 0u, m_cubeMap.Get());
    CreateServices(*vehicle, record, opponent ? 0u : 1u);
    m_cars.Add(vehicle);
    m_raceOrder.Add(vehicle);
    return vehicle;
}

void World::Create()
{
    if (m_uLoaded || !m_pTrack || m_pTrack->GetLoadStage() != Track::LOAD_DONE)
        return;
    FinishLoad();
    if (m_uLoadFailed || !m_pParams || !m_pParams->m_pCar)
        return;
    m_carRecords.Add(m_pParams->m_pCar);
    Vehicle* player = CreateVehicle(*m_pParams->m_pCar, 0);
    GameSaveData* save = g_pGameSaveDataManager ? g_pGameSaveDataManager->GetSaveData() : nullptr;
    GameSaveDataGarage* garage = save ? save->GetGarage() : nullptr;
    if (player && garage)
    {
        if (const VehicleSetup* setup = garage->GetSetup(m_pParams->m_pCar->m_uId))
            player->SetSetup(*setup);
    }
    CreateHUD(player);
    OnLightingChanged();
    UpdateSettings();
}

void World::CreateHUD(Vehicle* player)
{
    m_hudSubject.m_pVehicle = player;
    m_hudSubject.m_pGhost = &m_ghost;
    HUDLink::ms_pLink = m_pHUDLink;
    m_hud.Create();
    m_hud.SetSubject(&m_hudSubject);
    const GameSaveData* save = g_pGameSaveDataManager ? g_pGameSaveDataManager->GetSaveData() : nullptr;
    const GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr;
    const GameSaveDataChampionship* championship = save ? save->GetChampionship() : nullptr;
    m_hudSubject.m_bChampionship = progress && progress->m_uLastGameType == k_PLAY_MODE_CHAMPIONSHIP ? 1u : 0u;
    m_hudSubject.m_bChampionshipFirstStage =
        m_hudSubject.m_bChampionship && championship && championship->m_uCurrentStage == 0 ? 1u : 0u;
    // The on-screen buttons drive the player's car beside the keyboard and
    // the game controllers.
    if (player)
        player->GetController().GetHuman().SetControlInterface(
            static_cast<HUDObjControls*>(m_hud.GetObject(HUD::SLOT_CONTROLS)));
}

void World::DestroyHUD()
{
    if (Vehicle* player = GetPlayer())
        player->GetController().GetHuman().SetControlInterface(nullptr);
    m_hud.Destroy();
    m_hud.SetSubject(nullptr);
    m_hudSubject.m_pVehicle = nullptr;
    m_hudSubject.m_pGhost = nullptr;
    if (HUDLink::ms_pLink == m_pHUDLink)
        HUDLink::ms_pLink = nullptr;
}

void World::PostCreate()
{
    if (!m_uLoaded || m_uLoadFailed)
        return;
    if (m_uViewMade)
    {
        ShowView();
        if (ms_uStartCamera < VehicleCamera::k_TYPE_COUNT)
            m_cameraSet.SetDefaultType(static_cast<VehicleCamera::eCameraType>(ms_uStartCamera));
    }
    // What a restart puts back: the scenery a car knocked over, the nodes
    // the race moved.
    if (m_pScene)
        m_pScene->TraverseSaveState();
    UpdateSettings();
}

unsigned int World::CreateView()
{
    if (m_uViewMade)
        return m_viewport.GetWindow() ? 1u : 0u;
    m_uViewMade = 1;
    // The camera set runs with or without a screen to show it on: the view
    // makes its camera node either way.
    if (g_pKeSceneManager && g_pRenderManager)
        m_scene = KeCoreAllocator::New<KeSceneNodeScene>();
    m_viewport.Create(m_scene.Get());
    // The race starts with the camera the player last chose, which the
    // options remember; the product's default without save data.
    const GameSaveData* save = g_pGameSaveDataManager ? g_pGameSaveDataManager->GetSaveData() : nullptr;
    const GameSaveDataOptions* options = save ? save->GetOptions() : nullptr;
    unsigned int camera = options ? options->m_uCamera : VehicleCamera::ms_eDefaultGameType;
    if (camera >= VehicleCamera::k_TYPE_COUNT)
        camera = VehicleCamera::ms_eDefaultGameType;
    m_cameraSet.SetDefaultType(static_cast<VehicleCamera::eCameraType>(camera));
    m_cameraSet.Create();
    m_cameraSet.SetSceneCamera(m_viewport.GetCamera());
    KeSceneNodeWindow* window = m_viewport.GetWindow();
    if (!m_scene || !window || !m_viewport.GetCamera())
        return 0;
    m_viewport.GetCamera()->SetNodeName("RaceCamera");
    m_scene->AddChildTail(m_viewport.GetCamera());
    // Nothing to show until the stage has loaded: the window waits disabled
    // in its place in the scene manager, and the game clears the screen.
    window->ModifyNodeBaseFlags(0, KeSceneNodeBase::k_flagEnabled);
    m_pViewport = &m_viewport;
    return 1;
}

void World::ShowView()
{
    Vehicle* player = GetPlayer();
    // The player's car is drawn under its reflection's cube map, which it
    // carries along, so the reflection is taken round the car and leaves the
    // car itself out; the others stand in the scene.
    KeSceneNodeBase* playerParent = m_cubeMap ? static_cast<KeSceneNodeBase*>(m_cubeMap.Get()) : m_scene.Get();
    for (unsigned int i = 0; i < m_cars.GetCount() && m_scene; ++i)
    {
        if (m_cars[i] != player || !m_cubeMap)
            m_cars[i]->AddToScene(m_scene.Get());
    }
    if (player && !m_pCameraSubject)
    {
        m_pCameraSubject = new VehicleCameraSubject(*player);
        m_cameraSet.SetSubject(m_pCameraSubject);
        m_cameraSet.UpdateSettings(0, m_cars.GetCount());
    }
    // The cameras keep out of the stage's scenery through the race's
    // collision world, and move with the race's physics steps.
    m_cameraSet.AddToWorld(m_pPhysicsWorld);
    SetCameras(&m_cameraSet);
    KeSceneNodeWindow* window = m_viewport.GetWindow();
    if (!m_scene || !window)
        return;
    if (!m_uShowing)
    {
        window->ModifyNodeBaseFlags(KeSceneNodeBase::k_flagEnabled, 0);
        m_uShowing = 1;
    }
    if (m_pViewWindow)
        return;
    SetEffectsWindow(window);
    AddToScene(m_scene.Get());
    if (player && m_cubeMap)
        player->AddToScene(playerParent);
    // The stage's decals, billboards, flare, racing line and rain follow
    // this view's camera.
    BindToWindow(window);
    OnCameraChange(0);
}

void World::DestroyView()
{
    // The render thread may still be drawing the last frame of this scene,
    // reading the nodes' windows and the scene's lights that the steps below
    // change: it finishes first.
    if (m_scene && g_pRenderManager)
        g_pRenderManager->Flush();
    // The cars and the stage's scenery outlive the scene: they leave it
    // before it goes.
    for (unsigned int i = 0; i < m_cars.GetCount(); ++i)
        m_cars[i]->AddToScene(nullptr);
    AddToScene(nullptr);
    SetEffectsWindow(nullptr);
    m_uShowing = 0;
    if (m_scene)
        m_scene->RemoveFromParent(1);
    m_scene = nullptr;
    m_pViewport = nullptr;
}

void World::CreateServices(Vehicle& vehicle, const VehicleDatabase::Car& record, unsigned int player)
{
    if (!vehicle.CreateServices(player))
        return;
    VehicleServiceSet& services = *vehicle.GetServices();
    // The stage's surfaces in the order of the audio's surface sets: the two
    // road styles, the terrain, the corner run-off.
    const StyleDatabase::SurfaceDef* surfaces[4] = {&m_pTrack->m_roadStyle1.m_surface, &m_pTrack->m_roadStyle2.m_surface,
                                                    &m_pTrack->m_terrainStyle.m_surface,
                                                    &m_pTrack->m_cornerRunoffStyle.m_surface};
    const KeResourceBinary* skid[4] = {};
    const KeResourceBinary* rolling[4] = {};
    for (unsigned int i = 0; i < 4; ++i)
    {
        skid[i] = FindSurfaceSound(surfaces[i]->m_skidSound);
        rolling[i] = FindSurfaceSound(surfaces[i]->m_idleSound);
    }
    // A car whose sound pack did not load sounds like the first car of the
    // race, whose own set is always loaded, rather than not at all.
    KeStringT<char> audioFile = player ? record.m_audioSetupName : record.m_lowAudioSetupName;
    const VehicleDatabase::Car* first = m_carRecords.GetCount() ? m_carRecords[0] : nullptr;
    if (g_pKeResourceManager && first && !g_pKeResourceManager->GetResource(GetAudioPackName(audioFile), 0))
        audioFile = first->m_audioSetupName;
    const KeStringT<char> audio = PackBaseName(audioFile);
    services.CreateAudio(audio.GetText() ? audio.GetText() : "", skid, rolling);
    if (ServiceCoDriver* coDriver = services.GetCoDriver())
    {
        coDriver->SetTrack(m_pTrack->m_ai.m_spline.Get(), m_coDriverEvents.data(), uint32_t(m_coDriverEvents.size()));
        // A run with a fixed seed hears the same calls on the same frames.
        if (StateModeBase::ms_uModeSeed != 0xFFFFFFFFu)
            coDriver->SeedRandom(StateModeBase::ms_uModeSeed);
    }
    if (ServiceRecordGhost* recorder = services.GetRecordGhost())
        recorder->SetFinishHandler(m_pGhostKeeper);
    // Off-road resistance starts past the wider of the two road borders and is
    // full beyond the stage's run-off.
    if (ServiceSlowdown* slowdown = vehicle.GetServiceSlowdown())
    {
        const float border = m_pTrack->m_roadStyle1.m_fBorderWidth > m_pTrack->m_roadStyle2.m_fBorderWidth
                                 ? m_pTrack->m_roadStyle1.m_fBorderWidth
                                 : m_pTrack->m_roadStyle2.m_fBorderWidth;
        slowdown->SetStageMargins(border, m_pStage ? m_pStage->m_fRunoff : 0.0f);
    }
    // The free run has no respots and no wrong way.
    vehicle.SetFreeRun(m_uGameType == StateModeTypes::FREERUN ? 1u : 0u);
}

void World::Destroy()
{
    // The render thread may still be drawing the last frame, reading the
    // windows the stage's nodes are bound to: it finishes before they let go.
    if (m_uViewMade && m_scene && g_pRenderManager)
        g_pRenderManager->Flush();
    // The racing line lets go of the player's car, the rain goes.
    ReleaseViewNodes();
    // The scene goes before what was in it: the cars' and the stage's nodes
    // leave it first, once the render thread has finished its last frame.
    const unsigned int viewMade = m_uViewMade;
    if (viewMade)
        DestroyView();
    // The HUD reads the cars and the stage and its buttons drive the
    // player's car: it goes before them. The view's window and camera go
    // after it, the stage after them.
    DestroyHUD();
    if (viewMade)
    {
        m_viewport.Destroy();
        if (g_pKeSceneManager)
            g_pKeSceneManager->SetAntiAliasingVetoed(0);
    }
    if (m_pTrack)
    {
        // The track stops a running load and waits for the release it queued
        // before it goes. The cars keep only the track's spline's address,
        // which nothing reads from here on.
        m_pTrack->Destroy();
        KeCoreAllocator::Delete(m_pTrack);
        m_pTrack = nullptr;
    }
    // Every car lets go of its bodies, services and nodes before any is
    // freed: a car's contacts and its race order name the others.
    for (unsigned int i = 0; i < m_cars.GetCount(); ++i)
        m_cars[i]->Destroy();
    for (unsigned int i = 0; i < m_cars.GetCount(); ++i)
        delete m_cars[i];
    m_cars.RemoveAll();
    m_raceOrder.RemoveAll();
    m_carRecords.RemoveAll();
    m_coDriverEvents.clear();
    // Its shadow lives in the shadow node below, its model in a car pack.
    m_ghost.Destroy();
    m_cameraSet.SetChangeCallback(nullptr);
    m_cameraSet.SetSubject(nullptr);
    m_cameraSet.Destroy();
    delete m_pCameraSubject;
    m_pCameraSubject = nullptr;
    if (m_pCameras == &m_cameraSet)
        m_pCameras = nullptr;
    m_uViewMade = 0;
    KeSceneNodeBase* effects[7] = {m_particles.Get(), m_lightFlares.Get(),  m_blobShadows.Get(),
                                   m_skidMarks.Get(), m_billboards.Get(), m_billboardRenderer.Get(),
                                   m_cubeMap.Get()};
    for (KeSceneNodeBase* node : effects)
    {
        if (node && node->GetParent())
            node->RemoveFromParent(1);
    }
    m_billboardRenderer = nullptr;
    m_billboards = nullptr;
    m_cubeMap = nullptr;
    m_pScene = nullptr;
    m_particles = nullptr;
    m_lightFlares = nullptr;
    m_blobShadows = nullptr;
    m_skidMarks = nullptr;
    // The render thread has finished with everything released above before
    // the packs its tasks drew from go.
    if (g_pRenderManager)
        g_pRenderManager->Flush();
    // The cars' streams played these packs' bytes in place.
    UnloadAudioPacks();
    if (m_pPhysicsWorld)
        m_pPhysicsWorld->m_listeners.Remove(this);
    m_pPhysicsWorld = nullptr;
    for (unsigned int i = 0; i < m_packs.GetCount() && g_pKeResourceManager; ++i)
        g_pKeResourceManager->UnloadResource(m_packs[i]);
    m_packs.RemoveAll();
    m_uCarPacksRequested = 0;
    m_pStage = nullptr;
    m_uLoaded = 0;
    m_uLoadFailed = 0;
    m_reportedPacks.RemoveAll();
}

void World::AddToScene(KeSceneNodeScene* scene)
{
    if (!m_pTrack || !m_uLoaded || m_uLoadFailed)
        return;
    m_pScene = scene;
    // The cars' effects: marks on the ground first; the race's billboards
    // after the shadows, the set before what draws it.
    KeSceneNodeBase* effects[7] = {m_skidMarks.Get(),  m_particles.Get(),         m_lightFlares.Get(), m_blobShadows.Get(),
                                   m_billboards.Get(), m_billboardRenderer.Get(), m_cubeMap.Get()};
    for (KeSceneNodeBase* node : effects)
    {
        if (!node)
            continue;
        node->RemoveFromParent(1);
        if (scene)
            scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(node));
    }
    m_ghost.AddToWorld(scene, scene ? &m_pPhysicsWorld->GetCollisionWorld() : nullptr);
    if (scene)
    {
        m_pTrack->AddToWorld(m_pPhysicsWorld, scene);
        for (KeSceneNodeBase* node : {static_cast<KeSceneNodeBase*>(m_weatherCone.Get()),
                                      static_cast<KeSceneNodeBase*>(m_racingLine.Get())})
        {
            if (node && !node->GetParent())
                scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(node));
        }
        return;
    }
    BindToWindow(nullptr);
    SetCameras(nullptr);
    for (KeSceneNodeBase* node : {static_cast<KeSceneNodeBase*>(m_weatherCone.Get()),
                                  static_cast<KeSceneNodeBase*>(m_racingLine.Get())})
    {
        if (node && node->GetParent())
            node->RemoveFromParent(1);
    }
    // The track takes its collision out with its nodes; the race still
    // drives on it.
    m_pTrack->AddToWorld(nullptr, nullptr);
    m_pTrack->m_collision.AddToWorld(m_pPhysicsWorld);
}

void World::SetEffectsWindow(KeSceneNodeWindow* window)
{
    KeSceneNodeBase* effects[5] = {m_skidMarks.Get(), m_particles.Get(), m_lightFlares.Get(), m_blobShadows.Get(),
                                   m_billboardRenderer.Get()};
    for (KeSceneNodeBase* node : effects)
    {
        if (node)
            node->SetUpdateWindow(window);
    }
}

float World::GetStartLineDistance() const
{
    return m_pTrack ? m_pTrack->m_fStartDistance : 0.0f;
}

float World::GetFinishLineDistance() const
{
    return m_pTrack ? m_pTrack->m_fFinishDistance : 0.0f;
}

KeMatrix4 World::GetGridTransform(unsigned int slot) const
{
    // The player on the line, the others staggered in pairs behind.
    KeMatrix4 m = slot == 0 ? m_pTrack->GetGridPosition(0, 0, -1.0f) : m_pTrack->GetGridPosition(slot - 1, 1, -1.0f);
    m.r[3] = m.r[3] + m.r[1] * k_GRID_LIFT;
    m.r[3].w = 1.0f;
    return m;
}

void World::ResetRace()
{
    if (!m_uLoaded || m_uLoadFailed)
        return;
    m_pTrack->Reset();
    const float start = GetStartLineDistance();
    for (unsigned int i = 0; i < m_cars.GetCount(); ++i)
    {
        Vehicle& car = *m_cars[i];
        car.Reset(GetGridTransform(i));
        car.GetStats().Restart();
        car.GetRespot().Restart();
        car.GetRespot().m_fMinDistance = start * 0.5f;
        car.GetStats().m_fFinishLineDistance = GetFinishLineDistance();
        const unsigned int splits = m_pStage->m_numSplits < 3 ? m_pStage->m_numSplits : 3u;
        for (unsigned int c = 0; c < splits; ++c)
            car.GetStats().AddCheckpoint(m_pTrack->m_fSplitDistances[c]);
        car.GetStats().UpdateDistanceAlongTrack(0);
        car.GetController().m_bHoldBrake = 1;
        car.GetController().m_bClutchDown = 1;
        RestartServices(car);
    }
    SetStartLightSequence(4);
    // The rain snaps upright rather than swinging from the last run's motion.
    if (m_weatherCone)
        m_weatherCone->m_reset = 1;
    RestartGhost();
}

void World::RestartGhost()
{
    KeSceneNodeBase* scene = m_ghost.GetSceneRoot();
    KeCollisionWorld* collision = m_ghost.GetCollisionWorld();
    m_ghost.AddToWorld(nullptr, nullptr);
    // The stage's rules tint the ghost's shadow.
    float colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (const TrackSideObjectsNode* sideObjects = m_pTrack && m_uLoaded ? m_pTrack->GetSideObjects() : nullptr)
    {
        const TSOObject& rule = sideObjects->GetTrackCommon().m_slots[TSOTrackCommon::SLOT_GHOST_COLOUR];
        for (unsigned int i = 0; i < 4; ++i)
            colour[i] = rule.m_fDecalColour[i];
    }
    m_ghost.OnRestart(m_blobShadows.Get(), colour);
    m_ghost.AddToWorld(scene, collision);
}

void World::UpdateGhostEnabled()
{
    const GameSaveData* save = g_pGameSaveDataManager ? g_pGameSaveDataManager->GetSaveData() : nullptr;
    const GameSaveDataOptions* options = save ? save->GetOptions() : nullptr;
    const GameSaveDataProgress* progress = save ? save->GetProgress() : nullptr;
    unsigned int enabled = !options || options->m_uSwitches[GameSaveDataOptions::OPTION_GHOST] ? 1u : 0u;
    if (progress && progress->m_uLastGameType == 3)
        enabled = 0;
    if (m_pCameras && m_pCameras->GetCurrentType() == VehicleCamera::TYPE_TRACKSIDE)
        enabled = 0;
    switch (m_uGameType)
    {
    case StateModeTypes::RACE:
    case StateModeTypes::GRAPHICSDETECT:
    case StateModeTypes::ATTRACTMODE:
    case StateModeTypes::TUTORIAL:
        enabled = 0;
        break;
    default:
        break;
    }
    m_ghost.m_bEnabled = enabled;
}

void World::RestartServices(Vehicle& car)
{
    VehicleServiceSet* services = car.GetServices();
    if (!services)
        return;
    services->Restart();
    if (ServiceDamage* damage = services->GetDamage())
    {
        // A stage of no length gives a scale that is not finite, which the
        // damage service refuses and keeps its last.
        const float laps = 1.0f;
        const float length = GetFinishLineDistance() - GetStartLineDistance();
        damage->SetDamageScale(k_DAMAGE_SCALE_DISTANCE / (laps * length));
    }
    if (ServiceCoDriver* coDriver = services->GetCoDriver())
    {
        coDriver->m_bEnabled = 1;
        coDriver->SetLaps(1, 1);
    }
}

void World::OnGameGo()
{
    for (unsigned int i = 0; i < m_cars.GetCount(); ++i)
    {
        Vehicle& car = *m_cars[i];
        car.GetStats().m_bStatsActive = 1;
        car.GetRespot().SetRespotActive(1, k_RESPOT_DELAY);
        car.GetRespot().m_bChecksEnabled = 1;
        car.GetController().m_bHoldBrake = 0;
        car.GetController().m_bClutchDown = 0;
    }
    m_ghost.m_bPlaying = 1;
    SetStartLightSequence(3);
}

void World::UpdateHUDSubjectFlags()
{
    const GameSaveData* save = g_pGameSaveDataManager ? g_pGameSaveDataManager->GetSaveData() : nullptr;
    const GameSaveDataOptions* options = save ? save->GetOptions() : nullptr;
    const VehicleCamera* camera = GetCamera();
    m_hudSubject.m_bGraphicsDetect = m_uGameType == StateModeTypes::GRAPHICSDETECT ? 1u : 0u;
    // Without a save manager the options read as their defaults: on.
    const unsigned int navIconsOption = !options || options->m_uSwitches[GameSaveDataOptions::OPTION_NAV_ICONS];
    const unsigned int navIcons = navIconsOption && SetupSwitch(k_SETUP_NAVIGATION_WORD) ? 1u : 0u;
    // A camera that shows the corner calls itself (the ones from above and
    // behind) needs the player's leave to show the icons too.
    const unsigned int cameraShowsThem = camera && camera->GetTypeShowsNavIcons(camera->GetCurrentType());
    m_hudSubject.m_bShowNavIcons = m_pMode && m_pMode->OnGetAllowNavIcons() && (!cameraShowsThem || navIcons) ? 1u : 0u;
    m_hudSubject.m_bMinimapOption = !options || options->m_uSwitches[GameSaveDataOptions::OPTION_MAP] ? 1u : 0u;
    if (Vehicle* player = GetPlayer(); player && options)
        player->GetController().GetHuman().SetTiltSensitivity(options->m_fSensitivity);
    m_hudSubject.m_bAllowCamera = !camera || camera->GetForcedType() == VehicleCamera::TYPE_DEFAULT ? 1u : 0u;
}

void World::UpdateMinimap()
{
    HUDObjMinimap* minimap = static_cast<HUDObjMinimap*>(m_hud.GetObject(HUD::SLOT_MINIMAP));
    if (!minimap)
        return;
    const GameSaveData* save = g_pGameSaveDataManager ? g_pGameSaveDataManager->GetSaveData() : nullptr;
    const GameSaveDataOptions* options = save ? save->GetOptions() : nullptr;
    const VehicleCamera* camera = GetCamera();
    // From straight above the map is drawn north up; otherwise it turns with the car.
    minimap->m_minimapMode = !camera || camera->GetCurrentType() != VehicleCamera::TYPE_TOP_DOWN ? 1u : 0u;
    const unsigned int cameraOption = options ? options->m_uCamera : 0xFFFFFFFFu;
    const unsigned int navIcons = (!options || options->m_uSwitches[GameSaveDataOptions::OPTION_NAV_ICONS]) &&
                                  SetupSwitch(k_SETUP_NAVIGATION_WORD);
    // With the icons option on the map moves to the side away from the
    // steering buttons.
    if (cameraOption == VehicleCamera::TYPE_TOP_DOWN_CHASE || navIcons)
    {
        const unsigned int swapped = options && options->m_uSwitches[GameSaveDataOptions::OPTION_LAYOUT_SWAP];
        minimap->SetPositionOnSide(swapped ? 0u : 1u);
    }
    else
        minimap->SetPositionTopCenter();
}

void World::Update(float dt)
{
    if (!m_uLoaded || m_uLoadFailed)
        return;
    UpdateHUDSubjectFlags();
    // The render thread rebuilt its objects after a lost context: the
    // reflections are drawn afresh.
    if (m_uRestore.exchange(0))
        SnapshotCubemap();
    if (m_fResumeCountdown > 0.0f)
    {
        m_fResumeCountdown -= dt;
        if (m_fResumeCountdown <= 0.0f)
            Resume(0.0f);
    }
    // Lightning and thunder stop with the race.
    if (!m_uPaused)
        m_pTrack->Update(dt);
    // The HUD runs while paused: the pause screen is one of its objects.
    m_hud.Update(dt);
    // The race cameras move with the physics steps; the developer's free
    // camera moves with the frames, so it flies on while the race is paused.
    if (m_pCameras)
        m_pCameras->Update(dt);
    // The rain falls while the race runs, and leans with the view's motion
    // only over frames in which the physics moved it (a developer's single
    // step while paused counts).
    if (m_weatherCone)
    {
        m_weatherCone->m_update = m_uPaused ? 0u : 1u;
        m_weatherCone->m_sample =
            m_pPhysicsWorld && (!m_pPhysicsWorld->m_uPaused || m_pPhysicsWorld->m_uStepped) ? 1u : 0u;
    }
    UpdateMinimap();
    UpdateRaceSortedVehicles();
    UpdateVehicleVolumes();
    if (m_uLeaderboardsChanged.exchange(0))
        m_hud.OnLeaderboardsChanged();
    UpdateParticleAlphas();
    // The sun's flare sits on the sky dome toward the sun, seen from the view.
    KeSceneNodeCamera* camera = m_pViewWindow ? m_pViewWindow->GetCamera() : nullptr;
    if (!camera)
        return;
    const KeSceneNodeCamera::Data& view = camera->GetData();
    KeVector4 centre = view.m_camera.r[3];
    float radius = view.m_fFar * 0.95f;
    if (m_pTrack->m_pSkyDome)
    {
        KeMatrix4 dome;
        m_pTrack->m_pSkyDome->GetParamsFromCamera(view, dome, radius);
        centre = dome.r[3];
    }
    m_pTrack->UpdateLensFlare(centre, radius);
}

void World::RenderDebug()
{
    // Before the load ends (or when it failed) there is no track to ask.
    if (!m_uLoaded || m_uLoadFailed)
        return;
    if (KeAIRenderer* ai = KeAIRenderer::ms_pInstance)
        m_pTrack->RenderDebug(*ai);
    else
        m_pTrack->RenderDebug();
    // The service listings would pile every car onto the same screen rows,
    // so only the player's car draws them.
    for (unsigned int i = 0; i < m_cars.GetCount(); ++i)
        m_cars[i]->RenderDebug(i == 0 ? 1u : 0u);
    m_ghost.RenderDebug();
}

void World::GhostFinishedRecording(ServiceRecordGhost& recorder)
{
    if (m_pMode && &recorder != m_pKeeping)
    {
        // The mode decides what a finished recording does (demos keep none).
        m_pKeeping = &recorder;
        m_pMode->GhostFinishedRecording(recorder);
        m_pKeeping = nullptr;
        return;
    }
    Vehicle* player = GetPlayer();
    if (!player)
        return;
    const ServiceStats& stats = player->GetStats();
    const float times[4] = {stats.m_fTimer, stats.m_fSplitTimes[0], stats.m_fSplitTimes[1], stats.m_fSplitTimes[2]};
    m_recordedGhost.StoreData(recorder.GetFrames(), recorder.GetCarHash(), times, player->GetSetup());
    GameSaveData* save = g_pGameSaveDataManager ? g_pGameSaveDataManager->GetSaveData() : nullptr;
    if (GameSaveDataStage* stage = save ? save->GetCurrentStageData() : nullptr)
        stage->StoreOurGhostIfBetter(recorder.GetFrames(), recorder.GetCarHash(), times, player->GetSetup());
}

void World::OnPreIntegrate(float step)
{
    for (unsigned int i = 0; i < m_cars.GetCount(); ++i)
        m_cars[i]->OnPreIntegrate(step);
}

void World::OnPostIntegrate(float step)
{
    for (unsigned int i = 0; i < m_cars.GetCount(); ++i)
        m_cars[i]->OnPostIntegrate(step);
    if (Vehicle* player = GetPlayer())
    {
        const KeVector4 position = player->GetCar()->GetWorldTransform().Pos();
        m_ghost.OnPostIntegrate(step, &position);
    }
    if (m_pCameras)
        m_pCameras->OnPostIntegrate(step);
}

void World::OnPostUpdate(float frame)
{
    // The cars' sounds and looks follow the physics of the whole frame.
    for (unsigned int i = 0; i < m_cars.GetCount(); ++i)
    {
        m_cars[i]->UpdateServices(frame);
        m_cars[i]->UpdateVisuals(frame);
    }
}

void World::Respot(Vehicle* car, float speedMph, float extra)
{
    if (!car || !car->GetRespot().m_bRespotActive)
        return;
    // The race mode fades the player's respot through its own state.
    if (car == GetPlayer() && m_pMode && m_pMode->RequestRespot(car, extra, speedMph))
        return;
    car->ResetOnTrack(speedMph, extra);
    if (car != GetPlayer())
        return;
    // No respot sequence runs here: its end, which sends the driver off
    // again and lets the mode put back what the respot moved, is now.
    if (car->GetServices() && car->GetServices()->GetCoDriver())
        car->GetServices()->GetCoDriver()->PushMessage(ServiceCoDriver::GET_BACK_ON_IT);
    if (m_pMode)
        m_pMode->OnRespotStateEnd();
}

void World::UpdateParticleAlphas()
{
    if (m_cars.GetCount() < 2)
        return;
    const VehicleCamera::eCameraType current = m_pCameras ? m_pCameras->GetCurrentType() : VehicleCamera::TYPE_CHASE;
    const VehicleCamera::eCameraType effective =
        current == VehicleCamera::TYPE_TRACKSIDE && m_pCameras ? m_pCameras->GetPreviousType() : current;
    // The other cars' dust, and the player's under the cameras further out,
    // ends its life at four times the alpha, so thin dust still shows from afar.
    for (unsigned int i = 0; i < m_cars.GetCount(); ++i)
    {
        const unsigned int far = i != 0 || effective > VehicleCamera::TYPE_CHASE_FAR;
        m_cars[i]->SetParticleAlphas(far ? k_FAR_PARTICLE_END_ALPHA : 1.0f, 1.0f);
    }
}

void World::RenderThreadRestoreManagedResource(KeRenderContext&, void* object)
{
    static_cast<World*>(object)->m_uRestore.store(1);
}

float World::GetVolumeAtDistance(float dist)
{
    const float lo = k_VEHICLE_AUDIO_MUL_DIST_MIN.m_value;
    const float hi = k_VEHICLE_AUDIO_MUL_DIST_MAX.m_value;
    const float a = k_VEHICLE_AUDIO_ATTENUATION_FACTOR.m_value;
    // f: 0 (near) to 1 (far) across the band between the two distances.
    float f = dist > hi ? 1.0f : 0.0f;
    if (hi > lo && dist > lo && dist <= hi)
        f = (dist - lo) / (hi - lo);
    // A negative factor eases the fall in, a positive one eases it out.
    const float g = a < 0.0f ? 1.0f - std::pow(1.0f - f, -a) : std::pow(f, a);
    return 1.0f - g;
}

void World::UpdateVehicleVolumes()
{
    Vehicle* player = GetPlayer();
    if (!player || !player->GetCar())
        return;
    const VehicleCamera::eCameraType current = m_pCameras ? m_pCameras->GetCurrentType() : VehicleCamera::TYPE_CHASE;
    const VehicleCamera::eCameraType effective =
        current == VehicleCamera::TYPE_TRACKSIDE && m_pCameras ? m_pCameras->GetPreviousType() : current;
    KeVector4 listener = player->GetCar()->GetWorldTransform().Pos();
    if (effective >= VehicleCamera::TYPE_BONNET && m_pCameras)
        listener = m_pCameras->GetLastView().m_position;
    for (unsigned int i = 0; i < m_cars.GetCount(); ++i)
    {
        Vehicle& car = *m_cars[i];
        VehicleAudio* audio = car.GetServices() ? car.GetServices()->GetAudio() : nullptr;
        if (!audio || !car.GetCar())
            continue;
        const KeVector4 to = car.GetCar()->GetWorldTransform().Pos() - listener;
        float volume = GetVolumeAtDistance(std::sqrt(to.Dot3(to)));
        if (i == 0 && (effective == VehicleCamera::TYPE_WHEEL || effective == VehicleCamera::TYPE_BONNET))
            volume = k_IN_CAR_CAMERA_VOLUME.m_value;
        audio->SetAudioMul(volume);
    }
}

void World::UpdateRaceSortedVehicles()
{
    const unsigned int count = m_cars.GetCount();
    if (!m_raceOrder.SetCount(count))
        return;
    for (unsigned int i = 0; i < count; ++i)
    {
        Vehicle* car = m_cars[i];
        const float d = car->GetTotalTrackDistanceIncLaps();
        unsigned int lo = 0;
        unsigned int hi = i;
        unsigned int probe = i / 2;
        while (lo < hi)
        {
            const float v = m_raceOrder[probe]->GetTotalTrackDistanceIncLaps();
            if (v > d)
                lo = probe + 1;
            else if (v < d)
                hi = probe;
            else
                break;
            probe = (lo + hi) / 2;
        }
        for (unsigned int j = i; j > probe; --j)
            m_raceOrder[j] = m_raceOrder[j - 1];
        m_raceOrder[probe] = car;
    }
}
