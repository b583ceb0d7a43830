#include "game/flow/World.h"
#include "tests/game/flow/WorldTestFrame.h"
#include "tests/game/hud/HUDTestSupport.h"

#include "engine/core/linux/KeCoreThread_Platform.h"
#include "engine/particle/KeParticleManager.h"
#include "game/flow/KeRacingGameApp.h"
#include "game/flow/MusicManager.h"
#include "game/flow/StateModeBase.h"
#include "game/flow/StateModeInternalResults.h"
#include "game/flow/StateModeTypes.h"
#include "game/hud/HUDLink.h"
#include "game/hud/HUDObjControls.h"
#include "game/hud/HUDObjInfo.h"
#include "game/hud/HUDMessageStack.h"
#include "game/hud/HUDObjMinimap.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataOptions.h"
#include "game/track/Track.h"
#include "game/vehicle/VehicleController.h"
#include "game/vehicle/VehicleControllerInput.h"
#include "game/vehicle/VehicleControllerTypeHuman.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A race world built the way a race mode builds it (Open, the track's load,
// Create, PostCreate), without a view, over the minimap's and the driving
// buttons' layouts. The world is closed before the managers go.
class WorldHUDTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterLayouts();
        GameSaveDataManager::Open();
        g_pGameSaveDataManager->ResetSaveData();
        KeParticleManager::Open();
        m_stage = WorldTestStage("HUD stage");
        m_car = WorldTestCar();
        m_params.m_pStage = &m_stage;
        m_params.m_pCar = &m_car;
        m_params.m_eGameType = StateModeTypes::TIMETRIAL;
        World::ms_uNoView = 1;
    }
    void TearDown() override
    {
        World::Close();
        World::ms_uNoView = 0;
        KeParticleManager::Close();
        GameSaveDataManager::Close();
    }
    virtual void RegisterLayouts()
    {
        HUDTestContent content;
        HUDTestContent::Node minimap = HUDTestContent::Canvas("minimap");
        minimap.m_children.push_back(HUDTestContent::MakeNode("minimap_image", "image", 540, 16, 200, 200));
        content.AddLayout("minimap", minimap);
        HUDTestContent::Node controls = HUDTestContent::Canvas("controls");
        controls.m_children.push_back(HUDTestContent::Held("accel", "accel", 1100, 560));
        content.AddLayout("controls", controls);
        m_pack = content.Register();
    }
    GameSaveDataOptions& Options() { return *g_pGameSaveDataManager->GetSaveData()->GetOptions(); }
    // The world of m_params, loaded and built as far as a mode takes it.
    World& OpenRace()
    {
        World::Open(m_params);
        EXPECT_NE(nullptr, g_pWorld);
        g_pWorld->GetTrackForLoad()->StartLoading(nullptr);
        while (g_pWorld->GetTrack()->GetLoadStage() < Track::LOAD_DONE)
            KeCoreThread_Platform::SleepSlot(1);
        g_pWorld->Create();
        g_pWorld->PostCreate();
        EXPECT_NE(nullptr, g_pWorld->GetPlayer());
        return *g_pWorld;
    }

    KeUITestManagers m_managers;
    std::unique_ptr<KeUITestPack> m_pack;
    WorldTestPhysics m_physics;
    TrackDatabase::Stage m_stage;
    VehicleDatabase::Car m_car;
    GameParams m_params;
};

// The same race over the built hud pack's layouts.
class WorldHUDPackTest : public WorldHUDTest
{
protected:
    void RegisterLayouts() override
    {
        const std::string base = std::string(KE_TEST_BUILD_DIR) + "/data/hud/hud";
        std::vector<uint8_t> parts[2];
        for (unsigned int i = 0; i < 2; ++i)
        {
            std::ifstream in(base + (i ? ".gpu" : ".cpu"), std::ios::binary);
            parts[i].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        ASSERT_FALSE(parts[0].empty()) << "the hud pack is built with the packs target";
        g_pKeUIManager->AddControlCreation<HUDMessageStack>(KeStringT<char>("kestamessagestack"));
        m_pack = std::make_unique<KeUITestPack>(parts[0], parts[1]);
        ASSERT_EQ(1u, m_pack->Register()) << m_pack->GetError();
    }
};

// A race mode that only lets the world ask it.
class IdleMode : public StateModeBase
{
public:
    void OnEnter() override {}
};

// Where a child of a HUD canvas stands on it, grown down by extra units (the
// HUD's objects are hidden outside a race, so their world places are not kept).
KeAABB_MinMax CanvasBox(const KeUIControlBase& control, float extraHeight = 0.0f)
{
    KeAABB_MinMax box;
    box.min.x = control.m_localTransform.m_fPositionX + control.m_rect.x;
    box.min.y = control.m_localTransform.m_fPositionY + control.m_rect.y;
    box.max.x = box.min.x + control.m_rect.width;
    box.max.y = box.min.y + control.m_rect.height + extraHeight;
    return box;
}
bool Overlap(const KeAABB_MinMax& a, const KeAABB_MinMax& b)
{
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}
}  // namespace

// The world hands its HUD the subject it feeds from the player's car, lets
// the HUD's objects reach it through the link (the minimap draws its stage)
// for as long as the HUD exists, and the player's car reads the on-screen
// buttons beside the keyboard and the controllers.
TEST_F(WorldHUDTest, TheHUDIsFedFromThePlayersCarAndItsButtonsDriveIt)
{
    World& world = OpenRace();
    Vehicle& player = *world.GetPlayer();
    EXPECT_EQ(&world.m_hudSubject, world.m_hud.GetSubject());
    EXPECT_EQ(&player, world.m_hudSubject.m_pVehicle);
    EXPECT_EQ(&world.GetGhost(), world.m_hudSubject.m_pGhost);
    ASSERT_NE(nullptr, HUDLink::GetWorld());
    EXPECT_EQ(world.GetTrack(), HUDLink::GetWorld()->GetTrack());
    const HUDObjMinimap* minimap = static_cast<const HUDObjMinimap*>(world.m_hud.GetObject(HUD::SLOT_MINIMAP));
    ASSERT_NE(nullptr, minimap);
    EXPECT_EQ(1u, minimap->GetIsCreated()) << "the map of the world's stage";

    EXPECT_FLOAT_EQ(67.0f, world.m_hudSubject.m_fSpeedMPH) << "the record's reset value before the first update";
    player.GetStats().m_fTimer = 12.5f;
    RunWorldFrame(world);
    EXPECT_EQ(12.5f, world.m_hudSubject.m_fTimer);
    EXPECT_NE(67.0f, world.m_hudSubject.m_fSpeedMPH);

    HUDObjControls* controls = static_cast<HUDObjControls*>(world.m_hud.GetObject(HUD::SLOT_CONTROLS));
    ASSERT_NE(nullptr, controls);
    controls->m_accelValue = 1.0f;
    controls->m_steer = -1.0f;
    const VehicleControllerTypeHuman::Devices none;
    VehicleControllerTypeHuman& human = player.GetController().GetHuman();
    human.SetDevices(&none);
    VehicleControllerInput input;
    human.Update(input, k_WORLD_TEST_FRAME);
    human.SetDevices(nullptr);
    EXPECT_EQ(1.0f, input.m_fAccelerate);
    EXPECT_EQ(-1.0f, input.m_fSteer);

    World::Close();
    EXPECT_EQ(nullptr, HUDLink::ms_pLink) << "no link outlives its world";
}

// Every frame the world writes the subject's permission flags from the game
// type, the options and the race camera, and turns and places the minimap.
TEST_F(WorldHUDTest, EachFrameTheFlagsAndTheMinimapFollowTheOptionsAndTheCamera)
{
    m_params.m_eGameType = StateModeTypes::GRAPHICSDETECT;
    World& world = OpenRace();
    VehicleCamera cameras;
    cameras.Create();
    world.SetCameras(&cameras);
    HUDObjMinimap* minimap = static_cast<HUDObjMinimap*>(world.m_hud.GetObject(HUD::SLOT_MINIMAP));
    ASSERT_NE(nullptr, minimap);
    ASSERT_NE(nullptr, minimap->m_image);
    const KeUITransform& place = minimap->m_image->m_localTransform;

    struct Case
    {
        const char* name;
        unsigned int camera;      // the race camera showing
        unsigned int cameraOption;
        unsigned int navIcons, map, swapped;
        unsigned int expectMode;  // the map turns with the car
        float expectX, expectY;   // where the map stands
    };
    const Case cases[] = {
        {"the chase from above keeps the map to the side", 1, 1, 0, 1, 0, 1, 0.0f, 260.0f},
        {"swapped buttons: the other side", 1, 1, 0, 0, 1, 1, 1080.0f, 260.0f},
        {"a chosen chase: the top centre", 3, 3, 0, 1, 0, 1, 540.0f, 16.0f},
        {"the icons option needs the product's switch too (none here)", 3, 3, 1, 1, 0, 1, 540.0f, 16.0f},
        {"straight above: north up", 0, 0, 0, 1, 0, 0, 540.0f, 16.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameSaveDataOptions& options = Options();
        options.m_uCamera = c.cameraOption;
        options.m_uSwitches[GameSaveDataOptions::OPTION_NAV_ICONS] = c.navIcons;
        options.m_uSwitches[GameSaveDataOptions::OPTION_MAP] = c.map;
        options.m_uSwitches[GameSaveDataOptions::OPTION_LAYOUT_SWAP] = c.swapped;
        cameras.SwitchTo(static_cast<VehicleCamera::eCameraType>(c.camera), 1);
        RunWorldFrame(world);
        EXPECT_EQ(c.map, world.m_hudSubject.m_bMinimapOption);
        EXPECT_EQ(c.expectMode, minimap->m_minimapMode);
        EXPECT_EQ(c.expectX, place.m_fPositionX);
        EXPECT_EQ(c.expectY, place.m_fPositionY);
    }
    EXPECT_EQ(1u, world.m_hudSubject.m_bGraphicsDetect);
    EXPECT_EQ(0u, world.m_hudSubject.m_bShowNavIcons) << "no race mode allows them";
    EXPECT_EQ(1u, world.m_hudSubject.m_bAllowCamera);
    cameras.SetForceCameraType(VehicleCamera::TYPE_CHASE);
    RunWorldFrame(world);
    EXPECT_EQ(0u, world.m_hudSubject.m_bAllowCamera) << "a forced camera hides the camera button";
    cameras.SetForceCameraType(VehicleCamera::TYPE_DEFAULT);
    world.SetCameras(nullptr);
    cameras.Destroy();
}

// A pause stops the race and shows the pause over the HUD, whose subject
// still follows the car; a delayed resume takes the screen away at once and
// lets the race go only when the delay has passed, unless a new pause comes.
TEST_F(WorldHUDTest, APauseFreezesTheRaceWhileTheHUDRunsAndADelayedResumeWaits)
{
    World& world = OpenRace();
    KePhysicsWorld& physics = *g_pPhysicsManager->GetWorld();
    world.Pause(0);
    EXPECT_EQ(0u, world.m_uPaused) << "no pause before the start";
    world.m_uPauseAllowed = 1;
    world.m_hud.SetMode(HUD::MODE_RACING);
    world.Pause(0);
    EXPECT_EQ(1u, world.m_uPaused);
    EXPECT_EQ(1u, physics.m_uPaused);
    EXPECT_EQ(1u, g_pKeParticleManager->IsPaused());
    EXPECT_EQ(1u, world.m_hud.GetPaused());
    world.GetPlayer()->GetStats().m_fTimer = 3.0f;
    RunWorldFrame(world);
    EXPECT_EQ(3.0f, world.m_hudSubject.m_fTimer) << "the HUD runs while paused";

    world.Resume(2.0f);
    EXPECT_EQ(0u, world.m_hud.GetPaused()) << "the screen goes at once";
    EXPECT_EQ(HUD::MODE_RACING, world.m_hud.GetMode());
    for (unsigned int frame = 0; frame < 110; ++frame)
        RunWorldFrame(world);
    EXPECT_EQ(1u, physics.m_uPaused) << "still frozen 1.83 s later";
    world.Pause(0);
    EXPECT_EQ(0.0f, world.GetResumeCountdown()) << "a new pause ends the wait";
    for (unsigned int frame = 0; frame < 30; ++frame)
        RunWorldFrame(world);
    EXPECT_EQ(1u, physics.m_uPaused);

    world.Resume(2.0f);
    for (unsigned int frame = 0; frame < 125; ++frame)
        RunWorldFrame(world);
    EXPECT_EQ(0u, world.m_uPaused);
    EXPECT_EQ(0u, physics.m_uPaused);
    EXPECT_EQ(0u, g_pKeParticleManager->IsPaused());
    EXPECT_EQ(0.0f, world.GetResumeCountdown());
}

// The menu music plays behind the pause screen and behind the results, and
// stops for the racing between them. The results resume the race behind
// their screen, which fades the pause music out, and still have music.
TEST_F(WorldHUDTest, TheMusicPlaysOverThePauseAndTheResultsOnly)
{
    World& world = OpenRace();
    MusicManager::Open();
    ASSERT_NE(nullptr, g_pMusicManager);
    world.m_uPauseAllowed = 1;
    world.m_hud.SetMode(HUD::MODE_RACING);
    world.Pause(0);
    EXPECT_EQ(1.0f, g_pMusicManager->GetTargetVolume()) << "paused";
    world.Resume(0.0f);
    EXPECT_EQ(0.0f, g_pMusicManager->GetTargetVolume()) << "racing";
    {
        StateModeInternalResults results;
        results.OnEnter();
        EXPECT_EQ(HUD::MODE_RESULTS, world.m_hud.GetMode());
        EXPECT_EQ(0u, world.m_uPaused) << "the race runs on behind the results";
        EXPECT_EQ(1.0f, g_pMusicManager->GetTargetVolume()) << "results";
    }
    MusicManager::Close();
}

// While the corner calls show, the minimap stands clear of their icons at the
// stack's full height, wherever the race puts it: for every race camera,
// with the icons option on or off and the steering buttons on either side.
// With the option off a camera that does not show the calls itself still
// shows the icons, and the map then stays at the top centre.
TEST_F(WorldHUDPackTest, TheMinimapNeverCoversTheCornerIconsWhileTheyShow)
{
    KeRacingGameApp app;  // the product's switches, the navigation one on
    World& world = OpenRace();
    HUDObjMinimap* minimap = static_cast<HUDObjMinimap*>(world.m_hud.GetObject(HUD::SLOT_MINIMAP));
    HUDObjInfo* info = static_cast<HUDObjInfo*>(world.m_hud.GetObject(HUD::SLOT_INFO));
    ASSERT_NE(nullptr, minimap);
    ASSERT_NE(nullptr, minimap->m_image);
    ASSERT_NE(nullptr, info);
    const HUDMessageStack* corners = info->GetStack(HUDObjInfo::POS_CORNERS);
    ASSERT_NE(nullptr, corners);
    const KeAABB_MinMax icons = CanvasBox(*corners, float(corners->GetMaxRows() - 1) * corners->GetStep());
    IdleMode mode;
    mode.SetParams(m_params);
    world.m_pMode = &mode;
    VehicleCamera cameras;
    cameras.Create();
    world.SetCameras(&cameras);

    unsigned int iconsOverTopCentredMap = 0;
    for (unsigned int camera = 0; camera <= VehicleCamera::TYPE_TRACKSIDE; ++camera)
        for (const unsigned int navIcons : {0u, 1u})
            for (const unsigned int swapped : {0u, 1u})
            {
                SCOPED_TRACE("camera " + std::to_string(camera) + ", icons option " + std::to_string(navIcons) +
                             ", sides swapped " + std::to_string(swapped));
                GameSaveDataOptions& options = Options();
                options.m_uCamera = camera;
                options.m_uSwitches[GameSaveDataOptions::OPTION_NAV_ICONS] = navIcons;
                options.m_uSwitches[GameSaveDataOptions::OPTION_MAP] = 1;
                options.m_uSwitches[GameSaveDataOptions::OPTION_LAYOUT_SWAP] = swapped;
                cameras.SwitchTo(static_cast<VehicleCamera::eCameraType>(camera), 1);
                RunWorldFrame(world);
                if (!world.m_hudSubject.m_bShowNavIcons || !minimap->m_image->m_uVisible)
                    continue;
                const float x = minimap->m_image->m_localTransform.m_fPositionX;
                if (x != 0.0f && x + minimap->m_image->m_rect.width < 1280.0f)
                    ++iconsOverTopCentredMap;
                const KeAABB_MinMax map = CanvasBox(*minimap->m_image);
                EXPECT_FALSE(Overlap(map, icons))
                    << "the map (" << map.min.x << ", " << map.min.y << ")-(" << map.max.x << ", " << map.max.y
                    << ") covers the corner icons (" << icons.min.x << ", " << icons.min.y << ")-(" << icons.max.x
                    << ", " << icons.max.y << ")";
            }
    EXPECT_LT(0u, iconsOverTopCentredMap) << "some cameras show the icons with the map at the top centre";
    world.m_pMode = nullptr;
    world.SetCameras(nullptr);
    cameras.Destroy();
}
