#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reads a PNG as 8-bit grey levels (colour is converted to luminance, alpha
// dropped, 16-bit samples narrowed) for height maps.
class KePackPng
{
public:
    // Returns 1, or 0 with a message in outError.
    static uint32_t ReadGrey(const std::string& path, std::vector<uint8_t>& outSamples, uint32_t& outWidth,
                             uint32_t& outHeight, std::string& outError);
};
