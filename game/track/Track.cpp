/*
 * Builds a stage's road, collision, AI splines and scenery on a load thread, and runs its sky,
 * lights, lightning and weather sound from the game thread. Create chooses the styles and makes
 * the nodes, StartLoading starts the thread that fills them, and AddToWorld then hands the result
 * to physics and the scene. m_loadStage tells how far the load has come, and m_stopLoading asks it
 * to end. Lighting changes go to the render thread as small messages. Destroy ends the load,
 * detaches everything and leaves the release of the nodes to the render thread.
 */
#include "game/track/Track.h"

#include "engine/ai/KeAIRenderer.h"
#include "engine/app/KeAudioGroup.h"
#include "engine/app/KeAudioStream.h"
#include "engine/app/KeExposedVarsManager.h"
#include "engine/core/KeCoreAllocator.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/core/KeCoreDataCurve.h"
#include "engine/core/KeCoreXMLAttribute.h"
#include "engine/core/KeCoreXMLElement.h"
#include "engine/core/KeCoreXMLFileLoader.h"
#include "engine/core/KeMemoryReserve.h"
#include "engine/core/KeNameHash.h"
#include "engine/physics/KePhysicsManager.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeResourceBinary.h"
#include "engine/resource/KeResourceManager.h"
#include "game/track/TrackMaterialType.h"
#include "game/track/TrackResourceLookup.h"
#include "game/track/TrackSideObjectsNode.h"
#include "game/track/TrackSideObjectsSection.h"
#include "game/track/TSOResources.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

// Set by the constructor to the newest track. The destructor clears it only while it still names
// the track being destroyed, so a newer one stays registered.
Track* g_pTrack = nullptr;
// Read when Create makes the reflection, so a change takes effect with the next stage that has
// water.
unsigned int Track::ms_uWaterCubeMapRes = 256;

namespace
{
// Far beyond any height on a stage. It starts the searches for a minimum, its negative those for a
// maximum, and -k_BIG also serves as the side objects' water level on a dry stage, so that nothing
// counts as under water.
constexpr float k_BIG = 3.4028235e37f;

// Lightning tuning: seconds between random flashes, seconds from a flash to
// its thunder, flash length in seconds, ambient intensity at full flash, and
// the colour of the flash. Game thread only.
struct LightningTunables
{
    float m_fRandomMinTime = 12.0f;
    float m_fRandomMaxTime = 25.0f;
    float m_fThunderMin = 1.0f;
    float m_fThunderMax = 4.0f;
    float m_fFlashDurationMin = 0.55f;
    float m_fFlashDurationMax = 0.75f;
    float m_fFlashIntensity = 2.5f;
    KeCoreColourF32T<0, 1, 2, 3> m_colour = KeCoreColourF32T<0, 1, 2, 3>(225.0f / 255.0f, 163.0f / 255.0f,
                                                                          241.0f / 255.0f, 1.0f);
    KeCoreDataCurve m_curves[3];
    // These two switches are read by RenderDebug and can be changed from the exposed variables or
    // through SetDebugSwitches.
    bool m_renderStartFinish = false;
    bool m_renderGridPositions = false;
};

// Three recorded flashes: a strike, a flicker, and a flicker with a late
// second strike; 15 samples over the flash's length.
const float k_LIGHTNING_CURVES[3][15] = {
    {0.0f, 0.2028555f, 1.030733f, 0.6216504f, 0.1852159f, 0.04850892f, 0.01322971f, 0.1499367f, 0.2574873f,
     0.1631664f, 0.1535448f, 0.2734139f, 0.06173863f, -4.409902E-3f, 0.0f},
    {0.0f, 0.2028555f, 0.9848121f, 0.4328629f, 0.1852159f, 0.04850892f, 0.01322971f, 0.1499367f, 0.7013931f,
     0.2397019f, 0.2657969f, 0.2019808f, 0.06173863f, -4.409902E-3f, 0.0f},
    {0.0f, 0.2028555f, 0.9848121f, 0.4277605f, 0.1852159f, 0.04850892f, 0.01322971f, 0.1499367f, 0.7013931f,
     0.1631664f, 0.9393092f, 0.2734139f, 0.06173863f, -4.409902E-3f, 0.0f}};

// Callback of the exposed "Flash" entry. The argument is unused: the track is taken from g_pTrack
// at the moment of the call, so nothing happens while there is no track.
void TriggerLightning(void*)
{
    if (g_pTrack)
        g_pTrack->StartLightningFlash();
}

// A function-local static is built at its first use, which matters because the registrar below
// asks for it during static initialisation. The object then stays at one address, and the exposed
// variables depend on that because they are registered by pointer.
LightningTunables& Lightning()
{
    static LightningTunables s_tunables = [] {
        LightningTunables t;
        for (unsigned int i = 0; i < 3; ++i)
        {
            t.m_curves[i].Initialise(15, k_LIGHTNING_CURVES[i]);
            // The x axis is the fraction of the flash that has passed, not seconds, so a flash of
            // 0.55 s and one of 0.75 s both run through all 15 samples.
            t.m_curves[i].SetXLimits(0.0f, 1.0f);
        }
        return t;
    }();
    return s_tunables;
}

// The constructor does the work, run by the global object below before main. If there is no
// manager at that moment nothing is exposed, and the tunables simply keep their defaults.
struct TrackTunablesRegistrar
{
    TrackTunablesRegistrar()
    {
        KeExposedVarsManager* m = KeExposedVarsManager::GetInstance();
        if (!m)
            return;
        LightningTunables& t = Lightning();
        m->ExposeBool("Game/Track/", "Render Start Finish ", &t.m_renderStartFinish, 0, nullptr, nullptr, nullptr);
        m->ExposeBool("Game/Track/", "Render Grid Positions", &t.m_renderGridPositions, 0, nullptr, nullptr, nullptr);
        m->ExposeF32("Game/Track/", "TSO Body Damping Min", &TrackSideObjectsSection::ms_fBodyDampingMin, 0.0f, 1.0f,
                     0.01f, 0, nullptr, nullptr, nullptr);
        const char* g = "Game/Lighting/Lightning/";
        m->ExposeFunction(g, "Flash", &TriggerLightning, nullptr, 0, nullptr, nullptr);
        m->ExposeF32(g, "Random Min Time", &t.m_fRandomMinTime, 1, 60, 1, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Random Max Time", &t.m_fRandomMaxTime, 1, 60, 1, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Thunder Trigger Min", &t.m_fThunderMin, 0.1f, 10, 0.01f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Thunder Trigger Max", &t.m_fThunderMax, 0.1f, 10, 0.01f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Flash Duration Min", &t.m_fFlashDurationMin, 0.1f, 10, 0.01f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Flash Duration Max", &t.m_fFlashDurationMax, 0.1f, 10, 0.01f, 0, nullptr, nullptr, nullptr);
        m->ExposeF32(g, "Flash Intensity", &t.m_fFlashIntensity, 0.1f, 10, 0.01f, 0, nullptr, nullptr, nullptr);
        m->ExposeRGBAf(g, "Lightning Colour", &t.m_colour, 0, nullptr, nullptr, nullptr);
        m->ExposeCurve(g, "Lightning 1", &t.m_curves[0], 0, nullptr, nullptr, nullptr);
        m->ExposeCurve(g, "Lightning 2", &t.m_curves[1], 0, nullptr, nullptr, nullptr);
        m->ExposeCurve(g, "Lightning 3", &t.m_curves[2], 0, nullptr, nullptr, nullptr);
    }
};
const TrackTunablesRegistrar g_trackTunablesRegistrar;

// Name hashes of the thunder recordings. Their order matters: CreateWeatherAudio numbers the
// streams in this order, and GetThunderSound gives a longer delay a higher number.
constexpr unsigned int k_THUNDER_HASHES[2] = {0xC1B40E95u, 0xF2D01462u};
const char k_RAIN_NAME[] = "database.binary.rain.wav";
// The packs the side objects' models, rules and decals come from.
const char* const k_SIDE_OBJECT_PACKS[3] = {"data/styles/terrainobjects/terrainobjects.res",
                                            "data/styles/terrainobjects/checkpoint.res",
                                            "data/styles/decals/decals.res"};
// Room in the lens flare's sprite buffer: a few quads of 4 vertices for the sun and its ghosts.
constexpr unsigned int k_LENS_FLARE_VERTICES = 256;

// Milliseconds of the steady clock, cut to an unsigned int. The value differs from run to run,
// which suits the lightning but nothing that must come out the same each time a stage is loaded.
unsigned int ClockSeed()
{
    using namespace std::chrono;
    return unsigned(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The result has w = 0, so it is a direction and not a point. A vector of zero length gives the
// zero vector instead of a division by zero.
KeVector4 Normalised3(const KeVector4& v)
{
    const float length = std::sqrt(v.Dot3(v));
    return length > 0.0f ? KeVector4(v.x / length, v.y / length, v.z / length, 0.0f) : KeVector4(0, 0, 0, 0);
}

// The stage's length, start, finish and splits along the road spline; 0,
// leaving them as they were, when the spline has no entries.
unsigned int PlaceStageDistances(Track& track)
{
    const KeAITrackSplineResource* spline = track.m_ai.m_spline.Get();
    if (!spline || spline->m_uNumEntries == 0)
        return 0;
    const TrackDatabase::Stage& stage = *track.m_pStage;
    track.m_fTotalLength = spline->GetTotalLength();
    track.m_fStartDistance = stage.GetLengthPreStart();
    // A closed circuit finishes where it starts. An open stage ends before its run-out: a total
    // length of 5000 with 200 after the finish puts the finish at 4800.
    track.m_fFinishDistance =
        spline->m_bClosed ? track.m_fStartDistance : track.m_fTotalLength - stage.GetLengthPostFinish();
    for (unsigned int i = 0; i < 3; ++i)
    {
        float split = stage.m_fSplitDistances[i];
        // The test for a positive length is needed: with a length of 0 the wrapping loops below
        // would subtract or add nothing and never end.
        if (spline->m_bClosed && track.m_fTotalLength > 0.0f)
        {
            // On a circuit the stage's own splits give way to quarters of the lap, counted from
            // the start and wrapped into the lap. With a lap of 4000 and a start at 1500 they fall
            // at 2500, 3500 and 4500 - 4000 = 500.
            split = track.m_fStartDistance + float(i + 1) * 0.25f * track.m_fTotalLength;
            while (split > track.m_fTotalLength)
                split -= track.m_fTotalLength;
            while (split < 0.0f)
                split += track.m_fTotalLength;
        }
        track.m_fSplitDistances[i] = split;
    }
    track.m_startSegment = spline->GetSegmentAtDistance(track.m_fStartDistance);
    return 1;
}
}  // namespace

Track::Track()
    : m_pStage(nullptr), m_hasLights(0), m_hasRumbleStrips(0), m_hasFences(0), m_hasWater(0), m_trackDetail(2),
      m_startSegment(0), m_fStartDistance(0.0f), m_fFinishDistance(0.0f), m_fTotalLength(0.0f),
      m_fSplitDistances{0.0f, 0.0f, 0.0f}, m_fWaterLevel(0.0f), m_fSideObjectsWaterLevel(-k_BIG),
      m_fHighestRoadHeight(-k_BIG), m_fLowestHeight(k_BIG), m_fHighestHeight(-k_BIG), m_fLowestRoadHeight(k_BIG),
      m_fLightningTimer(-1.0f), m_fFlashTime(0.0f), m_fFlashValue(0.0f), m_fFlashDuration(0.5f),
      m_fThunderCountdown(0.0f), m_thunderSound(0), m_flashCurve(0), m_lightingMessages(0), m_pRainStream(nullptr),
      m_pThunder(nullptr), m_pSideObjects(nullptr), m_uTopDownView(0), m_threadRunning(0), m_loadStage(LOAD_DONE), m_stopLoading(0), m_loadFailed(0),
      m_pCallback(nullptr), m_pLoadStageHook(nullptr), m_pLoadStageHookUser(nullptr), m_releaseQueued(0)
{
    m_lightningRandom.init_genrand(ClockSeed());
    g_pTrack = this;
    // There is no stage yet, so this leaves the lightning timer at -1, which means off. A later
    // Reset, after Create has set the stage, is what arms it.
    Reset();
}

Track::~Track()
{
    // A release queued by Destroy names this track, and the render thread may
    // be clearing the nodes this moment: nothing here reads them before it ran.
    if (g_pRenderManager && m_releaseQueued)
        g_pRenderManager->Flush();
    // The load thread writes to this object's members, so it must have ended before any of them is
    // released.
    StopLoading();
    UnloadResources();
    FreeSideObjects();
    if (g_pTrack == this)
        g_pTrack = nullptr;
    m_collision.AddToWorld(nullptr);
    for (KeSceneNodeBase* node : GetSceneryNodes())
    {
        if (node && node->GetParent())
            node->RemoveFromParent(1);
    }
    // The nodes' queued creations read this track's generator output.
    if (g_pRenderManager && (m_pRenderable || m_pRumbleStrips || m_pFences || m_pWater))
        g_pRenderManager->Flush();
    if (m_pThunder)
        KeCoreAllocator::Delete(m_pThunder);
    if (m_pRainStream)
        KeCoreAllocator::Delete(m_pRainStream);
}

// Builds the name handed to the generator from the rally's short name and the stage's row counted
// from 1: row 0 of a rally "abc" gives "abc_1". Without a database, or with a rally it does not
// know, the name is "empty". The buffer cuts a longer name at 255 characters.
KeStringT<char> Track::GetGeneratorName(const TrackDatabase::Stage& stage)
{
    const TrackDatabase::Zorav* rally = g_pTrackDatabase ? g_pTrackDatabase->GetRallyFromHash(stage.m_rallyId)
                                                          : nullptr;
    if (!rally)
        return KeStringT<char>("empty");
    char name[256];
    std::snprintf(name, sizeof(name), "%s_%u", rally->m_shortName.GetText() ? rally->m_shortName.GetText() : "",
                  stage.m_rowIndex + 1);
    return KeStringT<char>(name);
}

// Prepares a stage without generating it: chooses the styles, makes the nodes the load will fill,
// creates the lights and asks for the packs. Returns 0 with nothing changed for a null stage, or
// while a load thread has not been joined yet. The stage is kept by pointer and read during the
// load and in each later lighting update, so it must outlive its use here.
unsigned int Track::Create(const TrackDatabase::Stage* stage, unsigned int withWeatherAudio)
{
    if (!stage || m_threadRunning)
        return 0;
    m_pStage = stage;
    // The stage's own "light_direction" is kept with the track (see
    // GetLightHeadingDeg): the lighting definition is shared by every stage
    // that names it and keeps its table heading.
    if (g_pStyleDatabase)
    {
        m_terrainStyle = g_pStyleDatabase->GetTerrainStyle(stage->m_surfaceSet);
        m_roadStyle1 = g_pStyleDatabase->GetRoadStyle(stage->m_roadSet);
        m_roadStyle2 = g_pStyleDatabase->GetRoadStyle(stage->m_roadSet2);
        m_rumbleStripStyle = g_pStyleDatabase->GetRumbleStripStyle(stage->m_rumbleSet);
        m_cornerRunoffStyle = g_pStyleDatabase->GetCornerRunoffStyle(stage->m_cornerRunoffSet);
        m_fenceStyle = g_pStyleDatabase->GetFenceBorderStyle(stage->m_fenceSet);
    }
    // The flags come from the styles just chosen, so they must follow the lookups above. They
    // decide which nodes are made below and which stages the load later goes through.
    m_hasRumbleStrips = m_rumbleStripStyle.m_fChance > 0.0f ? 1u : 0u;
    m_hasFences = m_fenceStyle.m_defs.GetCount() > 0 ? 1u : 0u;
    // A water level within 0.0001 of zero means a stage without water. The sign does not matter
    // for the test, because the level is an offset from the lowest road point and may be negative.
    m_hasWater = std::fabs(stage->m_fWaterLevel) > 9.9999997e-05f ? 1u : 0u;
    // Every stage has its road and terrain node; a node of an earlier stage
    // went with that stage's Destroy.
    m_pRenderable = KeCoreRefPtr<TrackRenderableNode>(KeCoreAllocator::New<TrackRenderableNode>());
    m_pRumbleStrips = m_hasRumbleStrips
                          ? KeCoreRefPtr<TrackRumbleStripNode>(KeCoreAllocator::New<TrackRumbleStripNode>())
                          : KeCoreRefPtr<TrackRumbleStripNode>();
    m_pFences = m_hasFences ? KeCoreRefPtr<TrackFenceRenderableNode>(KeCoreAllocator::New<TrackFenceRenderableNode>())
                            : KeCoreRefPtr<TrackFenceRenderableNode>();
    m_pWaterReflection = KeCoreRefPtr<TrackWaterCubeMap>();
    m_pWater = KeCoreRefPtr<TrackWaterNode>();
    if (m_hasWater)
    {
        m_pWaterReflection =
            KeCoreRefPtr<TrackWaterCubeMap>(KeCoreAllocator::New<TrackWaterCubeMap>(ms_uWaterCubeMapRes));
        m_pWater = KeCoreRefPtr<TrackWaterNode>(KeCoreAllocator::New<TrackWaterNode>());
        // The texture object exists from the cube map's construction; its
        // faces are drawn whenever the reflection is snapped.
        if (m_pWater && m_pWaterReflection)
            m_pWater->SetReflectionTexture(m_pWaterReflection->GetRenderTexture());
    }
    // A detail level set before this stage holds for its new nodes too.
    if (m_pRenderable)
        m_pRenderable->SetTrackDetailQuality(m_trackDetail);
    if (m_pWater)
        m_pWater->SetTrackDetailQuality(m_trackDetail);
    if (withWeatherAudio)
        CreateWeatherAudio();
    // From here the stage is no longer LOAD_DONE, so CreateLighting below leaves the sky's
    // transform alone. The load sets it at its end, when the height range it depends on is known.
    m_loadStage.store(LOAD_WAITING, std::memory_order_release);
    if (g_pStyleDatabase)
    {
        const StyleDatabase::SkyDef& sky = g_pStyleDatabase->GetSky(g_pStyleDatabase->GetSkyIndex(stage->m_skyDome));
        LoadSkyDome(sky.m_texture);
    }
    CreateLighting();
    // The side objects' rules and their textures load with the sky; a
    // missing pack only leaves the stage with fewer side objects.
    m_uSideObjectPacksChecked = 0;
    for (const char* pack : k_SIDE_OBJECT_PACKS)
    {
        const KeStringT<char> name(pack);
        unsigned int known = 0;
        // m_loadedFiles is also the list of names to unload, one call per entry, so a pack already
        // in it is neither requested nor listed a second time.
        for (unsigned int i = 0; i < m_loadedFiles.GetCount(); ++i)
            known |= m_loadedFiles[i] == name ? 1u : 0u;
        if (known)
            continue;
        if (g_pKeResourceManager)
            g_pKeResourceManager->LoadResource(name);
        m_loadedFiles.Add(name);
    }
    return 1;
}

// Starts the load for the stage given to Create, after joining an earlier load and freeing the
// side objects it made. Returns 0 once the thread runs, -1 without a stage, or the error of the
// thread's start. On both failures FinishLoad has already marked the load as done and failed, so a
// caller that polls the stage is not left waiting.
int Track::StartLoading(TrackLoadThreadCallback* callback)
{
    StopLoading();
    FreeSideObjects();
    // Cleared only after StopLoading has joined the old thread; any earlier and that thread could
    // miss the request to stop.
    m_stopLoading.store(0, std::memory_order_release);
    m_loadFailed = 0;
    m_pCallback = callback;
    m_loadStage.store(LOAD_WAITING, std::memory_order_release);
    if (!m_pStage)
    {
        FinishLoad(1);
        return -1;
    }
    // Generator tunables are read here, on the game thread, so edits made
    // while the thread runs never reach this load.
    m_tunables = TrackGenTunables::Capture();
    KeCoreThreadParams params{&Track::GenerateTrackThreadEntry, this, 0, -1, ".KeTrackGenThread"};
    const int result = m_thread.Run(params);
    if (result != 0)
    {
        FinishLoad(1);
        return result;
    }
    // Means that a thread must still be joined, not that it is still working: it stays 1 after the
    // load has ended, until StopLoading waits for the thread.
    m_threadRunning = 1;
    return 0;
}

// The load looks at the flag only in EnterStage, so this call may block until the stage in
// progress is finished. The helper threads need no handling here, as the load thread waits for
// them itself before it ends.
void Track::StopLoading()
{
    if (!m_threadRunning)
        return;
    m_stopLoading.store(1, std::memory_order_release);
    m_thread.Wait(-1);
    m_threadRunning = 0;
}

unsigned int Track::GetIsLoadingFiles() const
{
    if (!g_pKeResourceManager)
        return 0;
    for (unsigned int i = 0; i < m_loadedFiles.GetCount(); ++i)
    {
        if (g_pKeResourceManager->IsLoading(m_loadedFiles[i]))
            return 1;
    }
    return 0;
}

void Track::GenerateTrackThreadEntry(void* track)
{
    // The load's heap blocks come from the process reserve, whose pages the
    // last load already touched, rather than from heap the trims gave back.
    KeMemoryReserve::ThreadScope reserve;
    static_cast<Track*>(track)->GenerateTrackThread();
}

// Announces a stage and tells whether the load may go on. The stop flag is read before the stage
// is published and again after the hook, because the hook may take a while or a stop may be asked
// for in the meantime. On 0 the caller has to end the load through FinishLoad(1), after waiting
// for any helper threads it started.
unsigned int Track::EnterStage(unsigned int stage)
{
    if (m_stopLoading.load(std::memory_order_acquire))
        return 0;
    m_loadStage.store(stage, std::memory_order_release);
    if (m_pLoadStageHook)
        m_pLoadStageHook(m_pLoadStageHookUser, stage);
    return m_stopLoading.load(std::memory_order_acquire) ? 0u : 1u;
}

// The single exit of a load, called on the load thread, or on the caller's thread when the load
// never got one. The callback is dropped here, so it is not kept beyond the load it was given for.
void Track::FinishLoad(unsigned int failed)
{
    m_loadFailed = failed;
    m_pCallback = nullptr;
    if (failed)
    {
        // A failed load leaves nothing behind for the game to pick up.
        m_collision.AddToWorld(nullptr);
    }
    // Stored last and with release order: whoever reads LOAD_DONE with acquire order also sees
    // m_loadFailed and everything the load wrote before. Nothing may be written for the game
    // thread after this line.
    m_loadStage.store(LOAD_DONE, std::memory_order_release);
}

// Runs the whole load in an order set by what each part reads. The generator's mesh comes first,
// then its height range and water level, then sections, splines and collision side by side, and
// last the kerbs, water, side objects and sky that build on them. Each return goes through
// FinishLoad; one that did not would leave the stage short of LOAD_DONE for good.
void Track::GenerateTrackThread()
{
    const TrackDatabase::Stage& stage = *m_pStage;
    const KeStringT<char> name = GetGeneratorName(stage);

    if (!EnterStage(LOAD_GENERATING))
        return FinishLoad(1);
    // A result without any mesh counts as a failure too, because the code below takes
    // m_meshLods[0] without asking again.
    if (m_gen.GenerateTrack(name, *this, m_tunables) != TRACKGEN_OK || m_gen.m_meshLods.GetCount() == 0)
    {
        std::fprintf(stderr, "Track: stage %s cannot be generated; the load ends without a track\n", name.GetText());
        return FinishLoad(1);
    }

    // Height range of the whole mesh and of its road vertices. A vertex met
    // again through another triangle changes neither range (its height was
    // already weighed), so each is judged at its first use only: judging
    // the material is most of the pass, and a vertex has about three uses.
    TrackGen::MeshLOD& lod = m_gen.m_meshLods[0];
    m_fLowestHeight = k_BIG;
    m_fHighestHeight = -k_BIG;
    m_fLowestRoadHeight = k_BIG;
    m_fHighestRoadHeight = -k_BIG;
    // One flag per vertex, zeroed by the trailing parentheses. If the allocation fails the pass
    // still gives the same ranges; it only judges shared vertices more than once.
    std::unique_ptr<unsigned char[]> judged(new (std::nothrow) unsigned char[lod.m_vertices.GetCount()]());
    for (unsigned int i = 0; i < lod.m_indices.GetCount(); ++i)
    {
        const unsigned int index = lod.m_indices[i];
        if (index >= lod.m_vertices.GetCount())
            continue;
        if (judged)
        {
            if (judged[index])
                continue;
            judged[index] = 1;
        }
        const TrackVert& v = lod.m_vertices[index];
        const float y = v.m_afPosition[1];
        // The material is asked of three vertices; passing the same one three times gives the
        // answer for that vertex alone.
        const unsigned int type = TrackMaterialType::Get(v, v, v);
        if (type == TrackMaterialType::MAT_ROAD || type == TrackMaterialType::MAT_ROAD_BLEND)
        {
            m_fLowestRoadHeight = y < m_fLowestRoadHeight ? y : m_fLowestRoadHeight;
            m_fHighestRoadHeight = y > m_fHighestRoadHeight ? y : m_fHighestRoadHeight;
        }
        m_fLowestHeight = y < m_fLowestHeight ? y : m_fLowestHeight;
        m_fHighestHeight = y > m_fHighestHeight ? y : m_fHighestHeight;
    }
    // On a dry stage the level rests at the lowest road point. With water the stage's value is
    // added to it: a lowest road height of 12 and a stage level of -3 put the water at 9, and
    // vertices below 9 get both blends set to 1.
    m_fWaterLevel = m_fLowestRoadHeight;
    // This changes the vertices in place, so it has to happen before the sections and the
    // collision are built from them.
    if (m_hasWater)
    {
        // Ground wholly under water is drawn and felt as rock.
        m_fWaterLevel = m_fLowestRoadHeight + stage.m_fWaterLevel;
        for (unsigned int i = 0; i < lod.m_indices.GetCount(); ++i)
        {
            const unsigned int index = lod.m_indices[i];
            if (index < lod.m_vertices.GetCount() && lod.m_vertices[index].m_afPosition[1] < m_fWaterLevel)
            {
                lod.m_vertices[index].m_fTerrainBlend = 1.0f;
                lod.m_vertices[index].m_fAdditionBlend = 1.0f;
            }
        }
    }
    m_fSideObjectsWaterLevel = m_hasWater ? m_fWaterLevel : -k_BIG;

    if (!EnterStage(LOAD_MESHES))
        return FinishLoad(1);
    // The sections and the AI splines read only the generator's output, as
    // the collision does, and neither reads the other: each built on a thread
    // of its own beside the collision, the load waits for the longest of the
    // three instead of for all of them (the splines' racing line is one long
    // sequential relaxation, near two thirds of the sections' work). Without
    // a helper thread the work is done here first; the results are the same
    // either way.
    KeCoreThreadParams sectionParams{&Track::BuildSectionsEntry, this, 0, -1, ".KeTrackGenHelper"};
    const unsigned int sectionsHelped = m_helperThread.Run(sectionParams) == 0 ? 1u : 0u;
    KeCoreThreadParams splineParams{&Track::BuildSplinesEntry, this, 0, -1, ".KeTrackGenSplines"};
    const unsigned int splinesHelped = m_splineThread.Run(splineParams) == 0 ? 1u : 0u;
    if (!sectionsHelped)
        BuildSections();
    if (!splinesHelped)
        BuildSplines();

    // The answer is only stored here, since returning at once, as the other stages do, would skip
    // the waits for the helpers. If a stop was requested, the && keeps the collision from being
    // started at all.
    const unsigned int collisionStage = EnterStage(LOAD_COLLISION);
    const unsigned int collided =
        collisionStage && m_collision.Create(m_gen, m_roadStyle1.m_surface, m_roadStyle2.m_surface,
                                             m_terrainStyle.m_surface, stage.m_seed);
    // Nothing the helpers use may go before they have ended.
    if (sectionsHelped)
        m_helperThread.Wait(-1);
    if (splinesHelped)
        m_splineThread.Wait(-1);
    if (!collisionStage)
        return FinishLoad(1);
    if (!collided)
    {
        std::fprintf(stderr, "Track: stage %s: the collision mesh cannot be built\n", name.GetText());
        return FinishLoad(1);
    }
    // This is the physics manager's own world; AddToWorld later moves the collision to the race's
    // world. Should a later stage fail, FinishLoad takes it out again.
    if (g_pPhysicsManager && g_pPhysicsManager->GetWorld())
        m_collision.AddToWorld(g_pPhysicsManager->GetWorld());

    if (!EnterStage(LOAD_AI))
        return FinishLoad(1);
    // The splines' builder placed the start, finish and splits (and built
    // the fences) when it had a spline to place them on.
    const KeAITrackSplineResource* spline = m_ai.m_spline.Get();
    // An empty spline makes BuildSplines return before it places any distance, so the stage would
    // have no start, finish or splits. That is why the load fails here instead of going on with
    // old values.
    if (!spline || spline->m_uNumEntries == 0)
    {
        std::fprintf(stderr, "Track: stage %s has no road spline\n", name.GetText());
        return FinishLoad(1);
    }

    // Rumble strips and water are built in these stages once their scenery
    // nodes exist in the tree; the kerbs follow the ground's collision.
    if ((m_hasRumbleStrips || m_hasFences) && !EnterStage(LOAD_RUMBLE_AND_FENCES))
        return FinishLoad(1);
    if (m_pRumbleStrips)
        m_pRumbleStrips->Create(*this);
    // The game thread puts them in the race's world with the road.
    m_collision.SetSceneryObjects(m_pRumbleStrips ? m_pRumbleStrips->GetCollisionObject() : nullptr,
                                  m_pFences ? m_pFences->GetCollisionObject() : nullptr);
    if (m_hasWater && !EnterStage(LOAD_WATER))
        return FinishLoad(1);
    if (m_pWater)
        m_pWater->Create(&m_gen, *this, m_fWaterLevel);

    if (!EnterStage(LOAD_SIDE_OBJECTS))
        return FinishLoad(1);
    // The side objects: the grid, the rules, the mode's own objects, then
    // everything the rules place.
    static const TSOResources s_sideObjectResources;
    // The resources object is static and so outlives any node that is built with a reference to
    // it.
    m_pSideObjects = KeCoreAllocator::New<TrackSideObjectsNode>(s_sideObjectResources);
    if (m_pSideObjects)
    {
        TrackSideObjectsNode::Setup setup;
        TrackSideObjectsNode::MakeSetup(*this, m_collision, setup);
        m_pSideObjects->CreateAABBSections(m_gen);
        m_pSideObjects->Create(setup);
        m_pSideObjects->SetTrackDetailQuality(m_trackDetail);
    }
    // Called whether or not the side objects' node could be allocated, so a callback must not take
    // it for granted. It runs on the load thread, while the game thread may be doing other work.
    if (m_pCallback)
        m_pCallback->OnCreateThread(m_gen, *this, m_collision);
    if (m_pSideObjects)
    {
        m_pSideObjects->PopulateTrack();
        m_pSideObjects->FinishCreate();
    }
    // The game thread puts their bodies in the race's world with the road.
    m_collision.SetSideObjects(m_pSideObjects);

    if (!EnterStage(LOAD_POPULATE_AND_SKY))
        return FinishLoad(1);
    m_pSkyDome = KeCoreRefPtr<KeSceneNodeSkyDome>(KeCoreAllocator::New<KeSceneNodeSkyDome>());
    if (m_pSkyDome)
        m_pSkyDome->Create();
    // Has to follow the dome's creation, because UpdateSky returns at once without a dome, and it
    // needs the height range measured at the start of the load.
    UpdateSky();
    if (m_pCallback)
        m_pCallback->OnFinishCreateThread();
    FinishLoad(0);
}

void Track::BuildSectionsEntry(void* track)
{
    KeMemoryReserve::ThreadScope reserve;
    static_cast<Track*>(track)->BuildSections();
}

// Runs on the helper thread, or on the load thread when no helper could be started. A dry stage
// passes 0 here and not m_fWaterLevel, which then holds the lowest road height.
void Track::BuildSections()
{
    if (m_pRenderable)
        m_pRenderable->Create(&m_gen, this, m_hasWater ? m_fWaterLevel : 0.0f);
}

void Track::BuildSplinesEntry(void* track)
{
    KeMemoryReserve::ThreadScope reserve;
    static_cast<Track*>(track)->BuildSplines();
}

void Track::BuildSplines()
{
    // The start, finish and splits are placed here, and the fences built,
    // which read only them and the splines: beside the collision, as the
    // splines are, instead of after it on the load thread.
    m_ai.Create(m_gen, *m_pStage);
    // The fences read the distances placed here, so they are built after them. Without a spline
    // neither exists; the load thread finds the empty spline itself after the wait and ends the
    // load.
    if (!PlaceStageDistances(*this))
        return;
    if (m_pFences)
        m_pFences->Create(*this);
}

// With both a world and a scene this adds the stage to them; with either one null it takes the
// stage out of both. Each node's parent is tested first, so a repeated call neither adds nor
// removes a node twice. A call that comes too early has no lasting effect and must be made again
// once the load is done.
void Track::AddToWorld(KePhysicsWorld* world, KeSceneNodeScene* scene)
{
    if (world && scene)
    {
        // A failed load has nothing to add, and a running one is not the
        // game thread's to touch yet.
        if (m_loadFailed || (m_threadRunning && GetLoadStage() != LOAD_DONE))
            return;
        if (m_pStage && m_pStage->m_weather == StyleDatabase::WEATHER_RAIN && m_pRainStream)
        {
            m_pRainStream->UpdateAudioParams();
            m_pRainStream->Play();
        }
        m_collision.AddToWorld(world);
        // Cones and the like must stand in the world the cars drive in, not
        // the physics manager's, or the cars pass through them.
        if (m_pSideObjects)
            m_pSideObjects->SetPhysicsWorld(world);
        // The lights first and the sky last, the scenery between them.
        for (KeSceneNodeBase* light : {m_pSunLightNode.Get(), m_pFillLightNode.Get()})
        {
            if (light && !light->GetParent())
                scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(light));
        }
        for (KeSceneNodeBase* node : GetSceneryNodes())
        {
            if (node && !node->GetParent())
                scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(node));
        }
        if (m_pSkyDome && !m_pSkyDome->GetParent())
            scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_pSkyDome.Get()));
        if (m_lensFlareNode && !m_lensFlareNode->GetParent())
            scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_lensFlareNode.Get()));
        // The water's reflection of the stage's sky, now that the sky is set;
        // the owner snaps it again when the lighting or settings change.
        SnapshotCubemap();
        return;
    }
    m_collision.AddToWorld(nullptr);
    for (KeSceneNodeBase* light : {m_pSunLightNode.Get(), m_pFillLightNode.Get()})
    {
        if (light && light->GetParent())
            light->RemoveFromParent(1);
    }
    for (KeSceneNodeBase* node : GetSceneryNodes())
    {
        if (node && node->GetParent())
            node->RemoveFromParent(1);
    }
    if (m_pSkyDome && m_pSkyDome->GetParent())
        m_pSkyDome->RemoveFromParent(1);
    if (m_lensFlareNode && m_lensFlareNode->GetParent())
        m_lensFlareNode->RemoveFromParent(1);
    // Out of the scene the bodies have left the race's world; the entities
    // forget it too, so that none is left naming a world its owner frees
    // (the sections may outlive the track in queued render tasks).
    if (m_pSideObjects)
        m_pSideObjects->SetPhysicsWorld(nullptr);
}

void Track::SetTrackDetail(unsigned int level)
{
    // Remembered because nodes made later take their level from here, in Create and on the load
    // thread.
    m_trackDetail = level;
    if (m_pRenderable)
        m_pRenderable->SetTrackDetailQuality(level);
    if (m_pWater)
        m_pWater->SetTrackDetailQuality(level);
    // During a load m_pSideObjects belongs to the load thread, which gives the node the level
    // itself, so it is touched here only once the load is done.
    if (m_pSideObjects && GetLoadStage() == LOAD_DONE)
        m_pSideObjects->SetTrackDetailQuality(level);
}

// Cuts each link to the side objects before deleting them: the draw node leaves the scene, the
// collision drops its pointer and the entities leave the physics world. In any other order one of
// these would be left pointing at freed memory. The callers stop the load first, as it may still
// be filling the node. With no side objects the call does next to nothing, so it may be repeated.
void Track::FreeSideObjects()
{
    KeSceneNodeBase* drawn = m_pSideObjects ? m_pSideObjects->GetDrawNode() : nullptr;
    if (drawn && drawn->GetParent())
        drawn->RemoveFromParent(1);
    m_collision.SetSideObjects(nullptr);
    if (m_pSideObjects)
    {
        m_pSideObjects->SetPhysicsWorld(nullptr);
        KeCoreAllocator::Delete(m_pSideObjects);
    }
    m_pSideObjects = nullptr;
}

// Takes the stage out of use, in an order that matters: the load ends first, then the side objects
// and the links to scene and physics go, and the node references are dropped last. That last step
// is queued for the render thread, or done directly when there is no render manager or it refuses
// the task. m_releaseQueued tells the destructor to flush the queue before it looks at the nodes.
void Track::Destroy()
{
    StopLoading();
    FreeSideObjects();
    AddToWorld(nullptr, nullptr);
    if (m_pThunder)
        m_pThunder->FreeAll();
    if (m_pRainStream)
        m_pRainStream->Destroy();
    if (g_pRenderManager && g_pRenderManager->AddTask(this, &Track::RenderThreadDestroy))
        m_releaseQueued = 1;
    else
        ReleaseNodes();
}

// Runs on the render thread after a queued release, otherwise on the thread that called Destroy.
// Assigning an empty reference gives up this track's hold on a node; the node itself lasts while
// something else still refers to it.
void Track::ReleaseNodes()
{
    m_pSunLightNode = KeCoreRefPtr<KeSceneNodeBase>();
    m_pFillLightNode = KeCoreRefPtr<KeSceneNodeBase>();
    m_pSunLightDef = KeCoreRefPtr<KeSceneNodeDefLight>();
    m_pFillLightDef = KeCoreRefPtr<KeSceneNodeDefLight>();
    m_pRenderable = KeCoreRefPtr<TrackRenderableNode>();
    // The collision was handed the objects of the kerb and fence nodes as plain pointers, so they
    // are withdrawn before those nodes are let go.
    m_collision.SetSceneryObjects(nullptr, nullptr);
    m_pRumbleStrips = KeCoreRefPtr<TrackRumbleStripNode>();
    m_pFences = KeCoreRefPtr<TrackFenceRenderableNode>();
    // The water first: it holds the reflection's texture.
    m_pWater = KeCoreRefPtr<TrackWaterNode>();
    m_pWaterReflection = KeCoreRefPtr<TrackWaterCubeMap>();
    m_pSkyDome = KeCoreRefPtr<KeSceneNodeSkyDome>();
}

// Entries may be null and the callers test each one. The side objects' draw node is left out until
// the load is done, since the load thread is still building it before that.
std::array<KeSceneNodeBase*, 5> Track::GetSceneryNodes() const
{
    return {m_pRenderable.Get(), m_pRumbleStrips.Get(), m_pFences.Get(), m_pWater.Get(),
            m_pSideObjects && GetLoadStage() == LOAD_DONE ? m_pSideObjects->GetDrawNode() : nullptr};
}

void Track::RenderThreadDestroy(KeRenderContext&)
{
    // Queued after the nodes' own creation tasks, which read the generator output.
    ReleaseNodes();
}

void Track::UnloadResources()
{
    if (!g_pKeResourceManager)
        return;
    for (unsigned int i = 0; i < m_loadedFiles.GetCount(); ++i)
        g_pKeResourceManager->UnloadResource(m_loadedFiles[i]);
}

// Gives the transform of a grid place, measured back from distance, or from the start when
// distance is not positive. Places lie 5 apart and staggered ones begin 15 further back: with the
// start at 200, staggered slot 2 stands at 200 - 15 - 10 = 175. A staggered place keeps the
// spline's own frame and moves sideways; any other gets a frame facing a point 10 further on.
// Without a spline the result is a default matrix.
KeMatrix4 Track::GetGridPosition(unsigned int slot, unsigned int staggered, float distance) const
{
    float d = distance > 0.0f ? distance : m_fStartDistance;
    if (staggered)
        d -= 15.0f;
    const KeAITrackSplineResource* spline = m_ai.m_spline.Get();
    if (!spline || spline->m_uNumEntries == 0)
        return KeMatrix4();
    d -= 5.0f * float(slot);
    KeMatrix4 m;
    spline->GetTransformAtDistance(m, d, 0);
    if (staggered)
    {
        const unsigned int segment = spline->GetSegmentAtDistance(d);
        // A segment number beyond the table falls back to the first entry, which keeps the read
        // inside m_pEntries.
        const KeAITrackSplineResourceEntry& entry = spline->m_pEntries[segment < spline->m_uNumEntries ? segment : 0];
        const KeVector4 across = entry.m_vLeftEdge - entry.m_vRightEdge;
        const float width = std::sqrt(across.Dot3(across));
        // Even slots move a quarter of the road's width along the frame's x axis and odd ones as
        // far the other way: on a road 8 wide, slot 0 moves by +2 and slot 1 by -2. Setting w to 1
        // afterwards makes sure that the moved row is still a point.
        const float side = (slot & 1u) ? -0.25f * width : 0.25f * width;
        m.r[3] = m.r[3] + m.r[0] * side;
        m.r[3].w = 1.0f;
        return m;
    }
    KeMatrix4 ahead;
    spline->GetTransformAtDistance(ahead, d + 10.0f, 0);
    // The direction of travel is the chord to the point 10 further on. Crossing the road's up row
    // with it gives x, and crossing it with x gives y, so the three axes stand at right angles
    // even where the road climbs or tilts.
    const KeVector4 forward = Normalised3(ahead.r[3] - m.r[3]);
    const KeVector4 x = Normalised3(m.r[1].Cross3(forward));
    const KeVector4 y = Normalised3(forward.Cross3(x));
    KeMatrix4 out;
    out.r[0] = x;
    out.r[1] = y;
    out.r[2] = forward;
    out.r[3] = KeVector4(m.r[3].x, m.r[3].y, m.r[3].z, 1.0f);
    return out;
}

void Track::RenderDebug()
{
    m_ai.RenderDebug();
    m_gen.RenderDebug();
}

// The switches live in the shared tunables, so they apply to whichever track is drawn and outlast
// the current one.
void Track::SetDebugSwitches(bool startFinish, bool gridPositions)
{
    Lightning().m_renderStartFinish = startFinish;
    Lightning().m_renderGridPositions = gridPositions;
}

void Track::RenderDebug(KeAIRenderer& renderer)
{
    RenderDebug();
    const LightningTunables& t = Lightning();
    const KeAITrackSplineResource* spline = m_ai.m_spline.Get();
    const KeCoreColourU8 white(255, 255, 255, 255);
    if (t.m_renderStartFinish && spline && spline->m_uNumEntries && m_pStage)
    {
        const float distances[5] = {m_fSplitDistances[0], m_fSplitDistances[1], m_fSplitDistances[2],
                                    m_fStartDistance, m_fFinishDistance};
        for (float d : distances)
        {
            KeMatrix4 m;
            spline->GetTransformAtDistance(m, d, 0);
            // The line reaches m_fWidth to either side of the spline, twice that in all. The small
            // lift keeps it from lying exactly in the road surface.
            const KeVector4 across = m.r[0] * m_pStage->m_fWidth;
            const KeVector4 lift(0.0f, 0.02f, 0.0f, 0.0f);
            renderer.AILine3D(m.r[3] - across + lift, m.r[3] + across + lift, white, white);
        }
    }
    if (t.m_renderGridPositions)
    {
        const KeCoreColourU8 blue(0, 0, 255, 255);
        // A negative distance makes GetGridPosition measure from the start. One plain place is
        // marked first, then the twenty staggered ones.
        renderer.AIMarker3D(GetGridPosition(0, 0, -1.0f), blue, 1.0f);
        for (unsigned int i = 0; i < 20; ++i)
            renderer.AIMarker3D(GetGridPosition(i, 1, -1.0f), blue, 1.0f);
    }
}

// ---- Sky, lights, lightning, weather audio ----

void Track::LoadSkyDome(const KeStringT<char>& skyTexture)
{
    // The sky's texture name gives both the pack and the texture in it: "dusk" loads
    // "data/styles/sky/dusk.res" here, and UpdateSky later looks for "dusk.texture.dusk". The two
    // spellings must stay in step.
    KeStringT<char> name("data/styles/sky/");
    name += skyTexture;
    name += ".res";
    for (unsigned int i = 0; i < m_loadedFiles.GetCount(); ++i)
    {
        if (m_loadedFiles[i] == name)
            return;
    }
    if (g_pKeResourceManager)
        g_pKeResourceManager->LoadResource(name);
    m_loadedFiles.Add(name);
}

// The stage's own heading wins when it is zero or more; a negative value means that the stage
// gives none. Next comes the heading of its lighting definition, and 90 when there is neither.
float Track::GetLightHeadingDeg() const
{
    if (m_pStage && m_pStage->m_fLightDirectionDeg >= 0.0f)
        return m_pStage->m_fLightDirectionDeg;
    if (m_pStage && m_pStage->m_pLighting)
        return m_pStage->m_pLighting->m_fDirectionalHeadingDeg;
    return 90.0f;
}

// Gives the dome and the water's reflection the same texture and brightness settings, so that the
// sky in the water matches the one above it. A texture that is not loaded is passed on as null.
// Before the load has made the dome the call does nothing.
void Track::UpdateSky()
{
    if (!m_pSkyDome)
        return;
    KeRenderTexture* texture = nullptr;
    if (g_pStyleDatabase && m_pStage)
    {
        const StyleDatabase::SkyDef& sky = g_pStyleDatabase->GetSky(g_pStyleDatabase->GetSkyIndex(m_pStage->m_skyDome));
        KeStringT<char> name = sky.m_texture;
        name += ".texture.";
        name += sky.m_texture;
        texture = FindTrackResource<KeRenderTexture>(name.GetText());
        m_pSkyDome->SetParams(sky.m_fBloomMul, sky.m_fBloomPower, sky.m_fSkyMul);
        if (m_pWaterReflection)
            m_pWaterReflection->SetSkyParams(texture, sky.m_fBloomMul, sky.m_fBloomPower, sky.m_fSkyMul);
    }
    m_pSkyDome->SetTexture(texture);
    UpdateSkyTransform();
}

void Track::UpdateSkyTransform()
{
    if (!m_pSkyDome)
        return;
    const bool lit = m_pStage && (m_pStage->m_pLighting || m_pStage->m_fLightDirectionDeg >= 0.0f);
    // The dome turns with the light, and a heading of 90 leaves it unturned: 180 turns it by a
    // quarter. With neither a lighting definition nor a stage heading the fixed angle is the one a
    // heading of 0 would give.
    const float a = lit ? (GetLightHeadingDeg() - 90.0f) * 0.017453292f : -1.5707963f;
    const float c = std::cos(a);
    const float s = std::sin(a);
    KeMatrix4 m;
    m.r[0] = KeVector4(c, 0.0f, -s, 0.0f);
    m.r[1] = KeVector4(0.0f, 1.0f, 0.0f, 0.0f);
    m.r[2] = KeVector4(s, 0.0f, c, 0.0f);
    float scaleLower = 0.0f;
    if (m_pStage && g_pStyleDatabase)
        scaleLower = g_pStyleDatabase->GetSky(g_pStyleDatabase->GetSkyIndex(m_pStage->m_skyDome)).m_fScaleLower;
    // Sinks the dome below the lowest ground by a share of the stage's height range. With heights
    // from 10 to 110 and a factor of 0.2 the dome sits at 10 - 0.2 * 100 = -10. The heights are
    // those the load measured.
    const float h = m_fLowestHeight - scaleLower * (m_fHighestHeight - m_fLowestHeight);
    m.r[3] = KeVector4(0.0f, h, 0.0f, 1.0f);
    m_pSkyDome->SetLocalTransform(m);
    if (m_pWaterReflection)
        m_pWaterReflection->SetSkyTransform(m);
}

void Track::SnapshotCubemap()
{
    if (m_pWaterReflection)
        m_pWaterReflection->SnapshotCubemap();
}

// Makes a definition and a scene node for each of the two lights, the directional one at index 0
// and the ambient one at index 1. They start with all parameters at 1 and get the stage's real
// values from the first light message, posted at the end. If a definition or its resource is
// missing the node stays null, which later code tests for.
void Track::CreateLighting()
{
    m_hasLights = 1;
    KeCoreRefPtr<KeSceneNodeDefLight>* definitions[2] = {&m_pSunLightDef, &m_pFillLightDef};
    KeCoreRefPtr<KeSceneNodeBase>* nodes[2] = {&m_pSunLightNode, &m_pFillLightNode};
    for (unsigned int i = 0; i < 2; ++i)
    {
        *definitions[i] = KeCoreRefPtr<KeSceneNodeDefLight>(KeCoreAllocator::New<KeSceneNodeDefLight>());
        if (*definitions[i] && (*definitions[i])->GetLightResource())
        {
            KeModelResourceLight* resource = (*definitions[i])->GetLightResource();
            resource->SetTypeValue(i == 0 ? eKeLightType_Directional : eKeLightType_Ambient);
            resource->SetParameters(KeVector4(1, 1, 1, 1));
            resource->UpdateAABB();
            *nodes[i] = (*definitions[i])->Instance(nullptr, nullptr);
        }
    }
    OnLightingChanged();
}

// Works out the sun's frame from the stage's lighting and then posts the current flash value, from
// which the colours and intensities follow. It is called by Create and Reset, and during a flash
// on each frame that changes the flash value.
void Track::OnLightingChanged()
{
    if (!m_pStage)
        return;
    if (const LightingDatabase::LightingDef* def = m_pStage->m_pLighting)
    {
        const float p = def->m_fDirectionalPitchDeg * 0.017453292f;
        const float h = GetLightHeadingDeg() * 0.017453292f;
        // The direction in which the light travels, with a positive pitch pointing down: a pitch
        // of 30 and a heading of 90 give (0.87, -0.5, 0). The two cross products complete a frame
        // around it, and the direction becomes the third row.
        const KeVector4 d = Normalised3(KeVector4(std::cos(p) * std::sin(h), -std::sin(p), std::cos(p) * std::cos(h), 0));
        const KeVector4 x = Normalised3(KeVector4(0, 1, 0, 0).Cross3(d));
        const KeVector4 y = Normalised3(d.Cross3(x));
        m_sunLight.m_transform.r[0] = x;
        m_sunLight.m_transform.r[1] = y;
        m_sunLight.m_transform.r[2] = d;
        m_sunLight.m_transform.r[3] = KeVector4(0, 0, 0, 0);
        m_sunLight.m_transformChanged = 1;
        if (m_pSunLightNode)
        {
            KeMatrix4 placed = m_sunLight.m_transform;
            placed.r[3] = KeVector4(0, 0, 0, 1);
            static_cast<KeSceneNodeTransform*>(m_pSunLightNode.Get())->SetLocalTransform(placed);
        }
        // While a load runs, the dome belongs to the load thread, which sets its transform through
        // UpdateSky.
        if (GetLoadStage() == LOAD_DONE)
            UpdateSkyTransform();
    }
    PostLightMessage();
}

// Only the flash value travels, as a copy inside the task, so the render thread does not depend on
// m_fFlashValue, which the game thread keeps changing. Without a render manager the light records
// are updated at once, but the scene's light resources are not.
void Track::PostLightMessage()
{
    LightMessage message{m_fFlashValue};
    ++m_lightingMessages;
    if (g_pRenderManager)
        g_pRenderManager->AddTaskCopy(this, &Track::RenderThreadUpdateLighting, &message, sizeof(message));
    else
        ApplyLightMessage(message);
}

void Track::RenderThreadUpdateLighting(KeRenderContext& context, LightMessage* message)
{
    if (!message || !m_pStage || !m_pStage->m_pLighting)
        return;
    ApplyLightMessage(*message);
    // The scene's lights and sky take what the records now hold.
    const LightState* states[2] = {&m_sunLight, &m_fillLight};
    KeSceneNodeDefLight* definitions[2] = {m_pSunLightDef.Get(), m_pFillLightDef.Get()};
    for (unsigned int i = 0; i < 2; ++i)
    {
        KeModelResourceLight* resource = definitions[i] ? definitions[i]->GetLightResource() : nullptr;
        if (!resource)
            continue;
        const LightState& state = *states[i];
        // The type numbers are those ApplyLightMessage writes: 1 for the sun, 2 for the fill
        // light. The array order must match that of the definitions, as index 0 alone receives the
        // shader flag.
        resource->RenderThreadSetType(context, state.m_type == 1 ? eKeLightType_Directional : eKeLightType_Ambient);
        resource->SetColour(KeVector4(state.m_colour.Red(), state.m_colour.Green(), state.m_colour.Blue(),
                                      state.m_colour.Alpha()));
        resource->SetIntensity(state.m_fIntensity);
        if (i == 0)
            resource->SetFlag(state.m_shaderFlag);
    }
    if (m_pSkyDome)
        m_pSkyDome->RenderThreadSetFlashColour(
            context, KeVector4(m_skyFlashColour.Red(), m_skyFlashColour.Green(), m_skyFlashColour.Blue(),
                               m_skyFlashColour.Alpha()));
}

// Mixes the stage's lighting with the flash into the two light records and the sky's flash colour.
// It starts from the lighting definition each time and not from the last result, so errors do not
// build up over a flash, and a value of 0 brings back the stage's own lights exactly.
void Track::ApplyLightMessage(const LightMessage& message)
{
    if (!m_pStage || !m_pStage->m_pLighting)
        return;
    const LightingDatabase::LightingDef& def = *m_pStage->m_pLighting;
    const LightningTunables& t = Lightning();
    const float f = message.m_fFlash;
    const KeCoreColourF32T<0, 1, 2, 3> L(t.m_colour.Red(), t.m_colour.Green(), t.m_colour.Blue(), 1.0f);
    KeCoreColourF32T<0, 1, 2, 3> sun(def.m_directionalColour.Red(), def.m_directionalColour.Green(),
                                     def.m_directionalColour.Blue(), 0.0f);
    float sunIntensity = def.m_fDirectionalIntensity;
    KeCoreColourF32T<0, 1, 2, 3> ambient(def.m_ambientColour.Red(), def.m_ambientColour.Green(),
                                         def.m_ambientColour.Blue(), 0.0f);
    float ambientIntensity = def.m_fAmbientIntensity;
    // The recorded curves dip slightly below zero near their end; such a value leaves the stage's
    // lights unblended.
    if (f > 0.0f)
    {
        // The flash washes the ambient light towards the lightning colour and
        // puts the sun out, in proportion to the flash.
        ambient = KeCoreColourF32T<0, 1, 2, 3>(ambient.Red() + (L.Red() - ambient.Red()) * f,
                                               ambient.Green() + (L.Green() - ambient.Green()) * f,
                                               ambient.Blue() + (L.Blue() - ambient.Blue()) * f,
                                               ambient.Alpha() + (L.Alpha() - ambient.Alpha()) * f);
        // With an ambient intensity of 0.4, a flash of 0.5 and a flash intensity of 2.5 this gives
        // 0.2 + 1.25 = 1.45. If the strongest blended channel is 0.8, the product 1.16 is above 1,
        // and the limit below lowers the intensity to 1 / 0.8 = 1.25.
        ambientIntensity = ambientIntensity * (1.0f - f) + f * t.m_fFlashIntensity;
        sunIntensity *= 1.0f - f;
        // The flash lights the stage as brightly as a full white light at
        // most, the brightest a stage's own lighting can be: beyond that every
        // pale surface and the sky turn white and the stage is lost in the
        // flash instead of shown by it.
        const float strongest = std::fmax(ambient.Red(), std::fmax(ambient.Green(), ambient.Blue()));
        // The test cannot pass when strongest is 0, so the division is always defined.
        if (strongest * ambientIntensity > 1.0f)
            ambientIntensity = 1.0f / strongest;
    }
    m_skyFlashColour = KeCoreColourF32T<0, 1, 2, 3>(L.Red() * f, L.Green() * f, L.Blue() * f, L.Alpha() * f);
    m_sunLight.m_type = 1;
    m_sunLight.m_colour = sun;
    m_sunLight.m_fIntensity = sunIntensity;
    m_sunLight.m_shaderFlag = 1;
    m_fillLight.m_type = 2;
    m_fillLight.m_colour = ambient;
    m_fillLight.m_fIntensity = ambientIntensity;
}

// Puts the lightning to rest and, if the stage's lighting asks for lightning, draws the wait until
// the first flash from the tunable range. A timer of exactly -1 means no random lightning, which
// is how Update recognises it. The lights are posted again at the end, so a flash cut short does
// not leave them bright.
void Track::Reset()
{
    m_fLightningTimer = -1.0f;
    m_fFlashTime = 0.0f;
    m_fFlashValue = 0.0f;
    m_fFlashDuration = 0.5f;
    m_fThunderCountdown = 0.0f;
    m_thunderSound = 0;
    m_flashCurve = 0;
    if (m_pStage && m_pStage->m_pLighting && m_pStage->m_pLighting->m_lightning)
    {
        const LightningTunables& t = Lightning();
        m_fLightningTimer = t.m_fRandomMinTime + (t.m_fRandomMaxTime - t.m_fRandomMinTime) *
                                                     m_lightningRandom.genrand_float01();
    }
    OnLightingChanged();
}

// Returns how many of the packs failed. The flag is set before anything else, so that Update makes
// the report once per Create, whatever the outcome.
unsigned int Track::ReportFailedSideObjectPacks()
{
    m_uSideObjectPacksChecked = 1;
    unsigned int failed = 0;
    for (const char* pack : k_SIDE_OBJECT_PACKS)
    {
        const KeStringT<char> name(pack);
        if (!g_pKeResourceManager || !g_pKeResourceManager->IsFailed(name))
            continue;
        ++failed;
        const char* why = g_pKeResourceManager->GetLoadError(name);
        std::fprintf(stderr, "Track: side-object pack \"%s\" could not be loaded: %s; the stage goes without what it holds\n",
                     pack, why && why[0] ? why : "no reason given");
    }
    return failed;
}

void Track::Update(float dt)
{
    // The packs were asked for with the stage; once the load is done their
    // fate is known, and a roadside that is missing is said so once.
    if (!m_uSideObjectPacksChecked && GetLoadStage() == LOAD_DONE && m_pStage && !GetIsLoadingFiles())
        ReportFailedSideObjectPacks();
    if (m_fLightningTimer != -1.0f)
    {
        if (m_fLightningTimer > 0.0f)
        {
            // The timer passes zero and starts a flash in the same frame. The next frame finds it
            // no longer positive and draws the wait for the following flash, so that wait runs
            // from the start of a flash and not from its end.
            m_fLightningTimer -= dt;
            if (m_fLightningTimer <= 0.0f)
                StartLightningFlash();
        }
        else
        {
            const LightningTunables& t = Lightning();
            m_fLightningTimer = t.m_fRandomMinTime + (t.m_fRandomMaxTime - t.m_fRandomMinTime) *
                                                         m_lightningRandom.genrand_float01();
        }
    }
    UpdateLightningFlash(dt);
}

// Spreads the delays evenly over the sounds. With limits of 1 and 4 and two sounds, a delay of 2
// gives t = 0.33 and sound 0, while a delay of 3 gives t = 0.67 and sound 1. With the limits in
// order, a delay not above the minimum gives the first sound. A count of 0 also returns 0, so the
// caller must know that there is a sound to play.
unsigned int Track::GetThunderSound(float delay, float minDelay, float maxDelay, unsigned int count)
{
    float t = 0.0f;
    if (delay > maxDelay)
        t = 1.0f;
    else if (maxDelay > minDelay && delay > minDelay)
        t = (delay - minDelay) / (maxDelay - minDelay);
    const unsigned int sound = unsigned(std::floor(t * float(count)));
    // A delay at the maximum gives t = 1: the last sound, not one past it.
    return count == 0 ? 0u : (sound >= count ? count - 1 : sound);
}

float Track::GetLightningCurveValue(unsigned int curve, float x)
{
    // A curve number outside the three falls back to the first curve, which keeps the index inside
    // the array.
    const KeCoreDataCurve& c = Lightning().m_curves[curve < 3 ? curve : 0];
    return c.SmoothLookup(x);
}

void Track::StartLightningFlash()
{
    const LightningTunables& t = Lightning();
    // Just above zero, because UpdateLightningFlash takes a time of 0 to mean that no flash is
    // running; the curve still starts practically at its first sample.
    m_fFlashTime = 1e-9f;
    m_fFlashDuration = t.m_fFlashDurationMin + (t.m_fFlashDurationMax - t.m_fFlashDurationMin) *
                                                   m_lightningRandom.genrand_float01();
    m_flashCurve = m_lightningRandom.genrand_u32() % 3u;
    const float delay = t.m_fThunderMin + (t.m_fThunderMax - t.m_fThunderMin) * m_lightningRandom.genrand_float01();
    m_fThunderCountdown = delay;
    // The sound is chosen now, from the same delay that starts the countdown, and played when that
    // runs out. There is one countdown and one chosen sound, so a new flash sets both afresh.
    m_thunderSound = GetThunderSound(delay, t.m_fThunderMin, t.m_fThunderMax, m_pThunder ? m_pThunder->GetCount() : 0);
}

void Track::UpdateLightningFlash(float dt)
{
    const float old = m_fFlashValue;
    if (m_fFlashTime > 0.0f)
    {
        // x is held at 1 past the end of the flash, and a duration of 0 gives 0 instead of a
        // division by zero.
        const float x = m_fFlashTime > m_fFlashDuration ? 1.0f
                                                         : (m_fFlashDuration > 0.0f ? m_fFlashTime / m_fFlashDuration
                                                                                    : 0.0f);
        m_fFlashValue = GetLightningCurveValue(m_flashCurve, x);
        m_fFlashTime += dt;
        // Ending the flash clears only its time. On the next frame the branch below brings the
        // value to 0, and the comparison after it then posts the stage's normal lighting.
        if (m_fFlashTime > m_fFlashDuration)
            m_fFlashTime = 0.0f;
    }
    else
        m_fFlashValue = 0.0f;
    // Posting only on a change keeps the long waits between flashes free of lighting messages.
    if (m_fFlashValue != old)
        OnLightingChanged();
    // The thunder has a countdown of its own and runs on after the flash: with the default
    // tunables a flash lasts at most 0.75 s, while its thunder follows after 1 to 4 s.
    if (m_fThunderCountdown > 0.0f)
    {
        m_fThunderCountdown -= dt;
        if (m_fThunderCountdown <= 0.0f && m_pThunder)
            m_pThunder->Trigger(m_thunderSound, 1.0f);
    }
}

// Sets up the thunder group and the rain stream from recordings that are already loaded. It can be
// called for stage after stage: the two objects are kept and only their data and settings are
// given again.
void Track::CreateWeatherAudio()
{
    if (!m_pThunder)
        m_pThunder = KeCoreAllocator::New<KeAudioGroup>();
    if (!m_pRainStream)
        m_pRainStream = KeCoreAllocator::New<KeAudioStream>();
    const KeResourceBinary* found[2] = {};
    unsigned int count = 0;
    // Recordings that are not loaded are passed over and the rest move up, so found[i] belongs to
    // stream i, and the group has 0, 1 or 2 streams.
    for (unsigned int hash : k_THUNDER_HASHES)
    {
        if (const KeResourceBinary* binary = FindTrackResourceByHash<KeResourceBinary>(hash))
            found[count++] = binary;
    }
    if (m_pThunder)
    {
        m_pThunder->CreateStreams(count);
        for (unsigned int i = 0; i < count; ++i)
        {
            if (KeAudioStream* stream = m_pThunder->GetStream(i))
            {
                stream->SetFileData(found[i]->GetSize(), found[i]->GetData());
                stream->m_uChannel = 3;
                stream->m_fVolume = 1.3f;
            }
        }
        m_pThunder->SetEnabled(1);
    }
    const KeResourceBinary* rain = FindTrackResource<KeResourceBinary>(k_RAIN_NAME);
    if (rain && m_pRainStream)
    {
        m_pRainStream->SetFileData(rain->GetSize(), rain->GetData());
        m_pRainStream->m_uChannel = 3;
        // The rain repeats for as long as it plays. It is only prepared here; AddToWorld starts
        // it, and only on a stage whose weather is rain.
        m_pRainStream->m_params.m_uLoop = 1;
        m_pRainStream->m_fVolume = 0.42f;
    }
}

// Returns 1 only for a well-formed document whose "LensFlare" element names a texture. The output
// is emptied first, so an early failure does not leave the name of a previous read in it.
unsigned int Track::ReadLensFlare(const void* bytes, unsigned int size, KeStringT<char>& outTexture)
{
    outTexture = KeStringT<char>();
    if (!bytes || size == 0)
        return 0;
    KeCoreXMLFileLoader document;
    document.LoadFile(bytes, size);
    if (!document.IsWellFormed())
        return 0;
    KeCoreXMLElement* element = document.FindChildRecurse("LensFlare", nullptr);
    if (!element)
        return 0;
    KeCoreXMLAttribute* texture = element->FindAttribute("texture", 0);
    if (!texture)
        return 0;
    texture->AccessAsString8(outTexture, 1);
    return outTexture.IsEmpty() ? 0u : 1u;
}

// Works in two steps with different outcomes. Once the document and its texture are found, the
// m_lensFlare record exists and the result is 1; the drawn node is kept only if its buffer, its
// flare and the XML element are all there as well. A result of 1 therefore does not promise a
// node, and UpdateLensFlare tests for one.
unsigned int Track::CreateLensFlare()
{
    m_lensFlare = LensFlare();
    const KeResourceBinary* xml = FindTrackResource<KeResourceBinary>("genericfx.binary.lensflare.xml");
    KeStringT<char> textureName;
    if (!xml || !ReadLensFlare(xml->GetData(), xml->GetSize(), textureName))
        return 0;
    KeRenderTexture* texture = FindTrackResource<KeRenderTexture>(textureName.GetText());
    if (!texture)
        return 0;
    m_lensFlare.m_exists = 1;
    m_lensFlare.m_pTexture = texture;
    KeCoreRefPtr<KeSceneNodeLightFlares> node(KeCoreAllocator::New<KeSceneNodeLightFlares>());
    if (!node || !node->Create(k_LENS_FLARE_VERTICES))
        return 1;
    KeSceneNodeLightFlares::Flare* flare = node->AddFlare(KeCoreRefPtr<KeRenderTexture>(texture));
    // Parsed a second time, because ReadLensFlare keeps its document to itself and hands back only
    // the texture's name.
    KeCoreXMLFileLoader document;
    document.LoadFile(xml->GetData(), xml->GetSize());
    KeCoreXMLElement* element = document.FindChildRecurse("LensFlare", nullptr);
    if (!flare || !element)
        return 1;
    flare->ExtractFromXML(*element);
    // Stored last, so a node that could not be completed goes away with the local reference and is
    // not picked up by AddToWorld.
    m_lensFlareNode = node;
    return 1;
}

void Track::UpdateLensFlare(const KeVector4& cameraPosition, float domeRadius)
{
    if (!m_lensFlare.m_exists)
        return;
    // The sun's elevation comes from the sky, its heading from the lighting:
    // the two are set apart.
    float elevationDeg = 30.0f;
    KeCoreColourF32T<0, 1, 2, 3> colour(1.0f, 1.0f, 1.0f, 1.0f);
    if (g_pStyleDatabase && m_pStage)
    {
        const StyleDatabase::SkyDef& sky = g_pStyleDatabase->GetSky(g_pStyleDatabase->GetSkyIndex(m_pStage->m_skyDome));
        elevationDeg = sky.m_fSunAngle;
        colour = sky.m_flareColour;
    }
    const float e = elevationDeg * 0.017453292f;
    const float h = GetLightHeadingDeg() * 0.017453292f;
    // d points from the sun towards the camera, so the flare stands at the camera minus d times
    // the radius. An elevation of 30 and a heading of 90 give d = (0.87, -0.5, 0); with a radius
    // of 100 the flare is 87 away along -x and 50 up. It is placed relative to the camera, so the
    // call must be repeated as the camera moves.
    const KeVector4 d(std::cos(e) * std::sin(h), -std::sin(e), std::cos(e) * std::cos(h), 0.0f);
    m_lensFlare.m_transform = KeMatrix4();
    m_lensFlare.m_transform.r[3] = cameraPosition - d * domeRadius;
    m_lensFlare.m_transform.r[3].w = 1.0f;
    m_lensFlare.m_transform.r[2] = d;
    m_lensFlare.m_colour = colour;
    // The record above is filled even when there is no drawn node; only the copy into the node's
    // flare depends on it.
    KeSceneNodeLightFlares::Flare* flare = m_lensFlareNode ? m_lensFlareNode->GetFlare(0) : nullptr;
    if (!flare)
        return;
    flare->m_transform = m_lensFlare.m_transform;
    flare->m_colour[0] = colour.Red();
    flare->m_colour[1] = colour.Green();
    flare->m_colour[2] = colour.Blue();
    flare->m_intensity = 1.0f;
}
