// The sky dome's mesh, gathering and drawing, with the scene's compiled-in sky
// shaders on headless GL (unthreaded: this thread stands in for the render thread).
#include "engine/scene/KeSceneNodeSkyDome.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderShaderDef.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/KeRenderTextureCreationParams.h"
#include "engine/render/KeRenderTextureLock.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneCompiledResources.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeRenderContext.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "engine/scene/KeSceneTaskForward.h"
#include "tests/engine/render/KeRenderGeometryTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

// A column holds one vertex per ring edge plus one for the skirt, 16 + 1 + 1 = 18, and the ring
// needs 16 + 1 columns, so 17 * 18 = 306. Each of the 16 strips between columns takes 2 * 18
// indices plus 2 repeated ones, so 16 * 38 = 608.
TEST(KeSceneNodeSkyDomeMeshTest, DefaultsGiveSeventeenColumnsOfEighteenVertices)
{
    std::vector<KeSceneNodeSkyDome::Vertex> vertices;
    std::vector<uint16_t> indices;
    KeSceneNodeSkyDome::BuildMesh(16, 16, 1.0f, 0.2f, vertices, indices);
    EXPECT_EQ(vertices.size(), 306u);
    EXPECT_EQ(indices.size(), 608u);
    // Every index names a vertex; the last column closes the ring at u = 1.
    for (uint16_t index : indices)
        ASSERT_LT(index, vertices.size());
    EXPECT_FLOAT_EQ(vertices[16 * 18].m_uv[0], 1.0f);
    // The seam columns share positions but differ in u, so they cannot share vertices. The
    // tolerance is there because the sine of a float 2 pi is not exactly 0.
    EXPECT_NEAR(vertices[16 * 18 + 5].m_position[0], vertices[5].m_position[0], 1e-5f);
    EXPECT_NEAR(vertices[16 * 18 + 5].m_position[2], vertices[5].m_position[2], 1e-5f);
}

TEST(KeSceneNodeSkyDomeMeshTest, TwoByOneStripPoleAndSkirt)
{
    std::vector<KeSceneNodeSkyDome::Vertex> vertices;
    std::vector<uint16_t> indices;
    KeSceneNodeSkyDome::BuildMesh(2, 1, 1.0f, 0.2f, vertices, indices);
    // Each strip alternates left and right column, with its first and last index doubled. At the
    // join, 5, 5, 3, 3 gives triangles without area, so both strips can go out in a single draw: 2
    // * (6 + 2) = 16 indices.
    const std::vector<uint16_t> expected = {0, 0, 3, 1, 4, 2, 5, 5, 3, 3, 6, 4, 7, 5, 8, 8};
    EXPECT_EQ(indices, expected);
    ASSERT_EQ(vertices.size(), 9u);
    const KeSceneNodeSkyDome::Vertex& pole = vertices[0];
    EXPECT_NEAR(pole.m_position[0], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(pole.m_position[1], 1.0f);
    EXPECT_NEAR(pole.m_position[2], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(pole.m_uv[1], 0.01f);
    const KeSceneNodeSkyDome::Vertex& horizon = vertices[1];
    const KeSceneNodeSkyDome::Vertex& skirt = vertices[2];
    EXPECT_NEAR(horizon.m_position[1], 0.0f, 1e-6f);
    EXPECT_NEAR(skirt.m_position[1], -0.2f, 1e-6f);
    // The skirt vertex hangs straight below the horizon and repeats its v of 0.99, so the
    // texture's lowest colours are stretched down instead of leaving a gap under the horizon.
    EXPECT_FLOAT_EQ(skirt.m_position[0], horizon.m_position[0]);
    EXPECT_FLOAT_EQ(skirt.m_uv[1], 0.99f);
    EXPECT_FLOAT_EQ(horizon.m_uv[1], 0.99f);
    // One radial section: two columns at 0 and 2 pi, a degenerate sliver.
    KeSceneNodeSkyDome::BuildMesh(1, 16, 1.0f, 0.2f, vertices, indices);
    // The vectors still hold the previous mesh, so these sizes also show that BuildMesh replaces
    // their contents: 2 * 18 = 36 vertices and one strip of 2 * 18 + 2 = 38 indices.
    EXPECT_EQ(vertices.size(), 36u);
    EXPECT_EQ(indices.size(), 38u);
}

namespace
{
constexpr unsigned int k_width = 64;
constexpr unsigned int k_height = 48;

// Render manager, resource manager and the scene's compiled-in shaders, a dome
// built with a flat-coloured sky texture, and a window whose render-thread camera
// sits at the origin with a far plane that makes the dome a unit hemisphere.
class KeSceneNodeSkyDomeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KeFileManager::Open(KeFileManagerParams());
        KeResourceManager::Open(KeResourceManagerParams());
        m_scope = std::make_unique<KeRenderTestManagerScope>(0, 2097152, k_width, k_height);
        // A fatal failure here skips the test body, but gtest still runs TearDown, which therefore
        // has to cope with a half-built fixture.
        ASSERT_TRUE(m_scope->ok());
        kescene_RegisterCompiledResources();
        Manager().Synchronise();
        Manager().Synchronise();

        m_texture = KeCoreAllocator::New<KeRenderTexture>();
        KeRenderTextureCreationParams params;
        params.m_width = 4;
        params.m_height = 4;
        params.m_format = KeRenderTextureCreationParams::MakeFormatWord(KE_RENDER_TEXTURE_FORMAT_RGBA8, 1);
        m_texture->RenderThreadCreate(Context(), &params);
        KeRenderTextureLock lock;
        m_texture->RenderThreadLock(Context(), 0, 0, lock);
        ASSERT_NE(lock.m_pData, nullptr);
        // memcpy stores the word's low byte first on a little-endian machine, so the bytes in
        // memory are 32 64 C8 FF, the order in which k_sky lists them.
        const uint32_t sky = 0xFFC86432u; // r 0x32, g 0x64, b 0xC8
        // Rows are stepped by the lock's pitch, because a locked row may be longer than its 4 * 4
        // = 16 bytes of texels.
        for (unsigned int y = 0; y < 4; ++y)
            for (unsigned int x = 0; x < 4; ++x)
                std::memcpy(lock.m_pData + y * lock.m_pitch + x * 4u, &sky, 4);
        m_texture->RenderThreadUnlock(Context(), 0, 0, lock);

        m_camera = KeCoreAllocator::New<KeSceneNodeCamera>();
        KeSceneNodeCamera::Data data;
        data.m_camera = KeMatrix4Identity;
        // The dome's radius is 0.95 of the far distance: 0.95 * 1.0526 = 1. That keeps it just
        // inside the far plane.
        data.m_fFar = 1.0f / 0.95f;
        m_camera->RenderThreadCopyCameraData(Context(), &data);
        m_window = KeCoreAllocator::New<KeSceneNodeWindow>();
        m_window->RenderThreadSetCamera(Context(), m_camera);
        m_renderContext.m_pWindow = m_window.Get();

        m_dome = KeCoreAllocator::New<KeSceneNodeSkyDome>();
        // Create has to come before SetTexture, since a freshly built dome stays invisible until
        // it is given its texture.
        ASSERT_EQ(m_dome->Create(), 1u);
        ASSERT_EQ(m_dome->SetTexture(m_texture.Get()), 1u);
        // Changes to the dome reach its render side at the hand-shake, so the tests synchronise
        // after Create, SetTexture or SetParams before they gather or draw.
        Manager().Synchronise();
        ASSERT_NE(m_dome->GetPrimitive(), nullptr);
        // Programs otherwise compile over the next hand-shakes.
        for (unsigned int pass = 0; pass < 2; ++pass)
            m_dome->GetMaterial()->GetPass(pass)->m_shader->GetDef()->RenderThreadEnsureCompiled(Context());
    }
    void TearDown() override
    {
        // The forced pass is a static and would otherwise carry over into the next test.
        KeSceneNodeSkyDome::ms_forcePass = 0;
        // The nodes and the texture are released while the render manager still exists, and the
        // Flush below comes before the manager is destroyed.
        m_dome = nullptr;
        m_window = nullptr;
        m_camera = nullptr;
        m_texture = nullptr;
        kescene_UnRegisterCompiledResources();
        if (m_scope && m_scope->ok())
            Manager().Flush();
        // The managers close in the reverse of the order in which SetUp opened them.
        m_scope.reset();
        KeResourceManager::Close();
        KeFileManager::Close();
    }
    KeRenderManager& Manager() { return m_scope->manager(); }
    KeRenderContext& Context() { return Manager().GetContext(); }

    // The dome drawn with the pass, as seen straight through identity view and
    // projection: a pixel just above the screen's middle lies on it.
    std::vector<uint8_t> DrawAndRead(unsigned int pass)
    {
        KeRenderGeometryTest::RenderThreadBeginFrame(Context());
        // With both matrices identity, the unit dome's x and y are clip coordinates. The centre of
        // pixel (32, 26) lies at x = 32.5 / 32 - 1 = 0.016 and y = 26.5 / 24 - 1 = 0.104, above
        // the horizon and well inside the radius.
        Manager().RenderThreadSetViewMatrix(Context(), KeMatrix4Identity);
        Manager().RenderThreadSetProjectionMatrix(Context(), KeMatrix4Identity);
        // The last argument chooses the pass, unless ms_forcePass is set and overrides it.
        m_dome->RenderThreadRender(Context(), m_renderContext, pass);
        return KeRenderGeometryTest::RenderThreadReadPixel(Context(), 32, 26);
    }

    std::unique_ptr<KeRenderTestManagerScope> m_scope;
    KeCoreRefPtr<KeRenderTexture> m_texture;
    KeCoreRefPtr<KeSceneNodeCamera> m_camera;
    KeCoreRefPtr<KeSceneNodeWindow> m_window;
    KeCoreRefPtr<KeSceneNodeSkyDome> m_dome;
    KeSceneNodeRenderContext m_renderContext;
};

// Expected both where nothing was drawn over the cleared frame and where the bloom shader's result
// is zero.
const std::vector<uint8_t> k_black = {0, 0, 0, 255};
const std::vector<uint8_t> k_sky = {0x32, 0x64, 0xC8, 255};

::testing::AssertionResult Near(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    for (size_t i = 0; i < 4; ++i)
    {
        // Allows a difference of 2 per channel for rounding: 100 against 102 passes, 100 against
        // 103 fails. The bytes are promoted to int before the addition, so 254 + 2 does not wrap
        // round.
        if (a[i] + 2 < b[i] || b[i] + 2 < a[i])
            return ::testing::AssertionFailure() << "pixel " << int(a[0]) << " " << int(a[1]) << " " << int(a[2])
                                                 << " " << int(a[3]) << ", expected " << int(b[0]) << " "
                                                 << int(b[1]) << " " << int(b[2]) << " " << int(b[3]);
    }
    return ::testing::AssertionSuccess();
}
} // namespace

TEST_F(KeSceneNodeSkyDomeTest, PassesCarryTheSkyStateAndUnitZeroRepeats)
{
    KeRenderMaterial* material = m_dome->GetMaterial();
    ASSERT_NE(material, nullptr);
    ASSERT_EQ(material->GetPassCount(), 2u);
    for (unsigned int pass = 0; pass < 2; ++pass)
    {
        // The whole packed word is compared, so a change to a single state bit in either pass
        // shows up here.
        EXPECT_EQ(material->GetPass(pass)->m_state.GetWord(), 0x0002A001003E6742ull);
        EXPECT_NE(material->GetPass(pass)->m_shader, nullptr);
    }
    EXPECT_EQ(material->GetSamplerState(0).m_packed, 0x1400u);
    EXPECT_EQ(m_dome->GetRenderLayer(), 0x3FFFFFFF);
    EXPECT_EQ(m_dome->GetRenderFlags(), KeSceneNodeRenderable::k_flagCubeMapRender | KeSceneNodeRenderable::k_flagBloomRender);
}

TEST_F(KeSceneNodeSkyDomeTest, BloomListTakesTheDomeOnlyWithBloomScaleAndPower)
{
    // The order fixes the list indices used below: 0 opaque, 1 alpha, 2 bloom.
    const unsigned int masks[] = {KeSceneTaskForward::k_maskOpaque, KeSceneTaskForward::k_maskAlpha,
                                  KeSceneTaskForward::k_maskBloom};
    struct Case
    {
        float m_scale;
        float m_power;
        unsigned int m_bloomEntries;
    };
    // A zero in either scale or power is enough to keep the dome out of the bloom list; the last
    // case has both above zero.
    const Case cases[] = {{0.0f, 10.0f, 0}, {1.0f, 0.0f, 0}, {0.5f, 4.0f, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_scale);
        m_dome->SetParams(c.m_scale, c.m_power, 1.0f);
        Manager().Synchronise();
        // Setting the lists again in each round starts them empty. Otherwise the opaque count
        // would reach 2 in the second round.
        m_renderContext.SetLists(3, masks);
        m_dome->RenderThreadGatherRenderables(Context(), m_renderContext);
        ASSERT_EQ(m_renderContext.GetList(0).m_sorted.GetCount(), 1u);
        // The entry's data is the material pass to draw with: 0 for the sky in the opaque list, 1
        // for the bloom shader in the bloom list.
        EXPECT_EQ(m_renderContext.GetList(0).m_sorted.begin()->m_value.m_uData, 0u);
        EXPECT_EQ(m_renderContext.GetList(1).m_sorted.GetCount(), 0u);
        ASSERT_EQ(m_renderContext.GetList(2).m_sorted.GetCount(), c.m_bloomEntries);
        if (c.m_bloomEntries)
        {
            EXPECT_EQ(m_renderContext.GetList(2).m_sorted.begin()->m_value.m_uData, 1u);
        }
    }
}

TEST_F(KeSceneNodeSkyDomeTest, DrawsTheSkyTextureAndTheBloomShaderWhenForced)
{
    EXPECT_TRUE(Near(DrawAndRead(0), k_sky));
    // Brightness 2 doubles the texel (clamped at 255).
    m_dome->SetParams(1.0f, 1.0f, 2.0f);
    Manager().Synchronise();
    // Per channel: 50 -> 100, 100 -> 200, and 200 -> 400, which is clamped to 255.
    EXPECT_TRUE(Near(DrawAndRead(0), {0x64, 0xC8, 0xFF, 255}));

    // Forcing pass 2 runs the bloom shader in any list: texel x luminance ^ 1 x 1.
    KeSceneNodeSkyDome::ms_forcePass = 2;
    // The weighted sum is 10.63 + 71.52 + 14.44 = 96.59, so the luminance is about 0.379 and the
    // expected pixel is 19, 38, 76. Adding 0.5 makes the cast to uint8_t round to nearest.
    const float luminance = (0.2126f * 0x32 + 0.7152f * 0x64 + 0.0722f * 0xC8) / 255.0f;
    const std::vector<uint8_t> bloom = {uint8_t(0x32 * luminance + 0.5f), uint8_t(0x64 * luminance + 0.5f),
                                        uint8_t(0xC8 * luminance + 0.5f), 255};
    // The call still asks for pass 0. The forced value 2 stands for the pass gathered as 1,
    // because 0 has to mean that nothing is forced.
    EXPECT_TRUE(Near(DrawAndRead(0), bloom));
    // With scale 0 gathering would leave the bloom entry out, but the forced draw still runs and
    // the shader multiplies the texel down to black.
    m_dome->SetParams(0.0f, 1.0f, 1.0f);
    Manager().Synchronise();
    EXPECT_TRUE(Near(DrawAndRead(0), k_black));
}

TEST_F(KeSceneNodeSkyDomeTest, ARebuildStaysInvisibleUntilTheTextureIsSetAgain)
{
    ASSERT_EQ(m_dome->Create(), 1u);
    Manager().Synchronise();
    // Compared exactly, without Near, because the pixel must be the untouched clear colour.
    EXPECT_EQ(DrawAndRead(0), k_black);
    m_dome->SetTexture(m_texture.Get());
    Manager().Synchronise();
    EXPECT_TRUE(Near(DrawAndRead(0), k_sky));
    // Without a window camera nothing is drawn.
    m_renderContext.m_pWindow = nullptr;
    // The dome takes its size from the window camera's far plane, so it has nothing to be placed
    // by. The sky of the previous draw is gone because DrawAndRead begins a new frame.
    EXPECT_EQ(DrawAndRead(0), k_black);
}
