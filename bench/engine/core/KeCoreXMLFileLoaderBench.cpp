#include "engine/core/KeCoreXMLFileLoader.h"

#include "bench/engine/core/KeBenchPair.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

static const KeBenchPair s_pair("BM_KeCoreXMLFileLoader_Parse", "BM_ByteScan_Tags");

// A definition file in the shape of the co-driver and style files: a prolog,
// comments, nested elements with attributes and numeric inner text, grown to
// about the requested size.
std::string MakeDocument(size_t bytes)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- generated for the benchmark -->\n<defs>\n";
    char line[256];
    for (unsigned int i = 0; text.size() < bytes; ++i)
    {
        std::snprintf(line, sizeof(line),
                      "  <call name=\"call %u\" dist=\"%u\" flags=\"0x%x\">\n"
                      "    <pos>%u.5 0.25 %u.75</pos><colour>0.5 0.5 1 1</colour>\n"
                      "    <curve>1,0,100,%u,%u,%u,%u</curve>\n  </call>\n",
                      i, i * 10, i & 0xFF, i, i * 2, i, i + 1, i + 2, i + 3);
        text += line;
    }
    text += "</defs>\n";
    return text;
}

void BM_KeCoreXMLFileLoader_Parse(benchmark::State& state)
{
    const std::string text = MakeDocument(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
    {
        KeCoreXMLFileLoader loader;
        loader.LoadFile(text.data(), static_cast<unsigned int>(text.size()));
        benchmark::DoNotOptimize(loader.m_children.GetCount());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// The floor for any reader: one pass over the bytes finding tag boundaries,
// building nothing.
void BM_ByteScan_Tags(benchmark::State& state)
{
    const std::string text = MakeDocument(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
    {
        unsigned int tags = 0;
        bool inTag = false;
        for (unsigned char c : text)
        {
            if (c == '<') inTag = true;
            else if (c == '>' && inTag)
            {
                inTag = false;
                ++tags;
            }
        }
        benchmark::DoNotOptimize(tags);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_KeCoreXMLFileLoader_Parse)->RangeMultiplier(8)->Range(4 << 10, 256 << 10);
BENCHMARK(BM_ByteScan_Tags)->RangeMultiplier(8)->Range(4 << 10, 256 << 10);

}  // namespace
