#pragma once

#include <string>
#include <vector>

// Records what the audio manager mixes, through OpenAL Soft's loopback device,
// as 16-bit stereo at a fixed rate, and writes it as a WAV file. Open it before
// the audio manager (it asks for the loopback device), Attach once the manager
// is open, then Capture each frame's time after the manager's update: the
// buffers are refilled on this thread instead of the worker's, so a run of
// fixed frames gives the same samples every time. Game thread.
class KeAudioLoopbackCapture
{
public:
    explicit KeAudioLoopbackCapture(unsigned int rateHz);
    ~KeAudioLoopbackCapture();
    KeAudioLoopbackCapture(const KeAudioLoopbackCapture&) = delete;
    KeAudioLoopbackCapture& operator=(const KeAudioLoopbackCapture&) = delete;

    // Takes over the manager's refills (no worker thread). 0 when the manager
    // has no loopback device: the capture then stays silent.
    unsigned int Attach();
    // Refills the playing streams and mixes dt seconds (whole sample frames;
    // the part of a frame left over is mixed with the next call).
    void Capture(float dt);
    // 1 when the file was written whole.
    unsigned int WriteWav(const char* path) const;

    // Interleaved left, right.
    const std::vector<short>& GetSamples() const { return m_samples; }
    unsigned int GetRate() const { return m_uRate; }

private:
    unsigned int m_uRate;
    double m_dTime;            // seconds captured so far
    unsigned long long m_uFrames;
    std::vector<short> m_samples;
    std::vector<short> m_chunk;
};
