#pragma once

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/render/KeRenderTexture.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceFont.h"

#include <vector>

// A small in-memory font: every printable ASCII code is 10 pixels wide and 12
// high, "." is 4 wide, no padding, measured at 12 pixels; u left is code / 256
// so a glyph can be told by its texture rectangle. Its one page texture is
// registered with the UI manager under the page's own name, as a font's pages are.
class KeUITestFont
{
public:
    explicit KeUITestFont(unsigned int padding = 0)
    {
        for (int code = 32; code < 127; ++code)
        {
            const unsigned int width = code == '.' ? 4u : 10u;
            m_glyphs.push_back({code, 0, float(code) / 256.0f, 0.0f, float(code) / 256.0f + 0.01f, 0.5f, 0, 0,
                                width + 2 * padding, 12 + 2 * padding});
        }
        m_page = KeCoreRefPtr<KeRenderTexture>(KeCoreAllocator::New<KeRenderTexture>());
        m_page->m_name = "test.texture.fontpage";
        m_pages[0] = m_page.Get();
        m_alphaPages[0] = nullptr;
        m_font = KeUIResourceFont();
        m_font.m_pGlyphs = m_glyphs.data();
        m_font.m_uGlyphCount = unsigned(m_glyphs.size());
        m_font.m_ppPages = m_pages;
        m_font.m_ppAlphaPages = m_alphaPages;
        m_font.m_uPageCount = 1;
        m_font.m_uPadding = padding;
        m_font.m_uEmSize = 12;
        m_font.m_uLineHeight = 12;
        m_font.m_fHScale = 1.0f;
        m_font.m_fVScale = 1.0f;
        if (g_pKeUIManager)
            g_pKeUIManager->AddTexture(m_page->m_name.GetHash(), m_page, KeCoreRefPtr<KeRenderTexture>());
    }
    ~KeUITestFont()
    {
        if (g_pKeUIManager)
            g_pKeUIManager->RemoveTexture(m_page->m_name.GetHash());
    }
    const KeUIResourceFont* Get() const { return &m_font; }
    // The name the UI manager files the font under when it is registered.
    void SetName(const char* name) { m_font.m_fontName = name; }
    KeUIResourceFont* GetForRegistration() { return &m_font; }
    // The code a placed glyph shows, from its texture rectangle.
    static int CodeOf(float u) { return int(u * 256.0f + 0.5f); }

private:
    std::vector<KeUIResourceFont::Glyph> m_glyphs;
    KeCoreRefPtr<KeRenderTexture> m_page;
    KeRenderTexture* m_pages[1];
    KeRenderTexture* m_alphaPages[1];
    KeUIResourceFont m_font{};
};
