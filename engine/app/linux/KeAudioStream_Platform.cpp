/*
 * Plays one stream through an OpenAL source fed by two buffers that are refilled in turn.
 * SetupStreamData takes the data and picks the format, Play creates the source and fills the
 * buffers, and ThreadUpdateSoundBuffer later refills those that have been played. Stop deletes the
 * source and buffers, while Pause keeps them so that Play can continue. The methods that touch
 * OpenAL take the shared buffer mutex themselves and can call each other, since it is recursive.
 */
#include "engine/app/linux/KeAudioStream_Platform.h"

#include "engine/app/KeAudioManager.h"
#include "engine/app/KeAudioStream_Base.h"

#include <AL/al.h>

#include <cstring>
#include <mutex>

namespace
{
std::recursive_mutex* BufferMutex()
{
    return g_pKeAudioManager ? &g_pKeAudioManager->m_platform.m_bufferMutex : nullptr;
}

// Locks the buffer mutex when a manager exists; streams made without one (tests of
// the data path) have no OpenAL objects to guard.
struct BufferLock
{
    // Kept from the constructor so that the unlock hits the same mutex even if the global manager
    // pointer changes in between.
    std::recursive_mutex* m_pMutex;
    BufferLock() : m_pMutex(BufferMutex())
    {
        if (m_pMutex)
            m_pMutex->lock();
    }
    ~BufferLock()
    {
        if (m_pMutex)
            m_pMutex->unlock();
    }
};

bool HaveDevice()
{
    return g_pKeAudioManager && g_pKeAudioManager->m_platform.HasContext();
}
}

KeAudioStream_Platform::KeAudioStream_Platform()
    : m_pData(nullptr), m_uSource(0), m_uPlaying(0), m_fSampleRate(0.0f), m_uChannels(0), m_uBitsPerSample(0),
      m_iALFormat(-1)
{
    m_uBuffers[0] = m_uBuffers[1] = 0;
}

KeAudioStream_Platform::~KeAudioStream_Platform()
{
    Destroy();
}

// Returns 1 when this call created the objects; an existing source gives 0, as failure does. Play
// passes the result on as initial, so freshly made buffers are filled directly instead of being
// unqueued.
unsigned int KeAudioStream_Platform::CreateAL()
{
    BufferLock lock;
    if (m_uSource != 0 || m_fSampleRate == 0.0f || m_iALFormat == -1 || !HaveDevice())
        return 0;
    // Clears an error left by earlier calls, which the checks below would otherwise take for their
    // own.
    alGetError();
    alGenBuffers(2, m_uBuffers);
    if (alGetError() != AL_NO_ERROR)
    {
        m_uBuffers[0] = m_uBuffers[1] = 0;
        return 0;
    }
    alGenSources(1, &m_uSource);
    if (alGetError() != AL_NO_ERROR)
    {
        alDeleteBuffers(2, m_uBuffers);
        m_uBuffers[0] = m_uBuffers[1] = 0;
        m_uSource = 0;
        return 0;
    }
    return 1;
}

void KeAudioStream_Platform::DestroyAL()
{
    BufferLock lock;
    if (m_uSource != 0)
    {
        // OpenAL refuses to delete a buffer that is still attached to a source, so the source is
        // stopped, emptied and deleted first.
        alSourceStop(m_uSource);
        alSourcei(m_uSource, AL_BUFFER, 0);
        alDeleteSources(1, &m_uSource);
        m_uSource = 0;
    }
    if (m_uBuffers[0] != 0 || m_uBuffers[1] != 0)
    {
        alDeleteBuffers(2, m_uBuffers);
        m_uBuffers[0] = m_uBuffers[1] = 0;
    }
}

void KeAudioStream_Platform::UpdateAudioParams(const KeAudioStreamParams& params)
{
    BufferLock lock;
    m_applied = params;
    if (m_uSource != 0)
    {
        alSourcef(m_uSource, AL_PITCH, params.m_fPitch);
        alSourcef(m_uSource, AL_GAIN, params.m_fGain);
    }
}

void KeAudioStream_Platform::Play()
{
    BufferLock lock;
    unsigned int created = CreateAL();
    if (m_uSource == 0 || m_uPlaying)
        return;
    UpdateAudioParams(m_applied);
    UpdateSoundBuffer(created);
    ALint state = 0;
    // UpdateSoundBuffer may have started the source already, and alSourcePlay on a playing source
    // would restart it from the beginning.
    alGetSourcei(m_uSource, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING)
        alSourcePlay(m_uSource);
    m_uPlaying = 1;
    if (g_pKeAudioManager)
        g_pKeAudioManager->m_platform.AddPlaying(this);
}

void KeAudioStream_Platform::Pause()
{
    BufferLock lock;
    if (m_uSource == 0 || !m_uPlaying)
        return;
    alSourcePause(m_uSource);
    m_uPlaying = 0;
    if (g_pKeAudioManager)
        g_pKeAudioManager->m_platform.RemovePlaying(this);
}

void KeAudioStream_Platform::Stop()
{
    BufferLock lock;
    if (m_uSource == 0)
        return;
    Pause();
    if (m_pData)
        m_pData->Reset(1);
    DestroyAL();
}

void KeAudioStream_Platform::Destroy()
{
    Stop();
    DestroyAL();
    BufferLock lock;
    m_uPlaying = 0;
    if (g_pKeAudioManager)
        g_pKeAudioManager->m_platform.RemovePlaying(this);
    m_fSampleRate = 0.0f;
    // Deleted under the lock, because a refill on the worker reads from m_pData.
    delete m_pData;
    m_pData = nullptr;
}

void KeAudioStream_Platform::SetupStreamData(KeAudioStream_Base*& ioSource)
{
    BufferLock lock;
    // Ownership moves here: the old data is deleted and the caller's pointer is cleared.
    delete m_pData;
    m_pData = ioSource;
    ioSource = nullptr;
    if (!m_pData)
    {
        m_fSampleRate = 0.0f;
        m_iALFormat = -1;
        return;
    }
    const KeAudioStream_Base::Format& format = m_pData->GetFormat();
    m_fSampleRate = (float)format.m_uSampleRate;
    m_uChannels = format.m_uChannels;
    m_uBitsPerSample = format.m_uBitsPerSample;
    // A layout not listed below, such as 24-bit stereo, leaves -1, and CreateAL then refuses to
    // make a source.
    m_iALFormat = -1;
    if (m_uChannels == 1 && m_uBitsPerSample == 8)
        m_iALFormat = AL_FORMAT_MONO8;
    else if (m_uChannels == 1 && m_uBitsPerSample == 16)
        m_iALFormat = AL_FORMAT_MONO16;
    else if (m_uChannels == 2 && m_uBitsPerSample == 8)
        m_iALFormat = AL_FORMAT_STEREO8;
    else if (m_uChannels == 2 && m_uBitsPerSample == 16)
        m_iALFormat = AL_FORMAT_STEREO16;
}

void KeAudioStream_Platform::UpdateSoundBuffer(unsigned int initial)
{
    BufferLock lock;
    if (!m_pData)
        return;
    ALint count = 2;
    if (!initial)
    {
        if (m_uSource == 0)
            return;
        alGetSourcei(m_uSource, AL_BUFFERS_PROCESSED, &count);
    }
    if (count <= 0)
        return;

    for (ALint i = 0; i < count; ++i)
    {
        unsigned int ended = 0;
        unsigned int read = m_pData->ReadData(m_sampleBuffer, k_BUFFER_BYTES, ended);
        if (read == 0 && !m_applied.m_uLoop)
        {
            // No data is left, but queued buffers may still be sounding. The stream goes on the
            // stop list once the source has stopped, so its tail is heard; until then later passes
            // come back here.
            ALint state = AL_STOPPED;
            if (m_uSource != 0)
                alGetSourcei(m_uSource, AL_SOURCE_STATE, &state);
            if (state == AL_STOPPED && g_pKeAudioManager)
                g_pKeAudioManager->m_platform.AddStopStream(this);
            return;
        }
        if (m_uSource == 0)
            return;

        // A looping stream continues from the data's start within the same buffer.
        unsigned int emptyReads = read == 0 ? 1u : 0u;
        // With a 4000-byte buffer and 1500 bytes left, the first read gives 1500, the next 0, then
        // Reset(0) rewinds and 2500 more fill it. Two empty reads in a row end the loop, so data
        // without content cannot spin here.
        while (read < k_BUFFER_BYTES && m_applied.m_uLoop)
        {
            if (emptyReads > 0)
            {
                if (emptyReads > 1)
                    break;
                m_pData->Reset(0);
            }
            unsigned int more = m_pData->ReadData(m_sampleBuffer + read, k_BUFFER_BYTES - read, ended);
            emptyReads = more == 0 ? emptyReads + 1 : 0u;
            read += more;
        }

        if (read == 0)
        {
            // Reached by a looping stream whose data is empty: one frame of silence, 4 bytes for
            // 16-bit stereo, is queued instead.
            unsigned int frame = (unsigned int)(m_uBitsPerSample / 8) * m_uChannels;
            read = frame > k_BUFFER_BYTES ? k_BUFFER_BYTES : frame;
            std::memset(m_sampleBuffer, 0, read);
        }

        ALuint buffer = 0;
        if (initial)
            buffer = m_uBuffers[i];
        else
            alSourceUnqueueBuffers(m_uSource, 1, &buffer);
        alBufferData(buffer, m_iALFormat, m_sampleBuffer, (ALsizei)read, (ALsizei)m_fSampleRate);
        alSourceQueueBuffers(m_uSource, 1, &buffer);
        if (g_pKeAudioManager)
            g_pKeAudioManager->m_platform.CountRefill();
        if (read < k_BUFFER_BYTES)
            break;
    }

    ALint state = 0;
    // A source stops by itself when its queue runs dry, for instance after a late refill, and
    // queueing new buffers does not restart it.
    alGetSourcei(m_uSource, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING)
        alSourcePlay(m_uSource);
}

void KeAudioStream_Platform::ThreadUpdateSoundBuffer()
{
    BufferLock lock;
    if (m_uPlaying && m_uSource != 0)
        UpdateSoundBuffer(0);
}

void KeAudioStream_Platform::OnSetActive(unsigned int active)
{
    BufferLock lock;
    // m_uPlaying keeps its value below, so the stream still counts as playing while the
    // application is inactive.
    if (m_uSource == 0)
        return;
    if (active)
        alSourcePlay(m_uSource);
    else
        alSourcePause(m_uSource);
}
