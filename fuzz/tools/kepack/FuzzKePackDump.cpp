// Any bytes as a pack given to "kepack dump": the first four bytes say where the
// .cpu half ends, the rest is split there into the two halves. The dump checks
// and registers the pack with the engine's own reader before it prints anything.
#include "engine/core/KeCoreAllocator.h"
#include "tools/kepack/KePackDump.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    uint32_t split = 0;
    std::memcpy(&split, data, 4);
    const uint32_t rest = uint32_t(size - 4);
    split = rest ? split % (rest + 1) : 0;
    // Relocation happens in place, on buffers aligned as the loader's are.
    uint8_t* cpu = static_cast<uint8_t*>(KeCoreAllocator::ms_pAllocateFunc(split ? split : 1, 16));
    uint8_t* gpu = static_cast<uint8_t*>(KeCoreAllocator::ms_pAllocateFunc(rest - split ? rest - split : 1, 16));
    std::memcpy(cpu, data + 4, split);
    std::memcpy(gpu, data + 4 + split, rest - split);
    static FILE* s_sink = std::fopen("/dev/null", "w");
    std::string error;
    KePackDump::DumpBytes("fuzzed", cpu, split, gpu, rest - split, s_sink, error);
    KeCoreAllocator::ms_pFreeFunc(cpu);
    KeCoreAllocator::ms_pFreeFunc(gpu);
    return 0;
}
