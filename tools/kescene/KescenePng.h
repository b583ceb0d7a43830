#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes RGBA pixels stored bottom row first (as GL reads them) as an 8-bit RGB
// PNG, top row first. Returns 1, or 0 with a reason in outError.
uint32_t KescenePngWriteBottomUp(const std::string& path, const std::vector<uint8_t>& rgba, uint32_t width,
                                 uint32_t height, std::string& outError);
