/*
 * Joins a sound's data reader, its volume factors and its playback half. SetFileData replaces the
 * reader, and UpdateAudioParams folds the volumes into one gain and passes it down. Volume changes
 * are not heard until that call is made.
 */
#include "engine/app/KeAudioStream.h"

#include "engine/app/KeAudioManager.h"
#include "engine/app/KeAudioStream_WavFile.h"

KeAudioStream::KeAudioStream() : m_fVolume(1.0f), m_fGroupVolume(1.0f), m_uChannel(1)
{
    if (g_pKeAudioManager)
        g_pKeAudioManager->AddStream(this);
}

KeAudioStream::~KeAudioStream()
{
    // Leaves the registry first, so the manager's Update cannot reach a stream that is being torn
    // down.
    if (g_pKeAudioManager)
        g_pKeAudioManager->RemoveStream(this);
    Destroy();
    if (g_pKeAudioManager)
        g_pKeAudioManager->m_platform.RemoveStopStream(this);
}

unsigned int KeAudioStream::SetFileData(unsigned int size, const void* pBytes)
{
    Destroy();
    if (!pBytes || size == 0)
        return 0;
    KeAudioStream_WavFile* pReader = new KeAudioStream_WavFile();
    // The result can be ignored: null and zero size, the cases it refuses, were turned away above.
    pReader->OpenFromMemory(pBytes, size);
    KeAudioStream_Base* pSource = pReader;
    SetupStreamData(pSource);
    return 1;
}

void KeAudioStream::UpdateAudioParams()
{
    // The gain goes into a copy, so m_params.m_fGain is neither used nor changed.
    KeAudioStreamParams params = m_params;
    float channel = 1.0f;
    float master = 1.0f;
    if (g_pKeAudioManager)
    {
        if (m_uChannel < KeAudioManager::k_CHANNEL_COUNT)
            channel = g_pKeAudioManager->m_fChannelVolumes[m_uChannel];
        master = g_pKeAudioManager->m_fChannelVolumes[0];
    }
    params.m_fGain = m_fVolume * m_fGroupVolume * channel * master;
    KeAudioStream_Platform::UpdateAudioParams(params);
}
