/*
 * Follows debug text from the glyph quads it writes to the pixels it leaves on screen. The fixture
 * tests write text into the half of a runtime primitive meant for the next frame and inspect its
 * vertices and packets; Synchronise then makes that half the one being drawn. World text takes a
 * longer way, since it is queued and only projected into glyphs while a frame renders. The last
 * two tests check the font atlas pixel by pixel and draw through the manager's own debug pass with
 * the compiled shaders.
 */
#include "engine/render/KeRenderDebugText.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderDebugTextData.h"
#include "engine/render/KeRenderManager.h"
#include "engine/render/KeRenderRuntimePrimitive.h"
#include "engine/render/KeRenderRuntimePrimitivePacketInternal.h"
#include "engine/resource/KeResourceManager.h"
#include "tests/engine/render/KeRenderGeometryTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Must match the window size given to m_scope, as the expected positions are computed from it.
constexpr float k_width = 1024.0f;
constexpr float k_height = 768.0f;
const KeRenderDebugText::Colour k_white(255, 255, 255, 255);

// Unthreaded on a 1024 x 768 window: the test thread is the render thread.
class KeRenderDebugTextTest : public ::testing::Test
{
protected:
    KeRenderDebugTextTest() : m_scope(0, 2097152, 1024, 768) {}
    void SetUp() override { ASSERT_TRUE(m_scope.ok()); }
    void TearDown() override { DestroyText(); }

    KeRenderManager& Manager() { return m_scope.manager(); }
    KeRenderContext& Context() { return m_scope.manager().GetContext(); }

    // Overwrites m_text without freeing it, so a test that needs a second text has to call
    // DestroyText first.
    KeRenderDebugText& CreateText(unsigned int capacity = 30000)
    {
        m_text = KeCoreAllocator::New<KeRenderDebugText>();
        m_text->RenderThreadCreate(Context(), &capacity);
        return *m_text;
    }
    void DestroyText()
    {
        // TearDown also runs after tests that created no text or have already destroyed theirs.
        if (!m_text)
            return;
        KeCoreAllocator::Delete(m_text);
        m_text = nullptr;
        Manager().Flush();
    }
    // What has been written for the next frame.
    const KeRenderRuntimePrimitive::Vertex* Written() const
    {
        // The start of the whole half, not of the latest text: callers add the count they noted
        // before drawing.
        const KeRenderRuntimePrimitive* primitive = m_text->GetPrimitive();
        return primitive->GetStream(primitive->GetWriteIndex()).GetVertexWriteBase();
    }
    unsigned int WrittenCount() const
    {
        const KeRenderRuntimePrimitive* primitive = m_text->GetPrimitive();
        return primitive->GetStream(primitive->GetWriteIndex()).GetVertexCount();
    }
    // Vertices the frame being drawn shows.
    unsigned int ShownCount() const
    {
        const KeRenderRuntimePrimitive* primitive = m_text->GetPrimitive();
        return primitive->GetStream(primitive->GetReadIndex()).GetVertexCount();
    }

    KeRenderTestManagerScope m_scope;
    KeRenderDebugText* m_text = nullptr;
};
} // namespace

TEST_F(KeRenderDebugTextTest, GlyphsArePlacedByCellLineAndAdvance)
{
    KeRenderDebugText& text = CreateText();
    ASSERT_EQ(1u, text.IsCreated());
    // Clip space is 2 units wide over 1024 pixels and 2 high over 768. Its y axis points up, so
    // moving down the screen subtracts.
    const float px = 2.0f / k_width;
    const float py = 2.0f / k_height;
    struct Case
    {
        const char* m_name;
        const char* m_text;
        float m_column, m_row;
        unsigned int m_glyph;   // which glyph's top-left corner to check
        float m_x, m_y;         // where it must be
        unsigned int m_glyphs;  // quads written
    };
    // Column 2 is 2 * 16 = 32 pixels and row 3 is 3 * 10 = 30, which gives x = -0.9375 and y =
    // 0.921875. The line feed moves the pen but writes no quad, so "ab\ncd" makes four, and glyph
    // 2 is the 'c'. In the last case the literal is split before the b because b is a hex digit
    // and would otherwise become part of the \x80 escape.
    const Case cases[] = {
        {"first glyph at the top-left corner", "A", 0, 0, 0, -1.0f, 1.0f, 1},
        {"a cell is 16 pixels, a row 10", "A", 2, 3, 0, -1.0f + 32 * px, 1.0f - 30 * py, 1},
        {"line feed: back to the first x, 10 pixels down", "ab\ncd", 0, 0, 2, -1.0f, 1.0f - 20.0f / k_height, 4},
        {"a space prints and advances 6 pixels", "  ", 0, 0, 1, -1.0f + 6 * px, 1.0f, 2},
        {"'A' advances 16 - 8 pixels", "AB", 0, 0, 1, -1.0f + 8 * px, 1.0f, 2},
        {"unprintable bytes neither print nor move", "a\x01\x7f\x80" "b", 0, 0, 1, -1.0f + 7 * px, 1.0f, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        // The texts pile up in one buffer, as no case synchronises, so each has to find its own
        // first vertex.
        const unsigned int before = WrittenCount();
        ASSERT_EQ(1u, text.RenderText(c.m_text, c.m_column, c.m_row, k_white, 1.0f));
        ASSERT_EQ(before + 4 * c.m_glyphs, WrittenCount());
        const KeRenderRuntimePrimitive::Vertex* quad = Written() + before + 4 * c.m_glyph;
        EXPECT_FLOAT_EQ(c.m_x, quad[0].m_x);
        EXPECT_FLOAT_EQ(c.m_y, quad[0].m_y);
        // Bottom-right corner: 16 pixels right and down, the cell's far texture corner.
        EXPECT_FLOAT_EQ(c.m_x + 16 * px, quad[3].m_x);
        EXPECT_FLOAT_EQ(c.m_y - 16 * py, quad[3].m_y);
        // The atlas has 16 cells per row and column, so one cell spans 1/16 in u and in v.
        EXPECT_FLOAT_EQ(quad[0].m_u + 1.0f / 16.0f, quad[3].m_u);
        EXPECT_FLOAT_EQ(quad[0].m_v + 1.0f / 16.0f, quad[3].m_v);
    }
    // 'A' (code 65) is cell 33: column 1, row 2.
    EXPECT_FLOAT_EQ(1.0f / 16.0f, text.GetGlyphU('A'));
    EXPECT_FLOAT_EQ(2.0f / 16.0f, text.GetGlyphV('A'));
}

TEST_F(KeRenderDebugTextTest, WholeScalesUseThePointMaterialOthersTheSmoothOne)
{
    KeRenderDebugText& text = CreateText();
    const KeRenderRuntimePrimitive* primitive = text.GetPrimitive();
    const KeRenderRuntimePrimitivePool& pool = primitive->GetPool(primitive->GetWriteIndex());
    const struct
    {
        float m_scale;
        bool m_point;
    } cases[] = {{1.0f, true}, {2.0f, true}, {1.5f, false}, {0.75f, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_scale);
        ASSERT_EQ(1u, text.RenderTextRatio("x", 0.0f, 0.0f, k_white, c.m_scale));
        // Stops the test before GetLastPrim is asked for a packet in an empty pool.
        ASSERT_GT(pool.GetUsedCount(), 0u);
        EXPECT_EQ(c.m_point ? text.GetPointMaterial() : text.GetSmoothMaterial(),
                  pool.GetLastPrim()->m_material.Get());
    }
    // If both were the same material, the loop above would pass whatever the scale.
    EXPECT_NE(text.GetPointMaterial(), text.GetSmoothMaterial());
    EXPECT_EQ(text.GetFontTexture(), text.GetPointMaterial()->GetTexture(0));
    EXPECT_EQ(KeRenderDebugText::k_pointSampler, text.GetPointMaterial()->GetSamplerState(0).m_packed);
    EXPECT_EQ(KeRenderDebugText::k_smoothSampler, text.GetSmoothMaterial()->GetSamplerState(0).m_packed);
}

TEST_F(KeRenderDebugTextTest, TextThatDoesNotFitIsDroppedWholeAndLongTextIsCut)
{
    {
        SCOPED_TRACE("two glyphs of room");
        // The capacity counts vertices and indices alike: 12 indices are two glyphs.
        KeRenderDebugText& text = CreateText(12);
        // Three glyphs need 18 indices and only 12 fit.
        EXPECT_EQ(0u, text.RenderTextRatio("abc", 0.0f, 0.0f, k_white, 1.0f));
        EXPECT_EQ(0u, WrittenCount()) << "nothing of the refused text";
        // The two glyphs fill the buffer exactly, which works only if the refused text took up no
        // room.
        EXPECT_EQ(1u, text.RenderTextRatio("ab", 0.0f, 0.0f, k_white, 1.0f));
        EXPECT_EQ(8u, WrittenCount());
        // The buffer is full by now, yet text without any quads still counts as success because it
        // needs no room.
        EXPECT_EQ(1u, text.RenderTextRatio(nullptr, 0.0f, 0.0f, k_white, 1.0f)) << "null text draws nothing";
        EXPECT_EQ(1u, text.RenderTextRatio("\n\n", 0.0f, 0.0f, k_white, 1.0f)) << "no printable character";
        DestroyText();
    }
    {
        SCOPED_TRACE("longer than the 1024-character buffer");
        KeRenderDebugText& text = CreateText();
        const std::string longText(3000, 'w');
        // The cut comes from the character limit and not from lack of room: 3000 glyphs would take
        // 18000 indices of the 30000. Cutting still reports success.
        EXPECT_EQ(1u, text.RenderTextRatio(longText.c_str(), -1.0f, 1.0f, k_white, 1.0f));
        EXPECT_EQ(4u * KeRenderDebugText::k_maxCharacters, WrittenCount());
    }
}

TEST_F(KeRenderDebugTextTest, UncreatedTextAcceptsNothing)
{
    // Kept out of m_text, so the test deletes it itself.
    KeRenderDebugText* text = KeCoreAllocator::New<KeRenderDebugText>();
    EXPECT_EQ(0u, text->RenderTextRatio("a", 0.0f, 0.0f, k_white, 1.0f));
    EXPECT_EQ(0u, text->RenderText("a", 0.0f, 0.0f, k_white, 1.0f));
    KeCoreAllocator::Delete(text);
}

TEST_F(KeRenderDebugTextTest, WorldTextIsShownOneFrameAfterScreenTextAndOnlyOnce)
{
    KeRenderDebugText& text = CreateText();
    // With identity matrices a world position is already its clip position, so the coordinates
    // below can be read directly as on or off screen.
    Manager().RenderThreadSetViewMatrix(Context(), KeMatrix4Identity);
    Manager().RenderThreadSetProjectionMatrix(Context(), KeMatrix4Identity);

    // Frame 1: two screen glyphs, three world glyphs, and entries the projection skips.
    ASSERT_EQ(1u, text.RenderTextRatio("ab", 0.0f, 0.0f, k_white, 1.0f));
    text.RenderText3D("xyz", KeVector4(0.2f, 0.2f, 0.5f, 1.0f), k_white, 1.0f);
    text.RenderText3D("near", KeVector4(0.0f, 0.0f, 0.1f, 1.0f), k_white, 1.0f);
    text.RenderText3D("behind", KeVector4(0.0f, 0.0f, -1.0f, 1.0f), k_white, 1.0f);
    text.RenderText3D("off screen", KeVector4(3.0f, 0.0f, 0.5f, 1.0f), k_white, 1.0f);
    // All four entries are queued, even those that will not be shown: they are sorted out at
    // projection and not on entry.
    EXPECT_EQ(4u, text.Get3DCount(1));
    // In vertices, 4 per glyph: "ab" gives 8 in the first frame, "xyz" 12 in the second, and the
    // third is empty because neither is repeated.
    const unsigned int shown[3] = {8, 12, 0};
    for (uint32_t frame = 0; frame < 3; ++frame)
    {
        SCOPED_TRACE(frame + 1);
        Manager().Synchronise();
        // What the frame's draw task finds: the projection writes the next frame.
        text.RenderThreadRender(Context());
        EXPECT_EQ(shown[frame], ShownCount());
    }
    Manager().Synchronise();
    EXPECT_EQ(0u, text.Get3DCount(0));
    EXPECT_EQ(0u, text.Get3DCount(1));
}

TEST(KeRenderDebugTextDataTest, EveryGlyphInksOnlyItsAdvanceAndItsLine)
{
    using namespace KeRenderDebugTextFont;
    for (uint32_t code = k_firstCode; code <= k_lastCode; ++code)
    {
        SCOPED_TRACE(code);
        const uint32_t cell = code - k_firstCode;
        // For 'A' with a gap of 8 this is 16 - 8 = 8 pixels, the same step the pen takes when text
        // is written.
        const uint32_t advance = k_cellSize - GetGap(int(code));
        uint32_t ink = 0;
        uint32_t stray = 0;
        for (uint32_t y = 0; y < k_cellSize; ++y)
            for (uint32_t x = 0; x < k_cellSize; ++x)
            {
                // Four bytes per pixel in one image as wide as the atlas. 'A' is cell 33, so row 2
                // and column 1, and its first pixel lies at x = 16, y = 32.
                const uint8_t* pixel =
                    g_TextTextureData + (((cell / 16) * k_cellSize + y) * k_atlasSize + (cell % 16) * k_cellSize + x) * 4;
                // The AND is 0xFF only if all three channels are. The shape lives in alpha alone,
                // so filtering at a glyph's edge blends white with white.
                EXPECT_EQ(0xFF, pixel[0] & pixel[1] & pixel[2]) << "white everywhere";
                if (pixel[3] == 0)
                    continue;
                ++ink;
                // Ink past the advance would run into the next glyph, and ink below the line
                // height into the next row.
                stray += (x >= advance || y >= k_lineHeight) ? 1u : 0u;
            }
        EXPECT_EQ(0u, stray) << "ink beyond the advance or the line";
        if (code == ' ')
            EXPECT_EQ(0u, ink);
        else
            EXPECT_GT(ink, 0u) << "a visible glyph";
    }
}

TEST(KeRenderDebugTextManagerTest, ManagersDebugMaterialsAndTextDrawFromTheCompiledShaders)
{
    // The resource manager outlives the render manager, as in the application.
    struct ResourceManagerScope
    {
        ResourceManagerScope() { KeResourceManager::Open(KeResourceManagerParams()); }
        ~ResourceManagerScope() { KeResourceManager::Close(); }
    } resources;
    KeRenderTestManagerScope scope(0, 2097152, 256, 128);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    KeRenderContext& context = manager.GetContext();
    manager.Synchronise();
    ASSERT_NE(nullptr, manager.GetDebugMaterial2D());
    ASSERT_NE(nullptr, manager.GetDebugMaterial3D());
    EXPECT_EQ(0x0002A054003E6646ull, manager.GetDebugMaterial2D()->GetPass(0)->m_state.GetWord());
    EXPECT_EQ(0x0002A054003E674Eull, manager.GetDebugMaterial3D()->GetPass(0)->m_state.GetWord());

    // Handed over uncreated; after the next Synchronise the manager's text is expected to be
    // created. This test does not delete it.
    manager.SetDebugText(KeCoreAllocator::New<KeRenderDebugText>());
    manager.Synchronise();
    KeRenderDebugText* text = manager.GetDebugText();
    ASSERT_NE(nullptr, text);
    ASSERT_EQ(1u, text->IsCreated());
    ASSERT_NE(nullptr, text->GetPointMaterial()->GetPass(0)->m_shader.Get()) << "the compiled textured 2-D shader";
    EXPECT_EQ(KeRenderDebugText::k_stateWord, text->GetPointMaterial()->GetPass(0)->m_state.GetWord());

    // White text at scale 2 in the top-left corner, drawn by the manager's debug pass.
    ASSERT_EQ(1u, text->RenderText("WWW", 0.0f, 0.0f, k_white, 2.0f));
    // Moves the text just written to the half that this frame draws.
    manager.Synchronise();
    KeRenderGeometryTest::RenderThreadBeginFrame(context);
    manager.RenderThreadRenderDebug(context);
    uint32_t inked = 0;
    // Rows are read from the bottom up, so the top of the 128-pixel window is at the high y
    // values. A line of 10 pixels at scale 2 covers the upper 20 rows.
    for (int y = 128 - 20; y < 128; ++y)
        for (int x = 0; x < 48; ++x)
        {
            const std::vector<uint8_t> pixel = KeRenderGeometryTest::RenderThreadReadPixel(context, x, y);
            inked += (pixel[0] > 200 && pixel[1] > 200 && pixel[2] > 200) ? 1u : 0u;
        }
    EXPECT_GT(inked, 20u) << "glyph pixels in the corner";
    // Row 60 lies 67 rows below the top one, beyond even the full 32-pixel height of a scaled
    // cell.
    const std::vector<uint8_t> below = KeRenderGeometryTest::RenderThreadReadPixel(context, 20, 60);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 255}), below) << "nothing below the line";
}
