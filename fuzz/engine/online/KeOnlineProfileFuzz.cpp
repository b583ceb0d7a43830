// The profile file is whatever the data folder holds: the whole input is
// one file's text, parsed as the services parse it.
#include "engine/online/KeOnlineProfile.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KeOnlineProfile profile;
    std::string error;
    profile.Parse(std::string(reinterpret_cast<const char*>(data), size), error);
    return 0;
}
