#pragma once

#include "engine/core/KeCoreRandom.h"

#include <vector>

// A data source for a stream: hands out PCM bytes in order and can rewind. Linked
// sources of the same format may continue it: when it runs out, one of them (picked
// at random) becomes current and plays from its start. Owned by the stream it was
// given to; read under the audio manager's buffer mutex (game or worker thread).
class KeAudioStream_Base
{
public:
    // The 20 bytes of a WAV "fmt " chunk (PCM fields, then four more bytes).
    struct Format
    {
        unsigned short m_uFormatTag = 0;
        unsigned short m_uChannels = 0;
        unsigned int m_uSampleRate = 0;
        unsigned int m_uByteRate = 0;
        unsigned short m_uBlockAlign = 0;
        unsigned short m_uBitsPerSample = 0;
        unsigned char m_extra[4] = {0, 0, 0, 0};
    };
    static_assert(sizeof(Format) == 20, "the format is the 20 bytes of a fmt chunk");

    KeAudioStream_Base();
    virtual ~KeAudioStream_Base();

    // Reads up to bytes from the current source; outEnded is set when it had nothing
    // left, in which case a linked source (if any) becomes current. Returns the count.
    virtual unsigned int ReadData(void* pDestination, unsigned int bytes, unsigned int& outEnded);
    // Rewinds the current source; full also rewinds this one and makes it current.
    virtual void Reset(unsigned int full);

    // Adds a source that may continue this one. Returns 1, or 0 when pOther is null or
    // its format differs (nothing is added then). Not owned.
    unsigned int AddLinkedStream(KeAudioStream_Base* pOther);

    const Format& GetFormat() const { return m_format; }
    // The sources that may follow this one when it ends.
    const std::vector<KeAudioStream_Base*>& GetLinked() const { return m_linked; }

protected:
    virtual unsigned int OnReadData(void* pDestination, unsigned int bytes, unsigned int& outEnded) = 0;
    virtual void OnReset() = 0;

    Format m_format;
    std::vector<KeAudioStream_Base*> m_linked;
    KeAudioStream_Base* m_pCurrent;   // null: this source itself
    KeCoreRandom m_random;
};
