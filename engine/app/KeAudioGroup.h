#pragma once

#include "engine/core/KeCoreRandom.h"

class KeAudioStream;

// A bank of streams of which one is played at a time by index, in turn or at random
// (impacts, gear changes, co-driver calls). The owner gives each stream its data
// after CreateStreams. Game thread only. A new group, and every group right after
// CreateStreams, is disabled: nothing plays until SetEnabled(1).
class KeAudioGroup
{
public:
    KeAudioGroup();
    ~KeAudioGroup();

    void CreateStreams(unsigned int count);
    void FreeAll();
    // Disabling stops every playing stream of the group.
    void SetEnabled(unsigned int on);
    unsigned int GetAnyPlaying() const;
    // Restarts stream index at the given volume; nothing when disabled or out of range.
    void Trigger(unsigned int index, float volume);
    void TriggerNext(float volume);
    // Starts at a random index and skips streams that are playing (at most count steps).
    void TriggerRandom(float volume);
    void StopAll();

    KeAudioStream* GetStream(unsigned int index);
    unsigned int GetCount() const { return m_uCount; }
    unsigned int GetLastIndex() const { return m_uLastIndex; }
    // Streams started since the group was made: what was asked to play,
    // whatever the device has played of it since.
    unsigned int GetTriggerCount() const { return m_uTriggers; }

private:
    KeAudioStream* m_pStreams;
    unsigned int m_uCount;
    unsigned int m_uEnabled;
    unsigned int m_uLastIndex;
    unsigned int m_uTriggers;
    KeCoreRandom m_random;
};
