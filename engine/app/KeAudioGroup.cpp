/*
 * Plays sounds from an owned array of streams, picked by index, in rotation or at random.
 * TriggerNext and TriggerRandom both end in Trigger, which checks the enabled flag, restarts the
 * stream and counts the start. FreeAll clears that flag, so SetEnabled has to follow
 * CreateStreams.
 */
#include "engine/app/KeAudioGroup.h"

#include "engine/app/KeAudioStream.h"

#include <chrono>

KeAudioGroup::KeAudioGroup() : m_pStreams(nullptr), m_uCount(0), m_uEnabled(0), m_uLastIndex(0), m_uTriggers(0)
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // The seed is the low 32 bits of a millisecond clock, so groups built within the same
    // millisecond draw the same sequence.
    m_random.init_genrand((unsigned int)ms.count());
}

KeAudioGroup::~KeAudioGroup()
{
    FreeAll();
}

void KeAudioGroup::CreateStreams(unsigned int count)
{
    FreeAll();
    if (count == 0)
        return;
    m_pStreams = new KeAudioStream[count];
    m_uCount = count;
}

KeAudioStream* KeAudioGroup::GetStream(unsigned int index)
{
    return index < m_uCount ? &m_pStreams[index] : nullptr;
}

void KeAudioGroup::FreeAll()
{
    delete[] m_pStreams;
    m_pStreams = nullptr;
    m_uCount = 0;
    m_uEnabled = 0;
}

void KeAudioGroup::SetEnabled(unsigned int on)
{
    m_uEnabled = on ? 1u : 0u;
    if (!on)
        StopAll();
}

unsigned int KeAudioGroup::GetAnyPlaying() const
{
    for (unsigned int i = 0; i < m_uCount; ++i)
    {
        if (m_pStreams[i].GetIsPlaying())
            return 1;
    }
    return 0;
}

void KeAudioGroup::Trigger(unsigned int index, float volume)
{
    if (!m_uEnabled || index >= m_uCount)
        return;
    KeAudioStream& stream = m_pStreams[index];
    if (stream.GetIsPlaying())
        stream.Stop();
    // Stored as the group factor, which leaves the stream's own m_fVolume alone, and applied
    // before Play so the sound does not start at its previous gain.
    stream.m_fGroupVolume = volume;
    stream.UpdateAudioParams();
    stream.Play();
    ++m_uTriggers;
}

void KeAudioGroup::TriggerNext(float volume)
{
    if (m_uCount == 0)
        return;
    // Steps before playing: a new group of three plays 1, then 2, then 0. The index moves on even
    // while the group is disabled.
    m_uLastIndex = m_uLastIndex + 1 >= m_uCount ? 0u : m_uLastIndex + 1;
    Trigger(m_uLastIndex, volume);
}

void KeAudioGroup::TriggerRandom(float volume)
{
    if (m_uCount == 0)
        return;
    unsigned int start = m_random.genrand_u32() % m_uCount;
    unsigned int index = start;
    // When every stream is busy the walk comes back round to start, and Trigger cuts that stream
    // off and restarts it.
    for (unsigned int step = 0; step < m_uCount; ++step)
    {
        if (!m_pStreams[index].GetIsPlaying())
            break;
        index = index + 1 >= m_uCount ? 0u : index + 1;
    }
    Trigger(index, volume);
}

void KeAudioGroup::StopAll()
{
    for (unsigned int i = 0; i < m_uCount; ++i)
    {
        if (m_pStreams[i].GetIsPlaying())
            m_pStreams[i].Stop();
    }
}
