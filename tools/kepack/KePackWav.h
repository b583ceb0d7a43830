#pragma once

#include <cstdint>
#include <vector>

// Every sound kepack synthesises (engine, weather, UI clicks) is a 16-bit mono
// PCM WAV image, which is what the sound loaders accept.
namespace KePackWav
{
// Appends the 44-byte RIFF header for sampleCount samples at rate.
void AppendHeader(std::vector<uint8_t>& out, uint32_t rate, uint32_t sampleCount);
// Appends one little-endian sample.
void AppendSample(std::vector<uint8_t>& out, int16_t sample);
}
