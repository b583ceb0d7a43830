/*
 * Turns text into glyph quads and redoes only the work a change calls for. Update runs Layout when
 * the text, font, size, flags, kerning or rectangle size differ, and only OffsetAndClip when the
 * position, clip, matrix or vertical offset do. Layout leaves glyph boxes relative to the
 * rectangle's corner in m_renderChars, and OffsetAndClip derives the final quads from them without
 * altering them, so it can be repeated. The manager's removal count ties the stored font and
 * material pointers to the resources they came from.
 */
#include "engine/ui/KeUIFontString.h"

#include "engine/core/KeCoreMutexLock.h"
#include "engine/core/KeNameHash.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceFont.h"

#include <cmath>

namespace
{
float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}
}  // namespace

KeUIFontString::KeUIFontString()
    : m_pFont(nullptr), m_uClipEnabled(0), m_uFlags(0), m_fSize(0.0f), m_fVerticalOffset(0.0f),
      m_fTotalHeight(0.0f), m_fMaxLineWidth(0.0f), m_uKerning(1), m_uRemovalCount(0), m_uLayoutCount(0)
{
}

// A differing count means resources were removed since the quads were built, so the pointers in
// them may dangle. Without a manager nothing is drawable.
unsigned int KeUIFontString::GetIsDrawable() const
{
    return g_pKeUIManager && g_pKeUIManager->GetRemovalCount() == m_uRemovalCount ? 1u : 0u;
}

void KeUIFontString::Update(const KeUIResourceFont* font, const KeMatrix4& matrix,
                            const KeStringT<unsigned short>& text, float size, const KeUIRect& rect,
                            unsigned int flags, float verticalOffset, unsigned int kerning, const KeUIRect* clip)
{
    const KeUIRect& clipRect = clip ? *clip : rect;
    // After a removal the stored font may be gone: compare nothing with it.
    const bool stale = !GetIsDrawable();
    if (stale || !(m_text == text) || rect.width != m_rect.width || rect.height != m_rect.height ||
        flags != m_uFlags || size != m_fSize || font != m_pFont || kerning != m_uKerning)
    {
        m_matrix = matrix;
        m_uFlags = flags;
        m_fSize = size;
        m_fVerticalOffset = verticalOffset;
        m_pFont = font;
        m_uKerning = kerning;
        // Nothing can be measured without a font, so the old glyphs and quads go, along with the
        // pointers the quads carry.
        if (!font)
        {
            m_text.IntDeleteAll();
            m_renderChars.RemoveAll();
            m_clippedChars.RemoveAll();
            m_rect = rect;
            m_clip = clipRect;
            m_uRemovalCount = g_pKeUIManager ? g_pKeUIManager->GetRemovalCount() : 0;
            return;
        }
        Layout(text, rect, clip);
        return;
    }
    if (rect.x == m_rect.x && rect.y == m_rect.y && clipRect == m_clip && matrix == m_matrix &&
        verticalOffset == m_fVerticalOffset)
        return;
    // The sizes are known to be equal here. The members must be set before the call, because
    // OffsetAndClip reads the position, matrix and vertical offset from them.
    m_rect.x = rect.x;
    m_rect.y = rect.y;
    m_clip = clipRect;
    m_matrix = matrix;
    m_fVerticalOffset = verticalOffset;
    OffsetAndClip(m_clip);
}

// Keeps m_lineWidths one entry longer than the line index, so its last entry belongs to the
// current line. The height grows with the break and not with the next glyph: at size 20, a text
// ending in a line break measures 40.
void KeUIFontString::EndLine(float& lineTop, float& pen, float& widthAtBreak, unsigned int& line,
                             unsigned int& lineStart)
{
    m_lineWidths.Add(0.0f);
    lineTop += m_fSize;
    m_fTotalHeight += m_fSize;
    lineStart = 1;
    widthAtBreak = 0.0f;
    pen = 0.0f;
    ++line;
}

void KeUIFontString::Layout(const KeStringT<unsigned short>& text, const KeUIRect& rect, const KeUIRect* clip)
{
    ++m_uLayoutCount;
    // 1. Inputs.
    m_text = text;
    m_rect = rect;
    m_clip = clip ? *clip : rect;
    m_renderChars.RemoveAll();
    // Without an explicit clip, a rectangle of zero area switches clipping off, so text can be
    // placed at a bare point. Zero width also disables wrapping.
    m_uClipEnabled = clip ? 1u : (rect.width * rect.height > 0.0f ? 1u : 0u);
    m_lineWidths.RemoveAll();
    m_lineWidths.Add(0.0f);
    const KeUIResourceFont& font = *m_pFont;

    // 2. Scales: glyph boxes are measured at the font's line height.
    const float ratio = font.m_uLineHeight ? m_fSize / float(font.m_uLineHeight) : 0.0f;
    const float hs = font.m_fHScale * ratio;
    const float vs = ratio * font.m_fVScale;
    const float hp = hs * float(font.m_uPadding);
    const float vp = vs * float(font.m_uPadding);
    const float tracking = hs * (float(font.m_iTracking) * 0.001f * float(font.m_uEmSize));
    const unsigned int flags = m_uFlags;
    const float width = rect.width;

    // 3. The walk.
    float pen = 0.0f;
    float lineTop = 0.0f;
    m_fTotalHeight = m_fSize;
    unsigned int lineStart = 1;
    float maxWidth = 0.0f;
    int lastSpace = -1;
    unsigned int lastSpaceCount = 0;
    int lastWrapSpace = -1;
    float widthAtBreak = 0.0f;
    unsigned int line = 0;
    unsigned int cutoff = k_none;
    float extra = 0.0f;
    const unsigned int length = text.GetLength();
    unsigned int i = 0;
    while (i < length)
    {
        unsigned int c = text[i];
        // 4. Line start: measure the line for justification and shortening.
        if (lineStart)
        {
            // lineStart stays set until a glyph is laid out, so leading characters without a glyph
            // cause a new measurement from the next index.
            cutoff = k_none;
            extra = 0.0f;
            if (flags & (eFlag_NoWrap | eFlag_Justify))
            {
                float lineExtra = 0.0f;
                unsigned int lineCutoff = k_none;
                CalculateWidthOffsets(i, m_pFont, text, width, tracking, hp, hs, lineExtra, lineCutoff);
                // No-wrap wins over justify: spacing is spread only on wrapping text, and dots
                // replace characters only on text that does not wrap.
                if ((flags & eFlag_Justify) && !(flags & eFlag_NoWrap))
                    extra = lineExtra;
                if ((flags & eFlag_NoWrap) && !(flags & eFlag_NoShorten))
                    cutoff = lineCutoff;
            }
        }
        // 5. Hard breaks. They also forget the last space, so that a later line
        // that overflows never wraps back into an earlier one.
        if (c == 10 || c == 13)
        {
            // A carriage return followed by a line feed counts as one break.
            if (c == 13 && i + 1 < length && text[i + 1] == 10)
                ++i;
            EndLine(lineTop, pen, widthAtBreak, line, lineStart);
            lastSpace = -1;
            ++i;
            continue;
        }
        // 6. Shortening: at most three dots from the cutoff on.
        if (cutoff != k_none && i >= cutoff)
        {
            // With a cutoff of 8, characters 8, 9 and 10 become dots and the rest are skipped
            // until a hard break, after which the next line is measured afresh.
            if (i - cutoff > 2)
            {
                ++i;
                continue;
            }
            c = '.';
        }
        // 7. Tabs mark a break point only; spaces mark a wrap point and are laid out.
        if (c == 9)
        {
            widthAtBreak = pen;
            ++i;
            continue;
        }
        if (c == 32)
        {
            // The glyph count is taken before the space itself is added, so a wrap that cuts back
            // to it also drops the space.
            lastSpaceCount = m_renderChars.GetCount();
            lastSpace = int(i);
            widthAtBreak = pen;
        }
        // 8. No glyph, no advance.
        const KeUIResourceFont::Glyph* glyph = font.GetChar(int(c));
        if (!glyph)
        {
            ++i;
            continue;
        }
        // 9. Tracking and kerning between glyphs of a line.
        if (!lineStart)
        {
            pen += hs * tracking;
            // Kerning looks at the neighbour in the text. Dots are left out, as they may stand in
            // for another character.
            if (m_uKerning && c != '.' && i > 0)
                pen += hs * float(font.GetKerning(int(text[i - 1]), int(c)));
        }
        // 10. The glyph.
        const float glyphWidth = float(glyph->m_uXRight) - float(glyph->m_uXLeft);
        const float glyphHeight = float(glyph->m_uYBottom) - float(glyph->m_uYTop);
        RenderChar rc;
        rc.m_iPage = int(glyph->m_uPage);
        rc.m_uLine = line;
        rc.m_uv = KeUIRect(glyph->m_fULeft, glyph->m_fVTop, glyph->m_fURight - glyph->m_fULeft,
                           glyph->m_fVBottom - glyph->m_fVTop);
        // Glyph boxes include padding on both sides, so the box starts one padding left of the pen
        // and the advance leaves out two. A box 24 wide with padding 2 at scale 0.5 is drawn 12
        // wide from pen - 1 and advances 10.
        rc.m_position = KeUIRect(pen - hp, lineTop - vp, hs * glyphWidth, vs * glyphHeight);
        m_renderChars.Add(rc);
        const float newPen = pen + hs * glyphWidth - 2.0f * hp;
        // 11. Word wrap at the last space, never twice at the same one.
        if (!(flags & eFlag_NoWrap) && width > 0.0f && newPen >= width + 0.5f && lastSpace > 0 &&
            lastSpace != lastWrapSpace)
        {
            // Takes the unfinished word back and walks it again on a new line. In "aa bb", with an
            // advance of 10 per character and width 45, the last b would end at 50; the glyphs are
            // cut to 2, the line width becomes 20 and the walk resumes at index 3. A word too long
            // for a whole line overflows, because wrapping again at the same space would never
            // end.
            m_renderChars.SetCount(lastSpaceCount);
            m_lineWidths[m_lineWidths.GetCount() - 1] = widthAtBreak;
            EndLine(lineTop, pen, widthAtBreak, line, lineStart);
            lastWrapSpace = lastSpace;
            i = unsigned(lastSpace) + 1;
            continue;
        }
        // 12. Advance.
        lineStart = 0;
        if (newPen > maxWidth)
            maxWidth = newPen;
        m_lineWidths[m_lineWidths.GetCount() - 1] = newPen;
        // The justification extra goes after each glyph, not just at spaces, and the recorded line
        // width leaves out the one after the last glyph.
        pen = newPen + extra;
        ++i;
    }

    // 13. Block and line alignment.
    m_fMaxLineWidth = maxWidth;
    float blockOffset = 0.0f;
    // Centring wins over bottom alignment. Flooring keeps the offset whole: height 100 with 45 of
    // text gives 27, and text taller than the rectangle gets a negative offset.
    if (flags & eFlag_CentreV)
        blockOffset = std::floor((rect.height - m_fTotalHeight) * 0.5f);
    else if (flags & eFlag_Bottom)
        blockOffset = std::floor(rect.height - m_fTotalHeight);
    if ((flags & (eFlag_CentreH | eFlag_Right)) || blockOffset != 0.0f)
    {
        for (RenderChar& rc : m_renderChars)
        {
            const float lineWidth = rc.m_uLine < m_lineWidths.GetCount() ? m_lineWidths[rc.m_uLine] : 0.0f;
            float dx = 0.0f;
            if (flags & eFlag_CentreH)
                dx = std::floor((rect.width - lineWidth) * 0.5f);
            else if (flags & eFlag_Right)
                dx = std::floor(rect.width - lineWidth);
            rc.m_position.x += dx;
            rc.m_position.y += blockOffset;
        }
    }
    // 14, 15.
    if (flags & eFlag_ShrinkToFit)
        ShrinkToFit(rect, flags);
    // Comes last, as the quads are built from the aligned and possibly shrunken positions.
    OffsetAndClip(m_clip);
}

// Walks one line ahead of Layout, using the same scales, to find the spacing that fills it and the
// place where dots must start. Both outputs keep their neutral values unless the line reaches the
// width, so the short last line of a paragraph is neither stretched nor shortened.
void KeUIFontString::CalculateWidthOffsets(unsigned int start, const KeUIResourceFont* font,
                                           const KeStringT<unsigned short>& text, float width, float tracking,
                                           float padding, float hScale, float& outExtra,
                                           unsigned int& outCutoff) const
{
    outExtra = 0.0f;
    outCutoff = k_none;
    if (!font)
        return;
    const float hs = hScale;
    const float hp = padding;
    const KeUIResourceFont::Glyph* dot = font->GetChar('.');
    // The room three dots take, or none if the font has no dot glyph.
    const float reserve =
        dot ? 3.0f * (hs * (float(dot->m_uXRight) - float(dot->m_uXLeft)) - 2.0f * hp + hs * tracking) : 0.0f;
    float pen = 0.0f;
    float widthAtSpace = 0.0f;
    unsigned int glyphsBeforeSpace = 0;
    unsigned int count = 0;
    unsigned int cutoff = k_none;
    for (unsigned int i = start; i < text.GetLength(); ++i)
    {
        const unsigned int c = text[i];
        if (c == 10 || c == 13)
            break;
        if (c == 32)
        {
            widthAtSpace = pen;
            glyphsBeforeSpace = count;
        }
        const KeUIResourceFont::Glyph* glyph = font->GetChar(int(c));
        if (!glyph)
            continue;
        if (count > 0)
        {
            pen += hs * tracking;
            if (m_uKerning && c != '.' && i > 0)
                pen += hs * float(font->GetKerning(int(text[i - 1]), int(c)));
        }
        // The first glyph that would leave no room for the dots fixes the cutoff one character
        // earlier. With width 100, a reserve of 15 and glyphs of 10, index 9 starts at 90 and
        // gives cutoff 8: eight glyphs and the dots take 95.
        if (width > 0.0f && cutoff == k_none && pen + reserve >= width)
            cutoff = i == 0 ? 0 : i - 1;
        pen += hs * (float(glyph->m_uXRight) - float(glyph->m_uXLeft)) - 2.0f * hp;
        ++count;
        if (width > 0.0f && pen >= width)
        {
            outCutoff = cutoff;
            // The slack at the last space is shared between the gaps of the glyphs before it: 18
            // left over with 7 glyphs gives 3 each. Fewer than two glyphs have no gap to divide
            // by.
            if (glyphsBeforeSpace >= 2)
                outExtra = (width - widthAtSpace) / float(glyphsBeforeSpace - 1);
            return;
        }
    }
}

void KeUIFontString::ShrinkToFit(const KeUIRect& rect, unsigned int flags)
{
    // Keeps the divisions below away from zero and leaves a rectangle without area alone.
    if (rect.width * rect.height <= 0.0f || m_fMaxLineWidth <= 0.0f || m_fTotalHeight <= 0.0f)
        return;
    const float sx = rect.width / m_fMaxLineWidth;
    const float sy = rect.height / m_fTotalHeight;
    // One factor serves both axes, so glyphs keep their proportions, and text that already fits is
    // never enlarged. A 200 by 40 block in a 100 by 50 rectangle gets 0.5 from its width.
    const float s = sx < sy ? sx : sy;
    if (s >= 1.0f)
        return;
    const float yAdd = (!(flags & eFlag_CentreV) && sy < 1.0f) ? std::floor((rect.height - m_fTotalHeight) * 0.5f) : 0.0f;
    const float halfWidth = rect.width * 0.5f;
    const float halfHeight = rect.height * 0.5f;
    for (RenderChar& rc : m_renderChars)
    {
        const float lineWidth = rc.m_uLine < m_lineWidths.GetCount() ? m_lineWidths[rc.m_uLine] : 0.0f;
        const float xAdd = (sx < 1.0f && !(flags & (eFlag_CentreH | eFlag_Justify)))
                               ? std::floor((rect.width - lineWidth) * 0.5f)
                               : 0.0f;
        rc.m_position.x = halfWidth + s * (rc.m_position.x + xAdd - halfWidth);
        rc.m_position.y = halfHeight + s * (rc.m_position.y + yAdd - halfHeight);
        rc.m_position.width *= s;
        rc.m_position.height *= s;
    }
}

void KeUIFontString::OffsetAndClip(const KeUIRect& clip)
{
    if (!m_pFont || !g_pKeUIManager)
        return;
    const KeUIResourceFont& font = *m_pFont;
    m_clippedChars.RemoveAll();
    const unsigned int pageCount = font.m_uPageCount;
    // Lists kept from an earlier call may still hold quads, so each is emptied after the resize.
    m_clippedCharsPerPage.SetCount(pageCount);
    for (unsigned int p = 0; p < pageCount; ++p)
        m_clippedCharsPerPage[p].RemoveAll();
    m_pageMaterials.SetCount(pageCount);
    {
        // The count is read under the same lock as the material lookups, so that it matches the
        // pointers stored with it.
        KeCoreMutexLock lock(KeUIManager::m_resourceMutex);
        m_uRemovalCount = g_pKeUIManager->GetRemovalCount();
        for (unsigned int p = 0; p < pageCount; ++p)
        {
            const KeRenderTexture* page = font.m_ppPages[p];
            const KeUIManager::TextureEntry* entry = page ? g_pKeUIManager->GetTexture(page->m_name.GetHash()) : nullptr;
            // A page without a texture entry gets a null material; its quads are still produced
            // and carry that null.
            m_pageMaterials[p] = entry ? entry->m_material.Get() : nullptr;
        }
    }
    const bool zeroClip = clip.width * clip.height == 0.0f;
    for (const RenderChar& rc : m_renderChars)
    {
        // 1. Into the rectangle's place.
        KeUIRect position = rc.m_position;
        KeUIRect uv = rc.m_uv;
        position.x += m_rect.x;
        position.y += m_rect.y + m_fVerticalOffset;
        // 2. Whole glyphs outside the clip are culled.
        if (m_uClipEnabled)
        {
            if (zeroClip)
                continue;
            // A glyph that only touches the clip's edge is dropped. One that crosses the left or
            // right edge stays whole, since only the top and bottom are cut later.
            if (!(position.x < clip.x + clip.width && position.x + position.width > clip.x &&
                  position.y + position.height > clip.y && position.y < clip.y + clip.height))
                continue;
        }
        // 3. Pages outside the font.
        if (rc.m_iPage < 0 || unsigned(rc.m_iPage) >= pageCount)
            continue;
        // 4. Cut at the top and bottom.
        if (m_uClipEnabled)
            ClipAgainstRect(position, uv, clip);
        // 5. The corners, transformed.
        ClippedRenderChar quad;
        // Corners run top left, top right, bottom left, bottom right. Clipping is done by now, so
        // the clip rectangle applies before the matrix.
        const float xs[4] = {position.x, position.x + position.width, position.x, position.x + position.width};
        const float ys[4] = {position.y, position.y, position.y + position.height, position.y + position.height};
        const float us[4] = {uv.x, uv.x + uv.width, uv.x, uv.x + uv.width};
        const float vs[4] = {uv.y, uv.y, uv.y + uv.height, uv.y + uv.height};
        for (unsigned int k = 0; k < 4; ++k)
        {
            const KeVector4 p = m_matrix.Transform4(KeVector4(xs[k], ys[k], 0.0f, 1.0f));
            quad.m_vertices[k] = {p.x, p.y, p.z, p.w, us[k], vs[k]};
        }
        quad.m_pMaterial = m_pageMaterials[unsigned(rc.m_iPage)];
        // Each quad is stored twice: grouped by page, and in text order across pages.
        m_clippedCharsPerPage[unsigned(rc.m_iPage)].Add(quad);
        m_clippedChars.Add(quad);
    }
}

// Cuts the box and its texture coordinates by the same share, so the glyph is cropped and not
// squashed.
void KeUIFontString::ClipAgainstRect(KeUIRect& position, KeUIRect& uv, const KeUIRect& clip)
{
    if (position.height <= 0.0f)
        return;
    if (position.y < clip.y)
    {
        // t is the share that stays. For y 10, height 20 and a clip starting at 15 it is 0.75: the
        // box becomes y 15, height 15. Both starts must move before their heights shrink, as the
        // shift is a part of the full height.
        const float t = Clamp01((position.height + position.y - clip.y) / position.height);
        uv.y += (1.0f - t) * uv.height;
        uv.height *= t;
        position.y += (1.0f - t) * position.height;
        position.height *= t;
    }
    if (position.y + position.height > clip.y + clip.height && position.height > 0.0f)
    {
        // Works on what the top cut left. That box ends at 30; with the clip ending at 24, 0.4 of
        // it goes and the height becomes 9.
        const float t = 1.0f - Clamp01((position.y + position.height - (clip.y + clip.height)) / position.height);
        uv.height *= t;
        position.height *= t;
    }
}
