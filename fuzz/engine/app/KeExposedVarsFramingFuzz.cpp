// Any bytes as the stream a tool sends over the debug connection: packets are
// framed one after another exactly as the connection takes them from its
// receive buffer, and each value or file packet is read as the manager reads it.
// A pushed name must never resolve outside the documents directory.
#include "engine/app/KeExposedVarsSocket.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <strings.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > KeExposedVarsSocket::k_RECEIVE_CAPACITY)
        return 0;
    unsigned int offset = 0;
    while (offset < size)
    {
        std::string identifier;
        unsigned long long value = 0;
        const unsigned char* payload = nullptr;
        unsigned int length = 0;
        if (KeExposedVarsSocket::ReadFrame(data + offset, (unsigned int)(size - offset), identifier, value, payload,
                                           length) != KeExposedVarsSocket::k_FRAME_COMPLETE)
            break;
        if (payload < data + offset || payload + length > data + size)
            __builtin_trap();
        if (strcasecmp(identifier.c_str(), "<EXP>") == 0)
        {
            std::vector<KeExposedVarsSocket::Value> values;
            KeExposedVarsSocket::ParseValues(payload, length, values);
        }
        else if (strcasecmp(identifier.c_str(), "<FSF>") == 0)
        {
            std::string name;
            unsigned int word1 = 0, word2 = 0, fileSize = 0;
            const unsigned char* bytes = nullptr;
            std::string path;
            if (KeExposedVarsSocket::ParseFile(payload, length, name, word1, word2, bytes, fileSize) &&
                KeExposedVarsSocket::ResolveFilePath("/documents", name, path) &&
                (path.compare(0, 11, "/documents/") != 0 || path.find("/../") != std::string::npos))
                __builtin_trap();
        }
        offset += KeExposedVarsSocket::k_HEADER_BYTES + length;
    }
    return 0;
}
