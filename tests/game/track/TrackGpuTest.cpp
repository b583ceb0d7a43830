// The render-thread halves of the track world's overlays on headless GL
// (unthreaded: this thread stands in for the render thread), with the game's
// compiled-in shaders registered as the game registers them.
#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeModelResourceLight.h"
#include "engine/render/KeRenderIndexStream.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderMaterial.h"
#include "engine/render/KeRenderPrimitive.h"
#include "engine/render/KeRenderShader.h"
#include "engine/render/KeRenderShaderDef.h"
#include "engine/render/KeRenderShaderManager.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/render/KeRenderVertexStream.h"
#include "engine/render/eKeRenderPrimitiveType.h"
#include "engine/resource/KeFileManager.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/scene/KeSceneManager.h"
#include "engine/scene/KeSceneNodeCubemap.h"
#include "engine/scene/KeSceneNodeScene.h"
#include "engine/scene/KeSceneNodeWindow.h"
#include "game/flow/KeRacingGameCompiledResources.h"
#include "game/track/InternalTrackGenNode.h"
#include "game/track/Minimap.h"
#include "game/track/MinimapNode.h"
#include "game/track/RacingLineNode.h"
#include "game/track/StyleWeatherConeNode.h"
#include "game/track/Track.h"
#include "game/track/TrackRenderableNode.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class TrackGpuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KeFileManager::Open(KeFileManagerParams());
        KeResourceManager::Open(KeResourceManagerParams());
        m_scope = std::make_unique<KeRenderTestManagerScope>(0);
        ASSERT_TRUE(m_scope->ok());
        KeSceneManager::Open();
        keracinggame_RegisterCompiledResources();
        Manager().Synchronise();
    }
    void TearDown() override
    {
        if (m_scope && m_scope->ok())
        {
            Manager().Flush();
            keracinggame_UnRegisterCompiledResources();
            KeSceneManager::Close();
            Manager().Flush();
        }
        m_scope.reset();
        KeResourceManager::Close();
        KeFileManager::Close();
    }
    KeRenderManager& Manager() { return m_scope->manager(); }
    KeRenderContext& Context() { return Manager().GetContext(); }

    std::unique_ptr<KeRenderTestManagerScope> m_scope;
};

RacingLinePrim::VertexEntry Point(float z)
{
    RacingLinePrim::VertexEntry entry;
    entry.m_vPosition = KeVector4(0.0f, 0.0f, z, 0.0f);
    entry.m_vSide = KeVector4(1.0f, 0.0f, 0.0f, 0.0f);
    entry.m_fDistance = z;
    entry.m_fAlpha = 1.0f;
    return entry;
}
}  // namespace

// The racing line's stream is made once for 1000 points (6000 vertices) in a
// triangle-list material over the racing-line program; a longer point list is
// cut to its first 1000 points, and type 1 hides the base colour.
TEST_F(TrackGpuTest, RacingLineStreamHoldsSixThousandVertices)
{
    KeCoreRefPtr<RacingLineNode> node(KeCoreAllocator::New<RacingLineNode>());
    node->Create(nullptr);
    Manager().Synchronise();
    const RacingLinePrim& prim = node->GetPrim();
    EXPECT_EQ(6000u, prim.GetStreamVertexCount());
    const KeRenderMaterial* material = prim.GetMaterial();
    ASSERT_NE(nullptr, material);
    ASSERT_EQ(1u, material->GetPassCount());
    EXPECT_EQ(0x0002A054003E674Eull, material->GetPass(0)->m_state.GetWord());
    EXPECT_EQ(0x5400u, material->GetSamplerState(0).m_packed);
    EXPECT_EQ(-5, node->GetRenderLayer());
    EXPECT_EQ(0u, node->GetGameRenderFlags() & (KeSceneNodeRenderable::k_flagCubeMapRender |
                                                  KeSceneNodeRenderable::k_flagShadowCast));

    KeCoreArray<RacingLinePrim::VertexEntry> entries;
    for (unsigned int i = 0; i < 1200; ++i)
        entries.Add(Point(float(i)));
    RacingLinePrim& writable = const_cast<RacingLinePrim&>(prim);
    writable.RenderThreadUpdate(Context(), entries, 0.2f, 0);
    EXPECT_EQ(999u * 6u, prim.GetVertexCount());
    // Brake-only shows the mid colour's RGB at alpha 0 where there is no braking.
    writable.RenderThreadUpdate(Context(), entries, 0.2f, 1);
    const KeVector4 base = material->GetPass(0)->m_pPixelConstants[1];
    EXPECT_NEAR(1.0f, base.x, 1e-6f);
    EXPECT_NEAR(1.0f, base.y, 1e-6f);
    EXPECT_NEAR(0.0f, base.z, 1e-6f);
    EXPECT_NEAR(0.0f, base.w, 1e-6f);
    entries.SetCount(1);
    writable.RenderThreadUpdate(Context(), entries, 0.2f, 0);
    EXPECT_EQ(0u, prim.GetVertexCount());
}

// The minimap renders into an RGBA8 target of one level made from format word
// 0x221, through a window named "MinimapWindow" registered with the scene
// manager; its four icon materials run the minimap program.
TEST_F(TrackGpuTest, MinimapTargetIsAnRgba8RenderTarget)
{
    Track track;
    Minimap map;
    const unsigned int windows = g_pKeSceneManager->GetWindowCount();
    map.Create(track, 128, 64);
    Manager().Synchronise();
    EXPECT_EQ(0x221u, Minimap::k_TARGET_FORMAT);
    ASSERT_NE(nullptr, map.GetTarget());
    EXPECT_EQ(unsigned(KE_RENDER_TEXTURE_FORMAT_RGBA8), map.GetTarget()->GetFormat());
    EXPECT_EQ(1u, map.GetTarget()->GetMipCount());
    EXPECT_EQ(128u, map.GetTarget()->GetWidth());
    EXPECT_EQ(64u, map.GetTarget()->GetHeight());
    ASSERT_NE(nullptr, map.GetWindow());
    EXPECT_STREQ("MinimapWindow", map.GetWindow()->GetNodeName().GetText());
    EXPECT_EQ(windows + 1, g_pKeSceneManager->GetWindowCount());
    for (unsigned int m = 0; m < 4; ++m)
    {
        const KeRenderMaterial* material = map.GetMaterial(Minimap::eMaterial(m));
        ASSERT_NE(nullptr, material);
        EXPECT_EQ(0x0002A054003E664Eull, material->GetPass(0)->m_state.GetWord());
        EXPECT_EQ(0x5492u, material->GetSamplerState(0).m_packed);
    }
    map.Destroy();
    EXPECT_EQ(windows, g_pKeSceneManager->GetWindowCount());
    EXPECT_EQ(nullptr, map.GetTarget());
}

// The default cone is 17 columns of 12 vertices in one stitched strip of
// 16 x 26 indices, drawn by a four-pass material (one pass per layer count)
// with the weather's textures sampled without mips.
TEST_F(TrackGpuTest, WeatherConeMeshAndPasses)
{
    const StyleWeatherConeNode::Settings saved = StyleWeatherConeNode::ms_settings;
    KeCoreRefPtr<StyleWeatherConeNode> node(KeCoreAllocator::New<StyleWeatherConeNode>());
    node->Create(StyleDatabase::WEATHER_SNOW);
    Manager().Synchronise();
    ASSERT_NE(nullptr, node->GetVertexStream());
    ASSERT_NE(nullptr, node->GetIndexStream());
    EXPECT_EQ(204u, node->GetVertexStream()->GetPacket().m_vertexCount);
    EXPECT_EQ(416u, node->GetIndexStream()->GetPacket().m_indexCount);
    ASSERT_NE(nullptr, node->GetDrawCall());
    EXPECT_EQ(unsigned(eKeRenderPrimitiveType_TriangleStrip), node->GetDrawCall()->m_type);
    EXPECT_EQ(416u, node->GetDrawCall()->m_drawCount);
    const KeRenderMaterial* material = node->GetMaterial();
    ASSERT_NE(nullptr, material);
    ASSERT_EQ(4u, material->GetPassCount());
    for (unsigned int p = 0; p < 4; ++p)
    {
        SCOPED_TRACE(p);
        EXPECT_NE(nullptr, material->GetPass(p)->m_shader.Get());
        EXPECT_EQ(0x0002A054003E664Eull, material->GetPass(p)->m_state.GetWord());
        EXPECT_EQ(0x1400u, material->GetSamplerState(p).m_packed);
    }
    EXPECT_EQ(0x7FFFFFFF, node->GetRenderLayer());
    // The params reach the render thread with the frame.
    node->OnUpdateFromWindow(nullptr);
    Manager().Synchronise();
    EXPECT_EQ(4u, node->GetRenderParams().m_layerCount);
    StyleWeatherConeNode::ms_settings = saved;
}

// A generated stage card gets its height picture, one shared stream pair and
// a strip primitive per draw, each with the card's blend state.
TEST_F(TrackGpuTest, StageCardDrawsFromSharedStreams)
{
    TrackDatabase::Stage stage;
    stage.m_seed = 17;
    stage.SetLength(2000.0f, 0);
    stage.m_numSplits = 3;
    KeCoreRefPtr<InternalTrackGenNode> node(KeCoreAllocator::New<InternalTrackGenNode>());
    node->GenerateNow(stage, 0x29);
    ASSERT_EQ(1u, node->IsGenerated());
    node->RenderThreadCreate(Context());
    ASSERT_NE(nullptr, node->m_pHeightMapTexture.Get());
    EXPECT_EQ(128u, node->m_pHeightMapTexture->GetWidth());
    EXPECT_EQ(node->m_pHeightMapTexture.Get(), node->m_prims[0].m_pTexture.Get());
    ASSERT_NE(nullptr, node->m_vertexStream.Get());
    EXPECT_EQ(node->m_vertices.GetCount(), node->m_vertexStream->GetPacket().m_vertexCount);
    for (unsigned int p = 0; p < node->m_prims.GetCount(); ++p)
    {
        SCOPED_TRACE(p);
        const InternalTrackGenNode::InternalPrim& prim = node->m_prims[p];
        ASSERT_NE(nullptr, prim.m_primitive.Get());
        EXPECT_EQ(unsigned(eKeRenderPrimitiveType_TriangleStrip), prim.m_primitive->m_type);
        EXPECT_EQ(prim.m_firstVertex, prim.m_primitive->m_baseVertex);
        EXPECT_EQ(prim.m_firstIndex, prim.m_primitive->m_startIndex);
        EXPECT_EQ(prim.m_indexCount, prim.m_primitive->m_drawCount);
        EXPECT_EQ(0x0002A054003E6646ull, prim.m_material->GetPass(0)->m_state.GetWord());
    }
}

// The lighting task writes the scene's two lights and the sky: at full flash
// the ambient light takes the lightning colour as bright as white light, the sun goes
// dark and the sky takes the lightning colour; with the flash over they
// return to the stage's lighting.
TEST_F(TrackGpuTest, LightningFlashReachesTheSceneLightsAndTheSky)
{
    LightingDatabase::LightingDef lighting;
    lighting.m_fAmbientIntensity = 0.4f;
    lighting.m_ambientColour = KeCoreColourF32T<0, 1, 2, 3>(0.2f, 0.3f, 0.4f, 1.0f);
    lighting.m_fDirectionalIntensity = 0.6f;
    TrackDatabase::Stage stage;
    stage.m_pLighting = &lighting;
    {
        Track track;
        ASSERT_EQ(1u, track.Create(&stage, 0));
        track.m_pSkyDome = KeCoreRefPtr<KeSceneNodeSkyDome>(KeCoreAllocator::New<KeSceneNodeSkyDome>());
        ASSERT_NE(nullptr, track.m_pSunLightDef.Get());
        ASSERT_NE(nullptr, track.m_pFillLightDef.Get());
        const KeModelResourceLight& sun = *track.m_pSunLightDef->GetLightResource();
        const KeModelResourceLight& fill = *track.m_pFillLightDef->GetLightResource();

        Track::LightMessage flash{1.0f};
        track.RenderThreadUpdateLighting(Context(), &flash);
        EXPECT_EQ(eKeLightType_Ambient, fill.GetType());
        EXPECT_FLOAT_EQ(255.0f / 241.0f, fill.GetIntensity());
        EXPECT_NEAR(225.0f / 255.0f, fill.GetColour().x, 1e-6f);
        EXPECT_NEAR(163.0f / 255.0f, fill.GetColour().y, 1e-6f);
        EXPECT_NEAR(241.0f / 255.0f, fill.GetColour().z, 1e-6f);
        EXPECT_EQ(eKeLightType_Directional, sun.GetType());
        EXPECT_FLOAT_EQ(0.0f, sun.GetIntensity());
        EXPECT_NEAR(225.0f / 255.0f, track.m_pSkyDome->GetFlashColour().x, 1e-6f);

        Track::LightMessage over{0.0f};
        track.RenderThreadUpdateLighting(Context(), &over);
        EXPECT_FLOAT_EQ(0.4f, fill.GetIntensity());
        EXPECT_FLOAT_EQ(0.6f, sun.GetIntensity());
        EXPECT_FLOAT_EQ(0.0f, track.m_pSkyDome->GetFlashColour().x);
        track.Destroy();
        Manager().Flush();
    }
}

// A stage with water gets the reflection, whose private scene holds a sky
// and then the cube map whose texture the water samples; a snapshot asks for
// all six faces and one more update of that scene. A dry stage has none.
TEST_F(TrackGpuTest, WaterStagesReflectTheirSky)
{
    TrackDatabase::Stage stage;
    stage.m_fWaterLevel = 2.0f;
    Track track;
    ASSERT_EQ(1u, track.Create(&stage, 0));
    ASSERT_NE(nullptr, track.m_pWaterReflection.Get());
    const TrackWaterCubeMap& reflection = *track.m_pWaterReflection;
    ASSERT_NE(nullptr, reflection.GetScene());
    ASSERT_NE(nullptr, reflection.GetCubemap());
    EXPECT_EQ(reflection.GetScene(), reflection.GetSky()->GetParent());
    EXPECT_EQ(reflection.GetScene(), reflection.GetCubemap()->GetParent());
    EXPECT_EQ(256u, reflection.GetCubemap()->GetFaceSize());
    Manager().Synchronise();
    EXPECT_NE(nullptr, reflection.GetRenderTexture());
    // The water samples that one cube map.
    ASSERT_NE(nullptr, track.m_pWater.Get());
    EXPECT_EQ(reflection.GetRenderTexture(), track.m_pWater->GetReflectionTexture());
    // The stage's detail level reaches the road and the water.
    track.SetTrackDetail(0);
    Manager().Flush();
    EXPECT_EQ(0u, track.m_pRenderable->GetDetailQuality());
    EXPECT_EQ(0u, track.m_pWater->GetDetailQuality());
    reflection.GetCubemap()->m_uCapturedOnce = 1;
    track.SnapshotCubemap();
    EXPECT_EQ(0u, reflection.GetCubemap()->m_uCapturedOnce);
    EXPECT_EQ(1u, reflection.GetScene()->m_uUpdateRequested);
    track.Destroy();
    Manager().Flush();

    TrackDatabase::Stage dry;
    Track dryTrack;
    ASSERT_EQ(1u, dryTrack.Create(&dry, 0));
    EXPECT_EQ(nullptr, dryTrack.m_pWaterReflection.Get());
    dryTrack.SnapshotCubemap();
    dryTrack.Destroy();
    Manager().Flush();
}

// Destroy hands the nodes' release to the render thread, and that task names
// the track: a track freed straight after Destroy (here one that never
// loaded, so it holds no nodes to wait for) waits for it rather than leaving
// it to run on freed memory.
TEST_F(TrackGpuTest, TrackFreedAfterDestroyOutlivesItsQueuedRelease)
{
    {
        Track never;
        never.Destroy();
    }
    {
        TrackDatabase::Stage stage;
        stage.m_fWaterLevel = 2.0f;
        Track loaded;
        ASSERT_EQ(1u, loaded.Create(&stage, 0));
        loaded.Destroy();
    }
    Manager().Flush();
}

// The road's shaders that the world queues from the stage's styles before the
// stage generates are those the node draws with once it is built: with them
// compiled, every pass the node's materials take at that detail level is, and
// the node queues as many again. Each case needs programs the ones before it
// left uncompiled (the low, medium and full levels, then road specular).
TEST_F(TrackGpuTest, RoadShadersQueuedBeforeTheStageGeneratesAreThoseTheNodeDrawsWith)
{
    g_pFileManager->GetPlatform().SetBundlePath(KE_TEST_BUILD_DIR);
    const KeStringT<char> pack("data/shaders/shaders.res");
    g_pKeResourceManager->LoadResource(pack);
    g_pKeResourceManager->WaitForAllResourcesToLoad();
    while (g_pKeResourceManager->GetMessageCount())
        g_pKeResourceManager->Update();
    ASSERT_FALSE(g_pKeResourceManager->IsFailed(pack));
    KeRenderShaderManager& shaders = Manager().GetShaderManager();

    struct Case
    {
        unsigned int m_quality;
        float m_roadSpecular;
    };
    for (const Case& c : {Case{0, 0.0f}, Case{1, 0.0f}, Case{2, 0.0f}, Case{2, 0.5f}})
    {
        SCOPED_TRACE(testing::Message() << "quality " << c.m_quality << ", road specular " << c.m_roadSpecular);
        Track track;
        track.m_roadStyle1.m_fSpecularMul = c.m_roadSpecular;
        const unsigned int queued = TrackRenderableNode::QueueShaderCompiles(track, c.m_quality);
        EXPECT_NE(0u, queued);
        while (shaders.GetHasPendingCompiles())
            Manager().Synchronise();

        KeCoreRefPtr<TrackRenderableNode> node(KeCoreAllocator::New<TrackRenderableNode>());
        node->SetTrackDetailQuality(c.m_quality);
        node->Create(nullptr, &track, 0.0f);
        Manager().Synchronise();
        EXPECT_EQ(queued, node->GetCompilesQueued());
        for (unsigned int type = 0; type < TrackRenderableNode::k_materialCount; ++type)
        {
            const KeRenderMaterial* material = node->GetMaterial(type);
            ASSERT_NE(nullptr, material);
            for (unsigned int lights = 1; lights <= 2; ++lights)
            {
                for (const unsigned int pass :
                     {TrackRenderableNode::GetShaderPass(type, c.m_quality, 1.0f, 1, lights, node->GetAnySpecular()),
                      TrackRenderableNode::GetShaderPass(type, c.m_quality, 1.0f, 0, lights, node->GetAnySpecular()),
                      TrackRenderableNode::GetShaderPass(type, c.m_quality, 0.0f, 0, lights, node->GetAnySpecular())})
                {
                    const KeRenderMaterial::Pass* entry = material->GetPass(pass);
                    ASSERT_TRUE(entry && entry->m_shader && entry->m_shader->GetDef())
                        << TrackRenderableNode::GetFamilyName(type) << "." << TrackRenderableNode::GetVariantName(pass);
                    EXPECT_TRUE(entry->m_shader->GetDef()->GetPlatform().GetCompileAttempted())
                        << TrackRenderableNode::GetFamilyName(type) << "." << TrackRenderableNode::GetVariantName(pass);
                }
            }
        }
        while (shaders.GetHasPendingCompiles())
            Manager().Synchronise();
        node = KeCoreRefPtr<TrackRenderableNode>();
        Manager().Flush();
    }
    g_pKeResourceManager->UnloadResource(pack);
    Manager().Flush();
}
