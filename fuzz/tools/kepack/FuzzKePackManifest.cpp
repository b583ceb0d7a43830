// Any manifest text through the pack compiler's own build, sources from a small
// pack folder, the pack written to memory. Generated sources are left out: their
// sizes are the author's choice, not outside bytes, and a large one only slows
// the run down.
#include "fuzz/tools/kepack/KePackFuzzFolder.h"
#include "tools/kepack/KePackBuilder.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find("generate") != std::string::npos)
        return 0;
    std::istringstream in(text);
    std::vector<uint8_t> cpu;
    std::vector<uint8_t> gpu;
    std::string error;
    KePackBuilder::Compile(in, KePackFuzzFolder(), "pack.txt", cpu, gpu, error);
    return 0;
}
