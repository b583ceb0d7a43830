// The entity demonstration's frames, as "kescene --scene entities" draws them at
// 1280 x 720, read back: what its effects must show. Headless GL, unthreaded
// (this thread stands in for the render thread).
#include "tools/kescene/KesceneEntitiesDemo.h"

#include "engine/render/KeModelManager.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/render/KeRenderManager.h"
#include "engine/physics/KePhysicsBody.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/resource/linux/KeFileManager_Platform.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeEntity.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeLight.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr unsigned int k_width = 1280;
constexpr unsigned int k_height = 720;

// Keeps the frame as the window finished it (before the present), bottom row first.
class FrameReader : public KeSceneNodeWindow::RenderCallback
{
public:
    void RenderThreadOnRenderComplete(KeRenderContext& context, KeSceneNodeWindow&) override
    {
        m_rgba.assign(size_t(k_width) * k_height * 4u, 0);
        g_pRenderManager->GetDisplay().RenderThreadReadPixels(context, 0, 0, int(k_width), int(k_height),
                                                              m_rgba.data());
    }
    std::vector<uint8_t> m_rgba;
};

class KesceneEntitiesDemoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The packs come through the resource manager as in the tool (light
        // definitions find their light resources there), which is open before
        // the render manager installs its handlers in it.
        KeFileManager::Open(KeFileManagerParams());
        g_pFileManager->GetPlatform().SetBundlePath(KE_TEST_BUILD_DIR);
        KeResourceManager::Open(KeResourceManagerParams());
        m_scope = std::make_unique<KeRenderTestManagerScope>(0, 4194304, k_width, k_height);
        ASSERT_TRUE(m_scope->ok());
        ASSERT_EQ(1u, KeModelManager::Open());
        KeSceneManager::Open();
        std::string error;
        ASSERT_EQ(1u, KesceneEntitiesDemo::LoadPacks(error)) << error;
        ASSERT_EQ(1u, m_demo.Create(g_pKeResourceManager->GetDatabase(), error)) << error;
        KeSceneNodeWindow* window = m_demo.GetWindow();
        window->QueueRenderField(&window->m_pRtCallback, static_cast<KeSceneNodeWindow::RenderCallback*>(&m_reader));
    }
    void TearDown() override
    {
        m_demo.Destroy();
        if (g_pRenderManager)
            g_pRenderManager->Flush();
        KeSceneManager::Close();
        KesceneEntitiesDemo::UnloadPacks();
        KeModelManager::Close();
        m_scope.reset();
        KeResourceManager::Close();
        KeFileManager::Close();
    }
    KeRenderManager& Manager() { return m_scope->manager(); }

    // Runs the frames with the effects; shaders compile at the first hand-shakes
    // and placements arrive a frame late, so a few frames settle the picture.
    void Draw(uint32_t effects)
    {
        m_demo.SetEffects(effects);
        for (unsigned int i = 0; i < 4; ++i)
            KesceneEntitiesDemo::RunFrame();
        ASSERT_EQ(size_t(k_width) * k_height * 4u, m_reader.m_rgba.size());
    }

    // As Draw, the camera driving in along its view axis (arriving at the still
    // view on the last frame) or standing still at it.
    void DrawDriving(uint32_t effects, uint32_t moving)
    {
        m_demo.SetEffects(effects);
        for (unsigned int i = 0; i < 4; ++i)
        {
            m_demo.SetCameraTravel(moving ? float(3 - i) / 60.0f : 0.0f);
            KesceneEntitiesDemo::RunFrame();
        }
        ASSERT_EQ(size_t(k_width) * k_height * 4u, m_reader.m_rgba.size());
    }

    // Summed squared luma steps between neighbours, across and down, over the
    // lower half of the picture, where the radial blur reaches furthest: how
    // much hard edge the frame shows. (Squared: smearing a step into several
    // smaller ones keeps the sum of the steps but not of their squares.)
    double EdgeContrast() const
    {
        auto luma = [&](unsigned int x, unsigned int row) {
            const uint8_t* p = &m_reader.m_rgba[(size_t(row) * k_width + x) * 4u];
            return int(p[0]) * 77 + int(p[1]) * 150 + int(p[2]) * 29;
        };
        double sum = 0.0;
        for (unsigned int row = 1; row < k_height / 2; ++row)
            for (unsigned int x = 0; x + 1 < k_width; ++x)
            {
                const double across = double(luma(x + 1, row) - luma(x, row)) / 256.0;
                const double down = double(luma(x, row) - luma(x, row - 1)) / 256.0;
                sum += across * across + down * down;
            }
        return sum;
    }

    // Mean RGB of the 5 x 5 pixels around where the world point shows, moved by
    // offsetX pixels to the right.
    KeVector4 PixelAt(const KeVector4& world, int offsetX = 0)
    {
        KeVector4 clip;
        m_demo.GetCamera()->GetClipSpacePoint(world, clip);
        const int x = int((clip.x + 1.0f) * 0.5f * float(k_width)) + offsetX;
        const int yFromTop = int((clip.y + 1.0f) * 0.5f * float(k_height));
        EXPECT_TRUE(x >= 2 && x < int(k_width) - 2 && yFromTop >= 2 && yFromTop < int(k_height) - 2)
            << "the point shows in the picture";
        KeVector4 sum(0, 0, 0, 0);
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
            {
                const int px = x + dx;
                const int row = int(k_height) - 1 - (yFromTop + dy);
                if (px < 0 || px >= int(k_width) || row < 0 || row >= int(k_height) || m_reader.m_rgba.empty())
                    continue;
                const uint8_t* p = &m_reader.m_rgba[(size_t(row) * k_width + size_t(px)) * 4u];
                sum = sum + KeVector4(p[0], p[1], p[2], 0.0f);
            }
        return sum * (1.0f / 25.0f);
    }

    // The direction the shadow-flagged sun shines along.
    KeVector4 SunDirection() const
    {
        const KeSceneNodeLightCollector::LightMap& lights = m_demo.GetScene()->GetLights();
        for (unsigned int i = 0; i < lights.GetCount(); ++i)
        {
            const KeSceneNodeLight* light = static_cast<const KeSceneNodeLight*>(lights[i].m_value.Get());
            if (light && light->GetLightResource() && light->GetLightResource()->GetFlag())
                return light->GetWorldTransform().r[2].Normalised3();
        }
        ADD_FAILURE() << "the demo has a shadow-casting sun";
        return KeVector4(0, -1, 0, 0);
    }

    std::unique_ptr<KeRenderTestManagerScope> m_scope;
    FrameReader m_reader;
    KesceneEntitiesDemo m_demo;
};

float Sum(const KeVector4& v)
{
    return v.x + v.y + v.z;
}
} // namespace

TEST_F(KesceneEntitiesDemoTest, APostsShadowDarkensTheGroundOnlyWithShadowsOn)
{
    // The yard's tall post (entity at (0, -1.5, -12), post at (1.5, 2.1, 1), 4 m
    // tall) and the ground's top at y = -1.5: where the sun through the post's
    // middle meets the ground, and a metre to either side of that shadow.
    const KeVector4 postMiddle(1.5f, 0.6f, -11.0f, 1.0f);
    const float groundY = -1.5f;
    const KeVector4 sun = SunDirection();
    ASSERT_LT(sun.y, -0.1f) << "the sun shines downwards";
    const KeVector4 shadow = postMiddle + sun * ((groundY - postMiddle.y) / sun.y);
    const KeVector4 side = KeVector4(-sun.z, 0.0f, sun.x, 0.0f).Normalised3();
    const KeVector4 besideA = shadow + side;
    const KeVector4 besideB = shadow - side;

    Draw(KesceneEntitiesDemo::k_effectShadows);
    const float shaded = Sum(PixelAt(shadow));
    const float lit = std::fmax(Sum(PixelAt(besideA)), Sum(PixelAt(besideB)));
    EXPECT_LT(shaded, 0.75f * lit) << "shadowed " << shaded << ", sunlit " << lit;
    EXPECT_GT(shaded, 0.25f * lit) << "a shadow halves the light, it does not blacken it";

    Draw(0);
    const float unshadowed = Sum(PixelAt(shadow));
    const float beside = std::fmax(Sum(PixelAt(besideA)), Sum(PixelAt(besideB)));
    EXPECT_NEAR(beside, unshadowed, 6.0f) << "without shadows the ground is lit alike";
    EXPECT_NEAR(lit, beside, 6.0f) << "shadows leave sunlit ground as it was";
}

TEST_F(KesceneEntitiesDemoTest, BloomBrightensAroundTheLampAndFallsOffWithDistance)
{
    // The lamp's glowing globe (lamp entity at (2.5, -1.5, -9), its head 3.4 m
    // up); pixels left of it, against the ground and the posts behind.
    const KeVector4 globe(2.5f, 1.9f, -9.0f, 1.0f);
    const int offsets[] = {-20, -32, -48};
    Draw(KesceneEntitiesDemo::k_effectShadows | KesceneEntitiesDemo::k_effectHDR);
    float without[3];
    for (int i = 0; i < 3; ++i)
        without[i] = Sum(PixelAt(globe, offsets[i]));
    Draw(KesceneEntitiesDemo::k_effectHDRBloom);
    float gain[3];
    for (int i = 0; i < 3; ++i)
    {
        gain[i] = Sum(PixelAt(globe, offsets[i])) - without[i];
        SCOPED_TRACE(offsets[i]);
        EXPECT_GT(gain[i], 1.0f) << "brighter with bloom";
    }
    EXPECT_GT(gain[0], 10.0f) << "a clear glow beside the globe";
    EXPECT_GT(gain[0], 1.5f * gain[1]) << "the glow falls off";
    EXPECT_GT(gain[1], 1.5f * gain[2]) << "the glow falls off";
}

TEST_F(KesceneEntitiesDemoTest, HdrFrameIsNeitherBlackNorSaturated)
{
    Draw(KesceneEntitiesDemo::k_effectAll);
    // Over a grid of the whole picture: the mean is mid-grey-ish, few pixels are
    // black or white.
    double sum = 0.0;
    unsigned int black = 0, white = 0, count = 0;
    for (unsigned int y = 8; y < k_height; y += 16)
        for (unsigned int x = 8; x < k_width; x += 16)
        {
            const uint8_t* p = &m_reader.m_rgba[(size_t(y) * k_width + x) * 4u];
            const unsigned int luma = (unsigned(p[0]) + p[1] + p[2]) / 3u;
            sum += luma;
            black += luma < 8 ? 1u : 0u;
            white += luma > 247 ? 1u : 0u;
            ++count;
        }
    const double mean = sum / count;
    EXPECT_GT(mean, 60.0);
    EXPECT_LT(mean, 200.0);
    EXPECT_LT(black, count / 20u);
    EXPECT_LT(white, count / 20u);
}

TEST_F(KesceneEntitiesDemoTest, MotionBlurSmearsTheFrameOnlyWhileTheCameraDrivesIn)
{
    // The blur follows the camera's travel along its own axis: driving in at
    // 30 m/s the near edges smear outwards and the frame loses much of its edge
    // contrast; standing still, the blur passes leave the frame as it was.
    const uint32_t sharp = KesceneEntitiesDemo::k_effectAll & ~KesceneEntitiesDemo::k_effectMotionBlur;
    for (const uint32_t moving : {1u, 0u})
    {
        SCOPED_TRACE(moving ? "driving in" : "standing still");
        DrawDriving(sharp, moving);
        const double without = EdgeContrast();
        DrawDriving(KesceneEntitiesDemo::k_effectAll, moving);
        const double with = EdgeContrast();
        ASSERT_GT(without, 0.0);
        const double ratio = with / without;
        if (moving)
            EXPECT_LT(ratio, 0.85) << "blurred " << with << ", sharp " << without;
        else
            EXPECT_NEAR(ratio, 1.0, 0.05) << "blur passes " << with << ", none " << without;
    }
}

TEST_F(KesceneEntitiesDemoTest, TheCrateFallsOntoTheYardAndSleeps)
{
    // The crate (a 1 m cube whose body is record 1, parent record 0) starts 2.5 m
    // above the yard, whose top is at y = -1.5; resting, its centre is at -1.
    KePhysicsBody* body = m_demo.GetCrateBody();
    ASSERT_NE(body, nullptr) << "the body record made a body: its box shape came from the pack";
    KeSceneNodeEntity* crate = m_demo.GetCrate();
    EXPECT_EQ(crate->m_uRigidBodyRecord, 1u);
    float lowest = 1.0f;
    for (unsigned int frame = 0; frame < 150; ++frame)
    {
        KesceneEntitiesDemo::RunFrame();
        lowest = std::fmin(lowest, body->GetWorldTransform().r[3].y);
    }
    EXPECT_NEAR(lowest, -1.0f, 0.05f) << "it fell onto the yard, not through it";
    EXPECT_NEAR(body->GetWorldTransform().r[3].y, -1.0f, 0.02f);
    EXPECT_EQ(body->m_sleepState, KE_PHYSICS_BODY_ASLEEP) << "at rest it sleeps";
    EXPECT_EQ(crate->GetAwakeCount(), 0u);
    EXPECT_NEAR(crate->GetNode(0).m_world.r[3].y, -1.0f, 0.02f) << "the body carried record 0 down with it";
}
