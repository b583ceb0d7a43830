// Any bytes as a PNG for a height map (grey) and for a texture (RGBA), through
// kepack's own readers from memory. Declared sizes beyond the renderer's limit
// must be refused before anything is allocated for them.
#include "tools/kepack/KePackPng.h"
#include "tools/kepack/KePackTexture.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> samples;
    uint32_t width = 0;
    uint32_t height = 0;
    std::string error;
    KePackPng::ReadGreyMemory(data, size, "fuzzed.png", samples, width, height, error);
    KePackTexture::Image image;
    KePackTexture::ReadPngMemory(data, size, "fuzzed.png", image, error);
    return 0;
}
