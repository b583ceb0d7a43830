#pragma once

#include "engine/app/KeAudioStreamParams.h"

class KeAudioStream_Base;

// Linux half of a stream, on OpenAL Soft: one source and two buffers of 8096 bytes
// refilled from the data source. Every OpenAL call and every touch of the data source
// happens under the audio manager's buffer mutex: the game thread plays, stops and
// destroys; the worker thread ".KeAudioStreamThread" refills (ThreadUpdateSoundBuffer).
// Without an OpenAL device nothing is created and the stream stays silent.
class KeAudioStream_Platform
{
public:
    static const unsigned int k_BUFFER_BYTES = 8096;

    KeAudioStream_Platform();
    virtual ~KeAudioStream_Platform();

    void Play();
    void Pause();
    void Stop();
    // Stops, releases the OpenAL objects and deletes the data source.
    void Destroy();
    unsigned int GetIsPlaying() const { return m_uPlaying; }

    // Returns 1 when it created the source and buffers (not before: 0 when they exist,
    // when there is no device, or when the data has no valid format).
    unsigned int CreateAL();
    void DestroyAL();
    void UpdateAudioParams(const KeAudioStreamParams& params);
    void UpdateSoundBuffer(unsigned int initial);
    void ThreadUpdateSoundBuffer();
    // Takes ownership of the source and clears the caller's pointer.
    void SetupStreamData(KeAudioStream_Base*& ioSource);
    // The source the stream reads (owned by it; null without data). Link other
    // sources to it only while the stream is not playing: the worker reads it.
    KeAudioStream_Base* GetDataSource() const { return m_pData; }
    void OnSetActive(unsigned int active);

    unsigned int GetSourceName() const { return m_uSource; }
    float GetSampleRate() const { return m_fSampleRate; }
    int GetALFormat() const { return m_iALFormat; }
    const KeAudioStreamParams& GetAppliedParams() const { return m_applied; }

protected:
    KeAudioStream_Base* m_pData;
    KeAudioStreamParams m_applied;
    unsigned int m_uSource;
    unsigned int m_uBuffers[2];
    unsigned char m_sampleBuffer[k_BUFFER_BYTES];
    unsigned int m_uPlaying;
    float m_fSampleRate;
    unsigned short m_uChannels;
    unsigned short m_uBitsPerSample;
    int m_iALFormat;   // -1 when the format is not 8/16-bit mono/stereo
};
