#pragma once

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// Builds WAV images in memory: RIFF header, then the chunks given, in order.
class KeAudioTestWav
{
public:
    std::vector<unsigned char> m_bytes;

    KeAudioTestWav()
    {
        // Room for the header up front: growing an empty vector by a range
        // trips a false overflow warning in GCC 12's optimised builds.
        m_bytes.reserve(64);
        Append("RIFF", 4);
        U32(0);
        Append("WAVE", 4);
    }

    KeAudioTestWav& Fmt(unsigned int channels, unsigned int rate, unsigned int bits)
    {
        Chunk("fmt ", 16);
        U16(1);
        U16((unsigned short)channels);
        U32(rate);
        U32(rate * channels * bits / 8);
        U16((unsigned short)(channels * bits / 8));
        U16((unsigned short)bits);
        return *this;
    }
    KeAudioTestWav& Bext(unsigned int size = 602)
    {
        Chunk("bext", size);
        m_bytes.insert(m_bytes.end(), size, 0);
        return *this;
    }
    // 16-bit samples of one constant value.
    KeAudioTestWav& Data16(unsigned int sampleCount, short value)
    {
        Chunk("data", sampleCount * 2);
        for (unsigned int i = 0; i < sampleCount; ++i)
            U16((unsigned short)value);
        return *this;
    }
    // 16-bit mono samples of a sine tone of freq Hz at rate, amplitude 0..1.
    KeAudioTestWav& Tone16(unsigned int sampleCount, unsigned int rate, double freq, double amplitude)
    {
        Chunk("data", sampleCount * 2);
        for (unsigned int i = 0; i < sampleCount; ++i)
            U16((unsigned short)(short)(amplitude * 32767.0 * std::sin(6.283185307179586 * freq * i / rate)));
        return *this;
    }
    KeAudioTestWav& Raw(const char* id, unsigned int claimedSize, unsigned int actualBytes)
    {
        Chunk(id, claimedSize);
        m_bytes.insert(m_bytes.end(), actualBytes, 0x11);
        return *this;
    }
    const void* Data() const { return m_bytes.data(); }
    unsigned int Size() const { return (unsigned int)m_bytes.size(); }

private:
    void Append(const char* p, unsigned int n) { m_bytes.insert(m_bytes.end(), p, p + n); }
    void U16(unsigned short v)
    {
        m_bytes.push_back((unsigned char)(v & 0xFF));
        m_bytes.push_back((unsigned char)(v >> 8));
    }
    void U32(unsigned int v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back((unsigned char)(v >> (8 * i)));
    }
    void Chunk(const char* id, unsigned int size)
    {
        Append(id, 4);
        U32(size);
    }
};
