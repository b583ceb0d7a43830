// The blit and FXAA screen passes drawing into the display (headless GL,
// unthreaded: this thread stands in for the render thread), with the scene's
// compiled-in shaders registered the way the scene manager registers them.
#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderPrimitive.h"
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderShaderDef.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneCompiledResources.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneTaskBlit.h"
#include "engine/scene/KeSceneTaskFXAA.h"
#include "tests/engine/render/KeRenderGeometryTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
// Also the back-buffer size given to the render manager in SetUp, so a texture of this size maps
// one texel to one pixel. Width and height differ, which lets a swapped axis show up.
constexpr unsigned int k_width = 64;
constexpr unsigned int k_height = 48;

// An RGBA texture of the given size whose texels the function chooses (x from
// the left, row y as stored).
KeCoreRefPtr<KeRenderTexture> MakeTexture(KeRenderContext& context, unsigned int width, unsigned int height,
                                          const std::function<uint32_t(unsigned int, unsigned int)>& texel)
{
    KeCoreRefPtr<KeRenderTexture> texture(KeCoreAllocator::New<KeRenderTexture>());
    KeRenderTextureCreationParams params;
    params.m_width = uint16_t(width);
    params.m_height = uint16_t(height);
    params.m_format = KeRenderTextureCreationParams::MakeFormatWord(KE_RENDER_TEXTURE_FORMAT_RGBA8, 1);
    texture->RenderThreadCreate(context, &params);
    KeRenderTextureLock lock;
    texture->RenderThreadLock(context, 0, 0, lock);
    if (!lock.m_pData)
        return nullptr;
    for (unsigned int y = 0; y < height; ++y)
    {
        for (unsigned int x = 0; x < width; ++x)
        {
            const uint32_t value = texel(x, y);
            // Rows are addressed by the lock's pitch, not by width * 4, because a locked row may
            // be longer than its texels. The four bytes are copied in memory order, so on a
            // little-endian machine the low byte of the value is red.
            std::memcpy(lock.m_pData + y * lock.m_pitch + x * 4u, &value, 4);
        }
    }
    texture->RenderThreadUnlock(context, 0, 0, lock);
    return texture;
}

// RGBA of every back-buffer pixel, bottom row first.
std::vector<uint32_t> ReadBack(KeRenderContext& context)
{
    std::vector<uint32_t> pixels(k_width * k_height);
    for (unsigned int y = 0; y < k_height; ++y)
    {
        for (unsigned int x = 0; x < k_width; ++x)
        {
            const std::vector<uint8_t> p = KeRenderGeometryTest::RenderThreadReadPixel(context, int(x), int(y));
            // Red goes into the low byte, the same layout the texel functions use, so a pixel read
            // back can be compared directly with the value that was written.
            pixels[y * k_width + x] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        }
    }
    return pixels;
}

// Render manager, resource manager and the scene's shaders, compiled.
class KeSceneTaskFXAATest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // As the application opens them: the renderer installs its chunk handlers
        // on the resource manager's database when it opens.
        KeFileManager::Open(KeFileManagerParams());
        KeResourceManager::Open(KeResourceManagerParams());
        m_scope = std::make_unique<KeRenderTestManagerScope>(0, 2097152, k_width, k_height);
        // A fatal failure here skips the test body, but GoogleTest still calls TearDown, which is
        // why TearDown checks the scope again before using the manager.
        ASSERT_TRUE(m_scope->ok());
        kescene_RegisterCompiledResources();
        // Shaders compile at the hand-shake.
        Manager().Synchronise();
        Manager().Synchronise();
    }
    void TearDown() override
    {
        kescene_UnRegisterCompiledResources();
        if (m_scope && m_scope->ok())
            Manager().Flush();
        // The scope goes before the resource and file managers, the reverse of SetUp, since the
        // renderer was opened on top of them. The flush has to come earlier still, while there is
        // a manager to run it.
        m_scope.reset();
        KeResourceManager::Close();
        KeFileManager::Close();
    }
    KeRenderManager& Manager() { return m_scope->manager(); }
    KeRenderContext& Context() { return Manager().GetContext(); }
    // Held by pointer so that construction can wait until SetUp has opened the file and resource
    // managers, and destruction can happen before TearDown closes them.
    std::unique_ptr<KeRenderTestManagerScope> m_scope;
};
} // namespace

TEST(KeSceneTaskFXAAConstantTest, FrameConstantIsHalfAndTwoTexels)
{
    // x and y are half a texel, z and w two texels: for a width of 1280 that is 0.5 / 1280 =
    // 1/2560 and 2 / 1280 = 1/640.
    const KeVector4 c = KeSceneTaskFXAA::GetFrameConstant(1280, 720);
    EXPECT_FLOAT_EQ(c.x, 1.0f / 2560.0f);
    EXPECT_FLOAT_EQ(c.y, 1.0f / 1440.0f);
    EXPECT_FLOAT_EQ(c.z, 1.0f / 640.0f);
    EXPECT_FLOAT_EQ(c.w, 1.0f / 360.0f);
    EXPECT_EQ(KeSceneTaskSfxBase::GetNoAlphaNoDepthBlend().GetWord(), 0x0002A001003E6642ull);
    // The blit test below expects these same two packed words, so a change to either sampler state
    // has to be made in both places.
    EXPECT_EQ(KeSceneTaskSfxBase::GetLinearBlend().m_packed, 0x5412u);
    EXPECT_EQ(KeSceneTaskSfxBase::GetPointBlend().m_packed, 0xA12u);
}

TEST_F(KeSceneTaskFXAATest, CompiledInShadersBuildOnThisDevice)
{
    for (const char* name : {"shaderblit.shader", "shaderfxaa.shader"})
    {
        SCOPED_TRACE(name);
        KeCoreRefPtr<KeRenderShader> shader =
            g_pKeResourceManager->GetDatabase().FindResourceByName<KeRenderShader>(name);
        ASSERT_NE(shader, nullptr);
        ASSERT_NE(shader->GetDef(), nullptr);
        shader->GetDef()->RenderThreadEnsureCompiled(Context());
        // OpenGL never gives a program object the name 0, so a non-zero name shows that a program
        // was created.
        EXPECT_NE(0u, shader->GetDef()->GetPlatform().GetProgram());
    }
}

TEST_F(KeSceneTaskFXAATest, BlitCopiesByPointOneToOneAndLinearlyWhenScaling)
{
    KeCoreRefPtr<KeSceneTaskBlit> blit(KeCoreAllocator::New<KeSceneTaskBlit>());
    blit->RenderThreadOnCreate(Context());
    ASSERT_NE(blit->GetQuad(), nullptr);
    const KeRenderMaterial& material = *blit->GetQuad()->m_material;
    // Inside 64 x 48 the largest values are 63 * 4 = 252 and 47 * 5 = 235, so each fits its byte
    // and every pixel has its own colour; (3, 2) gives 0xFF400A0C. In the double-size texture
    // larger coordinates spill into the next byte, but those texels lie outside the quarter that
    // is compared.
    auto pattern = [](unsigned int x, unsigned int y) { return 0xFF000000u | (x * 4u) | (y * 5u) << 8 | 0x400000u; };

    struct Case
    {
        const char* name;
        unsigned int width, height;
        bool quarter;
        uint32_t packed;
    };
    // The filter follows the size of the rectangle being copied, not that of the whole texture:
    // half of 128 x 96 is 64 x 48, so the quarter is still one to one and expects point sampling.
    const Case cases[] = {
        {"same size", k_width, k_height, false, 0xA12u},
        {"scaled", k_width / 2, k_height / 2, false, 0x5412u},
        {"top-left quarter of twice the size", k_width * 2, k_height * 2, true, 0xA12u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KeCoreRefPtr<KeRenderTexture> source = MakeTexture(Context(), c.width, c.height, pattern);
        ASSERT_NE(source, nullptr);
        float quarter[4] = {0.0f, 0.0f, 0.5f, 0.5f};
        // Set on every pass, null included, so that an override from one case cannot carry over
        // into the next.
        blit->RenderThreadSetUVOverride(Context(), c.quarter ? quarter : nullptr);
        KeRenderGeometryTest::RenderThreadBeginFrame(Context());
        blit->RenderThreadProcess(Context(), source);
        EXPECT_EQ(material.GetSamplerState(0).m_packed, c.packed);
        // Only the point-sampled cases have an exact expected picture; linear filtering blends
        // neighbouring texels, so for the scaled case just the sampler state is checked.
        if (c.packed == 0xA12u)
        {
            // Texel for pixel: the copied rectangle starts at the texture's origin
            // (the display is drawn as a render texture, first row at the bottom).
            const std::vector<uint32_t> pixels = ReadBack(Context());
            // Mismatches are counted and asserted once, so a broken copy reports one number
            // instead of up to 3,072 failures.
            unsigned int wrong = 0;
            for (unsigned int y = 0; y < k_height; ++y)
                for (unsigned int x = 0; x < k_width; ++x)
                    wrong += pixels[y * k_width + x] != pattern(x, y);
            EXPECT_EQ(wrong, 0u);
        }
    }
    blit->RenderThreadSetUVOverride(Context(), nullptr);
    KeCoreRefPtr<KeRenderTexture> none;
    // An empty source must be tolerated: there is nothing to compare, the call only has to return.
    blit->RenderThreadProcess(Context(), none);
    KeRenderGeometryTest::ForgetProgram();
}

TEST_F(KeSceneTaskFXAATest, FilterLeavesFlatAreasAloneAndSoftensEdges)
{
    KeCoreRefPtr<KeSceneTaskFXAA> fxaa(KeCoreAllocator::New<KeSceneTaskFXAA>());
    fxaa->RenderThreadOnCreate(Context());
    ASSERT_NE(fxaa->GetQuad(), nullptr);
    // Our definition carries level 2: the manager's anti-aliasing step may run it.
    EXPECT_EQ(fxaa->m_uShaderLevel, 2u);

    // A uniform picture passes through unchanged.
    auto flat = [](unsigned int, unsigned int) { return 0xFF3080C0u; };
    KeRenderViewport whole;
    whole.m_width = k_width;
    whole.m_height = k_height;
    // Unlike the blit, which is handed its source, this pass reads its viewport and source from
    // fields, so both are set before processing. The viewport stays in place for the second
    // picture.
    fxaa->m_viewport = whole;
    fxaa->m_source = MakeTexture(Context(), k_width, k_height, flat);
    KeRenderGeometryTest::RenderThreadBeginFrame(Context());
    fxaa->RenderThreadProcess(Context());
    for (uint32_t pixel : ReadBack(Context()))
        ASSERT_EQ(pixel, 0xFF3080C0u);

    // A hard diagonal edge: pixels whose 3 x 3 neighbourhood is flat keep their
    // colour, pixels along the edge change.
    auto edge = [](unsigned int x, unsigned int y) { return x > y + 8 ? 0xFFFFFFFFu : 0xFF000000u; };
    fxaa->m_source = MakeTexture(Context(), k_width, k_height, edge);
    KeRenderGeometryTest::RenderThreadBeginFrame(Context());
    fxaa->RenderThreadProcess(Context());
    const std::vector<uint32_t> pixels = ReadBack(Context());
    unsigned int flatChanged = 0, edgeChanged = 0;
    // The outermost pixels are left out because their 3 x 3 neighbourhood would reach off the
    // picture. Starting at 1 also keeps the unsigned x + dx and y + dy from wrapping below zero.
    for (unsigned int y = 1; y + 1 < k_height; ++y)
    {
        for (unsigned int x = 1; x + 1 < k_width; ++x)
        {
            bool isFlat = true;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    isFlat = isFlat && edge(x + dx, y + dy) == edge(x, y);
            const bool changed = pixels[y * k_width + x] != edge(x, y);
            (isFlat ? flatChanged : edgeChanged) += changed ? 1u : 0u;
        }
    }
    EXPECT_EQ(flatChanged, 0u);
    // Pixels with x - y from 7 to 10 have both colours around them, four in each of the 46 rows,
    // 184 in all. The low bound asks only that the filter acts on the edge, not how strongly.
    EXPECT_GT(edgeChanged, 10u);
    KeRenderGeometryTest::ForgetProgram();
}


TEST_F(KeSceneTaskFXAATest, SceneManagerFiltersOnlyWithTheSwitchOnAndALevelUpToTwo)
{
    KeSceneManager::Open();
    // The hand-shake comes before the task is fetched, so that work queued while opening the scene
    // manager has had its chance to run.
    Manager().Synchronise();
    ASSERT_NE(g_pKeSceneManager->GetFXAATask(), nullptr);
    KeSceneTaskFXAA& fxaa = *g_pKeSceneManager->GetFXAATask();
    EXPECT_EQ(fxaa.m_uShaderLevel, 2u);
    EXPECT_EQ(g_pKeSceneManager->RenderThreadFXAAAllowed(), 1u);
    g_pKeSceneManager->SetAntiAliasing(0);
    EXPECT_EQ(g_pKeSceneManager->RenderThreadFXAAAllowed(), 0u);
    // The switch goes back on before the level is raised, so that the next 0 can only come from
    // the level.
    g_pKeSceneManager->SetAntiAliasing(1);
    // A definition of level 3 turns the step off.
    fxaa.m_uShaderLevel = 3;
    EXPECT_EQ(g_pKeSceneManager->RenderThreadFXAAAllowed(), 0u);
    fxaa.m_uShaderLevel = 2;
    // Between the pre- and post-window steps the windows draw into a borrowed
    // frame-sized texture when the frame is filtered, else into the display.
    KeRenderTexture* display = Manager().GetTargetManager().GetDisplayColourTexture();
    KeSceneManager::WindowData data = {1.0f};
    // Level 2 takes the filtered path and level 3 the direct one, with the anti-aliasing switch on
    // for both.
    for (unsigned int level : {2u, 3u})
    {
        SCOPED_TRACE(level);
        fxaa.m_uShaderLevel = level;
        g_pKeSceneManager->RenderThreadRenderPreWindows(Context(), &data);
        KeRenderTexture* frame = g_pKeSceneManager->RenderThreadGetFrameTarget();
        ASSERT_NE(frame, nullptr);
        if (level == 2)
        {
            EXPECT_NE(frame, display);
            EXPECT_EQ(frame->GetWidth(), Manager().GetBackBufferTarget()->m_width);
            EXPECT_EQ(frame->GetHeight(), Manager().GetBackBufferTarget()->m_height);
        }
        else
            EXPECT_EQ(frame, display);
        g_pKeSceneManager->RenderThreadRenderPostWindows(Context());
        // The frame target exists only between the two steps; after the second it is null on
        // either path, so a pointer to it must not be kept.
        EXPECT_EQ(g_pKeSceneManager->RenderThreadGetFrameTarget(), nullptr);
    }
    KeSceneManager::Close();
}
