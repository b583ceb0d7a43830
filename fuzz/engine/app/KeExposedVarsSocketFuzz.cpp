#include "engine/app/KeExposedVarsSocket.h"

#include <cstddef>
#include <cstdint>

// Any bytes as the payload of a value packet and of a file push; a pushed name must
// never resolve outside the documents directory.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<KeExposedVarsSocket::Value> values;
    KeExposedVarsSocket::ParseValues(data, (unsigned int)size, values);

    std::string name;
    unsigned int word1 = 0, word2 = 0, fileSize = 0;
    const unsigned char* pBytes = nullptr;
    if (KeExposedVarsSocket::ParseFile(data, (unsigned int)size, name, word1, word2, pBytes, fileSize))
    {
        std::string path;
        if (KeExposedVarsSocket::ResolveFilePath("/documents", name, path) &&
            (path.compare(0, 11, "/documents/") != 0 || path.find("/../") != std::string::npos))
            __builtin_trap();
    }
    return 0;
}
