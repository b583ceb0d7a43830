// The shadow-map task on headless GL (unthreaded: this thread stands in for the
// render thread): the pooled atlas and depth texture it draws into, what it
// clears them to, the receivers' constants it publishes, and the caster pass's
// depth encoding as the receivers decode it.
#include "engine/scene/KeSceneTaskShadowMap.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeModelResourceModel.h"
#include "engine/render/KeModelResourceModelInstance.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTarget.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/KeRenderTextureCreationParams.h"
#include "engine/scene/KeSceneNodeCamera.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneShadowCascades.h"
#include "engine/scene/KeSceneTaskParams.h"
#include "tests/engine/render/KeRenderShaderTestSupport.h"
#include "tests/engine/scene/KeSceneDebugRecorder.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
class KeSceneTaskShadowMapTest : public ::testing::Test
{
protected:
    KeSceneTaskShadowMapTest() : m_scope(0), m_database(1) {}
    void SetUp() override { ASSERT_TRUE(m_scope.ok()); }
    // The database lets go of its resources first and the flush follows, while the manager in
    // m_scope is still alive. The members are destroyed only after this, m_database before
    // m_scope.
    void TearDown() override
    {
        m_database.UnloadAll();
        Manager().Flush();
    }
    KeRenderManager& Manager() { return m_scope.manager(); }
    KeRenderContext& Context() { return Manager().GetContext(); }

    // RGBA of one texel of a colour texture, read through a target holding it.
    std::vector<uint8_t> ReadTexel(KeRenderTexture* texture, int x, int y)
    {
        KeRenderTarget target;
        target.m_colour[0].m_texture = texture;
        Manager().RenderThreadSetRenderTarget(Context(), &target, nullptr);
        // The filler differs from both the white and the black a cleared texture could hold, so a
        // read that writes nothing cannot pass for a cleared texel.
        std::vector<uint8_t> texel(4, 0xAB);
        Manager().GetDisplay().RenderThreadReadPixels(Context(), x, y, 1, 1, texel.data());
        // The target above is a local handed over by address, so the back buffer is bound again
        // before it goes out of scope. It also leaves the texture unbound, so a caller may return
        // it to the pool straight afterwards.
        Manager().RenderThreadSetRenderTarget(Context(), Manager().GetBackBufferTarget(), nullptr);
        return texel;
    }

    KeRenderTestManagerScope m_scope;
    KeRenderShaderTestDatabase m_database;
};

void ExpectVector(const KeVector4& expected, const KeVector4& actual, const char* what)
{
    EXPECT_FLOAT_EQ(expected.x, actual.x) << what;
    EXPECT_FLOAT_EQ(expected.y, actual.y) << what;
    EXPECT_FLOAT_EQ(expected.z, actual.z) << what;
    EXPECT_FLOAT_EQ(expected.w, actual.w) << what;
}
} // namespace

TEST_F(KeSceneTaskShadowMapTest, AtlasAndReceiverConstantsFollowTheCascadeCount)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Each row follows from the running sum of the distances. Two cascades reach 25 + 100 = 125,
    // so the fade starts at 125 - 60 = 65 and 1/n is 0.5. Four reach 675, with the fade at 615.
    // With none the width stays at one 1024 square, 1/n is infinite and the fade start is 0 - 60 =
    // -60, so receivers have to go by the active flags.
    const struct
    {
        unsigned int count;
        unsigned int width; // of the atlas; the height is "Dimension"
        KeVector4 texNum;   // fragment register 19
        KeVector4 active;   // fragment register 20
        float maxDistance;
    } cases[] = {
        // Distances 25, 100, 150, 400 (the view defaults), fade-out 60.
        {2, 2048, {2, 0.5f, 65, 125}, {1, 1, 0, 0}, 125},
        {0, 1024, {0, inf, -60, 0}, {0, 0, 0, 0}, 0},
        // More than four is held to four: four cameras, distances and matrix slots.
        {7, 4096, {4, 0.25f, 615, 675}, {1, 1, 1, 1}, 675},
    };
    KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
    KeCoreRefPtr<KeSceneNodeCamera> camera(KeCoreAllocator::New<KeSceneNodeCamera>());
    KeCoreRefPtr<KeSceneTaskShadowMap> task(KeCoreAllocator::New<KeSceneTaskShadowMap>());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.count);
        KeSceneTaskParams params;
        params.m_uCascadeCount = c.count;
        // The task's calls keep the order of a frame: the update makes the two textures available,
        // the process step clears and draws, the constants are then published, and the clear call
        // gives the textures back. GetAtlas and GetDepthTexture are usable only between the first
        // and the last of these, and the same task object then starts over with the next row's
        // count.
        task->RenderThreadUpdateTask(Context(), camera, params);
        KeRenderTexture* atlas = task->GetAtlas();
        KeRenderTexture* depth = task->GetDepthTexture();
        ASSERT_NE(nullptr, atlas);
        ASSERT_NE(nullptr, depth);
        EXPECT_EQ(c.width, atlas->GetWidth());
        EXPECT_EQ(1024u, atlas->GetHeight());
        EXPECT_EQ(uint32_t(KE_RENDER_TEXTURE_FORMAT_RGBA8), atlas->GetFormat() & KeRenderTextureCreationParams::k_formatMask);
        EXPECT_EQ(c.width, depth->GetWidth());
        // The format word is masked before the comparison because it can carry bits besides the
        // format itself. The range test that follows depends on the depth formats standing
        // together in the enum, from DEPTH24 to DEPTH16.
        const uint32_t depthFormat = depth->GetFormat() & KeRenderTextureCreationParams::k_formatMask;
        EXPECT_TRUE(depthFormat >= KE_RENDER_TEXTURE_FORMAT_DEPTH24 && depthFormat <= KE_RENDER_TEXTURE_FORMAT_DEPTH16)
            << "a depth texture, not a renderbuffer: " << depthFormat;

        // An empty scene: the atlas is only cleared, white being the farthest depth.
        task->RenderThreadProcess(Context(), scene, params);
        // The opposite corners are read, for instance x = 4095 and x = 0 with four cascades, so a
        // clear that covered only the first cascade's square would be noticed.
        EXPECT_EQ((std::vector<uint8_t>{255, 255, 255, 255}), ReadTexel(atlas, int(c.width) - 1, 1023));
        EXPECT_EQ((std::vector<uint8_t>{255, 255, 255, 255}), ReadTexel(atlas, 0, 0));

        task->RenderThreadSetShadowTargetsAndConstants(Context(), 64, 48, params);
        const KeRenderGlobalConstants& pixel = Context().m_pixelConstants;
        // The same four sums are expected in every row, even for a count of 0: 25, 25 + 100, 125 +
        // 150 and 275 + 400. The count changes registers 19 and 20 and leaves this one alone.
        ExpectVector({25, 125, 275, 675}, pixel.GetConstant(18), "cumulative distances, all four");
        ExpectVector(c.texNum, pixel.GetConstant(19), "(n, 1/n, fade start, farthest)");
        ExpectVector(c.active, pixel.GetConstant(20), "active cascades");
        // 0.00078125 * 1024 = 0.8, so the scale is 0.8 of a texel in a 1024 square. It does not
        // shrink as the atlas gets wider.
        ExpectVector({0.00078125f, 0.00078125f, 0.00078125f, 0.00078125f}, pixel.GetConstant(21), "PCF scale / 1024");
        EXPECT_FLOAT_EQ(c.maxDistance, task->RenderThreadGetMaxShadowDistance(Context(), params));
        // The bias reaches the vertex constants negated, in the z word.
        const KeVector4 farZ = Context().m_vertexConstants.GetConstant(KeSceneTaskShadowMap::k_vertexFarZ);
        EXPECT_FLOAT_EQ(-params.m_fShadowBias, farZ.z);

        task->RenderThreadClearShadowTargetsAndConstants(Context(), params);
        EXPECT_EQ(nullptr, task->GetAtlas()) << "both textures go back to the pool within the frame";
        EXPECT_EQ(nullptr, task->GetDepthTexture());
    }

    // A frame without shadows: receivers see no active cascade.
    KeSceneTaskShadowMap::RenderThreadSetNoShadowContants(Context());
    ExpectVector({0, 0, 0, 0}, Context().m_pixelConstants.GetConstant(20), "no shadows");
    task = nullptr;
    scene = nullptr;
    camera = nullptr;
}

// Draws one cube with the caster pass into a small colour target, reads the middle texel and
// decodes it with the same function that DecodeDepth offers to other code. Encoder and decoder
// must change together, or this comparison breaks.
TEST_F(KeSceneTaskShadowMapTest, CasterDepthDecodesToTheWrittenDepth)
{
    ASSERT_EQ(1u, m_database.Load(KeRenderShaderTest::ReadBuiltPack("shaders"))) << m_database.LastError();
    // The handlers go in between the two packs: the shaders are already loaded, and the model pack
    // that needs the handlers comes next.
    m_database.InstallModelHandlers();
    ASSERT_EQ(1u, m_database.Load(KeRenderShaderTest::ReadBuiltPack("models"),
                                  KeRenderShaderTest::ReadBuiltPackGpu("models")))
        << m_database.LastError();
    Manager().Synchronise();
    KeModelResourceModel* cube = m_database.Find<KeModelResourceModel>("models.model.cube");
    ASSERT_NE(nullptr, cube);
    KeModelResourceModelInstance instance(cube);

    KeRenderTextureCreationParams request;
    request.m_width = 16;
    request.m_height = 16;
    request.m_format = 0x220u | KE_RENDER_TEXTURE_FORMAT_RGBA8;
    KeCoreRefPtr<KeRenderTexture> atlas = Manager().GetTargetManager().RenderThreadUseTexture(Context(), request);
    ASSERT_TRUE(atlas);
    KeRenderTarget target;
    target.m_colour[0].m_texture = atlas;
    // No second target is passed, so no depth buffer decides which of the cube's faces ends up in
    // the texel. That is why the check at the end accepts either face.
    Manager().RenderThreadSetRenderTarget(Context(), &target, nullptr);
    KeRenderViewport whole;
    whole.m_width = 16;
    whole.m_height = 16;
    Manager().RenderThreadSetViewport(Context(), whole);
    KeRenderTargetClear clear;
    clear.m_flags = KeRenderTargetClear::k_colour;
    // White stands for the farthest depth, so a cube that failed to draw would leave a value that
    // matches neither face.
    clear.m_red = clear.m_green = clear.m_blue = clear.m_alpha = 1.0f;
    Manager().RenderThreadClearRenderTarget(Context(), &clear);

    // An orthographic view along z whose depth is 0.4 z: the cube's two faces
    // across the view lie at depths 0.4 (z0 -/+ 0.5), whichever faces the view.
    const float z0 = 1.2345678f;
    Manager().RenderThreadSetViewMatrix(Context(), KeMatrix4Identity);
    // The matrix has no perspective, so w stays 1 and z arrives as the depth unchanged by a
    // divide. Across the view the cube spans -0.25 to 0.25, which on 16 pixels is 6 to 10, and
    // texel (8, 8) lies well inside it.
    Manager().RenderThreadSetProjectionMatrix(Context(), KeMatrix4::Scale(0.5f, 0.5f, 0.4f));
    const KeMatrix4 world = KeMatrix4::Translation(KeVector4(0.0f, 0.0f, z0, 1.0f));
    // One world matrix, segment 0 of the model, shader pass 34.
    instance.RenderThreadRenderSegment(Context(), &world, 1, 0, 34);

    const std::vector<uint8_t> texel = ReadTexel(atlas.Get(), 8, 8);
    const uint8_t rgba[4] = {texel[0], texel[1], texel[2], texel[3]};
    const float decoded = KeSceneShadowCascades::DecodeDepth(rgba);
    const float nearFace = 0.4f * (z0 - 0.5f);
    const float farFace = 0.4f * (z0 + 0.5f);
    // The faces lie at 0.4 * 0.7345678 = 0.29383 and 0.4 * 1.7345678 = 0.69383. One 8-bit channel
    // has steps of about 0.0039, so a tolerance of 1e-5 can be met only if the depth is spread
    // over several channels.
    EXPECT_LT(std::fmin(std::fabs(decoded - nearFace), std::fabs(decoded - farFace)), 1e-5f)
        << "decoded " << decoded << " from " << int(texel[0]) << " " << int(texel[1]) << " " << int(texel[2]) << " "
        << int(texel[3]);
    // The texture was taken from the pool by this test and not by a task, so the test has to hand
    // it back itself.
    Manager().GetTargetManager().RenderThreadReturnTexture(Context(), atlas);
}

TEST_F(KeSceneTaskShadowMapTest, ACascadeWithoutDepthIsSkippedNotFitted)
{
    KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
    KeCoreRefPtr<KeSceneNodeCamera> camera(KeCoreAllocator::New<KeSceneNodeCamera>());
    KeCoreRefPtr<KeSceneTaskShadowMap> task(KeCoreAllocator::New<KeSceneTaskShadowMap>());
    KeSceneTaskParams params;
    params.m_uCascadeCount = 2;
    params.m_fCascadeDistances[1] = 0.0f; // cascade 1 would span 25 m to 25 m
    task->RenderThreadUpdateTask(Context(), camera, params);
    task->RenderThreadProcess(Context(), scene, params);

    const KeSceneNodeCamera::Data& fitted = task->GetShadowCamera(0)->GetRenderData();
    EXPECT_EQ(0u, fitted.m_uPerspective);
    EXPECT_GT(fitted.m_fFov, 0.0f) << "cascade 0 is fitted around its slice";
    const KeSceneNodeCamera::Data& skipped = task->GetShadowCamera(1)->GetRenderData();
    // A default-constructed Data is the reference: an untouched camera still has its starting
    // field of view, whereas a fit would have written a new one.
    EXPECT_EQ(KeSceneNodeCamera::Data().m_fFov, skipped.m_fFov) << "cascade 1 keeps the camera it was made with";
    for (unsigned int r = 0; r < 4; ++r)
        for (float v : {skipped.m_projection.r[r].x, skipped.m_projection.r[r].y, skipped.m_projection.r[r].z,
                        skipped.m_projection.r[r].w})
            EXPECT_TRUE(std::isfinite(v)) << "no division by a zero extent";
    // Its square of the atlas stays as cleared.
    EXPECT_EQ((std::vector<uint8_t>{255, 255, 255, 255}), ReadTexel(task->GetAtlas(), 1024 + 512, 512));
    task->RenderThreadClearShadowTargetsAndConstants(Context(), params);
}

// The debug switches: each fitted shadow camera's box, and each cascade's slice
// of the view frustum between its device depths, six faint quads apiece in the
// cascade's colour; nothing with the switches off.
TEST_F(KeSceneTaskShadowMapTest, ShowFrustumDrawsTheShadowBoxesAndTheViewSlices)
{
    KeCoreRefPtr<KeSceneNodeScene> scene(KeCoreAllocator::New<KeSceneNodeScene>());
    KeCoreRefPtr<KeSceneNodeCamera> camera(KeCoreAllocator::New<KeSceneNodeCamera>());
    KeCoreRefPtr<KeSceneTaskShadowMap> task(KeCoreAllocator::New<KeSceneTaskShadowMap>());
    KeSceneTaskParams params;
    params.m_uCascadeCount = 2;
    params.m_fCascadeDistances[0] = 25.0f;
    params.m_fCascadeDistances[1] = 100.0f;
    // No scene walk updates this camera, so the test does it: first the world transform, then the
    // copy to the render data that the projection is read from below.
    camera->OnUpdateWorldTransform();
    camera->RenderThreadCopyCameraData(Context(), nullptr);

    const KeMatrix4& projection = camera->GetRenderData().m_projection;
    float nearZ[4], farZ[4];
    KeSceneTaskShadowMap::GetSplitDepths(projection, params, 2, nearZ, farZ);
    // A point at distance d in front of the camera has view z = -d. Multiplied as a row vector it
    // gives z = r[3].z - d * r[2].z and w likewise, and their quotient is the device depth.
    auto device = [&projection](float d) {
        return (projection.r[3].z - d * projection.r[2].z) / (projection.r[3].w - d * projection.r[2].w);
    };
    // The first slice starts at device depth 0, and each later one starts where the previous
    // ended. Distances add up, so the second ends at 25 + 100 = 125.
    EXPECT_FLOAT_EQ(0.0f, nearZ[0]);
    EXPECT_FLOAT_EQ(device(25.0f), farZ[0]);
    EXPECT_FLOAT_EQ(device(25.0f), nearZ[1]);
    EXPECT_FLOAT_EQ(device(125.0f), farZ[1]);
    // The arrays start uninitialised, so this holds only if the helper also writes entries past
    // the count of 2.
    EXPECT_FLOAT_EQ(0.0f, farZ[2]);
    EXPECT_LT(farZ[0], farZ[1]) << "farther is deeper";

    struct Case
    {
        bool frustum, split;
        std::vector<KeSceneDebugRecorder::Colour> colours; // one per six quads
    };
    typedef KeSceneDebugRecorder::Colour C;
    const Case cases[] = {
        {false, false, {}},
        {true, false, {C(255, 0, 0, 50), C(0, 255, 0, 50)}},
        {false, true, {C(255, 0, 255, 50), C(50, 205, 50, 50)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.colours.size());
        KeSceneDebugRecorder recorder;
        KeSceneTaskShadowMap::ms_showFrustum = c.frustum;
        KeSceneTaskShadowMap::ms_showFrustumSplit = c.split;
        task->RenderThreadUpdateTask(Context(), camera, params);
        task->RenderThreadProcess(Context(), scene, params);
        task->RenderThreadClearShadowTargetsAndConstants(Context(), params);
        // Two cascades make two boxes of six faces, hence twelve quads for either switch. The
        // calls come box by box, so i / 6 picks the colour: quads 0 to 5 take the first and 6 to
        // 11 the second.
        ASSERT_EQ(recorder.m_calls.size(), 6u * c.colours.size());
        for (size_t i = 0; i < recorder.m_calls.size(); ++i)
        {
            EXPECT_EQ(recorder.m_calls[i].m_kind, "quad");
            const C& expected = c.colours[i / 6];
            for (unsigned int k = 0; k < 4; ++k)
                EXPECT_EQ(recorder.m_calls[i].m_colour.c[k], expected.c[k]) << i;
        }
    }
    // The switches are static and the last case leaves one on, so they are put back for tests that
    // run later in the same process.
    KeSceneTaskShadowMap::ms_showFrustum = false;
    KeSceneTaskShadowMap::ms_showFrustumSplit = false;
}
