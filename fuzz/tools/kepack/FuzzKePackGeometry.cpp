// Any bytes as the text source of each GPU geometry kind (vertex declaration,
// vertex stream, index stream of 16 and 8 bits), through kepack's own entry
// function, the chunks written to memory. The entry reads its source from the
// pack folder, so the input is put there first.
#include "engine/resource/KeResourceChunkWriter.h"
#include "fuzz/tools/kepack/KePackFuzzFolder.h"
#include "tools/kepack/KePackGeometry.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    {
        std::ofstream out(KePackFuzzFolder() + "/fuzzed.txt", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    struct Entry
    {
        const char* kind;
        std::map<std::string, std::string> options;
    };
    const Entry entries[] = {
        {"vertexdecl", {}},
        {"vertexstream", {{"stride", "12"}}},
        {"indexstream", {}},
        {"indexstream", {{"bits", "8"}, {"dynamic", "1"}}},
    };
    for (const Entry& entry : entries)
    {
        KeResourceChunkWriter writer;
        const std::vector<std::string> words = {entry.kind, "fuzzed", "fuzzed.txt"};
        uint32_t handled = 0;
        std::string error;
        KePackGeometry::AddEntry(writer, "pack.txt:1: ", KePackFuzzFolder(), words, entry.options,
                                 std::string("demo.") + entry.kind + ".fuzzed", handled, error);
    }
    return 0;
}
