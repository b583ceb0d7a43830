// A font string asked to lay out the same paragraph again should cost next to
// nothing: Update with unchanged inputs against a fresh layout of the same
// paragraph, in the same binary.
#include "engine/core/KeCoreAllocator.h"
#include "engine/resource/KeResourceManager.h"
#include "engine/ui/KeUIFontString.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceFont.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
// A monospaced font of printable ASCII, 10 by 12 pixels, with no page texture.
struct BenchFont
{
    BenchFont()
    {
        for (int code = 32; code < 127; ++code)
            glyphs.push_back({code, 0, 0.0f, 0.0f, 0.1f, 0.1f, 0, 0, 10, 12});
        font = KeUIResourceFont();
        font.m_pGlyphs = glyphs.data();
        font.m_uGlyphCount = unsigned(glyphs.size());
        font.m_uEmSize = 12;
        font.m_uLineHeight = 12;
        font.m_fHScale = 1.0f;
        font.m_fVScale = 1.0f;
    }
    std::vector<KeUIResourceFont::Glyph> glyphs;
    KeUIResourceFont font{};
};

KeStringT<unsigned short> Paragraph()
{
    const char* text = "The quick stage runs along the ridge, drops into the forest and climbs back to the finish "
                       "above the lake, where the crowd waits by the last bend for the fastest cars of the day.";
    std::vector<unsigned short> units(text, text + std::strlen(text));
    units.push_back(0);
    return KeStringT<unsigned short>(units.data());
}

struct Managers
{
    Managers()
    {
        KeResourceManager::Open(KeResourceManagerParams());
        KeUIManager::Open();
    }
    ~Managers()
    {
        KeUIManager::Close();
        KeResourceManager::Close();
    }
};

void BM_KeUIFontString_UpdateUnchanged(benchmark::State& state)
{
    Managers managers;
    BenchFont font;
    const KeStringT<unsigned short> text = Paragraph();
    KeUIFontString string;
    const KeUIRect rect(0.0f, 0.0f, 400.0f, 300.0f);
    string.Update(&font.font, KeMatrix4(), text, 12.0f, rect, KeUIFontString::eFlag_Justify, 0.0f, 1, nullptr);
    for (auto _ : state)
    {
        string.Update(&font.font, KeMatrix4(), text, 12.0f, rect, KeUIFontString::eFlag_Justify, 0.0f, 1, nullptr);
        benchmark::DoNotOptimize(string.m_clippedChars.GetCount());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeUIFontString_UpdateUnchanged);

// Baseline: the same paragraph laid out from scratch each time.
void BM_KeUIFontString_FreshLayout(benchmark::State& state)
{
    Managers managers;
    BenchFont font;
    const KeStringT<unsigned short> text = Paragraph();
    const KeUIRect rect(0.0f, 0.0f, 400.0f, 300.0f);
    for (auto _ : state)
    {
        KeUIFontString string;
        string.Update(&font.font, KeMatrix4(), text, 12.0f, rect, KeUIFontString::eFlag_Justify, 0.0f, 1, nullptr);
        benchmark::DoNotOptimize(string.m_clippedChars.GetCount());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeUIFontString_FreshLayout);
} // namespace
