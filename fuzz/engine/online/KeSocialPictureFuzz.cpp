// Profile pictures come from files and downloads: the whole input is one
// picture, decoded into premultiplied rows as the social service does.
#include "engine/online/KeSocialManager.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KeSocialProfilePicture picture;
    std::string reason;
    KeSocialManager::DecodePicture(std::vector<uint8_t>(data, data + size), picture, reason);
    return 0;
}
