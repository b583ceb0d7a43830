// The race's ghost over headless GL (unthreaded: this thread stands in for the
// render thread), the resource manager reading packs from the build folder on
// its file thread, and a save tree whose current stage holds the ghost: what
// the player races against after a restart.
#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneEffectBlobShadow.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/vehicle/KeCar.h"
#include "game/flow/KeRacingGameCompiledResources.h"
#include "game/flow/World.h"
#include "tests/game/flow/WorldRenderTestScope.h"
#include "tests/game/flow/WorldTestFrame.h"
#include "game/track/Track.h"
#include "game/track/TrackSideObjectsNode.h"
#include "game/savedata/GameSaveData.h"
#include "game/savedata/GameSaveDataManager.h"
#include "game/savedata/GameSaveDataStage.h"
#include "game/vehicle/ServiceRecordGhost.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleController.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
const float k_GHOST_SPEED = 10.0f;  // m/s straight ahead from the player's grid place
const unsigned int k_GHOST_FRAMES = 40;  // at 0.5 s: 20 s of driving

class WorldGhostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_scope = std::make_unique<WorldRenderTestScope>();
        ASSERT_TRUE(m_scope->ok());
        GameSaveDataManager::Open();
        g_pGameSaveDataManager->ResetSaveData();
        VehicleDatabase::Open();
    }
    void TearDown() override
    {
        VehicleDatabase::Close();
        GameSaveDataManager::Close();
        m_scope.reset();
    }

    // The ghost's car in the car table: the built hatch's model from the pack
    // of fileName.
    void AddGhostCar(const char* fileName)
    {
        VehicleDatabase::Car car;
        car.m_fileName = fileName;
        car.m_entityName = "kesta_hatch.entity";
        car.m_uId = 0x600D600Du;
        g_pVehicleDatabase->m_cars.Add(car);
    }

    // A run from start, straight ahead along its forward axis, kept as the
    // current stage's own ghost.
    void StoreGhostFrom(const KeMatrix4& start)
    {
        std::vector<GhostFrame> frames;
        for (unsigned int i = 0; i < k_GHOST_FRAMES; ++i)
        {
            const float t = 0.5f * float(i);
            KeMatrix4 m = start;
            m.r[3] = (start.r[3] + start.r[2] * (k_GHOST_SPEED * t)).Xyz1();
            frames.push_back(ServiceRecordGhost::EncodeFrame(t, m, uint16_t(i == 0)));
        }
        const float times[4] = {0.5f * float(k_GHOST_FRAMES - 1), 5.0f, 10.0f, 15.0f};
        VehicleSetup setup;
        setup.m_uColour = 0xFF0000FFu;
        GameSaveDataStage* stage = g_pGameSaveDataManager->GetSaveData()->GetCurrentStageData();
        ASSERT_NE(nullptr, stage);
        stage->StoreOurGhostIfBetter(frames, 0x600D600Du, times, setup);
    }

    // Where the stored ghost is t seconds after "go".
    static KeVector4 GhostAt(const KeMatrix4& start, float t)
    {
        return (start.r[3] + start.r[2] * (k_GHOST_SPEED * t)).Xyz1();
    }

    std::unique_ptr<WorldRenderTestScope> m_scope;
};

TrackDatabase::Stage ShortStage()
{
    TrackDatabase::Stage stage;
    stage.m_name = "Stage 1";
    stage.m_seed = 3;
    stage.m_fLengthPreStart = 80.0f;
    stage.m_fLength = 400.0f;
    stage.m_fLengthPostFinish = 100.0f;
    return stage;
}
}  // namespace

// The stage's ghost is raced after a restart. Its car's pack is one the race
// did not load (the player's car has none): the ghost asks for it, the race
// runs on while the file thread reads it, and the model then joins the race
// scene in the ghost material, following the recorded frames ahead of a
// player who stays on the line. A pack that does not exist gives no model,
// and the race and the ghost's path go on without it.
TEST_F(WorldGhostTest, TheStagesGhostRacesInTheSceneOnceItsCarHasLoaded)
{
    const struct
    {
        const char* fileName;
        bool model;
    } cases[] = {{"kesta_hatch", true}, {"no_such_car", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fileName);
        g_pVehicleDatabase->m_cars.RemoveAll();
        AddGhostCar(c.fileName);
        const TrackDatabase::Stage stage = ShortStage();
        const VehicleDatabase::Car player = WorldTestCar();
        const VehicleDatabase::Car* cars[1] = {&player};
        WorldTestPhysics physics;
        World world;
        ASSERT_EQ(1u, world.Create(&stage, cars, 1, 0));
        ASSERT_EQ(1u, world.WaitForLoadBlocking());
        ASSERT_EQ(1u, world.GetCarCount());
        KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
        world.AddToScene(scene.Get());

        const KeMatrix4 start = world.GetPlayer()->GetCar()->GetWorldTransform();
        StoreGhostFrom(start);
        world.ResetRace();
        const VehicleGhost& ghost = world.GetGhost();
        ASSERT_EQ(k_GHOST_FRAMES, ghost.GetGhostData().m_frames.size());
        EXPECT_EQ(0u, ghost.m_bPlaying);
        EXPECT_EQ(1u, ghost.m_bEnabled);
        EXPECT_EQ(nullptr, ghost.GetEntity()) << "the car's pack is still on its way";
        EXPECT_EQ(&g_pVehicleDatabase->m_cars[0], ghost.GetLoadingCar());
        // The shadow is made in the race's shadow node in the stage's ghost
        // colour; this product shows the car alone, so it is not drawn.
        ASSERT_NE(nullptr, ghost.GetShadow());
        const TSOObject& rule =
            world.GetTrack()->GetSideObjects()->GetTrackCommon().m_slots[TSOTrackCommon::SLOT_GHOST_COLOUR];
        for (unsigned int i = 0; i < 4; ++i)
            EXPECT_EQ(rule.m_fDecalColour[i], ghost.GetShadow()->m_colour[i]) << i;
        EXPECT_EQ(0u, ghost.m_bShadowEnabled);
        EXPECT_EQ(1u, ghost.m_bVisible);

        // The player's car stays on the line (no one drives it).
        world.GetPlayer()->GetController().SetType(VehicleController::TYPE_NONE);
        world.OnGameGo();
        const unsigned int steps = 180;
        for (unsigned int i = 0; i < steps; ++i)
        {
            RunWorldFrame(world);
            // The application's frame: the resource manager takes in what the
            // file thread has read.
            g_pKeResourceManager->Update();
        }
        EXPECT_EQ(nullptr, ghost.GetLoadingCar());
        EXPECT_EQ(&g_pVehicleDatabase->m_cars[0], ghost.GetLoadedCar());
        EXPECT_EQ(1u, ghost.m_bPlaying);
        const KeVector4 expected = GhostAt(start, float(steps) * k_WORLD_TEST_FRAME);
        EXPECT_NEAR(0.0f, (ghost.m_mTransform.r[3] - expected).Length3(), 0.3f);
        if (!c.model)
        {
            EXPECT_EQ(nullptr, ghost.GetEntity());
            world.AddToScene(nullptr);
            continue;
        }
        KeSceneNodeEntity* entity = ghost.GetEntity();
        ASSERT_NE(nullptr, entity);
        EXPECT_EQ(scene.Get(), entity->GetParent());
        EXPECT_EQ(1u, entity->IsEnabled()) << "30 m ahead: 15 % opaque";
        EXPECT_NEAR(0.15f, ghost.m_fAlpha, 1e-4f);
        EXPECT_NEAR(0.0f, (entity->GetLocalTransform().r[3] - expected).Length3(), 0.3f);

        // Out of the scene with the race's other nodes; the race's end lets
        // the model go.
        world.AddToScene(nullptr);
        EXPECT_EQ(nullptr, entity->GetParent());
        world.Destroy();
        EXPECT_EQ(nullptr, world.GetGhost().GetEntity());
    }
}
