#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Sounds synthesised at build time as 16-bit mono PCM WAV files at 22050 Hz:
// "rain" (a loop of filtered noise with scattered drops; its end joins its
// start) and "thunder" (a crack followed by a long low rumble). Options:
// sound= rain or thunder, seconds= (0.5 to 20), seed= (a number; another
// seed gives another rumble). The same options give the same bytes.
namespace KePackWeatherSound
{
// 0 with outError for an unknown sound or a bad option.
uint32_t Synthesise(const std::map<std::string, std::string>& options, std::vector<uint8_t>& outWav,
                    std::string& outError);
} // namespace KePackWeatherSound
