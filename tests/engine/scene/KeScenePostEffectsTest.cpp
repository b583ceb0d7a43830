// The screen passes of the post-processing chain drawing on headless GL
// (unthreaded: this thread stands in for the render thread): float targets,
// the blur's gain, luminance measurement and adaptation, the bright pass and
// the final combine's passes, with the scene's compiled-in shaders.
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
#include "engine/scene/KeSceneLuminance.h"
#include "engine/scene/KeSceneNodeBase.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneTaskBlit.h"
#include "engine/scene/KeSceneTaskBloom.h"
#include "engine/scene/KeSceneTaskParams.h"
#include "engine/scene/KeSceneTaskSampleLuminance.h"
#include "engine/scene/KeSceneTaskTonalMap.h"
#include "engine/scene/KeSceneToneMap.h"
#include "tests/engine/render/KeRenderGeometryTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr unsigned int k_width = 64;
constexpr unsigned int k_height = 48;

// Render manager, resource manager and the scene's shaders, compiled.
class KeScenePostEffectsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KeFileManager::Open(KeFileManagerParams());
        KeResourceManager::Open(KeResourceManagerParams());
        m_scope = std::make_unique<KeRenderTestManagerScope>(0, 2097152, k_width, k_height);
        ASSERT_TRUE(m_scope->ok());
        kescene_RegisterCompiledResources();
        Manager().Synchronise();
        Manager().Synchronise();
    }
    void TearDown() override
    {
        kescene_UnRegisterCompiledResources();
        if (m_scope && m_scope->ok())
            Manager().Flush();
        m_scope.reset();
        KeResourceManager::Close();
        KeFileManager::Close();
    }
    KeRenderManager& Manager() { return m_scope->manager(); }
    KeRenderContext& Context() { return Manager().GetContext(); }

    // A pooled target of the format, every texel cleared to value (at most 1) in
    // all four channels.
    KeCoreRefPtr<KeRenderTexture> Filled(uint32_t width, uint32_t height, uint32_t format, float value)
    {
        KeCoreRefPtr<KeRenderTexture> texture = KeSceneTaskSfxBase::RenderThreadUsePooled(Context(), width, height, format);
        if (!texture)
            return texture;
        m_painter.RenderThreadBeginOn(Context(), texture.Get(), 0u);
        m_painter.m_clear.m_flags = 15u;
        m_painter.m_clear.m_red = m_painter.m_clear.m_green = m_painter.m_clear.m_blue = value;
        m_painter.m_clear.m_alpha = value;
        Manager().RenderThreadClearRenderTarget(Context(), &m_painter.m_clear);
        return texture;
    }
    // The red channel of the centre of texture, copied into the display.
    uint8_t ReadCentre(const KeCoreRefPtr<KeRenderTexture>& texture)
    {
        if (!m_blit)
        {
            m_blit = KeCoreAllocator::New<KeSceneTaskBlit>();
            m_blit->RenderThreadOnCreate(Context());
        }
        KeRenderGeometryTest::RenderThreadBeginFrame(Context());
        m_blit->m_colour[0].m_texture = nullptr;
        m_blit->RenderThreadProcess(Context(), texture);
        return KeRenderGeometryTest::RenderThreadReadPixel(Context(), k_width / 2, k_height / 2)[0];
    }

    // The first channel of the bottom-left texel of a float target.
    float ReadFloat(KeRenderTexture* texture)
    {
        m_painter.RenderThreadBeginOn(Context(), texture, 0u);
        float rgba[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, rgba);
        return rgba[0];
    }

    std::unique_ptr<KeRenderTestManagerScope> m_scope;
    KeSceneTaskSfxBase m_painter;
    KeCoreRefPtr<KeSceneTaskBlit> m_blit;
};
} // namespace

TEST_F(KeScenePostEffectsTest, EveryScreenPassShaderBuildsOnThisDevice)
{
    std::vector<std::string> names = {"shaderadaptluminance", "shaderbloom",          "shaderbrightpass",
                                      "shaderbrightpasscombine", "shaderdownsample4x4", "shaderfinalluminance",
                                      "shadergaussblur",      "shaderinitialluminance", "shaderlineardepth",
                                      "shadervelocity"};
    for (uint32_t pass = 0; pass < KeSceneToneMap::k_passCount; ++pass)
    {
        char name[64];
        ASSERT_TRUE(KeSceneToneMap::GetPassShaderName(pass, name, sizeof(name)));
        names.push_back(std::string(name, std::strlen(name) - 7));
    }
    for (const std::string& name : names)
    {
        SCOPED_TRACE(name);
        KeCoreRefPtr<KeRenderShader> shader =
            g_pKeResourceManager->GetDatabase().FindResourceByName<KeRenderShader>((name + ".shader").c_str());
        ASSERT_NE(shader, nullptr);
        ASSERT_NE(shader->GetDef(), nullptr);
        shader->GetDef()->RenderThreadEnsureCompiled(Context());
        EXPECT_NE(0u, shader->GetDef()->GetPlatform().GetProgram());
    }
    KeRenderGeometryTest::ForgetProgram();
}

// Half-float and float targets are complete and keep a value above 1: a blur
// with gain 3 over a target of 1.0 holds 3.0, which the bright pass (threshold
// 0, offset 1, exposure 1) turns into 3 / 4, read back through RGBA8. A clamped
// value would give 1 / 2.
TEST_F(KeScenePostEffectsTest, FloatTargetsAreCompleteAndKeepValuesAboveOne)
{
    KeCoreRefPtr<KeSceneTaskBloom> bloom(KeCoreAllocator::New<KeSceneTaskBloom>());
    bloom->RenderThreadOnCreate(Context());
    KeSceneTaskParams params;
    params.m_fBloomThreshold = 0.0f;
    params.m_fBloomOffset = 1.0f;
    KeCoreRefPtr<KeRenderTexture> one = Filled(1, 1, KE_RENDER_TEXTURE_FORMAT_RGBA8, 1.0f);
    for (uint32_t format : {uint32_t(KE_RENDER_TEXTURE_FORMAT_HALF_FLOAT_RGBA), uint32_t(KE_RENDER_TEXTURE_FORMAT_FLOAT_R)})
    {
        SCOPED_TRACE(format);
        KeCoreRefPtr<KeRenderTexture> source = Filled(16, 16, format, 1.0f);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        KeCoreRefPtr<KeRenderTexture> tripled = bloom->RenderThreadGaussBlurr(Context(), source, 3.0f, 1.0f, 0.5f, 1);
        ASSERT_NE(tripled, nullptr);
        EXPECT_EQ(tripled->GetFormat(), format);
        KeCoreRefPtr<KeRenderTexture> bright = bloom->RenderThreadBrightPass(Context(), tripled, one, params);
        EXPECT_NEAR(ReadCentre(bright), 191, 2);
        KeSceneTaskSfxBase::RenderThreadReturnPooled(Context(), bright);
        KeSceneTaskSfxBase::RenderThreadReturnPooled(Context(), tripled);
        KeSceneTaskSfxBase::RenderThreadReturnPooled(Context(), source);
    }
    KeSceneTaskSfxBase::RenderThreadReturnPooled(Context(), one);
    KeRenderGeometryTest::ForgetProgram();
}

// After a present the first bind of the back buffer clears it to transparent
// black itself; a view with a sky-blue clear colour must still start sky blue
// (it started black before), and one asking for black is not cleared twice over.
TEST_F(KeScenePostEffectsTest, FirstBindAfterPresentKeepsTheViewsClearColour)
{
    KeSceneTaskSfxBase view;
    view.m_viewport.m_width = k_width;
    view.m_viewport.m_height = k_height;
    view.m_clear.m_flags = 0x1Fu;
    struct Case
    {
        float red, green, blue;
        uint8_t expected[3];
    };
    const Case cases[] = {{0.2f, 0.4f, 0.8f, {51, 102, 204}}, {0.0f, 0.0f, 0.0f, {0, 0, 0}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.red);
        view.m_clear.m_red = c.red;
        view.m_clear.m_green = c.green;
        view.m_clear.m_blue = c.blue;
        view.m_clear.m_alpha = c.red > 0.0f ? 1.0f : 0.0f;
        Manager().RenderThreadPresent(Context());
        ASSERT_EQ(view.RenderThreadBegin(Context()), 1u);
        const std::vector<uint8_t> pixel = KeRenderGeometryTest::RenderThreadReadPixel(Context(), 3, 5);
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_NEAR(pixel[i], c.expected[i], 1) << i;
    }
}

// The measuring chain on a flat scene: the measured luminance held to the
// exposure range, adaptation from it (reset) and one step towards a new one,
// and the exposure texel Key / a'.
TEST_F(KeScenePostEffectsTest, LuminanceIsMeasuredAndAdaptedOnTheGpu)
{
    KeCoreRefPtr<KeSceneTaskSampleLuminance> task(KeCoreAllocator::New<KeSceneTaskSampleLuminance>());
    task->RenderThreadOnCreate(Context());
    ASSERT_NE(task->GetExposure(), nullptr);
    const float savedStep = KeSceneNodeBase::ms_rtTimeStep;
    KeSceneNodeBase::ms_rtTimeStep = 1.0f / 60.0f;
    struct Case
    {
        const char* name;
        float scene;
        float exposureMin, exposureMax;
        float measured;
    };
    // Key 0.25: black is raised until the exposure is 2.8; grey 0.5 measures
    // itself; with both limits 2 every scene measures Key / 2.
    const Case cases[] = {
        {"black", 0.0f, 0.1f, 2.8f, 0.25f / 2.8f},
        {"grey", 0.5f, 0.1f, 2.8f, 0.5f},
        {"fixed exposure, bright", 0.9f, 2.0f, 2.0f, 0.125f},
        {"fixed exposure, black", 0.0f, 2.0f, 2.0f, 0.125f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KeSceneTaskParams params;
        params.m_fExposureKey = 0.25f;
        params.m_fExposureMin = c.exposureMin;
        params.m_fExposureMax = c.exposureMax;
        KeCoreRefPtr<KeRenderTexture> scene = Filled(256, 192, KE_RENDER_TEXTURE_FORMAT_HALF_FLOAT_RGBA, c.scene);
        KeCoreRefPtr<KeRenderTexture> exposure = task->RenderThreadProcess(Context(), scene, params, 1);
        KeSceneTaskSfxBase::RenderThreadReturnPooled(Context(), scene);
        ASSERT_EQ(exposure.Get(), task->GetExposure());
        const float adapted = ReadFloat(task->GetAdapted(task->GetLatestIndex()));
        EXPECT_NEAR(adapted, c.measured, 1e-3f * c.measured) << "with the reset flag adapted = measured";
        EXPECT_NEAR(ReadFloat(task->GetExposure()), 0.25f / adapted, 1e-3f * 0.25f / adapted);
    }

    // From grey 0.5 (reset) towards the black measurement, one step at 1/60 s.
    KeSceneTaskParams params;
    params.m_fExposureKey = 0.25f;
    KeCoreRefPtr<KeRenderTexture> grey = Filled(256, 192, KE_RENDER_TEXTURE_FORMAT_HALF_FLOAT_RGBA, 0.5f);
    task->RenderThreadProcess(Context(), grey, params, 1);
    KeSceneTaskSfxBase::RenderThreadReturnPooled(Context(), grey);
    KeCoreRefPtr<KeRenderTexture> black = Filled(256, 192, KE_RENDER_TEXTURE_FORMAT_HALF_FLOAT_RGBA, 0.0f);
    task->RenderThreadProcess(Context(), black, params, 0);
    KeSceneTaskSfxBase::RenderThreadReturnPooled(Context(), black);
    const float measured = 0.25f / 2.8f;
    const float expected = 0.5f + (measured - 0.5f) * 0.0100505f;
    const float adapted = ReadFloat(task->GetAdapted(task->GetLatestIndex()));
    // The driver's pow is an approximation that the small step magnifies: the
    // fraction of the way moved is held to a tenth of the figure.
    EXPECT_NEAR((adapted - 0.5f) / (measured - 0.5f), 0.0100505f, 0.001f);
    EXPECT_NEAR(KeSceneLuminance::Adapt(0.5f, measured, 1.0f / 60.0f), expected, 1e-5f) << "the CPU mirror agrees";
    EXPECT_NEAR(ReadFloat(task->GetExposure()), 0.25f / adapted, 1e-3f);
    KeSceneNodeBase::ms_rtTimeStep = savedStep;
    KeRenderGeometryTest::ForgetProgram();
}

TEST_F(KeScenePostEffectsTest, BloomGlowsFromItsSourcesWithTheBlursGain)
{
    KeCoreRefPtr<KeSceneTaskBloom> bloom(KeCoreAllocator::New<KeSceneTaskBloom>());
    bloom->RenderThreadOnCreate(Context());
    ASSERT_NE(bloom->GetDefaultLuminance(), nullptr);
    KeSceneTaskParams params;
    params.m_uBloomSize = 64;

    // A flat glow comes out 1.25 times as bright (0.4 -> 0.5), and without HDR a
    // white scene adds nothing to a black glow source.
    params.m_uAllowHDR = 0;
    KeCoreRefPtr<KeRenderTexture> white = Filled(k_width, k_height, KE_RENDER_TEXTURE_FORMAT_HALF_FLOAT_RGBA, 1.0f);
    KeCoreRefPtr<KeRenderTexture> flat = Filled(k_width, k_height, KE_RENDER_TEXTURE_FORMAT_RGBA8, 0.4f);
    KeCoreRefPtr<KeRenderTexture> none;
    KeCoreRefPtr<KeRenderTexture> glow = bloom->RenderThreadProcess(Context(), flat, white, none, params, nullptr);
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow->GetWidth(), 64u);
    EXPECT_NEAR(ReadCentre(glow), 0.5f * 255.0f, 2.0f);
    KeSceneTaskSfxBase::RenderThreadReturnPooled(Context(), glow);
    KeSceneTaskSfxBase::RenderThreadReturnPooled(Context(), flat);
    KeCoreRefPtr<KeRenderTexture> black = Filled(k_width, k_height, KE_RENDER_TEXTURE_FORMAT_RGBA8, 0.0f);
    glow = bloom->RenderThreadProcess(Context(), black, white, none, params, nullptr);
    EXPECT_EQ(ReadCentre(glow), 0) << "without HDR the scene is never sampled";
    KeSceneTaskSfxBase::RenderThreadReturnPooled(Context(), glow);

    // With HDR the same white scene glows (exposed by 127/255, above a threshold
    // of 0.25), through a glow source that is all transparent.
    params.m_uAllowHDR = 1;
    params.m_fBloomThreshold = 0.25f;
    glow = bloom->RenderThreadProcess(Context(), black, white, none, params, nullptr);
    EXPECT_GT(ReadCentre(glow), 0);
    KeSceneTaskSfxBase::RenderThreadReturnPooled(Context(), glow);

    // With no exposure texture the bright pass exposes by 127/255: with threshold
    // 0 and offset 1 a texel of 1 comes out k / (1 + k), k the exposure.
    params.m_fBloomThreshold = 0.0f;
    params.m_fBloomOffset = 1.0f;
    KeCoreRefPtr<KeRenderTexture> defaultLuminance(bloom->GetDefaultLuminance());
    KeCoreRefPtr<KeRenderTexture> bright = bloom->RenderThreadBrightPass(Context(), white, defaultLuminance, params);
    const float v = ReadFloat(bright.Get());
    EXPECT_NEAR(v / (1.0f - v), 127.0f / 255.0f, 0.005f);
    KeSceneTaskSfxBase::RenderThreadReturnPooled(Context(), bright);
    KeSceneTaskSfxBase::RenderThreadReturnPooled(Context(), black);
    KeSceneTaskSfxBase::RenderThreadReturnPooled(Context(), white);
    KeRenderGeometryTest::ForgetProgram();
}

// The combine's passes on a flat scene of 0.5 with a flat glow of 0.2: variant 0
// adds them; HDR exposes by the grey stand-in (128/255) and tone maps; colour
// toning grades by the rows; motion blur on a camera that has not moved draws
// the tiled blur passes and changes nothing.
TEST_F(KeScenePostEffectsTest, FinalCombineChoosesItsPassAndComputesTheImage)
{
    KeCoreRefPtr<KeSceneTaskTonalMap> toneMap(KeCoreAllocator::New<KeSceneTaskTonalMap>());
    toneMap->RenderThreadOnCreate(Context());
    ASSERT_NE(toneMap->GetCombine(), nullptr);
    ASSERT_EQ(toneMap->GetCombine()->m_material->GetPassCount(), KeSceneToneMap::k_passCount);
    KeCoreRefPtr<KeRenderTexture> scene = Filled(k_width, k_height, KE_RENDER_TEXTURE_FORMAT_HALF_FLOAT_RGBA, 0.5f);
    KeCoreRefPtr<KeRenderTexture> glow = Filled(k_width, k_height, KE_RENDER_TEXTURE_FORMAT_RGBA8, 0.2f);
    KeCoreRefPtr<KeSceneNodeCamera> camera(KeCoreAllocator::New<KeSceneNodeCamera>());
    KeCoreRefPtr<KeRenderTexture> none;

    KeSceneTaskParams defaults;
    const float toned = KeSceneToneMap::Filmic(0.5f * 128.0f / 255.0f, defaults.m_fFilmicA, defaults.m_fFilmicB) /
                        (KeSceneToneMap::Filmic(defaults.m_fFilmicB[2], defaults.m_fFilmicA, defaults.m_fFilmicB) +
                         0.001f);
    struct Case
    {
        const char* name;
        uint32_t hdr, toning, motionBlur;
        uint32_t variant;
        float expected[3];
    };
    // Toning at lerp 0.5 moves the rows halfway to the sepia defaults.
    const float r = 0.7f * (0.5f + 0.5f * (0.393f + 0.769f + 0.189f));
    const float g = 0.7f * (0.5f + 0.5f * (0.349f + 0.686f + 0.168f));
    const float b = 0.7f * (0.5f + 0.5f * (0.272f + 0.534f + 0.131f));
    const Case cases[] = {
        {"scene + bloom", 0, 0, 0, 0, {0.7f, 0.7f, 0.7f}},
        {"HDR", 1, 0, 0, 1, {toned + 0.2f, toned + 0.2f, toned + 0.2f}},
        {"toning", 0, 1, 0, 4, {r, g, b}},
        {"motion blur, still camera", 0, 0, 1, 0, {0.7f, 0.7f, 0.7f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KeSceneTaskParams params;
        params.m_uAllowHDR = c.hdr;
        params.m_uAllowColourToning = c.toning;
        params.m_fTintLerp = 0.5f;
        params.m_uAllowMotionBlur = c.motionBlur;
        toneMap->m_colour[0].m_texture = nullptr;
        toneMap->m_camera = c.motionBlur ? camera : KeCoreRefPtr<KeSceneNodeCamera>();
        toneMap->m_viewport.m_width = k_width;
        toneMap->m_viewport.m_height = k_height;
        toneMap->m_clear.m_flags = 0;
        KeRenderGeometryTest::RenderThreadBeginFrame(Context());
        toneMap->RenderThreadProcess(Context(), scene, none, glow, c.motionBlur ? scene : none, none, params);
        EXPECT_EQ(toneMap->GetLastVariant(), c.variant);
        const std::vector<uint8_t> pixel = KeRenderGeometryTest::RenderThreadReadPixel(Context(), 20, 30);
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_NEAR(pixel[i], c.expected[i] * 255.0f, 2.5f) << i;
    }
    KeSceneTaskSfxBase::RenderThreadReturnPooled(Context(), glow);
    KeSceneTaskSfxBase::RenderThreadReturnPooled(Context(), scene);
    KeRenderGeometryTest::ForgetProgram();
}
