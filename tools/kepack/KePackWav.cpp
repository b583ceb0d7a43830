/*
 * Builds a WAV image in a byte vector: the header first, then one call per sample. The header
 * already states the data size, so callers must append exactly the promised number of samples.
 */
#include "tools/kepack/KePackWav.h"

#include <cstring>

namespace
{
uint8_t* PutU16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    return p + 2;
}

uint8_t* PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
    return p + 4;
}

// The array reference accepts only four-character literals; their terminator isn't copied.
uint8_t* PutTag(uint8_t* p, const char (&tag)[5])
{
    std::memcpy(p, tag, 4);
    return p + 4;
}
}

void KePackWav::AppendHeader(std::vector<uint8_t>& out, uint32_t rate, uint32_t sampleCount)
{
    // Filled in a fixed block: inserting tag bytes at the vector's end draws
    // false overlap warnings from GCC's optimiser in release builds.
    uint8_t header[44];
    uint8_t* p = header;
    p = PutTag(p, "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 882 samples give 36 + 1764 = 1800.
    p = PutU32(p, 36 + sampleCount * 2);
    p = PutTag(p, "WAVE");
    p = PutTag(p, "fmt ");
    p = PutU32(p, 16);
    p = PutU16(p, 1);  // PCM
    p = PutU16(p, 1);  // mono
    p = PutU32(p, rate);
    p = PutU32(p, rate * 2);
    p = PutU16(p, 2);
    p = PutU16(p, 16);
    p = PutTag(p, "data");
    PutU32(p, sampleCount * 2);
    const size_t at = out.size();
    out.resize(at + sizeof(header));
    std::memcpy(out.data() + at, header, sizeof(header));
}

void KePackWav::AppendSample(std::vector<uint8_t>& out, int16_t sample)
{
    // Unsigned bits make the shift well defined: -2 becomes 0xFFFE, stored as FE FF.
    const uint16_t bits = uint16_t(sample);
    out.push_back(uint8_t(bits));
    out.push_back(uint8_t(bits >> 8));
}
