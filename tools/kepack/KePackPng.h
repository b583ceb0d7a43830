#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads a PNG as 8-bit grey levels (colour is converted to luminance, alpha
// dropped, 16-bit samples narrowed) for height maps.
class KePackPng
{
public:
    // The largest side, in pixels, of any image kepack reads: the largest
    // texture the renderer accepts. Declared sizes are checked against it
    // before anything is allocated, so a small file cannot ask for gigabytes.
    static constexpr uint32_t k_MAX_SIDE = 4096;

    // Returns 1, or 0 with a message in outError.
    static uint32_t ReadGrey(const std::string& path, std::vector<uint8_t>& outSamples, uint32_t& outWidth,
                             uint32_t& outHeight, std::string& outError);
    // The same from bytes in memory; shownPath names them in messages.
    static uint32_t ReadGreyMemory(const uint8_t* bytes, size_t size, const std::string& shownPath,
                                   std::vector<uint8_t>& outSamples, uint32_t& outWidth, uint32_t& outHeight,
                                   std::string& outError);
};
