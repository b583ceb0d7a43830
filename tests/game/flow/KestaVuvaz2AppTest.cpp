#include "game/flow/KestaVuvaz2App.h"

#include "engine/app/KeAudioManager.h"
#include "engine/app/KeFullAppViewer.h"
#include "engine/app/KeInputReplay.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIFocusHandler.h"
#include "game/flow/RaceManager.h"
#include "game/hud/GlobalUI.h"
#include "game/hud/GlobalUIMousePointer.h"
#include "game/hud/HUDObjControls.h"
#include "game/hud/HUDObjInfo.h"
#include "game/vehicle/VehicleController.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/scene/KeSceneNodeLight.h"
#include "engine/app/KeKeyboard.h"
#include "engine/camera/KeCameraDebug.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "engine/app/KeExposedVarsManager.h"
#include "engine/app/KeInputManager.h"
#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/ui/KeUIManager.h"
#include "engine/resource/KeResource.h"
#include "engine/resource/KeResourceManager.h"
#include "game/flow/Game.h"
#include "game/flow/GameDatabase.h"
#include "game/flow/ScreenshotWriter.h"
#include "game/flow/StateModeBase.h"
#include "game/flow/World.h"
#include "game/flow/StateModeTypes.h"
#include "game/frontend/StateModeFrontEnd.h"
#include "game/hud/HUDObjGraphicsDetect.h"
#include "game/modes/StateModeGraphicsDetect.h"
#include "game/modes/StateModeTimeTrial.h"
#include "game/track/Track.h"
#include "game/track/TrackCollision.h"
#include "game/track/TrackSideObjectsNode.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "game/vehicle/Vehicle.h"
#include "engine/ai/KeAITrackSplineResource.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

// The Mesa GL driver keeps process-lifetime allocations and is unloaded before
// LeakSanitizer runs, so its leaks cannot be suppressed by module; leak checking is
// off for this binary (the engine's own tests keep it on).
extern "C" int __lsan_is_turned_off()
{
    return 1;
}

namespace
{
class StepRecorder : public KeFullApp::StepListener
{
public:
    std::vector<std::string> m_steps;
    void OnStep(const char* pStep) override { m_steps.push_back(pStep); }
};

// The product application opened headless on the test thread (which plays the game
// thread), with every step of opening and closing recorded.
class KestaVuvaz2AppTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        // As the program does: a pad is read though no window has the focus.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER);
        KeFullApp::ms_pStepListener = &m_recorder;
        // The program's states, as its main registers them; the start
        // button presses itself, as in a headless run that names its stage
        // (the race starts at once, without the menus).
        RegisterFlowStates();
        RegisterModeStates();
        RegisterFrontEndStates();
        StateModeBase::ms_uAutoButtons = 1;
        StateModeFrontEnd::ms_uCommandLineRace = 1;
        m_pApp = new KestaVuvaz2App();
        m_pApp->m_bundlePath = KE_TEST_BUILD_DIR;
        m_pApp->m_documentsPath = m_documents.c_str();
        m_pApp->m_pFrameListener = &m_screenshot;
        // A quarter of the product's window each way: the screens are laid out
        // on their canvas whatever the window, so the pictures are the same at a
        // sixteenth of the pixels, which the software rasteriser fills on the
        // processor. A test of the product's own window puts it back.
        m_productWidth = m_pApp->m_params.m_uWidth;
        m_productHeight = m_pApp->m_params.m_uHeight;
        m_pApp->m_params.m_uWidth = m_productWidth / 4;
        m_pApp->m_params.m_uHeight = m_productHeight / 4;
    }
    void AtTheProductsWindowSize()
    {
        m_pApp->m_params.m_uWidth = m_productWidth;
        m_pApp->m_params.m_uHeight = m_productHeight;
    }
    void TearDown() override
    {
        if (m_pApp->m_uOpened)
            m_pApp->Close();
        delete m_pApp;
        KeFullApp::ms_pStepListener = nullptr;
        StateModeBase::ms_uAutoButtons = 0;
        StateModeBase::ms_uWaitForLoads = 0;
        StateModeFrontEnd::ms_uCommandLineRace = 0;
        StateModeFrontEnd::ms_uGameType = 0xFFFFFFFFu;
        SDL_Quit();
    }

    std::string m_documents = std::string(KE_TEST_BUILD_DIR) + "/kestavuvaz2apptest-documents";
    StepRecorder m_recorder;
    ScreenshotWriter m_screenshot;
    KestaVuvaz2App* m_pApp = nullptr;
    unsigned int m_productWidth = 0;
    unsigned int m_productHeight = 0;
};

}

TEST_F(KestaVuvaz2AppTest, OpensInOrderRunsFramesThroughTheRenderThreadAndClosesInReverse)
{
    AtTheProductsWindowSize();
    ASSERT_EQ(1u, m_pApp->Open());
    ASSERT_NE(nullptr, g_pRenderManager) << "no GL ES device with the offscreen driver";
    EXPECT_EQ(1u, g_pRenderManager->IsThreaded());
    // The renderer's compiled-in shaders are registered in the open resource database.
    EXPECT_NE(nullptr, g_pRenderManager->GetShaderManager().GetZPrepassShader());
    EXPECT_NE(nullptr, g_pRenderManager->GetShaderManager().GetMaskZBiasShader());

    const std::vector<std::string> expectedOpen = {
        "open KeFullApp_Platform", "open KeFileManager", "open KeResourceManager", "open KeRenderManager",
        "open KeExposedVarsManager", "open KeInputManager", "open KePhysicsManager", "open KeModelManager", "open KeUIManager",
        "open KeSceneManager", "open KeAudioManager", "open KeParticleManager", "open KeAIManager", "open KeSplineManager",
        "open KeEventTracker", "open KeLeaderboardManager", "open KeSocialManager", "open KeKamcord",
        "open KeNotificationManager", "open KeGooglePlay", "open KeGameCenter", "open KeChartBoost",
        "open GameDatabase"};
    EXPECT_EQ(expectedOpen, m_recorder.m_steps);

    // The renderer's alpha-reference override is tunable while the app runs.
    const char* const alphaRefPath = "KestaEngine/KeRender/Override Alpha Ref";
    KeExposedVarsVariable* alphaRef = KeExposedVarsManager::GetInstance()->FindVariable(alphaRefPath);
    ASSERT_NE(nullptr, alphaRef);
    EXPECT_EQ(KeExposedVarsVariable::k_S32, alphaRef->m_type);
    EXPECT_EQ(static_cast<void*>(&KeRenderManager::ms_overrideAlphaRef), alphaRef->m_pValue);
    EXPECT_EQ(-1, KeRenderManager::ms_overrideAlphaRef.load());
    // So are the stage generator's tunables and debug switches.
    EXPECT_NE(nullptr, KeExposedVarsManager::GetInstance()->FindVariable("Game/TrackGen/Track Mesh Segment Target Width"));
    EXPECT_NE(nullptr,
              KeExposedVarsManager::GetInstance()->FindVariable("Game/TrackGen/Debug/Create world mesh renderable"));

    // 300 frames: a slow frame is simulated as 1/12 s, and the frame rate averages the
    // last 120 frame times.
    unsigned int executedBefore = g_pRenderManager->GetExecutedCount();
    std::vector<float> frameTimes;
    for (unsigned int frame = 0; frame < 300; ++frame)
    {
        float dt = frame % 50 == 7 ? 0.5f : 1.0f / 60.0f;
        ASSERT_EQ(1u, m_pApp->Update(dt));
        frameTimes.push_back(m_pApp->m_fFrameTime);
        EXPECT_LE(m_pApp->m_fFrameTime, 1.0f / 12.0f + 1e-7f);
    }
    EXPECT_FLOAT_EQ(1.0f / 12.0f, frameTimes[7]);
    float sum = 0.0f;
    for (unsigned int i = 300 - 120; i < 300; ++i)
        sum += frameTimes[i];
    EXPECT_NEAR(120.0f / sum, m_pApp->m_fFrameRate, 1e-2f);
    EXPECT_EQ(120u, m_pApp->m_frameHistory.size());

    // The game was created in the frame loading finished and has updated since.
    EXPECT_EQ(0u, m_pApp->GetIsLoading());
    ASSERT_NE(nullptr, m_pApp->GetGame());
    EXPECT_EQ(1u, m_pApp->GetGame()->GetIsCreated());
    EXPECT_GE(m_pApp->GetGame()->GetFramesUpdated(), 290u);
    EXPECT_GT(g_pRenderManager->GetExecutedCount(), executedBefore + 300u);

    // Drawn through the render thread: the frames read back show the game's
    // colour while the race's stage loads, and the race once it has loaded.
    const unsigned int raceShowing =
        g_pWorld && g_pWorld->GetIsShowing();
    g_pRenderManager->Flush();
    ASSERT_GT(m_screenshot.GetFramesCaptured(), 250u);
    unsigned int pixel = m_screenshot.GetPixel(m_screenshot.GetWidth() / 2, m_screenshot.GetHeight() / 2);
    const float rgb[3] = {(float)(pixel >> 24), (float)((pixel >> 16) & 0xFF), (float)((pixel >> 8) & 0xFF)};
    if (!raceShowing)
    {
        for (unsigned int c = 0; c < 3; ++c)
            EXPECT_NEAR(Game::k_CLEAR_COLOUR[c] * 255.0f, rgb[c], 2.0f) << c;
    }
    else
    {
        EXPECT_GT(rgb[0] + rgb[1] + rgb[2], 60.0f) << "the race view draws over the whole screen";
    }

    m_recorder.m_steps.clear();
    m_pApp->m_uQuitRequested = 1;
    EXPECT_EQ(0u, m_pApp->Update(1.0f / 60.0f));
    EXPECT_EQ(0u, m_pApp->m_uOpened.load());
    const std::vector<std::string> expectedClose = {
        "destroy Game", "close GameDatabase", "close KeLeaderboardManager", "close KeSocialManager",
        "close KeEventTracker", "close KeKamcord", "close KeNotificationManager", "close KeGooglePlay",
        "close KeGameCenter", "close KeChartBoost", "close KeSplineManager", "close KeSceneManager", "unload all resources",
        "close KeAIManager", "close KeParticleManager", "close KeAudioManager", "close KeExposedVarsManager",
        "close KeUIManager", "close KeModelManager", "close KePhysicsManager", "close KeInputManager", "close KeRenderManager",
        "close KeResourceManager", "close KeFileManager"};
    EXPECT_EQ(expectedClose, m_recorder.m_steps);
    EXPECT_EQ(nullptr, KeExposedVarsManager::GetInstance()->FindVariable(alphaRefPath));
    EXPECT_EQ(nullptr, g_pRenderManager);
    EXPECT_EQ(nullptr, g_pInputManager);
    EXPECT_EQ(nullptr, g_pKeAudioManager);
}

namespace
{
enum eLook : unsigned int
{
    LOOK_ROAD = 0,
    LOOK_TERRAIN,
    LOOK_OTHER,
};

// The stage's road is a grey-brown gravel, its terrain green, under a sky
// of pale blue.
eLook Classify(unsigned int rgba)
{
    const int r = int(rgba >> 24), g = int((rgba >> 16) & 0xFF), b = int((rgba >> 8) & 0xFF);
    if (g > r + 8 && g > b + 20)
        return LOOK_TERRAIN;
    if (std::abs(r - g) < 25 && std::abs(g - b) < 30 && r > 60 && r < 220 && b < r + 10)
        return LOOK_ROAD;
    return LOOK_OTHER;
}

// Where a world point shows on a picture of width x height seen through view
// (vertical field of view), top-left origin; 0 behind the eye or off the picture.
unsigned int Project(const KeCameraInfo& view, const KeVector4& point, unsigned int width, unsigned int height,
                     unsigned int& outX, unsigned int& outY)
{
    const KeVector4 forward = (view.m_target - view.m_position).Normalised3();
    const KeVector4 right = forward.Cross3(view.m_up).Normalised3();
    const KeVector4 up = right.Cross3(forward);
    const KeVector4 d = point - view.m_position;
    const float z = d.Dot3(forward);
    if (z < view.m_fNear)
        return 0;
    const float h = std::tan(view.m_fFovDegs * 0.017453292f * 0.5f);
    const float x = 0.5f + 0.5f * d.Dot3(right) / (z * h * float(width) / float(height));
    const float y = 0.5f - 0.5f * d.Dot3(up) / (z * h);
    if (x < 0.0f || x >= 1.0f || y < 0.0f || y >= 1.0f)
        return 0;
    outX = unsigned(x * float(width));
    outY = unsigned(y * float(height));
    return 1;
}

// The base pack whose bytes hold p, or null.
const char* BasePackHolding(const void* p)
{
    for (unsigned int i = 0; i < GameDatabase::k_BASE_PACK_COUNT; ++i)
    {
        for (unsigned int half = 0; half < 2; ++half)
        {
            const KeResource* bytes = g_pKeResourceManager->GetResource(KeStringT<char>(GameDatabase::k_BASE_PACKS[i]), half);
            if (bytes && p >= bytes->m_pData && p < bytes->m_pData + bytes->m_size)
                return GameDatabase::k_BASE_PACKS[i];
        }
    }
    return nullptr;
}
}  // namespace

// The race view shows the stage as the track builds it, from the chase
// camera: road pixels where the road ahead of the car projects, terrain far
// to its sides. Then the program closes in its own order, the game (and with
// it the track's road and terrain materials) before the game's packs, the
// scene manager after them; under the address sanitizer a shader held past
// its pack's unloading would end the test.
TEST_F(KestaVuvaz2AppTest, RaceShowsTheStagesRoadFromTheChaseCameraAndClosesCleanly)
{
    // The first stage is the tutorial's, whose hint box would stand in
    // front of the road: the stage is raced as a time trial.
    StateModeFrontEnd::ms_uGameType = StateModeTypes::TIMETRIAL;
    ASSERT_EQ(1u, m_pApp->Open());
    ASSERT_NE(nullptr, g_pRenderManager) << "no GL ES device with the offscreen driver";
    // Until the countdown's camera blend has ended and the shaders are built.
    Vehicle* player = nullptr;
    unsigned int frames = 0;
    for (; frames < 3000; ++frames)
    {
        ASSERT_EQ(1u, m_pApp->Update(1.0f / 60.0f));
        const Game* game = m_pApp->GetGame();
        const World* world = game && game->GetIsCreated() ? g_pWorld : nullptr;
        player = world ? world->GetPlayer() : nullptr;
        if (player && player->GetStats().m_fTimer > 1.0f &&
            !g_pRenderManager->GetShaderManager().GetHasPendingCompiles())
            break;
    }
    ASSERT_NE(nullptr, player) << "no race after " << frames << " frames";
    ASSERT_EQ(1u, g_pWorld->GetIsShowing());
    ASSERT_NE(nullptr, g_pWorld->GetCamera());
    const World& world = *g_pWorld;
    const Track* track = world.GetTrack();
    ASSERT_NE(nullptr, track);
    ASSERT_NE(nullptr, track->m_ai.m_spline.Get());
    // Every wheel throws up something from every surface of the stage it
    // can drive on, by the definitions the stage's styles name.
    unsigned int triangles[TrackCollision::SURFACE_COUNT] = {};
    for (const KeCollisionMeshBuilder::Tri& tri : track->m_collision.GetTriangles())
        triangles[tri.m_surface < TrackCollision::SURFACE_COUNT ? tri.m_surface : 0] += 1;
    const KeCoreArray<KeCollisionMeshBuilder::Surface>& surfaces = track->m_collision.GetSurfaces();
    unsigned int driven = 0;
    for (unsigned int i = 0; i < surfaces.GetCount() && i < TrackCollision::SURFACE_COUNT; ++i)
    {
        for (unsigned int slot = 0; slot < 4; ++slot)
        {
            if (triangles[i] == 0 || surfaces[i].m_surfaceId != Vehicle::k_SURFACE_MATERIALS[slot])
                continue;
            ++driven;
            for (unsigned int wheel = 0; wheel < 4; ++wheel)
                EXPECT_NE(nullptr, player->GetSurfaceEmitter(slot, wheel))
                    << surfaces[i].m_name.c_str() << " (material " << surfaces[i].m_surfaceId << "), wheel " << wheel;
        }
    }
    EXPECT_GE(driven, 2u) << "the stage has a road and a terrain";
    // What was compiled before the start: the car and every object placed
    // beside the road, each definition once.
    KeCoreArray<const KeSceneNodeDefEntity*> compiled;
    world.GetRaceEntityDefinitions(compiled);
    auto countOf = [&compiled](const KeSceneNodeDefEntity* def) {
        unsigned int n = 0;
        for (unsigned int i = 0; i < compiled.GetCount(); ++i)
            n += compiled[i] == def ? 1u : 0u;
        return n;
    };
    ASSERT_NE(nullptr, player->GetEntity());
    EXPECT_EQ(1u, countOf(player->GetEntity()->GetEntityDefinition())) << "the player's car";
    const TrackSideObjectsNode* side = track->GetSideObjects();
    ASSERT_NE(nullptr, side);
    unsigned int placed = 0;
    for (unsigned int s = 0; s < side->GetSectionCount(); ++s)
    {
        const TrackSideObjectsSection& section = side->GetSectionAt(s);
        for (unsigned int e = 0; e < section.GetEntryCount(); ++e, ++placed)
            EXPECT_EQ(1u, countOf(section.GetEntry(e).m_pDefinition)) << "section " << s << ", entry " << e;
    }
    EXPECT_GT(placed, 0u) << "the stage places trees and signs";
    // The camera stands still behind the resting car; let a frame of this
    // view reach the picture.
    for (unsigned int i = 0; i < 3; ++i)
        ASSERT_EQ(1u, m_pApp->Update(1.0f / 60.0f));
    g_pRenderManager->Flush();
    const KeCameraInfo& eye = g_pWorld->GetCamera()->GetLastView();
    const unsigned int width = m_screenshot.GetWidth();
    const unsigned int height = m_screenshot.GetHeight();
    ASSERT_GT(width, 0u);

    // Points of the centre line ahead, beyond the car, and points 60 m to
    // either side of it, a little above the ground the line runs on.
    const float along = player->GetStats().m_fDistanceAlongTrack;
    struct Probe
    {
        float m_fAhead;   // m along the centre line from the car
        float m_fAcross;  // m to the right of it
        eLook m_expected;
    };
    const Probe probes[] = {
        {30.0f, 0.0f, LOOK_ROAD},     {45.0f, 0.0f, LOOK_ROAD},     {60.0f, 0.0f, LOOK_ROAD},
        {30.0f, -60.0f, LOOK_TERRAIN}, {30.0f, 60.0f, LOOK_TERRAIN},
    };
    unsigned int seen = 0;
    for (const Probe& probe : probes)
    {
        SCOPED_TRACE(testing::Message() << probe.m_fAhead << " m ahead, " << probe.m_fAcross << " m across");
        KeMatrix4 frame;
        track->m_ai.m_spline->GetTransformAtDistance(frame, along + probe.m_fAhead, 0);
        KeVector4 point = frame.r[3] + frame.r[0] * probe.m_fAcross;
        point.y += probe.m_fAcross == 0.0f ? 0.05f : 0.0f;
        point.w = 0.0f;
        unsigned int x = 0, y = 0;
        if (!Project(eye, point, width, height, x, y))
            continue;
        ++seen;
        const unsigned int pixel = m_screenshot.GetPixel(x, y);
        EXPECT_EQ(probe.m_expected, Classify(pixel)) << "pixel (" << x << ", " << y << ") = " << std::hex << pixel;
    }
    EXPECT_GE(seen, 3u) << "the probes fall off the picture";

    // A shader is found by name, the newest registration first. A base pack
    // holding a copy of one the engine compiles in would hide the engine's,
    // and the engine's long-lived holders (screen passes, interface
    // materials) would keep the copy past the pack's unloading, which comes
    // before theirs. The game's own shaders come from its pack.
    const char* const engineShaders[] = {
        "shadermaskzbias.shader", "shaderposcol.shader",    "shaderposcol2d.shader",  "shaderposcoluv.shader",
        "shaderposcoluv2d.shader", "shaderzprepass.shader", "default2dshader.shader", "default2dshadersepalpha.shader",
        "shaderblit.shader",      "shaderfxaa.shader",      "shaderskydome.shader",   "shaderskydomebloom.shader",
    };
    const KeResourceDatabase& database = g_pKeResourceManager->GetDatabase();
    for (const char* name : engineShaders)
    {
        const void* found = database.FindResourceByHash(KeNameHashFolded(name));
        EXPECT_NE(nullptr, found) << name;
        const char* pack = BasePackHolding(found);
        EXPECT_EQ(nullptr, pack) << name << " is hidden by a copy in " << pack;
    }
    for (const char* name : {"trackshadertrack.dir.shader", "trackshaderterrain.dir_low.shader", "model_l1d0.shader"})
        EXPECT_STREQ("data/shaders/gameshaders.res", BasePackHolding(database.FindResourceByHash(KeNameHashFolded(name))))
            << name;
    // The kerbs' material in a later base pack found its shaders as it registered.
    const KeRenderMaterial* kerbs = static_cast<const KeRenderMaterial*>(
        database.FindResourceByHash(KeNameHashFolded("genericfx.material.rumble_mat")));
    ASSERT_NE(nullptr, kerbs);
    ASSERT_LT(0u, kerbs->GetPassCount());
    for (unsigned int pass = 0; pass < kerbs->GetPassCount(); ++pass)
    {
        // The model passes leave 32 and 33 without a shader.
        if (pass != 32 && pass != 33)
        {
            EXPECT_NE(nullptr, kerbs->GetPass(pass)->m_shader.Get()) << "pass " << pass;
        }
    }

    m_recorder.m_steps.clear();
    m_pApp->m_uQuitRequested = 1;
    EXPECT_EQ(0u, m_pApp->Update(1.0f / 60.0f));
    ASSERT_GE(m_recorder.m_steps.size(), 3u);
    EXPECT_EQ("destroy Game", m_recorder.m_steps[0]);
    EXPECT_EQ("close GameDatabase", m_recorder.m_steps[1]);
    EXPECT_EQ(nullptr, g_pRenderManager);
}

// While the loading screen fades over the race's first view, the screen's
// edges are covered as its middle is: a column or row the overlay missed
// would show the unfaded stage as a bright strip beside the fading picture.
TEST_F(KestaVuvaz2AppTest, TheFadingLoadingScreenCoversEveryEdgeOfTheRacesFirstView)
{
    StateModeFrontEnd::ms_uGameType = StateModeTypes::TIMETRIAL;
    // The load phases wait within their frame, as the program's headless runs
    // do. Left to the clock, the fade began in whichever frame the stage's
    // generation finished, and caught the loading screen's panel (a quarter
    // second sliding in from the left) and the opening black cover (lifted
    // over a second) wherever a busy machine had left them: a panel still on
    // its way in crossed the left edge, and its border there read as an
    // uncovered strip.
    StateModeBase::ms_uWaitForLoads = 1;
    // At a quarter of the window a canvas shifted by half a unit moves by an
    // eighth of a pixel and misses no column; the product's window shows it.
    AtTheProductsWindowSize();
    ASSERT_EQ(1u, m_pApp->Open());
    ASSERT_NE(nullptr, g_pRenderManager) << "no GL ES device with the offscreen driver";
    // The third fading frame: the race's view is up, the overlay still dark.
    unsigned int fading = 0;
    for (unsigned int frame = 0; frame < 3000 && fading < 3; ++frame)
    {
        ASSERT_EQ(1u, m_pApp->Update(1.0f / 60.0f));
        Game* game = m_pApp->GetGame();
        const StateModeBase* mode =
            game && game->GetIsCreated() ? dynamic_cast<const StateModeBase*>(game->GetTop()) : nullptr;
        if (mode && mode->GetLoadPhase() == StateModeBase::PHASE_FADE)
            ++fading;
    }
    ASSERT_EQ(3u, fading) << "the loading screen never faded";
    ASSERT_EQ(1u, g_pWorld && g_pWorld->GetIsShowing());
    g_pRenderManager->Flush();
    const unsigned int w = m_screenshot.GetWidth();
    const unsigned int h = m_screenshot.GetHeight();
    ASSERT_GT(w, 8u);
    ASSERT_GT(h, 8u);

    // Each edge pixel against the pixel three in from it, all along the edge.
    struct Edge
    {
        const char* m_name;
        unsigned int m_x0, m_y0;  // first edge pixel
        unsigned int m_dx, m_dy;  // step along the edge
        int m_inX, m_inY;         // from the edge pixel to its inner partner
        unsigned int m_count;
    };
    const Edge edges[] = {
        {"right column", w - 1, 0, 0, 1, -3, 0, h},
        {"left column", 0, 0, 0, 1, 3, 0, h},
        {"bottom row", 0, h - 1, 1, 0, 0, -3, w},
        {"top row", 0, 0, 1, 0, 0, 3, w},
    };
    for (const Edge& edge : edges)
    {
        unsigned int worst = 0, worstAt = 0;
        for (unsigned int i = 0; i < edge.m_count; i += 4)
        {
            const unsigned int x = edge.m_x0 + i * edge.m_dx;
            const unsigned int y = edge.m_y0 + i * edge.m_dy;
            const unsigned int a = m_screenshot.GetPixel(x, y);
            const unsigned int b = m_screenshot.GetPixel(unsigned(int(x) + edge.m_inX), unsigned(int(y) + edge.m_inY));
            for (unsigned int shift = 8; shift < 32; shift += 8)
            {
                const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
                const unsigned int diff = unsigned(d < 0 ? -d : d);
                if (diff > worst)
                {
                    worst = diff;
                    worstAt = i;
                }
            }
        }
        EXPECT_LE(worst, 16u) << edge.m_name << ": at " << worstAt << " it differs from the pixel three in by "
                              << worst;
    }
}

// Without the race drawn (the program's quick runs), a frame in which no
// race view, no menus and no covering overlay fill the screen is cleared
// after its windows: the overlay and the HUD would draw only for the clear to
// wipe it, so they are left out of such frames, and the picture is the clear
// colour as before. A frame the loading screen covers still draws it.
TEST_F(KestaVuvaz2AppTest, WithoutTheRaceDrawnTheOverlayAndHUDAreLeftOutOfTheFramesTheGameClears)
{
    class Starts : public KeSceneNodeWindow::RenderCallback
    {
    public:
        void OnRenderStart(KeSceneNodeWindow&) override { ++m_uStarts; }
        unsigned int m_uStarts = 0;
    };
    struct NoView
    {
        NoView() { World::ms_uNoView = 1; }
        ~NoView() { World::ms_uNoView = 0; }
    } noView;
    StateModeFrontEnd::ms_uGameType = StateModeTypes::TIMETRIAL;
    ASSERT_EQ(1u, m_pApp->Open());
    ASSERT_NE(nullptr, g_pRenderManager) << "no GL ES device with the offscreen driver";
    Starts overlay, hud;
    KeSceneNodeWindow* overlayWindow = nullptr;
    KeSceneNodeWindow* hudWindow = nullptr;
    unsigned int covered = 0, bare = 0, fadingBare = 0, running = 0;
    for (unsigned int frame = 0; frame < 3000 && running < 30; ++frame)
    {
        const unsigned int overlayBefore = overlay.m_uStarts, hudBefore = hud.m_uStarts;
        ASSERT_EQ(1u, m_pApp->Update(1.0f / 60.0f));
        Game* game = m_pApp->GetGame();
        const StateModeBase* mode =
            game && game->GetIsCreated() ? dynamic_cast<const StateModeBase*>(game->GetTop()) : nullptr;
        if (!overlayWindow && g_pGlobalUI && g_pGlobalUI->GetWindow())
        {
            overlayWindow = g_pGlobalUI->GetWindow();
            overlayWindow->m_pCallback = &overlay;
        }
        if (!hudWindow && g_pWorld && g_pWorld->m_hud.GetWindow())
        {
            hudWindow = g_pWorld->m_hud.GetWindow();
            hudWindow->m_pCallback = &hud;
        }
        if (!mode || !g_pWorld || !hudWindow)
            continue;
        ASSERT_EQ(0u, g_pWorld->GetIsShowing());
        const unsigned int phase = mode->GetLoadPhase();
        running += phase == StateModeBase::PHASE_RUNNING ? 1u : 0u;
        if (g_pGlobalUI->GetCoversScreen())
        {
            ++covered;
            EXPECT_EQ(overlayBefore + 1u, overlay.m_uStarts) << "frame " << frame << ", load phase " << phase;
            continue;
        }
        ++bare;
        fadingBare += phase == StateModeBase::PHASE_FADE ? 1u : 0u;
        EXPECT_EQ(overlayBefore, overlay.m_uStarts) << "frame " << frame << ", load phase " << phase;
        EXPECT_EQ(hudBefore, hud.m_uStarts) << "frame " << frame << ", load phase " << phase;
    }
    EXPECT_EQ(30u, running);
    EXPECT_GT(covered, 0u) << "the loading screen never covered the screen";
    EXPECT_GT(fadingBare, 0u) << "the loading screen's fade never left the screen bare";
    EXPECT_GE(bare, fadingBare + 30u);

    // The last of those frames shows the clear colour alone.
    g_pRenderManager->Flush();
    const unsigned int w = m_screenshot.GetWidth();
    const unsigned int h = m_screenshot.GetHeight();
    ASSERT_GT(w, 0u);
    const unsigned int expected = m_screenshot.GetPixel(0, 0);
    unsigned int other = 0;
    for (unsigned int y = 0; y < h; y += 7)
        for (unsigned int x = 0; x < w; x += 7)
            other += m_screenshot.GetPixel(x, y) != expected ? 1u : 0u;
    EXPECT_EQ(0u, other);
    const unsigned int red = expected >> 24, green = (expected >> 16) & 0xFFu, blue = (expected >> 8) & 0xFFu;
    EXPECT_NEAR(double(red), Game::k_CLEAR_COLOUR[0] * 255.0, 1.5);
    EXPECT_NEAR(double(green), Game::k_CLEAR_COLOUR[1] * 255.0, 1.5);
    EXPECT_NEAR(double(blue), Game::k_CLEAR_COLOUR[2] * 255.0, 1.5);
    overlayWindow->m_pCallback = nullptr;
    hudWindow->m_pCallback = nullptr;
}

// The detection run's line on the HUD: empty while the run loads, then the
// string tables' text on every frame of the running race, and the HUD's
// detection panel shows it. The line is wiped after each frame, so a run
// that wrote it only once (at the start, say) shows an empty panel from its
// second frame on.
TEST_F(KestaVuvaz2AppTest, TheDetectionRunWritesItsLineOnEveryRunningFrame)
{
    StateModeFrontEnd::ms_uGameType = StateModeTypes::GRAPHICSDETECT;
    ASSERT_EQ(1u, m_pApp->Open());
    const unsigned int id = StateModeGraphicsDetect::k_STATUS_STRING;
    KeStringT<unsigned short> tableText;
    const unsigned short empty[1] = {0};
    unsigned int loading = 0;
    unsigned int running = 0;
    const unsigned int k_RUNNING = 90;
    for (unsigned int frame = 0; frame < 3000 && running < k_RUNNING; ++frame)
    {
        ASSERT_EQ(1u, m_pApp->Update(1.0f / 60.0f));
        Game* game = m_pApp->GetGame();
        const StateModeGraphicsDetect* run =
            game && game->GetIsCreated() ? dynamic_cast<const StateModeGraphicsDetect*>(game->GetTop()) : nullptr;
        if (!run)
            continue;
        KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
        const KeStringT<unsigned short> shown = g_pKeUIManager->GetString(id);
        if (run->GetLoadPhase() != StateModeBase::PHASE_RUNNING)
        {
            ++loading;
            EXPECT_TRUE(shown.IsEmpty()) << "frame " << frame << ", load phase " << run->GetLoadPhase();
            continue;
        }
        if (++running == 1)
        {
            tableText = g_pKeUIManager->GetTableString(id);
            ASSERT_FALSE(tableText.IsEmpty()) << "the HUD strings have no text for the run";
        }
        ASSERT_TRUE(shown == tableText) << "frame " << frame << ", running frame " << running;
        if (running > 1)
        {
            // From the frame after the start: the HUD is in its detection mode
            // with the panel that holds the line up.
            ASSERT_NE(nullptr, g_pWorld);
            EXPECT_EQ(HUD::MODE_GRAPHICS_DETECT, g_pWorld->m_hud.GetMode()) << "frame " << frame;
            const auto* panel =
                static_cast<const HUDObjGraphicsDetect*>(g_pWorld->m_hud.GetObject(HUD::SLOT_GRAPHICS_DETECT));
            ASSERT_NE(nullptr, panel);
            ASSERT_NE(nullptr, panel->m_panel.Get());
            EXPECT_EQ(1u, panel->m_panel->m_uVisible) << "frame " << frame;
        }
        g_pKeUIManager->SetDynamicString(id, empty);
    }
    EXPECT_GT(loading, 0u) << "the run was never seen loading";
    EXPECT_EQ(k_RUNNING, running);
}

TEST_F(KestaVuvaz2AppTest, FirstFrameAfterLoadingCreatesTheGameInsteadOfUpdatingIt)
{
    m_pApp->Open();
    EXPECT_EQ(1u, m_pApp->GetIsLoading());
    EXPECT_EQ(0u, m_pApp->m_uEscapeQuits.load());
    unsigned int frames = 0;
    while (m_pApp->GetIsLoading() && frames < 10000)
    {
        m_pApp->Update(1.0f / 60.0f);
        ++frames;
    }
    ASSERT_EQ(0u, m_pApp->GetIsLoading());
    EXPECT_EQ(1u, m_pApp->GetGame()->GetIsCreated());
    EXPECT_EQ(0u, m_pApp->GetGame()->GetFramesUpdated());
    EXPECT_EQ("create Game", m_recorder.m_steps.back());
    m_pApp->Update(1.0f / 60.0f);
    EXPECT_EQ(1u, m_pApp->GetGame()->GetFramesUpdated());
}

TEST_F(KestaVuvaz2AppTest, ProductParametersAndLanguageId)
{
    EXPECT_TRUE(m_pApp->m_params.m_name == "KestaVuvaz2");
    EXPECT_EQ(60u, m_pApp->m_params.m_uRefreshRate);
    EXPECT_EQ(1u, m_pApp->m_params.m_uOrientations);
    EXPECT_EQ(0u, m_pApp->m_params.m_uColour16);
    EXPECT_TRUE(m_pApp->m_shortId == "kr");
    EXPECT_EQ(m_pApp, KeRacingGameApp::ms_pInstance);
    EXPECT_EQ(m_pApp, g_pApp);

    struct Case
    {
        const char* locale;
        unsigned int expected;
    };
    const Case cases[] = {{"en_US.UTF-8", KeNameHash("en")}, {"C", KeNameHash("en")}, {"fr_FR.UTF-8", KeNameHash("fr")},
                          {"ru_RU", KeNameHash("ru")}};
    unsetenv("LANGUAGE");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.locale);
        setenv("LC_ALL", c.locale, 1);
        m_pApp->Open();
        ASSERT_NE(nullptr, g_pKeUIManager);
        EXPECT_EQ(c.expected, g_pKeUIManager->GetCurrentLanguage());
        m_pApp->Close();
    }
    // LANGUAGE, a preference list, outranks the locale categories.
    setenv("LANGUAGE", "de:en", 1);
    setenv("LC_ALL", "fr_FR.UTF-8", 1);
    m_pApp->Open();
    ASSERT_NE(nullptr, g_pKeUIManager);
    EXPECT_EQ(KeNameHash("de"), g_pKeUIManager->GetCurrentLanguage());
    m_pApp->Close();
    unsetenv("LANGUAGE");
    unsetenv("LC_ALL");
    EXPECT_EQ(0xFFFFFFFFu, KeNameHashFolded(nullptr));
}

TEST_F(KestaVuvaz2AppTest, ViewerArgumentsReplaceTheGameLayer)
{
    m_pApp->m_args.push_back("viewer");
    m_pApp->m_args.push_back("scene.res");
    m_pApp->m_args.push_back("noaa");
    m_pApp->m_params.m_uAntiAliasing = 1;
    m_pApp->Open();
    EXPECT_TRUE(m_pApp->m_viewerFile == "scene.res");
    EXPECT_EQ(0u, m_pApp->m_params.m_uAntiAliasing);
    EXPECT_NE(nullptr, m_pApp->m_pViewer);
    EXPECT_EQ(0, m_pApp->m_iStatsPage);
    // Neither the game layer's create nor its open ran.
    EXPECT_EQ(0u, m_pApp->GetIsLoading());
    for (const std::string& step : m_recorder.m_steps)
        EXPECT_NE("open GameDatabase", step);
    m_pApp->Update(1.0f / 60.0f);
    m_pApp->Close();
}

TEST_F(KestaVuvaz2AppTest, FullscreenIsAnyArgumentContainingTheWord)
{
    const char* args[] = {"-fullscreen", "fullscreen=1"};
    for (const char* pArg : args)
    {
        SCOPED_TRACE(pArg);
        m_pApp->m_args.clear();
        m_pApp->m_args.push_back(pArg);
        m_pApp->m_params.m_uWindowed = 1;
        m_pApp->OnCreate();
        EXPECT_EQ(0u, m_pApp->m_params.m_uWindowed);
    }
}

namespace
{
// The first node of a subtree whose name is the text, or null.
KeSceneNodeBase* FindNamed(KeSceneNodeBase* node, const char* name)
{
    for (; node; node = node->GetNextSibling())
    {
        if (std::string(node->GetNodeName().GetText()) == name)
            return node;
        if (KeSceneNodeBase* found = FindNamed(node->GetFirstChild(), name))
            return found;
    }
    return nullptr;
}
} // namespace

TEST_F(KestaVuvaz2AppTest, ViewerShowsThePackSceneAndItsFramesReachTheScreenshot)
{
    m_pApp->m_args.push_back("viewer");
    m_pApp->m_args.push_back("data/yard/yard.res");
    m_pApp->Open();
    ASSERT_NE(nullptr, m_pApp->m_pViewer);
    for (unsigned int frame = 0; frame < 30; ++frame)
        m_pApp->Update(1.0f / 60.0f);
    const KeFullAppViewer& viewer = *m_pApp->m_pViewer;
    EXPECT_EQ(0u, viewer.IsLoading());
    EXPECT_EQ(0u, viewer.GetFailureReports());
    ASSERT_NE(nullptr, viewer.GetScene());
    KeSceneNodeBase* root = viewer.GetScene()->GetFirstChild();
    EXPECT_NE(nullptr, FindNamed(root, "GameCamera"));
    EXPECT_NE(nullptr, FindNamed(root, "groundbody"));
    KeSceneNodeBase* eye = FindNamed(root, "yardcamera");
    ASSERT_NE(nullptr, eye);
    EXPECT_EQ(&KeSceneNodeCamera::ms_RTTI, eye->GetActualClassRTTI());
    // Viewer frames reach the screenshot listener too.
    EXPECT_GT(m_screenshot.GetFramesCaptured(), 0u);
    m_pApp->Close();
}

TEST_F(KestaVuvaz2AppTest, ViewerReportsAMissingPackOnceAndKeepsRunning)
{
    m_pApp->m_args.push_back("viewer");
    m_pApp->m_args.push_back("data/nosuchpack/nosuchpack.res");
    m_pApp->Open();
    ASSERT_NE(nullptr, m_pApp->m_pViewer);
    for (unsigned int frame = 0; frame < 30; ++frame)
        m_pApp->Update(1.0f / 60.0f);
    const KeFullAppViewer& viewer = *m_pApp->m_pViewer;
    EXPECT_EQ(0u, viewer.IsLoading());
    EXPECT_EQ(1u, viewer.GetFailureReports());
    // Only the viewer's own camera and the default light are in the scene.
    ASSERT_NE(nullptr, viewer.GetScene());
    KeSceneNodeBase* first = viewer.GetScene()->GetFirstChild();
    ASSERT_NE(nullptr, first);
    EXPECT_STREQ("GameCamera", first->GetNodeName().GetText());
    ASSERT_NE(nullptr, first->GetNextSibling());
    EXPECT_EQ(&KeSceneNodeLight::ms_RTTI, first->GetNextSibling()->GetActualClassRTTI());
    EXPECT_EQ(nullptr, first->GetNextSibling()->GetNextSibling());
    EXPECT_GT(m_screenshot.GetFramesCaptured(), 0u);
    m_pApp->Close();
}

namespace
{
void CollectLights(KeSceneNodeBase* node, std::vector<KeSceneNodeLight*>& outLights)
{
    for (; node; node = node->GetNextSibling())
    {
        if (node->GetDerivedFrom(KeSceneNodeLight::ms_RTTI))
            outLights.push_back(static_cast<KeSceneNodeLight*>(node));
        CollectLights(node->GetFirstChild(), outLights);
    }
}


// Runs the viewer on a pack and checks its lights: all registered with the
// scene, and the default light (when expected) shining straight down.
void CheckViewerLights(KestaVuvaz2App& app, const char* pack, size_t lightCount, unsigned int withDefault)
{
    app.m_args.push_back("viewer");
    app.m_args.push_back(pack);
    app.Open();
    ASSERT_NE(nullptr, app.m_pViewer);
    for (unsigned int frame = 0; frame < 10; ++frame)
        app.Update(1.0f / 60.0f);
    const KeFullAppViewer& viewer = *app.m_pViewer;
    EXPECT_EQ(0u, viewer.GetFailureReports());
    ASSERT_NE(nullptr, viewer.GetScene());
    std::vector<KeSceneNodeLight*> lights;
    CollectLights(viewer.GetScene()->GetFirstChild(), lights);
    ASSERT_EQ(lightCount, lights.size());
    for (KeSceneNodeLight* light : lights)
    {
        ASSERT_NE(nullptr, light->GetLightResource());
        // The scene is the only collector: every light is registered with it.
        EXPECT_NE(nullptr, viewer.GetScene()->GetLights().Find(light));
    }
    if (!withDefault)
        return;
    const KeMatrix4& m = lights[0]->GetLocalTransform();
    const KeVector4 rows[4] = {{0, 0, -1, 0}, {1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}};
    for (unsigned int r = 0; r < 4; ++r)
    {
        EXPECT_EQ(rows[r].x, m.r[r].x);
        EXPECT_EQ(rows[r].y, m.r[r].y);
        EXPECT_EQ(rows[r].z, m.r[r].z);
        EXPECT_EQ(rows[r].w, m.r[r].w);
    }
    EXPECT_EQ(eKeLightType_Directional, lights[0]->GetLightResource()->GetType());
}
} // namespace

TEST_F(KestaVuvaz2AppTest, ViewerAddsNoDefaultLightToASceneWithLights)
{
    CheckViewerLights(*m_pApp, "data/yard/yard.res", 4, 0);
}

TEST_F(KestaVuvaz2AppTest, ViewerLightsTheBareSceneFromAbove)
{
    CheckViewerLights(*m_pApp, "data/bare/bare.res", 1, 1);
}

TEST(KeFullAppViewerTest, RightShiftDoublesTheSpeedUpToJustPast500)
{
    KeFullAppViewer viewer;
    ASSERT_EQ(1u, viewer.LoadFile("data/nosuchpack/nosuchpack.res"));
    ASSERT_NE(nullptr, viewer.GetDebugCamera());
    viewer.GetDebugCamera()->m_fMoveSpeed = 1.0f;
    KeKeyboard keyboard;
    for (unsigned int i = 0; i < 10; ++i)
    {
        keyboard.m_uJustReleased[229] = 1;
        viewer.ApplyControls(&keyboard, nullptr);
    }
    EXPECT_EQ(512.0f, viewer.GetDebugCamera()->m_fMoveSpeed);
    // Right control halves it while it is at least 1.
    keyboard.m_uJustReleased[229] = 0;
    keyboard.m_uJustReleased[228] = 1;
    for (unsigned int i = 0; i < 12; ++i)
        viewer.ApplyControls(&keyboard, nullptr);
    EXPECT_EQ(0.5f, viewer.GetDebugCamera()->m_fMoveSpeed);
    // Held arrows drive the movement values; with left shift they turn instead.
    keyboard.m_uJustReleased[228] = 0;
    keyboard.m_uKeys[82] = keyboard.m_uKeysPrev[82] = 1;
    viewer.ApplyControls(&keyboard, nullptr);
    EXPECT_EQ(1.0f, viewer.GetDebugCamera()->m_fMoveForward);
    EXPECT_EQ(0.0f, viewer.GetDebugCamera()->m_fPitchRate);
    keyboard.m_uKeys[225] = keyboard.m_uKeysPrev[225] = 1;
    viewer.ApplyControls(&keyboard, nullptr);
    EXPECT_EQ(0.0f, viewer.GetDebugCamera()->m_fMoveForward);
    EXPECT_EQ(-1.0f, viewer.GetDebugCamera()->m_fPitchRate);
    viewer.Close();
}

namespace
{
// Plays --keys entries into the running program, each a given number of
// frames after the frame just run, as the program's own replay does.
void PlayIn(KeInputReplay& replay, unsigned int framesFromNow, const std::string& input)
{
    std::string error;
    const std::string entry = std::to_string(KeApp::ms_uFrameCounter + framesFromNow) + ":" + input;
    ASSERT_EQ(1u, replay.Parse(entry.c_str(), error)) << entry << ": " << error;
}

// Where a finger lands on a control: the middle of its touch box, in the
// replay's 1280 by 720 canvas.
std::string FingerOn(const KeUIControlBase& control)
{
    const KeAABB_MinMax box = control.GetFocusAABB(0, 1);
    const KeUIControlCanvas* canvas = control.GetCanvas();
    const float sx = canvas && canvas->m_rect.width > 0.0f ? KeInputReplay::k_CANVAS_WIDTH / canvas->m_rect.width : 1.0f;
    const float sy =
        canvas && canvas->m_rect.height > 0.0f ? KeInputReplay::k_CANVAS_HEIGHT / canvas->m_rect.height : 1.0f;
    const int x = int((box.min.x + box.max.x) * 0.5f * sx + 0.5f);
    const int y = int((box.min.y + box.max.y) * 0.5f * sy + 0.5f);
    return std::to_string(x) + "/" + std::to_string(y);
}
}

// A player's race through the program's input replay, with the AI off: the
// on-screen accelerate and steering buttons drive the car (one finger, with
// the keyboard driving beside it), the pause button pauses, the pad's d-pad
// walks the pause screen and its A acts on the choice, and the camera button,
// the pad's camera button and C each change the camera.
TEST_F(KestaVuvaz2AppTest, AReplayedPlayerDrivesPausesWalksThePauseScreenAndChangesTheCamera)
{
    StateModeFrontEnd::ms_uGameType = StateModeTypes::TIMETRIAL;
    RaceManager::ms_forceAI.m_value = false;
    KeInputReplay replay;
    ASSERT_EQ(1u, replay.m_platform.AttachPad()) << SDL_GetError();
    m_pApp->m_pInputReplay = &replay;
    ASSERT_EQ(1u, m_pApp->Open());
    auto run = [this](unsigned int frames) {
        for (unsigned int i = 0; i < frames; ++i)
            ASSERT_EQ(1u, m_pApp->Update(1.0f / 60.0f));
    };

    Vehicle* player = nullptr;
    for (unsigned int frames = 0; frames < 4000; ++frames)
    {
        ASSERT_EQ(1u, m_pApp->Update(1.0f / 60.0f));
        player = g_pWorld && m_pApp->GetGame()->GetIsCreated() ? g_pWorld->GetPlayer() : nullptr;
        if (player && g_pWorld->m_hud.GetMode() == HUD::MODE_RACING && g_pWorld->m_uPauseAllowed &&
            player->GetStats().m_fTimer > 0.5f)
            break;
    }
    ASSERT_NE(nullptr, player) << "no race";
    ASSERT_EQ(HUD::MODE_RACING, g_pWorld->m_hud.GetMode()) << "the race never got going";
    World& world = *g_pWorld;
    ASSERT_EQ(VehicleController::TYPE_HUMAN, player->GetController().GetType());
    const auto* controls = static_cast<const HUDObjControls*>(world.m_hud.GetObject(HUD::SLOT_CONTROLS));
    const auto* info = static_cast<const HUDObjInfo*>(world.m_hud.GetObject(HUD::SLOT_INFO));
    ASSERT_NE(nullptr, controls);
    ASSERT_NE(nullptr, info);
    const HUDObjControlsButtons& buttons = controls->m_buttons;
    for (const KeUIControlBase* control : {buttons.m_accel.Get(), buttons.m_steerLeft.Get(), buttons.m_steerRight.Get(),
                                           info->m_pPauseButton.Get(), info->m_pCameraButton.Get()})
        ASSERT_NE(nullptr, control);
    const VehicleControllerInput& input = player->GetController().GetInput();

    // The finger holds accelerate: the car pulls away from the line.
    const float startMph = player->GetSpeedMPH();
    PlayIn(replay, 1, "touch=" + FingerOn(*buttons.m_accel));
    run(120);
    EXPECT_EQ(1.0f, input.m_fAccelerate);
    EXPECT_EQ(0.0f, input.m_fSteer);
    EXPECT_GT(player->GetSpeedMPH(), startMph + 10.0f);
    PlayIn(replay, 1, "lift");
    run(4);
    EXPECT_EQ(0.0f, input.m_fAccelerate) << "accelerate is a level: it ends with the finger";

    // The keyboard accelerates while the finger steers, one button and then
    // the other; the car's heading turns the way of each.
    struct Steer
    {
        const KeUIControlBase* m_pButton;
        float m_fSteer;
    };
    PlayIn(replay, 1, "Up+");
    for (const Steer& steer : {Steer{buttons.m_steerLeft.Get(), 1.0f}, Steer{buttons.m_steerRight.Get(), -1.0f}})
    {
        SCOPED_TRACE(steer.m_pButton->m_name.GetText());
        PlayIn(replay, 1, "touch=" + FingerOn(*steer.m_pButton));
        run(3);
        const KeVector4 before = player->GetWorldTransform().r[2];
        run(30);
        const KeVector4 after = player->GetWorldTransform().r[2];
        EXPECT_EQ(steer.m_fSteer, input.m_fSteer);
        EXPECT_EQ(1.0f, input.m_fAccelerate) << "the keyboard drives beside the finger";
        // Turning left is anticlockwise seen from above.
        const float turn = before.z * after.x - before.x * after.z;
        EXPECT_GT(turn * steer.m_fSteer, 0.0f) << "the heading did not turn with the button";
        PlayIn(replay, 1, "lift");
        run(4);
        EXPECT_EQ(0.0f, input.m_fSteer);
    }
    PlayIn(replay, 1, "Up-");
    run(4);

    // The pause button stops the race and shows the pause screen, its
    // resume button in focus.
    const float timer = player->GetStats().m_fTimer;
    PlayIn(replay, 1, "tap=" + FingerOn(*info->m_pPauseButton));
    run(60);
    ASSERT_EQ(1u, world.m_uPaused);
    EXPECT_EQ(1u, world.m_hud.GetPaused());
    EXPECT_NEAR(timer, player->GetStats().m_fTimer, 0.05f) << "the race clock runs under the pause";
    const KeUIFocusHandler& focus = g_pGlobalUI->GetFocusHandler();
    auto focused = [&focus]() {
        return std::string(focus.GetFocus() ? focus.GetFocus()->m_name.GetText() : "(none)");
    };
    EXPECT_EQ("resume", focused());
    // The d-pad: the first press only shows the pointer, the later ones walk
    // the bottom row, and A on resume resumes the race.
    const char* const walk[][2] = {
        {"pad.left", "resume"},   {"pad.left", "pause_retry"}, {"pad.left", "pause_quit"},
        {"pad.right", "pause_retry"}, {"pad.right", "resume"},
    };
    for (const auto& step : walk)
    {
        PlayIn(replay, 1, step[0]);
        run(12);
        EXPECT_EQ(step[1], focused()) << "after " << step[0];
    }
    EXPECT_EQ(1u, world.m_uPaused) << "walking the screen acts on nothing";
    PlayIn(replay, 1, "pad.a");
    run(120);
    EXPECT_EQ(0u, world.m_uPaused) << "A on resume did not resume";
    EXPECT_EQ(0u, world.m_hud.GetPaused());
    EXPECT_GT(player->GetStats().m_fTimer, timer + 0.5f) << "the race clock runs again";

    // The camera: the HUD's button, the pad's camera button and C each move
    // to another camera.
    VehicleCamera* camera = world.GetCamera();
    ASSERT_NE(nullptr, camera);
    for (const std::vector<std::string>& press :
         {std::vector<std::string>{"tap=" + FingerOn(*info->m_pCameraButton)}, {"pad.y"}, {"C+", "C-"}})
    {
        SCOPED_TRACE(press[0]);
        const VehicleCamera::eCameraType was = camera->GetCurrentType();
        for (size_t i = 0; i < press.size(); ++i)
            PlayIn(replay, 1 + 3 * unsigned(i), press[i]);
        run(30);
        EXPECT_NE(was, camera->GetCurrentType());
    }
    m_pApp->m_pInputReplay = nullptr;
}
