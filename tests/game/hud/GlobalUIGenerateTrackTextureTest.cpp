/*
 * Checks the map picture of a stage: the angle and camera it is drawn with, and its way from
 * request to drawn texture. Generate only records a stage; Update starts a preview node for the
 * newest one, whose track is made on a thread. An Update after the thread has ended enables the
 * window, and the next frame draws the picture, drops the node and disables the window again. A
 * request made meanwhile waits until the node is gone. The fixture offers these steps separately,
 * so the tests can look at the state between them.
 */
#include "game/hud/GlobalUIGenerateTrackTexture.h"

#include "engine/scene/KeSceneManager.h"
#include "game/track/InternalTrackGenNode.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
// Radians per degree: the tables below are in degrees and the tested functions work in radians.
constexpr float k_DEG = 0.017453292f;

TrackDatabase::Stage MakeStage(unsigned int seed, float length = 2000.0f)
{
    TrackDatabase::Stage stage;
    // The seed doubles as a label: the tests read it back from the node to see which stage is
    // being made.
    stage.m_seed = seed;
    stage.SetLength(length, 0);
    stage.m_numSplits = 3;
    return stage;
}

// A map over headless GL with the render manager inline, drawn by the scene
// manager's frames.
class GlobalUIGenerateTrackTextureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_scope = std::make_unique<KeRenderTestManagerScope>(0);
        ASSERT_TRUE(m_scope->ok());
        KeSceneManager::Open();
        m_map = std::make_unique<GlobalUIGenerateTrackTexture>(64, 64);
    }
    void TearDown() override
    {
        // The map has a window in the scene manager, so it goes before that closes.
        m_map.reset();
        KeSceneManager::Close();
        m_scope.reset();
    }
    // Updates until the preview in flight has ended on its thread.
    void UpdateUntilEnded()
    {
        // The first update starts a waiting request if no preview is in flight, and the second
        // acts on the finished thread. A map with nothing to generate has no node, hence the
        // check.
        m_map->Update();
        if (InternalTrackGenNode* node = m_map->GetNode())
            node->WaitForGenerateThread();
        m_map->Update();
    }
    void Frame()
    {
        g_pKeSceneManager->Update(1.0f / 60.0f);
        g_pRenderManager->StartRender();
        g_pKeSceneManager->Render();
        g_pRenderManager->EndRender();
        g_pRenderManager->Present();
        g_pRenderManager->Synchronise();
        g_pRenderManager->Flush();
    }

    std::unique_ptr<KeRenderTestManagerScope> m_scope;
    std::unique_ptr<GlobalUIGenerateTrackTexture> m_map;
};
}  // namespace

TEST(GlobalUIGenerateTrackTextureAngleTest, TheMapTurnsByTheRoadAndTheStagesAngles)
{
    TrackDatabase::Stage stage;
    stage.m_fStartAngle = 45.0f;
    stage.m_fGradientAngle = 30.0f;
    stage.m_fLightDirectionDeg = 10.0f;
    // Headings count from +Z, so a road along +X is at 90 degrees and the fixed +Z direction is at
    // 0. The rows with 0x02 or 0x04 also start from 0 - 90, so neither the road's heading nor the
    // start angle of 45 reaches them.
    const KeVector4 alongX(1.0f, 0.0f, 0.0f, 0.0f);
    const struct
    {
        unsigned int flags;
        float expectedDeg;
    } k_CASES[] = {
        {0x00, 45.0f},     // the road's heading (90) - 90 + the start angle
        {0x10, -90.0f},    // fixed: +Z, no start angle
        {0x02, -150.0f},   // -90 + (gradient 30 - 90)
        {0x12, -150.0f},   // the gradient's angle stands without the start angle too
        {0x04, 100.0f},    // -90 + (light 10 + 180)
        {0x06, 100.0f},    // the light direction beats the gradient
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.flags);
        EXPECT_NEAR(c.expectedDeg * k_DEG, GlobalUIGenerateTrackTexture::GetMapAngle(alongX, stage, c.flags), 1e-5f);
    }
}

TEST(GlobalUIGenerateTrackTextureAngleTest, TheCameraLooksDownAndFitsTheLargerTurnedHalfSize)
{
    const float fov = 0.4f;
    // The distance is the half size to fit divided by this tangent: tan(0.2) is about 0.2027, so a
    // half size of 40 needs about 197.3. At 45 degrees the half sizes 10 and 30 combine to (10 +
    // 30) x 0.7071 = 28.28, which needs about 139.5.
    const float tanHalf = 1.0f * std::tan(fov * 0.5f);  // aspect 1
    const struct
    {
        float thetaDeg;
        KeVector4 hi;
        float fit;
    } k_CASES[] = {
        {0.0f, KeVector4(10.0f, 4.0f, 40.0f, 1.0f), 40.0f},   // wider along Z: fitted by Z
        {0.0f, KeVector4(40.0f, 4.0f, 10.0f, 1.0f), 40.0f},
        {90.0f, KeVector4(10.0f, 4.0f, 40.0f, 1.0f), 40.0f},
        {45.0f, KeVector4(10.0f, 4.0f, 30.0f, 1.0f), 40.0f * 0.70710678f},
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.thetaDeg);
        // The box is symmetric in X and Z and runs from 0 to 4 in Y, so its centre is at (0, 2,
        // 0). That is where the 2 and the 0 in the position checks come from.
        const KeVector4 lo(-c.hi.x, 0.0f, -c.hi.z, 1.0f);
        float distance = 0.0f;
        const KeMatrix4 m = GlobalUIGenerateTrackTexture::GetCameraMatrix(c.thetaDeg * k_DEG, lo, c.hi, fov, 1.0f, distance);
        EXPECT_NEAR(c.fit / tanHalf, distance, 1e-3f);
        // Straight down, from above the box's centre.
        EXPECT_NEAR(-1.0f, m.r[2].y, 1e-6f);
        EXPECT_NEAR(2.0f + distance, m.r[3].y, 1e-3f);
        EXPECT_NEAR(0.0f, m.r[3].x, 1e-5f);
        // The picture's up is the X axis turned by theta about +Y.
        EXPECT_NEAR(std::cos(c.thetaDeg * k_DEG), m.r[1].x, 1e-5f);
        // At 90 degrees the picture's up is therefore -Z.
        EXPECT_NEAR(-std::sin(c.thetaDeg * k_DEG), m.r[1].z, 1e-5f);
    }
}

TEST_F(GlobalUIGenerateTrackTextureTest, ARequestWaitsForThePreviewInFlightAndOnlyTheNewestIsDrawnNext)
{
    // Two requests before an update: one preview, of the second stage.
    m_map->Generate(MakeStage(7), 0);
    m_map->Generate(MakeStage(8), 0);
    EXPECT_EQ(nullptr, m_map->GetNode()) << "nothing starts before Update";
    m_map->Update();
    ASSERT_NE(nullptr, m_map->GetNode());
    EXPECT_EQ(8u, m_map->GetNode()->m_stage.m_seed);
    // Starting the preview uses up the request, so a later update does not start the same stage
    // again.
    EXPECT_EQ(0u, m_map->GetGenerateRequested());

    // A request during generation waits for the first picture.
    KeCoreRefPtr<InternalTrackGenNode> first(m_map->GetNode());
    // The reference held above keeps the first node alive, so it can still be compared and queried
    // while the map moves on.
    m_map->Generate(MakeStage(9), 0);
    UpdateUntilEnded();
    EXPECT_EQ(first.Get(), m_map->GetNode());
    EXPECT_EQ(1u, m_map->GetWindow()->IsEnabled());
    EXPECT_EQ(1u, first->IsEnabled());
    Frame();
    EXPECT_EQ(nullptr, m_map->GetNode()) << "dropped once its frame was submitted";
    EXPECT_EQ(0u, m_map->GetWindow()->IsEnabled());
    // Still generating although the node is gone, because the request for seed 9 has not been
    // started.
    EXPECT_EQ(1u, m_map->GetIsGenerating());
    m_map->Update();
    ASSERT_NE(nullptr, m_map->GetNode());
    EXPECT_EQ(9u, m_map->GetNode()->m_stage.m_seed);
    UpdateUntilEnded();
    Frame();
    EXPECT_EQ(0u, m_map->GetIsGenerating());
    // One more frame without a request must not switch the window back on.
    Frame();
    EXPECT_EQ(0u, m_map->GetWindow()->IsEnabled()) << "an idle map draws nothing";
}

TEST_F(GlobalUIGenerateTrackTextureTest, ARestoredContextDrawsTheLastStageAgain)
{
    m_map->Generate(MakeStage(7), 0);
    UpdateUntilEnded();
    Frame();
    ASSERT_EQ(0u, m_map->GetIsGenerating());
    // Called directly, with the map as its user pointer, in place of a real loss of the context.
    // It only raises the request; the next Update starts the preview from the stage the map
    // remembers.
    GlobalUIGenerateTrackTexture::RenderThreadRestoreManagedResource(g_pRenderManager->GetContext(), m_map.get());
    EXPECT_EQ(1u, m_map->GetIsGenerating());
    m_map->Update();
    ASSERT_NE(nullptr, m_map->GetNode());
    EXPECT_EQ(7u, m_map->GetNode()->m_stage.m_seed);
}

TEST_F(GlobalUIGenerateTrackTextureTest, AStageWithoutACentreLineClearsThePictureAndGoesIdle)
{
    // Rows no centre line can be made from: control points no distance apart,
    // a length that is not a number.
    TrackDatabase::Stage noSpacing = MakeStage(7);
    noSpacing.m_fCPMin = noSpacing.m_fCPMax = 0.0f;
    TrackDatabase::Stage noLength = MakeStage(7);
    noLength.m_fLength = std::nanf("");
    for (const TrackDatabase::Stage* stage : {&noSpacing, &noLength})
    {
        SCOPED_TRACE(stage == &noSpacing ? "no spacing" : "no length");
        // A good stage is drawn first, so there is an old picture to clear and the map is known to
        // be idle before the bad row arrives.
        m_map->Generate(MakeStage(8), 0);
        UpdateUntilEnded();
        Frame();
        ASSERT_EQ(0u, m_map->GetIsGenerating());
        m_map->Generate(*stage, 0);
        // No node survives this, yet the window is enabled: the map counts as idle at once, and
        // the frame that follows is just for clearing.
        UpdateUntilEnded();
        EXPECT_EQ(nullptr, m_map->GetNode());
        EXPECT_EQ(0u, m_map->GetIsGenerating()) << "a card over it settles instead of drawing for ever";
        EXPECT_EQ(1u, m_map->GetWindow()->IsEnabled()) << "one frame clears the last stage's picture";
        Frame();
        EXPECT_EQ(0u, m_map->GetWindow()->IsEnabled());
    }
}
