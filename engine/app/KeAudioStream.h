#pragma once

#include "engine/app/KeAudioStreamParams.h"
#include "engine/app/linux/KeAudioStream_Platform.h"

// One playable sound: a WAV image streamed through two 8096-byte buffers. Created,
// played and destroyed on the game thread; the audio manager's worker refills it
// while it plays. A live stream is in the manager's registry from construction to
// destruction; the WAV bytes it is given must stay loaded while it exists.
class KeAudioStream : public KeAudioStream_Platform
{
public:
    KeAudioStream();
    ~KeAudioStream() override;

    // Gives the stream a WAV image (read in place). Returns 1 when the data were taken,
    // 0 for null or empty input (the stream is left without data). Malformed data is
    // taken but plays nothing.
    unsigned int SetFileData(unsigned int size, const void* pBytes);
    // Gain = volume x group volume x this stream's channel x channel 0; pitch and loop
    // from the parameters.
    void UpdateAudioParams();

    KeAudioStreamParams m_params;
    float m_fVolume;
    float m_fGroupVolume;
    unsigned int m_uChannel;
};
