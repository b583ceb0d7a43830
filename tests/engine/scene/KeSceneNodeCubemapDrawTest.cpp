// Cube-map captures drawn through the scene manager with the model shaders of
// the built packs (headless GL, unthreaded: this thread stands in for the render
// thread): each face sees only what lies along its axis, and the faces land in
// the buffer materials sample once the capture is complete.
#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeModelManager.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/render/KeModelResourceModel.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/KeRenderTextureCreationParams.h"
#include "engine/render/KeRenderTextureLock.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneCompiledResources.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeCubemap.h"
#include "engine/scene/KeSceneNodeDefLight.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeSkyDome.h"
#include "tests/engine/render/KeRenderShaderTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"
#include "tests/engine/scene/KeSceneTestModelRenderable.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr unsigned int k_faceSize = 32;

// RGBA of one face of the buffer the texture's materials sample.
std::vector<uint8_t> RenderThreadReadFace(KeRenderContext& context, const KeRenderTexture& cube, unsigned int face)
{
    std::vector<uint8_t> rgba(size_t(cube.GetWidth()) * cube.GetHeight() * 4u, 0xAB);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face,
                           cube.m_platform.m_names[cube.GetCurrentBuffer()], 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
    {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, GLsizei(cube.GetWidth()), GLsizei(cube.GetHeight()), GL_RGBA, GL_UNSIGNED_BYTE,
                     rgba.data());
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    // The renderer binds again whatever it draws into next.
    context.m_platform.m_boundFramebuffer = KeRenderContext_Platform::k_none;
    return rgba;
}

// Pixels of a face that are not the clear colour (black).
unsigned int LitPixels(const std::vector<uint8_t>& rgba)
{
    unsigned int lit = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        lit += (rgba[i] + rgba[i + 1] + rgba[i + 2]) > 30 ? 1u : 0u;
    return lit;
}

class KeSceneNodeCubemapDrawTest : public ::testing::Test
{
protected:
    KeSceneNodeCubemapDrawTest() : m_scope(0, 2097152, 64, 48), m_database(1) {}
    void SetUp() override
    {
        ASSERT_TRUE(m_scope.ok());
        m_database.InstallModelHandlers();
        ASSERT_EQ(1u, m_database.Load(KeRenderShaderTest::ReadBuiltPack("shaders"))) << m_database.LastError();
        ASSERT_EQ(1u, m_database.Load(KeRenderShaderTest::ReadBuiltPack("models"),
                                      KeRenderShaderTest::ReadBuiltPackGpu("models")))
            << m_database.LastError();
        ASSERT_EQ(1u, KeModelManager::Open());
        Manager().Synchronise();
        KeSceneManager::Open();
        m_scene = KeCoreAllocator::New<KeSceneNodeScene>();
        // A bright sky: every face of the marker shows.
        KeCoreRefPtr<KeSceneNodeDefLight> sky(KeCoreAllocator::New<KeSceneNodeDefLight>());
        KeModelResourceLight* resource = sky->GetLightResource();
        resource->SetTypeValue(eKeLightType_Ambient);
        resource->SetColour(KeVector4(1, 0, 0, 0));
        resource->SetIntensity(1.0f);
        resource->UpdateAABB();
        sky->Instance(nullptr, m_scene);
    }
    void TearDown() override
    {
        m_scene->RemoveFromParent(1);
        m_scene = nullptr;
        Manager().Flush();
        KeSceneManager::Close();
        KeModelManager::Close();
        m_database.UnloadAll();
        Manager().Synchronise();
    }
    KeRenderManager& Manager() { return m_scope.manager(); }

    void AddMarker(const KeVector4& at)
    {
        KeModelResourceModel* cube = m_database.Find<KeModelResourceModel>("models.model.cube");
        ASSERT_NE(nullptr, cube);
        KeCoreRefPtr<KeSceneTestModelRenderable> node(KeCoreAllocator::New<KeSceneTestModelRenderable>(cube));
        node->SetLocalTransform(KeMatrix4::Translation(at));
        m_scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(node.Get()));
    }
    void RunFrames(unsigned int count)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            // No window shows the scene: it asks to be traversed.
            m_scene->m_uUpdateRequested = 1;
            g_pKeSceneManager->Update(1.0f / 60.0f);
            Manager().StartRender();
            g_pKeSceneManager->Render();
            Manager().EndRender();
            Manager().Present();
            Manager().Synchronise();
        }
    }
    std::vector<unsigned int> LitPerFace(const KeSceneNodeCubemap& cube)
    {
        std::vector<unsigned int> lit;
        for (unsigned int f = 0; f < KeSceneNodeCubemap::k_faceCount; ++f)
            lit.push_back(LitPixels(RenderThreadReadFace(Manager().GetContext(), *cube.GetColourTarget(), f)));
        return lit;
    }

    KeRenderTestManagerScope m_scope;
    KeRenderShaderTestDatabase m_database;
    KeCoreRefPtr<KeSceneNodeScene> m_scene;
};
} // namespace

TEST_F(KeSceneNodeCubemapDrawTest, AMarkerOnThePositiveXSideShowsInFaceZeroOnly)
{
    KeCoreRefPtr<KeSceneNodeCubemap> cube(KeCoreAllocator::New<KeSceneNodeCubemap>(k_faceSize));
    m_scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(cube.Get()));
    AddMarker({2.5f, 0, 0, 1});
    // Shaders compile at the hand-shakes: the first captures may miss the marker.
    RunFrames(3);
    ASSERT_EQ(cube->GetColourTarget()->GetWidth(), k_faceSize);
    ASSERT_TRUE(cube->GetColourTarget()->IsCube());
    const uint32_t sampled = cube->GetColourTarget()->GetCurrentBuffer();
    // A snapshot request draws every face again and flips to the other buffer.
    cube->m_uCapturedOnce = 0;
    cube->SetWorldDirty(1);
    RunFrames(1);
    EXPECT_NE(cube->GetColourTarget()->GetCurrentBuffer(), sampled);
    const std::vector<unsigned int> lit = LitPerFace(*cube);
    // The marker's near side (1 m wide, 2 m off) spans a quarter of the face: 8 x 8 pixels.
    EXPECT_GT(lit[0], 40u);
    for (unsigned int f = 1; f < KeSceneNodeCubemap::k_faceCount; ++f)
        EXPECT_EQ(lit[f], 0u) << "face " << f;

    // Moved past the marker, the node sees it behind: in the -X face only.
    cube->SetLocalTransform(KeMatrix4::Translation(KeVector4(5, 0, 0, 1)));
    RunFrames(1);
    const std::vector<unsigned int> moved = LitPerFace(*cube);
    EXPECT_GT(moved[1], 40u);
    for (unsigned int f : {0u, 2u, 3u, 4u, 5u})
        EXPECT_EQ(moved[f], 0u) << "face " << f;
}

TEST_F(KeSceneNodeCubemapDrawTest, ANodeLeftAloneKeepsItsCapture)
{
    KeCoreRefPtr<KeSceneNodeCubemap> cube(KeCoreAllocator::New<KeSceneNodeCubemap>(k_faceSize));
    m_scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(cube.Get()));
    AddMarker({0, 0, 2.5f, 1});
    RunFrames(3);
    cube->m_uCapturedOnce = 0;
    cube->SetWorldDirty(1);
    RunFrames(1);
    const uint32_t sampled = cube->GetColourTarget()->GetCurrentBuffer();
    const std::vector<unsigned int> before = LitPerFace(*cube);
    EXPECT_GT(before[4], 40u);
    RunFrames(3);
    EXPECT_EQ(cube->GetColourTarget()->GetCurrentBuffer(), sampled);
    EXPECT_EQ(LitPerFace(*cube), before);
}

namespace
{
// GL work of the sky fixture, queued so that it runs on the render thread
// whichever way the render manager runs.
struct SkyRenderThreadWork
{
    KeCoreRefPtr<KeRenderTexture> m_texture;
    KeCoreRefPtr<KeRenderTexture> m_cube;
    std::vector<std::vector<uint8_t>> m_faces;

    void RenderThreadFillTexture(KeRenderContext& context)
    {
        KeRenderTextureCreationParams params;
        params.m_width = 4;
        params.m_height = 4;
        params.m_format = KeRenderTextureCreationParams::MakeFormatWord(KE_RENDER_TEXTURE_FORMAT_RGBA8, 1);
        m_texture->RenderThreadCreate(context, &params);
        KeRenderTextureLock lock;
        m_texture->RenderThreadLock(context, 0, 0, lock);
        if (!lock.m_pData)
            return;
        const uint32_t sky = 0xFFC86432u; // r 0x32, g 0x64, b 0xC8
        for (unsigned int y = 0; y < 4; ++y)
            for (unsigned int x = 0; x < 4; ++x)
                std::memcpy(lock.m_pData + y * lock.m_pitch + x * 4u, &sky, 4);
        m_texture->RenderThreadUnlock(context, 0, 0, lock);
    }
    void RenderThreadReadFaces(KeRenderContext& context)
    {
        m_faces.clear();
        for (unsigned int f = 0; f < KeSceneNodeCubemap::k_faceCount; ++f)
            m_faces.push_back(RenderThreadReadFace(context, *m_cube, f));
    }
};

// A scene holding only a sky dome with a flat sky texture and a cube map at the
// origin, the way the stage's water reflection is built (nothing shows the scene:
// it is traversed only when a snapshot asks); the dome's shaders are the scene's
// compiled-in ones. Opened with the render manager threaded or inline.
class SkySnapshotScene
{
public:
    // Returns false (with a test failure) when the render manager cannot be opened.
    bool Open(uint32_t threaded)
    {
        KeFileManager::Open(KeFileManagerParams());
        KeResourceManager::Open(KeResourceManagerParams());
        m_scope = std::make_unique<KeRenderTestManagerScope>(threaded, 2097152, 64, 48);
        if (!m_scope->ok())
        {
            ADD_FAILURE() << "no render manager";
            return false;
        }
        kescene_RegisterCompiledResources();
        Manager().Synchronise();
        KeSceneManager::Open();

        m_work.m_texture = KeCoreAllocator::New<KeRenderTexture>();
        Manager().AddTask(&m_work, &SkyRenderThreadWork::RenderThreadFillTexture);
        Manager().Flush();
        m_scene = KeCoreAllocator::New<KeSceneNodeScene>();
        m_sky = KeCoreAllocator::New<KeSceneNodeSkyDome>();
        EXPECT_EQ(m_sky->Create(), 1u);
        EXPECT_EQ(m_sky->SetTexture(m_work.m_texture.Get()), 1u);
        m_scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_sky.Get()));
        m_cube = KeCoreAllocator::New<KeSceneNodeCubemap>(k_faceSize);
        m_scene->AddChildTail(KeCoreRefPtr<KeSceneNodeBase>(m_cube.Get()));
        return true;
    }
    ~SkySnapshotScene()
    {
        if (m_scene)
            m_scene->RemoveFromParent(1);
        m_scene = nullptr;
        m_cube = nullptr;
        m_sky = nullptr;
        m_work.m_cube = nullptr;
        m_work.m_texture = nullptr;
        if (m_scope && m_scope->ok())
        {
            Manager().Flush();
            KeSceneManager::Close();
            kescene_UnRegisterCompiledResources();
            Manager().Flush();
        }
        m_scope.reset();
        KeResourceManager::Close();
        KeFileManager::Close();
    }
    KeRenderManager& Manager() { return m_scope->manager(); }
    // Snapshot requests as the track makes them, each followed by two frames;
    // shaders compile at the hand-shakes, so the first snapshots may miss the sky.
    void Snapshot(unsigned int count)
    {
        for (unsigned int snapshot = 0; snapshot < count; ++snapshot)
        {
            m_cube->m_uCapturedOnce = 0;
            m_cube->SetWorldDirty(1);
            m_scene->m_uUpdateRequested = 1;
            RunFrames(2);
        }
    }
    void RunFrames(unsigned int count)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            g_pKeSceneManager->Update(1.0f / 60.0f);
            Manager().StartRender();
            g_pKeSceneManager->Render();
            Manager().EndRender();
            Manager().Present();
            Manager().Synchronise();
        }
    }
    std::vector<std::vector<uint8_t>> ReadFaces()
    {
        m_work.m_cube = m_cube->GetColourTarget();
        Manager().AddTask(&m_work, &SkyRenderThreadWork::RenderThreadReadFaces);
        Manager().Flush();
        return m_work.m_faces;
    }

private:
    std::unique_ptr<KeRenderTestManagerScope> m_scope;
    SkyRenderThreadWork m_work;
    KeCoreRefPtr<KeSceneNodeScene> m_scene;
    KeCoreRefPtr<KeSceneNodeSkyDome> m_sky;
    KeCoreRefPtr<KeSceneNodeCubemap> m_cube;
};

// Pixels of a face within a step or two of the sky texture's colour.
unsigned int SkyPixels(const std::vector<uint8_t>& rgba)
{
    unsigned int sky = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        sky += (std::abs(int(rgba[i]) - 0x32) <= 2 && std::abs(int(rgba[i + 1]) - 0x64) <= 2 &&
                std::abs(int(rgba[i + 2]) - 0xC8) <= 2)
                   ? 1u
                   : 0u;
    return sky;
}

// The parameter is whether the render manager runs threaded.
class KeSceneNodeCubemapSkyTest : public ::testing::TestWithParam<uint32_t>
{
};
} // namespace

TEST_P(KeSceneNodeCubemapSkyTest, TheSkyDomeFillsTheSidesAndTheTopOfASnapshot)
{
    SkySnapshotScene scene;
    ASSERT_TRUE(scene.Open(GetParam()));
    scene.Snapshot(4);
    const std::vector<std::vector<uint8_t>> faces = scene.ReadFaces();
    ASSERT_EQ(faces.size(), size_t(KeSceneNodeCubemap::k_faceCount));
    const unsigned int all = k_faceSize * k_faceSize;
    std::vector<unsigned int> sky;
    for (const std::vector<uint8_t>& face : faces)
        sky.push_back(SkyPixels(face));
    // Each side sees the dome down to its skirt, a little below the horizon in the
    // face's middle; the top sees nothing else; the bottom looks past the skirt.
    for (unsigned int f : {0u, 1u, 4u, 5u})
    {
        EXPECT_GT(sky[f], all / 2) << "face " << f;
        EXPECT_LT(sky[f], all) << "face " << f;
    }
    EXPECT_EQ(sky[2], all);
    EXPECT_EQ(sky[3], 0u);
}

INSTANTIATE_TEST_SUITE_P(RenderThread, KeSceneNodeCubemapSkyTest, ::testing::Values(0u, 1u),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return info.param ? "Threaded" : "Unthreaded"; });

TEST(KeSceneNodeCubemapSkyModesTest, ASnapshotDrawnInlineHasTheRenderThreadsPixels)
{
    // A scene traversed for one frame only: its render lists exist in one half, and
    // the faces show them only if the tasks of that frame read that half.
    std::vector<std::vector<uint8_t>> faces[2];
    for (uint32_t threaded = 0; threaded < 2; ++threaded)
    {
        SCOPED_TRACE(threaded ? "threaded" : "unthreaded");
        SkySnapshotScene scene;
        ASSERT_TRUE(scene.Open(threaded));
        scene.Snapshot(4);
        faces[threaded] = scene.ReadFaces();
        ASSERT_EQ(faces[threaded].size(), size_t(KeSceneNodeCubemap::k_faceCount));
    }
    EXPECT_EQ(SkyPixels(faces[1][2]), k_faceSize * k_faceSize) << "the top shows the sky";
    for (unsigned int f = 0; f < KeSceneNodeCubemap::k_faceCount; ++f)
        EXPECT_TRUE(faces[0][f] == faces[1][f]) << "face " << f;
}
