#include "engine/ui/KeUIRenderer.h"

#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIRendererMaterial.h"
#include "engine/ui/KeUIResourceLayout.h"
#include "tests/engine/render/KeRenderTestSupport.h"
#include "tests/engine/ui/KeUITestSupport.h"

#include <gtest/gtest.h>

namespace
{
typedef KeUIRenderer::Colour Colour;

// Drawing needs the runtime primitive, which the render thread creates: a
// render manager without a thread runs the creation at the flush.
class KeUIRendererDrawTest : public ::testing::Test
{
protected:
    KeUIRendererDrawTest() : m_render(0) {}
    KeRenderTestManagerScope m_render;
    KeUITestManagers m_managers;
};

TEST_F(KeUIRendererDrawTest, NumVertsLimitsAFrameAndOpaqueQuadsSkipBlending)
{
    ASSERT_TRUE(m_render.ok());
    KeUIResourceLayout::SourceNode root;
    root.m_type = "canvas";
    root.m_fWidth = 1280.0f;
    root.m_fHeight = 720.0f;
    root.m_properties = {{"num_verts", "12"}};
    KeResourceChunkWriter writer;
    std::string error;
    ASSERT_TRUE(KeUIResourceLayout::WriteChunk(writer, "demo.layout.small", root, error));
    KeUITestPack pack(writer);
    ASSERT_TRUE(pack.Register());
    KeCoreRefPtr<KeUIControlBase> tree = g_pKeUIManager->CreateFromLayout("demo.layout.small", nullptr);
    KeUIControlCanvas* canvas = dynamic_cast<KeUIControlCanvas*>(tree.Get());
    ASSERT_NE(nullptr, canvas);
    EXPECT_EQ(12u, canvas->GetVertexCount());
    m_render.manager().Flush();
    KeUIRenderer& renderer = canvas->GetRenderer();
    for (int i = 0; i < 4; ++i)
        renderer.RenderQuad(KeMatrix4(), KeUIRect(10.0f * i, 10.0f, 5.0f, 5.0f), Colour(1, 1, 1, 1), nullptr);
    EXPECT_EQ(2u, renderer.GetDrawCount()) << "six vertices a quad, twelve a frame";

    // A texture loaded from a pack (constructed-in-code flag clear) gets an opaque variant.
    KeCoreRefPtr<KeRenderTexture> loaded(KeCoreAllocator::New<KeRenderTexture>());
    loaded->m_flags &= ~KeRenderTexture::k_flagConstructed;
    KeCoreRefPtr<KeUIRendererMaterial> material(KeCoreAllocator::New<KeUIRendererMaterial>());
    material->CreateWithSingleTexture(loaded, 1);
    ASSERT_TRUE(material->GetOpaqueMaterial());
    KeCoreRefPtr<KeUIControlBase> second = g_pKeUIManager->CreateFromLayout("demo.layout.small", nullptr);
    KeUIRenderer& fresh = dynamic_cast<KeUIControlCanvas*>(second.Get())->GetRenderer();
    m_render.manager().Flush();
    const Colour opaque[4] = {Colour(1, 1, 1, 1), Colour(1, 1, 1, 1), Colour(1, 1, 1, 1), Colour(1, 1, 1, 1)};
    const Colour half[4] = {Colour(1, 1, 1, 0.5f), Colour(1, 1, 1, 1), Colour(1, 1, 1, 1), Colour(1, 1, 1, 1)};
    fresh.RenderQuadTex(KeMatrix4(), KeUIRect(0, 0, 10, 10), half, material.Get(), nullptr, nullptr);
    EXPECT_EQ(material->GetMaterial().Get(), fresh.GetLastRenderMaterial());
    fresh.RenderQuadTex(KeMatrix4(), KeUIRect(0, 0, 10, 10), opaque, material.Get(), nullptr, nullptr);
    EXPECT_EQ(material->GetOpaqueMaterial().Get(), fresh.GetLastRenderMaterial());
    tree->RemoveFromParent(1);
    second->RemoveFromParent(1);
    m_render.manager().Flush();
}

// A picture whose texture is not there yet must not draw: its material has
// no texture of its own and would show whatever sheet the last draw bound.
TEST_F(KeUIRendererDrawTest, APictureWithoutItsTextureDrawsNothing)
{
    ASSERT_TRUE(m_render.ok());
    KeUIResourceLayout::SourceNode root;
    root.m_type = "canvas";
    root.m_fWidth = 1280.0f;
    root.m_fHeight = 720.0f;
    KeResourceChunkWriter writer;
    std::string error;
    ASSERT_TRUE(KeUIResourceLayout::WriteChunk(writer, "demo.layout.pictures", root, error));
    KeUITestPack pack(writer);
    ASSERT_TRUE(pack.Register());
    KeCoreRefPtr<KeUIControlBase> tree = g_pKeUIManager->CreateFromLayout("demo.layout.pictures", nullptr);
    KeUIControlCanvas* canvas = dynamic_cast<KeUIControlCanvas*>(tree.Get());
    ASSERT_NE(nullptr, canvas);
    KeUIRenderer& renderer = canvas->GetRenderer();
    m_render.manager().Flush();

    const unsigned int k_MAP = KeNameHash("DEMO_MAP");
    const unsigned int k_UNLOADED = KeNameHash("DEMO_UNLOADED");
    const unsigned int k_SHEET = KeNameHash("DEMO_SHEET");
    KeCoreRefPtr<KeRenderTexture> sheet(KeCoreAllocator::New<KeRenderTexture>());
    g_pKeUIManager->AddTexture(k_SHEET, sheet, KeCoreRefPtr<KeRenderTexture>());
    g_pKeUIManager->AddTexture(k_UNLOADED, KeCoreRefPtr<KeRenderTexture>(), KeCoreRefPtr<KeRenderTexture>());
    g_pKeUIManager->AddDynamicTexture(k_MAP, 0u);
    m_render.manager().Flush();

    const KeVector4 points[3] = {KeVector4(0, 0, 0, 1), KeVector4(10, 0, 0, 1), KeVector4(0, 10, 0, 1)};
    const float uvs[6] = {0, 0, 1, 0, 0, 1};
    const Colour white[3] = {Colour(1, 1, 1, 1), Colour(1, 1, 1, 1), Colour(1, 1, 1, 1)};
    auto draws = [&](unsigned int texture) {
        const unsigned int before = renderer.GetDrawCount();
        renderer.RenderQuad(KeMatrix4(), KeUIRect(0, 0, 10, 10), Colour(1, 1, 1, 1), texture, nullptr, nullptr);
        renderer.RenderTriangle(KeMatrix4(), points, uvs, white, texture);
        return renderer.GetDrawCount() - before;
    };
    const struct
    {
        const char* name;
        unsigned int texture;
        unsigned int draws;
    } k_CASES[] = {{"a loaded sheet", k_SHEET, 2},
                   {"a row whose texture never loaded", k_UNLOADED, 0},
                   {"a dynamic texture not yet filled", k_MAP, 0}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.draws, draws(c.texture));
    }
    // Filled, the same picture draws.
    KeCoreRefPtr<KeRenderTexture> map(KeCoreAllocator::New<KeRenderTexture>());
    g_pKeUIManager->ChangeDynamicTexture(k_MAP, map);
    m_render.manager().Flush();
    EXPECT_EQ(2u, draws(k_MAP));
    // Pointed at a sheet by name, it draws that sheet.
    g_pKeUIManager->ChangeDynamicTexture(k_MAP, k_SHEET);
    EXPECT_EQ(2u, draws(k_MAP));

    g_pKeUIManager->RemoveDynamicTexture(k_MAP);
    g_pKeUIManager->RemoveTexture(k_UNLOADED);
    g_pKeUIManager->RemoveTexture(k_SHEET);
    tree->RemoveFromParent(1);
    m_render.manager().Flush();
}

TEST_F(KeUIRendererDrawTest, MaterialsShareByTextureAndWrapOnlyTheWholeTexture)
{
    ASSERT_TRUE(m_render.ok());
    KeCoreRefPtr<KeRenderTexture> colour(KeCoreAllocator::New<KeRenderTexture>());
    KeCoreRefPtr<KeRenderTexture> alpha(KeCoreAllocator::New<KeRenderTexture>());
    colour->m_flags &= ~KeRenderTexture::k_flagConstructed;
    KeUIResourceTextureTable::TextureEntry entries[3]{};
    for (auto& entry : entries)
    {
        entry.m_texture = colour;
        entry.m_fRight = 1.0f;
        entry.m_fBottom = 1.0f;
        entry.m_uResident = 1;
    }
    entries[1].m_fRight = 0.5f;
    KeUIResourceTextureTable table{};
    table.m_pEntries = entries;
    table.m_uEntryCount = 2;
    table.CreateUserData();
    m_render.manager().Flush();
    EXPECT_EQ(entries[0].m_material, entries[1].m_material) << "one texture, one material";
    const KeRenderSamplerState& sampler = entries[0].m_material->GetMaterial()->GetSamplerState(0);
    EXPECT_EQ(0u, sampler.GetWrapS()) << "the first entry's full rectangle repeats";
    table.DestroyUserData();
    for (auto& entry : entries)
        entry.Destroy();

    entries[1].m_texture = colour;
    entries[2].m_texture = colour;
    entries[2].m_alphaTexture = alpha;
    entries[1].m_fRight = 1.0f;
    KeUIResourceTextureTable::TextureEntry mixed[2] = {entries[1], entries[2]};
    table.m_pEntries = mixed;
    table.m_uEntryCount = 2;
    table.CreateUserData();
    m_render.manager().Flush();
    EXPECT_NE(mixed[0].m_material, mixed[1].m_material) << "with an alpha texture, two materials";
    EXPECT_TRUE(mixed[0].m_material->GetOpaqueMaterial());
    EXPECT_FALSE(mixed[1].m_material->GetOpaqueMaterial()) << "separate alpha is never opaque";
    EXPECT_EQ(alpha.Get(), mixed[1].m_material->GetMaterial()->GetTexture(1));
    table.DestroyUserData();
    for (auto& entry : mixed)
        entry.Destroy();
    for (auto& entry : entries)
        entry.m_alphaTexture = nullptr;
    m_render.manager().Flush();
}
} // namespace
