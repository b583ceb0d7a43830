#pragma once

#include "engine/app/KeAudioStream_Base.h"

// Reads the PCM data of a RIFF/WAVE image in place (the bytes belong to a loaded
// resource, which must outlive the reader). Anything that is not RIFF/WAVE, or has no
// "data" chunk after a "fmt " chunk, leaves a zero format and no data, so the stream
// that owns it stays silent. Every chunk size is checked against the image.
class KeAudioStream_WavFile : public KeAudioStream_Base
{
public:
    KeAudioStream_WavFile();

    // Returns 0 only for null bytes or size 0; a malformed image still returns 1 and
    // reads as empty.
    unsigned int OpenFromMemory(const void* pBytes, unsigned int size);

    unsigned int GetDataSize() const { return m_uDataSize; }
    // How long the sound plays at its own rate; 0 without a format or data.
    float GetSeconds() const
    {
        return m_format.m_uByteRate ? float(m_uDataSize) / float(m_format.m_uByteRate) : 0.0f;
    }

protected:
    unsigned int OnReadData(void* pDestination, unsigned int bytes, unsigned int& outEnded) override;
    void OnReset() override;

private:
    void WalkChunks();

    const unsigned char* m_pImage;
    unsigned int m_uImageSize;
    unsigned int m_uPosition;     // read position, an offset into the image
    unsigned int m_uDataStart;
    unsigned int m_uDataSize;
};
