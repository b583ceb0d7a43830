/*
 * Advances the mix by the time it is given and collects the result. The constructor publishes the
 * rate in a static of the platform half, Attach claims the refills, and each Capture refills the
 * streams before rendering, so that the mixer has data for the stretch it is about to produce.
 */
#include "engine/app/KeAudioLoopbackCapture.h"

#include "engine/app/KeAudioManager.h"

#include <cmath>
#include <cstdio>

KeAudioLoopbackCapture::KeAudioLoopbackCapture(unsigned int rateHz) : m_uRate(rateHz), m_dTime(0.0), m_uFrames(0)
{
    KeAudioManager_Platform::ms_uLoopbackRateHz = rateHz;
}

KeAudioLoopbackCapture::~KeAudioLoopbackCapture()
{
    KeAudioManager_Platform::ms_uLoopbackRateHz = 0;
}

// Has to run before the manager's first Update, which calls OnStart unless m_uStarted is already
// set.
unsigned int KeAudioLoopbackCapture::Attach()
{
    if (!g_pKeAudioManager)
        return 0;
    // No worker: Capture refills on this thread, so the mix does not depend
    // on the worker's timing.
    g_pKeAudioManager->m_uStarted = 1;
    return g_pKeAudioManager->m_platform.m_uLoopback ? 1u : 0u;
}

void KeAudioLoopbackCapture::Capture(float dt)
{
    if (!(dt > 0.0f) || !std::isfinite(dt))
        return;
    m_dTime += dt;
    // Counted from the summed time, not from each dt, so lost fractions do not pile up. At 44100
    // Hz a dt of 1/64 s is 689.0625 frames: fifteen calls give 689 and the sixteenth gives 690.
    const unsigned long long until = (unsigned long long)(m_dTime * double(m_uRate));
    const unsigned int frames = until > m_uFrames ? unsigned(until - m_uFrames) : 0u;
    m_uFrames += frames;
    if (frames == 0)
        return;
    // Zeroed first, so without a manager the stretch is recorded as silence and the length still
    // matches the time.
    m_chunk.assign(size_t(frames) * 2u, 0);
    if (g_pKeAudioManager)
    {
        g_pKeAudioManager->m_platform.UpdatePlayingBuffers();
        g_pKeAudioManager->m_platform.RenderLoopback(m_chunk.data(), frames);
    }
    m_samples.insert(m_samples.end(), m_chunk.begin(), m_chunk.end());
}

unsigned int KeAudioLoopbackCapture::WriteWav(const char* path) const
{
    FILE* f = path ? std::fopen(path, "wb") : nullptr;
    if (!f)
        return 0;
    const unsigned int bytes = unsigned(m_samples.size() * 2);
    auto u32 = [&](unsigned int v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](unsigned short v) { std::fwrite(&v, 2, 1, f); };
    std::fwrite("RIFF", 1, 4, f);
    // The size counts what follows this field: 4 bytes of "WAVE", 24 of format chunk, 8 of data
    // header, then the samples.
    u32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(2);
    u32(m_uRate);
    u32(m_uRate * 4);
    u16(4);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(bytes);
    const bool ok = std::fwrite(m_samples.data(), 2, m_samples.size(), f) == m_samples.size();
    return std::fclose(f) == 0 && ok ? 1u : 0u;
}
