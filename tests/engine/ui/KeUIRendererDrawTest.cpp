/*
 * Draws quads and triangles through real canvas renderers and checks the draw counts, the
 * materials chosen, the clip coordinates and, in the last test, the pixels read back. A test makes
 * its canvas and textures, flushes the render manager so that the queued creation work is done,
 * and then draws and compares the renderer's draw count or last material. The two fixtures differ
 * in what they open: the pixel test also needs a resource manager underneath. In both, members are
 * declared in the order in which they must open and close in reverse.
 */
#include "engine/ui/KeUIRenderer.h"

#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIRendererMaterial.h"
#include "engine/ui/KeUIResourceLayout.h"
#include "engine/resource/KeResourceManager.h"
#include "tests/engine/render/KeRenderTestSupport.h"
#include "tests/engine/ui/KeUITestSupport.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
typedef KeUIRenderer::Colour Colour;

// A canvas made from a layout pack of its own, as each screen has one; at the
// end it leaves the interface (its draws flushed) before its pack goes.
class TestCanvas
{
public:
    // Writes a layout with a lone canvas node, registers it and builds the tree from it. If a step
    // fails, m_tree stays null and Get returns null, which is why the tests assert on Get before
    // they draw.
    TestCanvas(KeRenderManager& manager, const char* name, float width, float height,
               std::vector<std::pair<std::string, std::string>> properties = {})
        : m_manager(manager)
    {
        KeUIResourceLayout::SourceNode root;
        root.m_type = "canvas";
        root.m_fWidth = width;
        root.m_fHeight = height;
        // Properties are pairs of text, as in a layout: {"num_verts", "12"} gives a canvas whose
        // vertex count is 12.
        root.m_properties = std::move(properties);
        KeResourceChunkWriter writer;
        std::string error;
        if (!KeUIResourceLayout::WriteChunk(writer, name, root, error))
            return;
        m_pack = std::make_unique<KeUITestPack>(writer);
        if (m_pack->Register())
            m_tree = g_pKeUIManager->CreateFromLayout(name, nullptr);
    }
    ~TestCanvas()
    {
        if (!m_tree)
            return;
        // The order matters: leave the parent, drop the reference, then flush. Without the reset
        // the tree would be held until the members are destroyed, after the flush. The pack is a
        // member too, so it is still registered while this body runs.
        m_tree->RemoveFromParent(1);
        m_tree = nullptr;
        m_manager.Flush();
    }
    TestCanvas(const TestCanvas&) = delete;
    TestCanvas& operator=(const TestCanvas&) = delete;
    // Also null when the tree's root is not a canvas, since the cast is checked at run time.
    KeUIControlCanvas* Get() const { return dynamic_cast<KeUIControlCanvas*>(m_tree.Get()); }

private:
    KeRenderManager& m_manager;
    // Declared before m_tree and so destroyed after it: the tree must not outlive the pack that
    // its layout came from.
    std::unique_ptr<KeUITestPack> m_pack;
    KeCoreRefPtr<KeUIControlBase> m_tree;
};

// Drawing needs the runtime primitive, which the render thread creates: a
// render manager without a thread runs the creation at the flush.
class KeUIRendererDrawTest : public ::testing::Test
{
protected:
    KeUIRendererDrawTest() : m_render(0) {}
    // Declared first and so destroyed last: the UI managers go down while the render manager still
    // stands.
    KeRenderTestManagerScope m_render;
    KeUITestManagers m_managers;
};

TEST_F(KeUIRendererDrawTest, NumVertsLimitsAFrameAndOpaqueQuadsSkipBlending)
{
    ASSERT_TRUE(m_render.ok());
    TestCanvas small(m_render.manager(), "demo.layout.small", 1280.0f, 720.0f, {{"num_verts", "12"}});
    KeUIControlCanvas* canvas = small.Get();
    ASSERT_NE(nullptr, canvas);
    EXPECT_EQ(12u, canvas->GetVertexCount());
    m_render.manager().Flush();
    KeUIRenderer& renderer = canvas->GetRenderer();
    // Four quads ask for 24 vertices where the frame has 12, so the third and fourth are dropped
    // and not counted.
    for (int i = 0; i < 4; ++i)
        renderer.RenderQuad(KeMatrix4(), KeUIRect(10.0f * i, 10.0f, 5.0f, 5.0f), Colour(1, 1, 1, 1), nullptr);
    EXPECT_EQ(2u, renderer.GetDrawCount()) << "six vertices a quad, twelve a frame";

    // A texture loaded from a pack (constructed-in-code flag clear) gets an opaque variant.
    KeCoreRefPtr<KeRenderTexture> loaded(KeCoreAllocator::New<KeRenderTexture>());
    loaded->m_flags &= ~KeRenderTexture::k_flagConstructed;
    KeCoreRefPtr<KeUIRendererMaterial> material(KeCoreAllocator::New<KeUIRendererMaterial>());
    material->CreateWithSingleTexture(loaded, 1);
    ASSERT_TRUE(material->GetOpaqueMaterial());
    // The first canvas has used up its 12 vertices, so the material checks need a renderer that
    // has drawn nothing yet. The layout is still registered through the first canvas, and the new
    // one again has room for exactly the two quads below.
    KeCoreRefPtr<KeUIControlBase> second = g_pKeUIManager->CreateFromLayout("demo.layout.small", nullptr);
    KeUIRenderer& fresh = dynamic_cast<KeUIControlCanvas*>(second.Get())->GetRenderer();
    m_render.manager().Flush();
    const Colour opaque[4] = {Colour(1, 1, 1, 1), Colour(1, 1, 1, 1), Colour(1, 1, 1, 1), Colour(1, 1, 1, 1)};
    // A single corner below full alpha is enough to need the blended material; the opaque one is
    // taken when the four corners are all at 1.
    const Colour half[4] = {Colour(1, 1, 1, 0.5f), Colour(1, 1, 1, 1), Colour(1, 1, 1, 1), Colour(1, 1, 1, 1)};
    fresh.RenderQuadTex(KeMatrix4(), KeUIRect(0, 0, 10, 10), half, material.Get(), nullptr, nullptr);
    EXPECT_EQ(material->GetMaterial().Get(), fresh.GetLastRenderMaterial());
    fresh.RenderQuadTex(KeMatrix4(), KeUIRect(0, 0, 10, 10), opaque, material.Get(), nullptr, nullptr);
    EXPECT_EQ(material->GetOpaqueMaterial().Get(), fresh.GetLastRenderMaterial());
    // This tree is not held by a TestCanvas, so it has to be detached by hand before the pack it
    // came from goes.
    second->RemoveFromParent(1);
}

// The canvas's edges land on the clip space's edges on a device that samples
// at pixel centres, so a full-screen quad covers the last column and row; a
// device that samples on whole coordinates (its 2-D quads take the half-pixel
// shift) gets the canvas half a unit up and to the left.
TEST_F(KeUIRendererDrawTest, CanvasEdgesMeetTheScreenEdgesOfTheDevice)
{
    ASSERT_TRUE(m_render.ok());
    KeRenderManager& manager = m_render.manager();
    const uint32_t opened = manager.m_2dQuadWord;
    EXPECT_EQ(0u, opened) << "the opened device samples at pixel centres";
    struct Case
    {
        uint32_t m_quadWord;
        float m_canvasX, m_canvasY;
        float m_clipX, m_clipY;
    };
    // With word 0, x maps to x / 640 - 1 and y to 1 - y / 360, so the middle (640, 360) gives (0,
    // 0). With word 1, half a unit is taken off first: x = 0 gives -0.5 / 640 - 1, which is -1 -
    // 1/1280, and y = 0 gives 1 + 1/720.
    const Case cases[] = {
        {0u, 0.0f, 0.0f, -1.0f, 1.0f},
        {0u, 1280.0f, 720.0f, 1.0f, -1.0f},
        {0u, 640.0f, 360.0f, 0.0f, 0.0f},
        {1u, 0.5f, 0.5f, -1.0f, 1.0f},
        {1u, 1280.5f, 720.5f, 1.0f, -1.0f},
        {1u, 0.0f, 0.0f, -1.0f - 1.0f / 1280.0f, 1.0f + 1.0f / 720.0f},
    };
    for (const Case& c : cases)
    {
        manager.m_2dQuadWord = c.m_quadWord;
        // Made anew after the word is set, so that no mapping from an earlier case is carried
        // over.
        KeUIRenderer renderer;
        // Both sizes are 1280 by 720, so neither scaling nor centring shifts the expected values.
        renderer.SetMapping(1280.0f, 720.0f, 1280.0f, 720.0f, KeUIRenderer::eAspect_Centre);
        EXPECT_FLOAT_EQ(c.m_clipX, renderer.ToClipX(c.m_canvasX)) << "word " << c.m_quadWord << ", x " << c.m_canvasX;
        EXPECT_FLOAT_EQ(c.m_clipY, renderer.ToClipY(c.m_canvasY)) << "word " << c.m_quadWord << ", y " << c.m_canvasY;
    }
    // The checks in the loop are EXPECTs, which do not return early; an ASSERT there could skip
    // this restore.
    manager.m_2dQuadWord = opened;
}

// A picture whose texture is not there yet must not draw: its material has
// no texture of its own and would show whatever sheet the last draw bound.
TEST_F(KeUIRendererDrawTest, APictureWithoutItsTextureDrawsNothing)
{
    ASSERT_TRUE(m_render.ok());
    TestCanvas picturesCanvas(m_render.manager(), "demo.layout.pictures", 1280.0f, 720.0f);
    KeUIControlCanvas* canvas = picturesCanvas.Get();
    ASSERT_NE(nullptr, canvas);
    KeUIRenderer& renderer = canvas->GetRenderer();
    m_render.manager().Flush();

    const unsigned int k_MAP = KeNameHash("DEMO_MAP");
    const unsigned int k_UNLOADED = KeNameHash("DEMO_UNLOADED");
    const unsigned int k_SHEET = KeNameHash("DEMO_SHEET");
    KeCoreRefPtr<KeRenderTexture> sheet(KeCoreAllocator::New<KeRenderTexture>());
    g_pKeUIManager->AddTexture(k_SHEET, sheet, KeCoreRefPtr<KeRenderTexture>());
    // The name is known but its texture is null, so finding the entry is not enough for a draw to
    // go ahead.
    g_pKeUIManager->AddTexture(k_UNLOADED, KeCoreRefPtr<KeRenderTexture>(), KeCoreRefPtr<KeRenderTexture>());
    // The name form with 0: the dynamic entry exists but refers to no texture yet.
    g_pKeUIManager->AddDynamicTexture(k_MAP, 0u);
    m_render.manager().Flush();

    const KeVector4 points[3] = {KeVector4(0, 0, 0, 1), KeVector4(10, 0, 0, 1), KeVector4(0, 10, 0, 1)};
    const float uvs[6] = {0, 0, 1, 0, 0, 1};
    const Colour white[3] = {Colour(1, 1, 1, 1), Colour(1, 1, 1, 1), Colour(1, 1, 1, 1)};
    // Submits one quad and one triangle and returns how far the count moved: 2 when both drew, 0
    // when both were dropped. It takes a difference because the renderer's count runs on from case
    // to case.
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
    // The sheet was added and flushed at the start, so this switch needs no flush of its own,
    // unlike the new texture above.
    EXPECT_EQ(2u, draws(k_MAP));

    // These entries came from no pack, so no unregistering would take them out.
    g_pKeUIManager->RemoveDynamicTexture(k_MAP);
    g_pKeUIManager->RemoveTexture(k_UNLOADED);
    g_pKeUIManager->RemoveTexture(k_SHEET);
}

// A panel fading in from a hair above 0 gives the GPU an alpha byte of 0:
// drawing it changes no pixel, so it is not drawn; one step of the byte is.
TEST_F(KeUIRendererDrawTest, AnAlphaThatPacksToZeroDrawsNothing)
{
    ASSERT_TRUE(m_render.ok());
    TestCanvas faintCanvas(m_render.manager(), "demo.layout.faint", 1280.0f, 720.0f);
    KeUIControlCanvas* canvas = faintCanvas.Get();
    ASSERT_NE(nullptr, canvas);
    KeUIRenderer& renderer = canvas->GetRenderer();
    m_render.manager().Flush();

    const KeVector4 points[3] = {KeVector4(0, 0, 0, 1), KeVector4(10, 0, 0, 1), KeVector4(0, 10, 0, 1)};
    const float uvs[6] = {0, 0, 1, 0, 0, 1};
    // The alpha byte is alpha times 255, cut down to a whole number. 0.99 / 255 becomes 0.99 and
    // so 0, where rounding would have made it 1 and drawn it; 1 / 255 becomes 1 and is drawn. The
    // count of 2 is one quad and one triangle.
    const struct
    {
        const char* name;
        float alpha;
        unsigned int draws;
    } k_CASES[] = {{"none", 0.0f, 0},
                   {"a fade's first step", 1e-6f, 0},
                   {"just under one step of the byte", 0.99f / 255.0f, 0},
                   {"one step of the byte", 1.0f / 255.0f, 2},
                   {"opaque", 1.0f, 2}};
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.name);
        const Colour colours[4] = {Colour(1, 1, 1, c.alpha), Colour(1, 1, 1, c.alpha), Colour(1, 1, 1, c.alpha),
                                   Colour(1, 1, 1, c.alpha)};
        const unsigned int before = renderer.GetDrawCount();
        renderer.RenderQuad(KeMatrix4(), KeUIRect(0, 0, 10, 10), colours, nullptr);
        renderer.RenderTriTex(KeMatrix4(), points, colours, nullptr, uvs);
        EXPECT_EQ(c.draws, renderer.GetDrawCount() - before);
    }
    // One visible corner is enough: the others blend toward it across the quad.
    const Colour oneCorner[4] = {Colour(1, 1, 1, 1e-6f), Colour(1, 1, 1, 1e-6f), Colour(1, 1, 1, 1e-6f),
                                 Colour(1, 1, 1, 0.5f)};
    const unsigned int before = renderer.GetDrawCount();
    renderer.RenderQuad(KeMatrix4(), KeUIRect(0, 0, 10, 10), oneCorner, nullptr);
    // A quad alone is drawn here, hence 1 where the loop above expects 2.
    EXPECT_EQ(1u, renderer.GetDrawCount() - before);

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
    // Entry 1 covers just half the width, and repeating would bring the other half into view. It
    // still shares entry 0's material, so the check on the sampler below shows that the first
    // entry settles the wrap mode for both.
    entries[1].m_fRight = 0.5f;
    KeUIResourceTextureTable table{};
    table.m_pEntries = entries;
    // The third entry stays out of the table for now; it is used in the second half. The table
    // points straight at the local array, which therefore has to outlive its use.
    table.m_uEntryCount = 2;
    table.CreateUserData();
    m_render.manager().Flush();
    EXPECT_EQ(entries[0].m_material, entries[1].m_material) << "one texture, one material";
    const KeRenderSamplerState& sampler = entries[0].m_material->GetMaterial()->GetSamplerState(0);
    EXPECT_EQ(0u, sampler.GetWrapS()) << "the first entry's full rectangle repeats";
    table.DestroyUserData();
    for (auto& entry : entries)
        entry.Destroy();

    // The entries were destroyed above, so their textures are set again before they go into a
    // second table.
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
    // The second table worked on copies, so destroying those left the alpha texture set in
    // entries[2]. It is let go here, ahead of the last flush.
    for (auto& entry : entries)
        entry.m_alphaTexture = nullptr;
    m_render.manager().Flush();
}
// The render manager opened over the resource manager, so that shaders (the
// UI's compiled-in ones) are built when registered, and the UI manager last.
class KeUIRendererPixelTest : public ::testing::Test
{
protected:
    // Opens in the constructor and closes in the destructor, so that the order of the fixture's
    // members sets the order of the managers.
    struct Resources
    {
        Resources() { KeResourceManager::Open(KeResourceManagerParams()); }
        ~Resources() { KeResourceManager::Close(); }
    };
    struct Interface
    {
        Interface() { KeUIManager::Open(); }
        ~Interface() { KeUIManager::Close(); }
    };
    KeUIRendererPixelTest() : m_render(0) {}
    // Resources first, interface last. On the way down the order turns round: the UI closes while
    // the render manager is open, and the resource manager closes after both.
    Resources m_resources;
    KeRenderTestManagerScope m_render;
    Interface m_interface;
};

// A stored texture that is opaque white everywhere samples as 1, so the vertex
// colour alone draws the same pixels without reading it: over a backdrop of
// every grey, at alphas from below the discard threshold to opaque.
TEST_F(KeUIRendererPixelTest, QuadsOnAnOpaqueWhiteTextureDrawTheSamePixelsWithoutSamplingIt)
{
    ASSERT_TRUE(m_render.ok());
    KeRenderManager& manager = m_render.manager();
    KeRenderContext& context = manager.GetContext();
    TestCanvas whiteCanvas(manager, "demo.layout.white", 64.0f, 48.0f);
    KeUIControlCanvas* canvas = whiteCanvas.Get();
    ASSERT_NE(nullptr, canvas);
    KeUIRenderer& renderer = canvas->GetRenderer();
    // Canvas and target have the same size, so one canvas unit is one pixel.
    renderer.SetMapping(64.0f, 48.0f, 64.0f, 48.0f, 0);
    manager.Flush();


    // As a pack stores it: 8-bit RGBA, opaque by its flags, pixels at hand.
    KeCoreRefPtr<KeRenderTexture> white(KeCoreAllocator::New<KeRenderTexture>());
    KeRenderTextureCreationParams params;
    params.m_width = 8;
    params.m_height = 8;
    params.m_format = KeRenderTextureCreationParams::MakeFormatWord(KE_RENDER_TEXTURE_FORMAT_RGBA8, 1);
    white->RenderThreadCreate(context, &params);
    KeRenderTextureLock lock;
    white->RenderThreadLock(context, 0, 0, lock);
    ASSERT_NE(nullptr, lock.m_pData);
    // Rows are found by the lock's pitch, which may be larger than the 32 bytes that eight RGBA
    // texels fill.
    for (uint32_t row = 0; row < 8; ++row)
        std::memset(lock.m_pData + row * lock.m_pitch, 0xFF, 8 * 4);
    white->RenderThreadUnlock(context, 0, 0, lock);
    EXPECT_EQ(0u, KeUIRendererMaterial::SamplesAsOpaqueWhite(white.Get())) << "made in code, it may be filled again";
    white->m_flags &= ~KeRenderTexture::k_flagConstructed;
    EXPECT_EQ(1u, KeUIRendererMaterial::SamplesAsOpaqueWhite(white.Get()));
    // Index 255 is the last of the 256 bytes, the alpha of the last texel. The answer changes with
    // that one byte, so the whole image counts, down to its end. The byte is put back before the
    // materials are made.
    white->m_platform.m_pCpuCopy[8 * 4 * 8 - 1] = 0xFE;
    EXPECT_EQ(0u, KeUIRendererMaterial::SamplesAsOpaqueWhite(white.Get())) << "one texel not quite opaque";
    white->m_platform.m_pCpuCopy[8 * 4 * 8 - 1] = 0xFF;

    KeCoreRefPtr<KeUIRendererMaterial> textured(KeCoreAllocator::New<KeUIRendererMaterial>());
    textured->CreateWithSingleTexture(white, 1);
    KeCoreRefPtr<KeUIRendererMaterial> colourOnly(KeCoreAllocator::New<KeUIRendererMaterial>());
    colourOnly->CreateWithVertexColourOnly();
    manager.Flush();
    // Shows that the two materials really differ in what they bind: one has the white texture, the
    // other none. Otherwise the comparison below could pass by drawing the same way twice.
    ASSERT_EQ(white.Get(), textured->GetMaterial()->GetTexture(0));
    ASSERT_EQ(nullptr, colourOnly->GetMaterial()->GetTexture(0));

    // The lowest value still packs to a byte of 1 (0.004 times 255 is 1.02), so its stripe is
    // drawn and not dropped as invisible.
    const float alphas[] = {0.004f, 0.02f, 0.3f, 150.0f / 255.0f, 240.0f / 255.0f, 1.0f};
    // A backdrop (black to white across, red to blue down), then a stripe a
    // quad for each alpha on the material, if any.
    const auto draw = [&](const KeUIRendererMaterial* material) {
        const Colour backdrop[4] = {Colour(0, 0, 0, 1), Colour(1, 1, 1, 1), Colour(1, 0, 0, 1), Colour(0, 0, 1, 1)};
        renderer.RenderQuadTex(KeMatrix4(), KeUIRect(0, 0, 64, 48), backdrop, nullptr, nullptr, nullptr);
        // A null material skips the stripes and leaves the bare backdrop. The stripes are 9 wide
        // and start 10 apart from x = 2, so the sixth ends at 61, inside the 64 pixels, and none
        // overlap.
        for (unsigned int i = 0; material && i < sizeof(alphas) / sizeof(alphas[0]); ++i)
        {
            const Colour dark(0.1f, 0.15f, 0.25f, alphas[i]);
            const Colour gold(1, 0.86f, 0.35f, alphas[i]);
            const Colour colours[4] = {dark, gold, dark, gold};
            renderer.RenderQuadTex(KeMatrix4(), KeUIRect(2.0f + 10.0f * float(i), 4, 9, 40), colours, material,
                                   nullptr, nullptr);
        }
        manager.Synchronise();
        // The target is bound before the plain GL calls, because glClear acts on whatever
        // framebuffer is bound. Clearing to the same grey makes the three runs start alike, with
        // nothing left over from the one before.
        manager.RenderThreadSetRenderTarget(context, manager.GetBackBufferTarget(), nullptr);
        glViewport(0, 0, 64, 48);
        glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        renderer.RenderThreadRender(context);
        std::vector<uint8_t> rgba(64 * 48 * 4);
        EXPECT_EQ(1u, manager.GetDisplay().RenderThreadReadPixels(context, 0, 0, 64, 48, rgba.data()));
        return rgba;
    };
    const std::vector<uint8_t> sampled = draw(textured.Get());
    const std::vector<uint8_t> plain = draw(colourOnly.Get());
    // Compared byte for byte with no tolerance: leaving out the texture read must not change a
    // result even by rounding.
    EXPECT_TRUE(sampled == plain);
    const std::vector<uint8_t> backdrop = draw(nullptr);
    // Two runs that drew no stripes would be equal as well, so the result is also held against the
    // bare backdrop. This counts bytes, not pixels: the stripes cover 6 * 9 * 40 = 2160 pixels of
    // four bytes, well above the limit of 1000.
    unsigned int changed = 0;
    for (size_t i = 0; i < plain.size(); ++i)
        changed += plain[i] != backdrop[i] ? 1u : 0u;
    EXPECT_GT(changed, 1000u) << "the stripes drew";
}
} // namespace
