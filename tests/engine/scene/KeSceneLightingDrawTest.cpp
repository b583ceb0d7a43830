// Lit models drawn through a window with the lit model shaders of the built
// packs: the lights that renderables choose reach the picture. Headless GL,
// unthreaded (this thread stands in for the render thread). Until model entities
// exist, a small test renderable draws a model instance.
#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeModelManager.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/render/KeModelResourceModel.h"
#include "engine/render/KeModelResourceModelInstance.h"
#include "engine/render/KeRenderManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeDefLight.h"
#include "engine/scene/KeSceneNodeLight.h"
#include "engine/scene/KeSceneNodeRenderable.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "engine/scene/KeSceneTaskForward.h"
#include "tests/engine/render/KeRenderGeometryTestSupport.h"
#include "tests/engine/render/KeRenderShaderTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr unsigned int k_width = 128;
constexpr unsigned int k_height = 72;

// Draws one model instance in the opaque lists with the pass its lights ask for.
class ModelRenderable : public KeSceneNodeRenderable
{
public:
    explicit ModelRenderable(KeModelResourceModel* model)
        : m_instance(KeCoreAllocator::New<KeModelResourceModelInstance>(model))
    {
    }
    void RenderThreadGatherRenderables(KeRenderContext&, const KeSceneNodeRenderContext& rc) const override
    {
        rc.AddToListsWithAllBits(KeSceneTaskForward::k_maskOpaque, KeSceneSortKey{0, 0.0f}, 0, this);
    }
    void RenderThreadRender(KeRenderContext& context, const KeSceneNodeRenderContext& rc, unsigned int) const override
    {
        KeModelResourceModel* model = m_instance->GetModel();
        for (unsigned int s = 0; model && s < model->GetSegmentCount(); ++s)
            m_instance->RenderThreadRenderSegment(context, &m_renderWorld, 1, s, rc.GetShaderPass(-1.0f));
    }
    KeCoreRefPtr<KeModelResourceModelInstance> m_instance;
};

// Reads the frame back after each view: the brightest red-plus-green-plus-blue
// of the left and the right half.
class FrameReader : public KeSceneNodeWindow::RenderCallback
{
public:
    void RenderThreadOnRenderComplete(KeRenderContext& context, KeSceneNodeWindow&) override
    {
        unsigned int best[2] = {0, 0};
        for (unsigned int y = 2; y < k_height; y += 4)
        {
            for (unsigned int x = 2; x < k_width; x += 4)
            {
                const std::vector<uint8_t> p = KeRenderGeometryTest::RenderThreadReadPixel(context, int(x), int(y));
                const unsigned int sum = unsigned(p[0]) + p[1] + p[2];
                unsigned int& side = best[x < k_width / 2 ? 0 : 1];
                side = sum > side ? sum : side;
            }
        }
        m_left = best[0];
        m_right = best[1];
    }
    unsigned int m_left = 0;
    unsigned int m_right = 0;
};

void RunFrames(KeRenderManager& manager, unsigned int count)
{
    for (unsigned int i = 0; i < count; ++i)
    {
        g_pKeSceneManager->Update(1.0f / 60.0f);
        manager.StartRender();
        g_pKeSceneManager->Render();
        manager.EndRender();
        manager.Present();
        manager.Synchronise();
    }
}

KeMatrix4 ShiningAlong(const KeVector4& direction, const KeVector4& at)
{
    // Rows x, y, z with z the direction; x and y only need to be independent.
    KeMatrix4 m;
    m.r[2] = direction;
    m.r[0] = direction.y != 0.0f ? KeVector4(1, 0, 0, 0) : KeVector4(0, 1, 0, 0);
    m.r[1] = KeVector4(m.r[2].y * m.r[0].z - m.r[2].z * m.r[0].y, m.r[2].z * m.r[0].x - m.r[2].x * m.r[0].z,
                       m.r[2].x * m.r[0].y - m.r[2].y * m.r[0].x, 0.0f);
    m.r[3] = at;
    return m;
}

class KeSceneLightingDrawTest : public ::testing::Test
{
protected:
    KeSceneLightingDrawTest() : m_scope(0, 2097152, k_width, k_height), m_database(1) {}
    void SetUp() override
    {
        ASSERT_TRUE(m_scope.ok());
        m_database.InstallModelHandlers();
        ASSERT_EQ(1u, m_database.Load(KeRenderShaderTest::ReadBuiltPack("shaders"))) << m_database.LastError();
        ASSERT_EQ(1u, m_database.Load(KeRenderShaderTest::ReadBuiltPack("models"),
                                      KeRenderShaderTest::ReadBuiltPackGpu("models")))
            << m_database.LastError();
        // The model manager marks the light registers as engine-owned, so the lit
        // shaders take them.
        ASSERT_EQ(1u, KeModelManager::Open());
        Manager().Synchronise();
        KeSceneManager::Open();
        m_scene = KeCoreAllocator::New<KeSceneNodeScene>();
        KeCoreRefPtr<KeSceneNodeCamera> camera(KeCoreAllocator::New<KeSceneNodeCamera>());
        m_scene->AddChildTail(camera);
        m_window = KeCoreAllocator::New<KeSceneNodeWindow>();
        m_window->OnCreate(KeSceneNodeWindowCreationParams());
        m_window->QueueRenderField(&m_window->m_uClearColourEnabled, 1u);
        m_window->QueueRenderField(&m_window->m_uClearDepthEnabled, 1u);
        m_window->QueueRenderField(&m_window->m_viewport, KeCoreRect(0.0f, 0.0f, 1.0f, 1.0f));
        m_window->SetCamera(camera);
        m_window->SetScene(m_scene);
        m_window->QueueRenderField(&m_window->m_pRtCallback, static_cast<KeSceneNodeWindow::RenderCallback*>(&m_reader));
        m_window->QueueRenderField(&m_window->m_clearColour, KeSceneNodeWindow::Colour(0.0f, 0.0f, 0.0f, 1.0f));
        g_pKeSceneManager->AddWindow(1, m_window);
    }
    void TearDown() override
    {
        g_pKeSceneManager->RemoveWindow(m_window.Get());
        m_scene->RemoveFromParent(1);
        m_scene = nullptr;
        m_window = nullptr;
        Manager().Flush();
        KeSceneManager::Close();
        KeModelManager::Close();
        m_database.UnloadAll();
        Manager().Synchronise();
    }

    KeRenderManager& Manager() { return m_scope.manager(); }

    // A cube of the models pack at a place in front of the camera (a camera node
    // at the origin looks down +z), with its bounding sphere.
    KeCoreRefPtr<ModelRenderable> AddCube(const KeVector4& at)
    {
        KeModelResourceModel* cube = m_database.Find<KeModelResourceModel>("models.model.cube");
        EXPECT_NE(nullptr, cube);
        KeCoreRefPtr<ModelRenderable> node(KeCoreAllocator::New<ModelRenderable>(cube));
        node->SetLocalTransform(KeMatrix4::Translation(at));
        m_scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(node.Get()));
        KeAABB_MinMax box;
        box.min = KeVector4(at.x - 0.5f, at.y - 0.5f, at.z - 0.5f, 1.0f);
        box.max = KeVector4(at.x + 0.5f, at.y + 0.5f, at.z + 0.5f, 1.0f);
        node->UpdateWorldBoundingSphere(box);
        return node;
    }

    KeSceneNodeLight* AddLight(eKeLightType type, const KeVector4& parameters, const KeMatrix4& place,
                               float intensity = 1.0f)
    {
        KeCoreRefPtr<KeSceneNodeDefLight> definition(KeCoreAllocator::New<KeSceneNodeDefLight>());
        KeModelResourceLight* resource = definition->GetLightResource();
        resource->SetTypeValue(type);
        resource->SetColour(KeVector4(1, 1, 1, 0));
        resource->SetIntensity(intensity);
        resource->SetParameters(parameters);
        resource->UpdateAABB();
        KeCoreRefPtr<KeSceneNodeBase> node = definition->Instance(nullptr, m_scene);
        KeSceneNodeLight* light = static_cast<KeSceneNodeLight*>(node.Get());
        light->SetLocalTransform(place);
        return light;
    }

    KeRenderTestManagerScope m_scope;
    KeRenderShaderTestDatabase m_database;
    FrameReader m_reader;
    KeCoreRefPtr<KeSceneNodeScene> m_scene;
    KeCoreRefPtr<KeSceneNodeWindow> m_window;
};
} // namespace

TEST_F(KeSceneLightingDrawTest, AFaceTurnedToTheSunIsBrighterThanOneTurnedAway)
{
    AddCube({0, 0, 8, 1});
    // Shining along +z, from behind the camera, lights the face the camera sees.
    KeSceneNodeLight* sun = AddLight(eKeLightType_Directional, KeVector4(1, 1, 1, 1),
                                     ShiningAlong(KeVector4(0, 0, 1, 0), KeVector4(0, 0, 0, 1)));
    RunFrames(Manager(), 4);
    const unsigned int facing = m_reader.m_left > m_reader.m_right ? m_reader.m_left : m_reader.m_right;
    sun->SetLocalTransform(ShiningAlong(KeVector4(0, 0, -1, 0), KeVector4(0, 0, 0, 1)));
    RunFrames(Manager(), 4);
    const unsigned int away = m_reader.m_left > m_reader.m_right ? m_reader.m_left : m_reader.m_right;
    EXPECT_GT(facing, 100u);
    EXPECT_GT(facing, away + 100u);
}

TEST_F(KeSceneLightingDrawTest, ACubeInTheLampsReachIsBrighterThanItsTwinOutside)
{
    AddCube({-1.5f, 0, 8, 1});
    AddCube({1.5f, 0, 8, 1});
    // Full strength for 1 m, fading over the next 2 m: the left cube's front face
    // is 1.5 m away, the right one's more than 3 m.
    AddLight(eKeLightType_Point, KeVector4(1.0f, 0.5f, -2.0f, 1.0f),
             ShiningAlong(KeVector4(0, 0, 1, 0), KeVector4(-1.5f, 0, 6, 1)));
    // A dim sky so the unlit twin still shows.
    AddLight(eKeLightType_Ambient, KeVector4(1, 1, 1, 1), KeMatrix4(), 0.2f);
    RunFrames(Manager(), 4);
    // Which half of the picture the lit cube is in.
    KeVector4 clip;
    static_cast<KeSceneNodeCamera*>(m_scene->GetFirstChild())->GetClipSpacePoint({-1.5f, 0, 8, 1}, clip);
    const unsigned int inReach = clip.x < 0.0f ? m_reader.m_left : m_reader.m_right;
    const unsigned int outside = clip.x < 0.0f ? m_reader.m_right : m_reader.m_left;
    EXPECT_GT(outside, 0u);
    EXPECT_GT(inReach, outside + 100u);
}
