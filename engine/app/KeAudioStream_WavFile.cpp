#include "engine/app/KeAudioStream_WavFile.h"

#include <cstring>

namespace
{
unsigned int ReadU32LE(const unsigned char* p)
{
    return (unsigned int)p[0] | ((unsigned int)p[1] << 8) | ((unsigned int)p[2] << 16) | ((unsigned int)p[3] << 24);
}
}

KeAudioStream_WavFile::KeAudioStream_WavFile()
    : m_pImage(nullptr), m_uImageSize(0), m_uPosition(0), m_uDataStart(0), m_uDataSize(0)
{
}

unsigned int KeAudioStream_WavFile::OpenFromMemory(const void* pBytes, unsigned int size)
{
    if (!pBytes || size == 0)
        return 0;
    m_pImage = static_cast<const unsigned char*>(pBytes);
    m_uImageSize = size;
    m_uPosition = 0;
    m_uDataStart = 0;
    m_uDataSize = 0;
    m_format = Format();
    WalkChunks();
    m_uPosition = m_uDataStart;
    return 1;
}

void KeAudioStream_WavFile::WalkChunks()
{
    if (m_uImageSize < 12 || std::memcmp(m_pImage, "RIFF", 4) != 0 || std::memcmp(m_pImage + 8, "WAVE", 4) != 0)
        return;

    unsigned int formatSeen = 0;
    unsigned long long offset = 12;
    // 64-bit offsets: a chunk size near 4 GiB must end the walk, not wrap it back
    // into the image.
    while (offset + 8 <= m_uImageSize)
    {
        const unsigned char* pHeader = m_pImage + offset;
        unsigned int chunkSize = ReadU32LE(pHeader + 4);
        unsigned long long body = offset + 8;
        unsigned long long available = m_uImageSize - body;
        if (std::memcmp(pHeader, "fmt ", 4) == 0)
        {
            Format format;
            unsigned int take = chunkSize < 20 ? chunkSize : 20u;
            if (take > available)
                return;
            std::memcpy(&format, m_pImage + body, take);
            m_format = format;
            formatSeen = 1;
        }
        else if (std::memcmp(pHeader, "bext", 4) == 0)
        {
            // A broadcast extension must be followed by its own format chunk.
            formatSeen = 0;
        }
        else if (std::memcmp(pHeader, "data", 4) == 0)
        {
            if (!formatSeen)
                break;
            m_uDataStart = (unsigned int)body;
            // A data chunk that claims more than the image holds is read up to the end
            // of the image.
            m_uDataSize = chunkSize <= available ? chunkSize : (unsigned int)available;
            return;
        }
        // RIFF pads every odd-sized chunk to an even length; the pad byte is
        // not counted in its size.
        offset = body + chunkSize + (chunkSize & 1u);
    }
    // No playable data: forget any format so that the stream stays silent.
    m_format = Format();
}

unsigned int KeAudioStream_WavFile::OnReadData(void* pDestination, unsigned int bytes, unsigned int& outEnded)
{
    unsigned int dataEnd = m_uDataStart + m_uDataSize;
    if (m_uPosition >= dataEnd)
    {
        outEnded = 1;
        return 0;
    }
    unsigned int count = dataEnd - m_uPosition;
    if (count > bytes)
        count = bytes;
    std::memcpy(pDestination, m_pImage + m_uPosition, count);
    m_uPosition += count;
    return count;
}

void KeAudioStream_WavFile::OnReset()
{
    m_uPosition = m_uDataStart;
}
