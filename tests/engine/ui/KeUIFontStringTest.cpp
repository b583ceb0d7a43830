/*
 * Lays out short texts in a test font and checks the resulting glyph quads: line breaks, wrapping,
 * shortening, justification, shrinking and clipping. Lay calls Update with fixed size and origin,
 * which fills m_renderChars with the placed glyphs and m_clippedChars with what is left to draw.
 * Placed turns the glyphs back into text for comparison. The string keeps its state between calls,
 * and later tests count layouts to see which changes cause a new one and which do not.
 */
#include "engine/ui/KeUIFontString.h"

#include "engine/ui/KeUIRenderer.h"
#include "tests/engine/ui/KeUITestFont.h"
#include "tests/engine/ui/KeUITestSupport.h"

#include <gtest/gtest.h>

namespace
{
class KeUIFontStringTest : public ::testing::Test
{
protected:
    // Widens each byte to one 16-bit unit and adds the closing zero, so it is right for ASCII
    // alone.
    KeStringT<unsigned short> Text(const char* ascii)
    {
        std::vector<unsigned short> units(ascii, ascii + std::strlen(ascii));
        units.push_back(0);
        return KeStringT<unsigned short>(units.data());
    }
    void Lay(const char* text, float width, float height, unsigned int flags, const KeUIRect* clip = nullptr)
    {
        m_string.Update(m_font.Get(), KeMatrix4(), Text(text), 12.0f, KeUIRect(0.0f, 0.0f, width, height), flags,
                        0.0f, 1, clip);
    }
    // Reads each character back from the x of its texture rectangle. Spaces inside a line show up
    // in the result, but line breaks and the space dropped at a wrap do not.
    std::string Placed() const
    {
        std::string out;
        for (const KeUIFontString::RenderChar& rc : m_string.m_renderChars)
            out += char(KeUITestFont::CodeOf(rc.m_uv.x));
        return out;
    }

    KeUITestManagers m_managers;
    KeUITestFont m_font;
    KeUIFontString m_string;
};

TEST_F(KeUIFontStringTest, LineBreaksWrapsAndShortening)
{
    struct Case
    {
        const char* text;
        float width;
        unsigned int flags;
        unsigned int lines;
        const char* placed;
    };
    const unsigned int noWrap = KeUIFontString::eFlag_NoWrap;
    // CR LF counts as one break, as CR or LF alone does. An empty line between two breaks still
    // counts, and an empty text has one line, so its height is 12 and not 0.
    const Case cases[] = {
        {"a\r\nb", 0.0f, 0, 2, "ab"},
        {"a\rb", 0.0f, 0, 2, "ab"},
        {"a\nb", 0.0f, 0, 2, "ab"},
        {"a\n\nb", 0.0f, 0, 3, "ab"},
        {"", 0.0f, 0, 1, ""},
        // The wrap drops the space; a word longer than the width after a wrap stays.
        {"aaa bbbbbbbbbb", 50.0f, 0, 2, "aaabbbbbbbbbb"},
        {"aa bb cc", 55.0f, 0, 2, "aa bbcc"},
        // A hard break forgets the last space: the long line never wraps back.
        {"aa bb\ncccccccccc", 60.0f, 0, 2, "aa bbcccccccccc"},
        // Shortening: at most three dots from the cutoff.
        {"abcdefghij", 50.0f, noWrap, 1, "abc..."},
        {"abcdefghij", 50.0f, noWrap | KeUIFontString::eFlag_NoShorten, 1, "abcdefghij"},
        {"abcd", 50.0f, noWrap, 1, "abcd"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Lay(c.text, c.width, 100.0f, c.flags);
        EXPECT_EQ(c.lines, m_string.m_lineWidths.GetCount());
        // The text size passed by Lay is 12 and each line adds just that: three lines give 36.
        EXPECT_FLOAT_EQ(12.0f * float(c.lines), m_string.m_fTotalHeight);
        EXPECT_EQ(c.placed, Placed());
    }
}

TEST_F(KeUIFontStringTest, JustifiedLinesEndAtTheWidthAndShrinkScalesAboutTheCentre)
{
    Lay("aa bb cc dd", 45.0f, 100.0f, KeUIFontString::eFlag_Justify);
    ASSERT_GE(m_string.m_lineWidths.GetCount(), 2u);
    float lineEnd = 0.0f;
    for (const KeUIFontString::RenderChar& rc : m_string.m_renderChars)
    {
        // Glyphs come in reading order, so the last one to match leaves the right end of the first
        // line.
        if (rc.m_uLine == 0)
            lineEnd = rc.m_position.x + rc.m_position.width;
    }
    EXPECT_FLOAT_EQ(45.0f, lineEnd);

    // Ten glyphs of 10 units need 100 but have 50, so the scale is 0.5 and each glyph becomes 5
    // wide and 6 high. The top moves from 0 to 6, half of its distance to the middle of the
    // 24-high box.
    Lay("abcdefghij", 50.0f, 24.0f,
        KeUIFontString::eFlag_NoWrap | KeUIFontString::eFlag_NoShorten | KeUIFontString::eFlag_ShrinkToFit);
    ASSERT_EQ(10u, m_string.m_renderChars.GetCount());
    const KeUIRect& first = m_string.m_renderChars[0].m_position;
    const KeUIRect& last = m_string.m_renderChars[9].m_position;
    EXPECT_FLOAT_EQ(0.0f, first.x);
    EXPECT_FLOAT_EQ(5.0f, first.width);
    EXPECT_FLOAT_EQ(50.0f, last.x + last.width);
    EXPECT_FLOAT_EQ(6.0f, first.y);
    EXPECT_FLOAT_EQ(6.0f, first.height);
}

TEST_F(KeUIFontStringTest, ClipAndChangeTests)
{
    // With an empty clip the text is still laid out, giving three placed glyphs, but none is left
    // to draw.
    const KeUIRect nothing(10.0f, 10.0f, 0.0f, 0.0f);
    Lay("abc", 100.0f, 20.0f, 0, &nothing);
    EXPECT_EQ(3u, m_string.m_renderChars.GetCount());
    EXPECT_EQ(0u, m_string.m_clippedChars.GetCount());

    Lay("abc", 100.0f, 20.0f, 0);
    // The count is compared with later calls: the same input must not lay out again, a moved
    // rectangle must not either, and a new width must.
    const unsigned int layouts = m_string.GetLayoutCount();
    ASSERT_EQ(3u, m_string.m_clippedChars.GetCount());
    Lay("abc", 100.0f, 20.0f, 0);
    EXPECT_EQ(layouts, m_string.GetLayoutCount());
    m_string.Update(m_font.Get(), KeMatrix4(), Text("abc"), 12.0f, KeUIRect(7.0f, 0.0f, 100.0f, 20.0f), 0, 0.0f, 1,
                    nullptr);
    EXPECT_EQ(layouts, m_string.GetLayoutCount()) << "moving only re-places the quads";
    EXPECT_FLOAT_EQ(7.0f, m_string.m_clippedChars[0].m_vertices[0].x);
    Lay("abc", 90.0f, 20.0f, 0);
    EXPECT_EQ(layouts + 1, m_string.GetLayoutCount());

    // A glyph straddling the clip's bottom is cut with its texture rectangle.
    const KeUIRect half(0.0f, 0.0f, 100.0f, 6.0f);
    Lay("a", 100.0f, 20.0f, 0, &half);
    ASSERT_EQ(1u, m_string.m_clippedChars.GetCount());
    // The 12-high glyph is cut at 6, and v is cut in the same proportion, to 0.25. Moving y alone
    // would squeeze the whole glyph into the remaining half.
    EXPECT_FLOAT_EQ(6.0f, m_string.m_clippedChars[0].m_vertices[2].y);
    EXPECT_FLOAT_EQ(0.25f, m_string.m_clippedChars[0].m_vertices[2].v);
}

TEST_F(KeUIFontStringTest, NothingIsDrawnWithAPageMaterialThatWentAway)
{
    Lay("abc", 100.0f, 20.0f, 0);
    ASSERT_EQ(3u, m_string.m_clippedChars.GetCount());
    EXPECT_NE(nullptr, m_string.m_clippedChars[0].m_pMaterial);
    EXPECT_EQ(1u, m_string.GetIsDrawable());
    g_pKeUIManager->RemoveTexture(KeNameHash("test.texture.fontpage"));
    // No Update has run since the texture was removed, so the string has to notice by itself that
    // its stored material is out of date. The renderer must then draw nothing.
    EXPECT_EQ(0u, m_string.GetIsDrawable());
    KeUIRenderer renderer;
    renderer.RenderFont(m_string, KeUIRenderer::Colour(1.0f, 1.0f, 1.0f, 1.0f), 0);
    EXPECT_EQ(0u, renderer.GetDrawCount());
    // The next update lays out again and finds no page material.
    Lay("abc", 100.0f, 20.0f, 0);
    // The text and box are the same as before, so the lost page alone must force this layout. A
    // result of 1 does not mean that there is a material: the pointer is null here.
    EXPECT_EQ(1u, m_string.GetIsDrawable());
    EXPECT_EQ(nullptr, m_string.m_clippedChars[0].m_pMaterial);
}
} // namespace
