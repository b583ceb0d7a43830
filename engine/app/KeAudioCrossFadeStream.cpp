/*
 * Turns a reference level into a volume on a four-point ramp, then starts or stops the looping
 * stream to match. SetVolRefLevel only stores its result and Commit acts on it. The ramp levels
 * must not descend, since the segment search relies on their order.
 */
#include "engine/app/KeAudioCrossFadeStream.h"

#include "engine/app/KeAudioStream.h"

KeAudioCrossFadeStream::KeAudioCrossFadeStream()
    : m_pStream(new KeAudioStream()), m_fBaseFrequency(0.0f), m_uEnabled(0), m_fVolume(0.0f), m_fPitch(1.0f)
{
    m_pStream->m_params.m_uLoop = 1;
    for (unsigned int i = 0; i < 4; ++i)
    {
        m_fLevels[i] = 0.0f;
        m_fVolumes[i] = 0.0f;
    }
}

KeAudioCrossFadeStream::~KeAudioCrossFadeStream()
{
    delete m_pStream;
}

void KeAudioCrossFadeStream::SetVolRefLevel(float level, float scale)
{
    float volume;
    if (level < m_fLevels[0])
        volume = m_fVolumes[0];
    else if (level >= m_fLevels[3])
        volume = m_fVolumes[3];
    else
    {
        unsigned int segment = 0;
        // Ends at segment 2 at the latest, so segment + 1 stays inside the arrays. Levels 0, 10,
        // 20, 30 with level 15 give segment 1 and t 0.5.
        while (segment < 2 && level >= m_fLevels[segment + 1])
            ++segment;
        float span = m_fLevels[segment + 1] - m_fLevels[segment];
        // Coincident levels make a step, not a division by zero.
        float t = span > 0.0f ? (level - m_fLevels[segment]) / span : 1.0f;
        volume = m_fVolumes[segment] + (m_fVolumes[segment + 1] - m_fVolumes[segment]) * t;
    }
    m_fVolume = volume * scale;
}

void KeAudioCrossFadeStream::Commit()
{
    if (m_uEnabled && m_fVolume > 0.0f)
    {
        m_pStream->m_params.m_fPitch = m_fPitch;
        m_pStream->m_fVolume = m_fVolume;
        // A stream that already plays gets the new values from the audio manager's next Update; a
        // stopped one needs them before Play.
        if (!m_pStream->GetIsPlaying())
        {
            m_pStream->UpdateAudioParams();
            m_pStream->Play();
        }
    }
    else if (m_pStream->GetIsPlaying())
    {
        m_pStream->Stop();
    }
}
