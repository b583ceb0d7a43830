// One frame of a 200-control layout (twenty textured panels, each holding five
// icons and four captions) through the update and render walks, against the
// same quads and glyphs handed to the renderer by bare calls, in the same
// binary. The gap is what the control tree costs per frame.
#include "engine/render/KeRenderManager.h"
#include "engine/resource/KeResourceChunkWriter.h"
#include "engine/ui/KeUIControlCanvas.h"
#include "engine/ui/KeUIControlImage.h"
#include "engine/ui/KeUIControlText.h"
#include "engine/ui/KeUIManager.h"
#include "engine/ui/KeUIResourceLayout.h"
#include "tests/engine/render/KeRenderTestSupport.h"
#include "tests/engine/ui/KeUITestSupport.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr unsigned int k_panels = 20;
constexpr unsigned int k_iconsPerPanel = 5;
constexpr unsigned int k_captionsPerPanel = 4;

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

KeUIResourceLayout::SourceNode Node(const char* type, const std::string& name, float x, float y, float w, float h)
{
    KeUIResourceLayout::SourceNode node;
    node.m_type = type;
    node.m_name = name;
    node.m_fX = x;
    node.m_fY = y;
    node.m_fWidth = w;
    node.m_fHeight = h;
    return node;
}

KeUIResourceLayout::SourceNode WalkLayout()
{
    KeUIResourceLayout::SourceNode root = Node("canvas", "root", 0, 0, 1280, 720);
    root.m_properties = {{"num_verts", "30000"}};
    const char* const captions[k_captionsPerPanel] = {"ui_ok", "ui_cancel", "ui_options", "demo_title"};
    for (unsigned int p = 0; p < k_panels; ++p)
    {
        const std::string prefix = "panel" + std::to_string(p);
        KeUIResourceLayout::SourceNode panel =
            Node("image", prefix, float(p % 5) * 256.0f, float(p / 5) * 180.0f, 240.0f, 170.0f);
        panel.m_texture = "button_up";
        for (unsigned int i = 0; i < k_iconsPerPanel; ++i)
        {
            KeUIResourceLayout::SourceNode icon = Node("image", prefix + "icon" + std::to_string(i),
                                                       8.0f + float(i) * 46.0f, 8.0f, 40.0f, 20.0f);
            icon.m_texture = "icon";
            panel.m_children.push_back(icon);
        }
        for (unsigned int i = 0; i < k_captionsPerPanel; ++i)
        {
            KeUIResourceLayout::SourceNode caption =
                Node("text", prefix + "caption" + std::to_string(i), 8.0f, 36.0f + float(i) * 32.0f, 224.0f, 30.0f);
            caption.m_text = captions[i];
            caption.m_font = "ui24";
            caption.m_properties = {{"nowrap", "1"}};
            panel.m_children.push_back(caption);
        }
        root.m_children.push_back(panel);
    }
    return root;
}

// What the walk hands the renderer, recorded once so the baseline can make
// the same calls without the tree.
struct Draw
{
    const KeUIControlBase* m_pControl;
    const KeUIFontString* m_pString;   // null for a textured quad
};

void Record(const KeUIControlBase* control, std::vector<Draw>& out)
{
    if (const auto* text = dynamic_cast<const KeUIControlText*>(control))
        out.push_back({control, &text->m_string});
    else if (dynamic_cast<const KeUIControlImage*>(control) && control->m_uTextureHash)
        out.push_back({control, nullptr});
    for (const KeUIControlBase* child = control->GetFirstChild(); child; child = child->GetNextSibling())
        Record(child, out);
}

// The render manager (headless, unthreaded), the UI manager, the fonts and
// demonstration packs and the layout, for the whole program.
struct WalkFixture
{
    WalkFixture() : m_resources(), m_render(0, 8u << 20, 1280, 720)
    {
        KeUIManager::Open();
        for (const char* path : {"/data/database/fonts", "/data/uidemo/uidemo"})
        {
            const std::string base = std::string(KE_TEST_BUILD_DIR) + path;
            m_packs.push_back(std::make_unique<KeUITestPack>(ReadFile(base + ".cpu"), ReadFile(base + ".gpu")));
            if (!m_packs.back()->Register())
                m_error = base + ": " + m_packs.back()->GetError();
        }
        KeResourceChunkWriter writer;
        std::string error;
        if (!KeUIResourceLayout::WriteChunk(writer, "bench.layout.walk", WalkLayout(), error))
            m_error = error;
        m_packs.push_back(std::make_unique<KeUITestPack>(writer));
        if (!m_packs.back()->Register())
            m_error = std::string("layout: ") + m_packs.back()->GetError();
        m_tree = g_pKeUIManager->CreateFromLayout("bench.layout.walk", nullptr);
        m_pCanvas = dynamic_cast<KeUIControlCanvas*>(m_tree.Get());
        if (!m_pCanvas && m_error.empty())
            m_error = "no canvas";
        m_render.manager().Flush();
        if (m_pCanvas)
        {
            Walk();
            Record(m_tree.Get(), m_draws);
        }
    }
    ~WalkFixture()
    {
        if (m_tree)
            m_tree->RemoveFromParent(1);
        m_tree = nullptr;
        m_packs.clear();
        m_render.manager().Flush();
        KeUIManager::Close();
        m_render.manager().Flush();
    }

    void Walk()
    {
        m_tree->StartTraverseUpdate(1.0f / 60.0f);
        m_tree->StartTraverseRender();
    }

    void BareCalls()
    {
        KeUIRenderer& renderer = m_pCanvas->GetRenderer();
        for (const Draw& draw : m_draws)
        {
            const KeUIControlBase& control = *draw.m_pControl;
            if (draw.m_pString)
                renderer.RenderFont(*draw.m_pString, control.m_finalColour, 0);
            else
                renderer.RenderQuad(control.GetWorldMatrix(), control.m_rect, control.m_finalColour,
                                    control.m_uTextureHash, nullptr, nullptr);
        }
    }

    // A frame must hand the renderer every quad and caption of the layout (a
    // caption draws a quad a glyph); one that drew fewer (none, once) fails
    // the benchmark instead of counting as a fast frame.
    bool DrewAll(benchmark::State& state, unsigned int draws)
    {
        if (draws >= m_draws.size())
            return true;
        m_frameError = "a frame drew " + std::to_string(draws) + " quads for the layout's " +
                       std::to_string(m_draws.size()) + " quads and captions";
        state.SkipWithError(m_frameError.c_str());
        return false;
    }

    // The frame's hand-shake flips the primitive, so the next frame has room.
    void EndFrame(benchmark::State& state)
    {
        state.PauseTiming();
        m_render.manager().Synchronise();
        state.ResumeTiming();
    }

    struct Resources
    {
        Resources() { KeResourceManager::Open(KeResourceManagerParams()); }
        ~Resources() { KeResourceManager::Close(); }
    } m_resources;
    KeRenderTestManagerScope m_render;
    std::vector<std::unique_ptr<KeUITestPack>> m_packs;
    KeCoreRefPtr<KeUIControlBase> m_tree;
    KeUIControlCanvas* m_pCanvas = nullptr;
    std::vector<Draw> m_draws;
    std::string m_error;
    std::string m_frameError; // kept for the benchmark library, which reports it later
};

WalkFixture& Fixture()
{
    static WalkFixture s_fixture;
    return s_fixture;
}

bool Ready(benchmark::State& state)
{
    WalkFixture& fixture = Fixture();
    if (!fixture.m_render.ok() || !fixture.m_error.empty())
    {
        state.SkipWithError(fixture.m_render.ok() ? fixture.m_error.c_str() : "no render device");
        return false;
    }
    return true;
}

void BM_KeUIWalk_UpdateAndRender200(benchmark::State& state)
{
    if (!Ready(state))
        return;
    WalkFixture& fixture = Fixture();
    unsigned int draws = 0;
    for (auto _ : state)
    {
        const unsigned int before = fixture.m_pCanvas->GetRenderer().GetDrawCount();
        fixture.Walk();
        draws = fixture.m_pCanvas->GetRenderer().GetDrawCount() - before;
        fixture.EndFrame(state);
        if (!fixture.DrewAll(state, draws))
            break;
    }
    // Draws a frame (the renderer counts them over its life).
    state.counters["draws"] = double(draws);
}
BENCHMARK(BM_KeUIWalk_UpdateAndRender200)->Unit(benchmark::kMicrosecond);

// Baseline: the same quads and laid-out glyphs by bare renderer calls.
void BM_KeUIWalk_BareRendererCalls(benchmark::State& state)
{
    if (!Ready(state))
        return;
    WalkFixture& fixture = Fixture();
    unsigned int draws = 0;
    for (auto _ : state)
    {
        const unsigned int before = fixture.m_pCanvas->GetRenderer().GetDrawCount();
        fixture.BareCalls();
        draws = fixture.m_pCanvas->GetRenderer().GetDrawCount() - before;
        fixture.EndFrame(state);
        if (!fixture.DrewAll(state, draws))
            break;
    }
    // Draws a frame (the renderer counts them over its life).
    state.counters["draws"] = double(draws);
}
BENCHMARK(BM_KeUIWalk_BareRendererCalls)->Unit(benchmark::kMicrosecond);
}  // namespace
