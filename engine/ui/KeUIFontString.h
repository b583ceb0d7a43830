#pragma once

#include "engine/core/KeCoreArray.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeStringT.h"
#include "engine/ui/KeUIRect.h"

struct KeUIResourceFont;
class KeUIRendererMaterial;

// A laid-out UTF-16 text: one textured quad per glyph, lines broken, wrapped,
// aligned, shortened or shrunk to a rectangle, and the finished quads kept in
// canvas space and clipped for KeUIRenderer::RenderFont. Every control that
// shows text owns one and calls Update each frame it draws: the text is laid
// out again only when what shapes it changed, and the quads re-placed only
// when the position, clip, matrix or vertical offset changed. Game thread.
//
// The page materials are borrowed from the UI manager's texture entries. A
// font or texture table that goes away frees them, so the string remembers the
// manager's removal count when it fetched them: after any removal it draws
// nothing until the next Update lays it out again.
class KeUIFontString
{
public:
    enum eFlags : unsigned int
    {
        eFlag_Left = 0x001,
        eFlag_CentreH = 0x002,
        eFlag_Right = 0x004,
        eFlag_Justify = 0x008,
        eFlag_NoWrap = 0x010,
        eFlag_NoShorten = 0x020,
        eFlag_Top = 0x040,
        eFlag_CentreV = 0x080,
        eFlag_Bottom = 0x100,
        eFlag_ShrinkToFit = 0x200,
    };
    static constexpr unsigned int k_none = 0xFFFFFFFFu;

    // One placed glyph in layout space (relative to the rectangle's origin).
    struct RenderChar
    {
        KeUIRect m_position;
        KeUIRect m_uv;
        int m_iPage = 0;
        unsigned int m_uLine = 0;
    };

    // One finished glyph quad: top-left, top-right, bottom-left, bottom-right.
    struct ClippedRenderChar
    {
        struct Vertex
        {
            float x, y, z, w;
            float u, v;
        };
        Vertex m_vertices[4];
        const KeUIRendererMaterial* m_pMaterial = nullptr;
    };

    KeUIFontString();

    // Lays the text out when needed and rebuilds the clipped quads. A null clip
    // uses the rectangle; a kerning switch of 0 turns kerning off.
    void Update(const KeUIResourceFont* font, const KeMatrix4& matrix, const KeStringT<unsigned short>& text,
                float size, const KeUIRect& rect, unsigned int flags, float verticalOffset, unsigned int kerning,
                const KeUIRect* clip);
    // Rebuilds the clipped quads from the render characters.
    void OffsetAndClip(const KeUIRect& clip);
    // Measures one line from start: the justification spacing and the index
    // from which dots replace the text (k_none when the line fits).
    void CalculateWidthOffsets(unsigned int start, const KeUIResourceFont* font, const KeStringT<unsigned short>& text,
                               float width, float tracking, float padding, float hScale, float& outExtra,
                               unsigned int& outCutoff) const;
    void ShrinkToFit(const KeUIRect& rect, unsigned int flags);
    // Cuts a glyph at the clip's top and bottom edges (never at the sides).
    static void ClipAgainstRect(KeUIRect& position, KeUIRect& uv, const KeUIRect& clip);

    // 1 while the borrowed page materials are still alive.
    unsigned int GetIsDrawable() const;
    unsigned int GetLayoutCount() const { return m_uLayoutCount; }

    KeCoreArray<RenderChar> m_renderChars;
    KeCoreArray<ClippedRenderChar> m_clippedChars;
    KeCoreArray<KeCoreArray<ClippedRenderChar>> m_clippedCharsPerPage;
    KeCoreArray<const KeUIRendererMaterial*> m_pageMaterials;
    KeCoreArray<float> m_lineWidths;
    const KeUIResourceFont* m_pFont;
    unsigned int m_uClipEnabled;
    KeStringT<unsigned short> m_text;
    KeUIRect m_rect;
    KeUIRect m_clip;
    unsigned int m_uFlags;
    float m_fSize;
    float m_fVerticalOffset;
    float m_fTotalHeight;
    float m_fMaxLineWidth;
    KeMatrix4 m_matrix;
    unsigned int m_uKerning;

private:
    void Layout(const KeStringT<unsigned short>& text, const KeUIRect& rect, const KeUIRect* clip);
    void EndLine(float& lineTop, float& pen, float& widthAtBreak, unsigned int& line, unsigned int& lineStart);

    unsigned int m_uRemovalCount;
    unsigned int m_uLayoutCount;   // layouts done (tests and benchmarks)
};
