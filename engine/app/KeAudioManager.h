#pragma once

#include "engine/app/KeAppListener.h"
#include "engine/app/linux/KeAudioManager_Platform.h"

#include <mutex>
#include <set>

class KeAudioStream;

// The audio engine: the registry of live streams, 32 volume channels that fade
// toward their targets, and the worker thread ".KeAudioStreamThread" (started by the
// first Update) that refills playing streams every 16 ms, 256 ms while inactive.
// Channel 0 scales every stream. Open, Close and Update run on the game thread.
// Locks, always in this order: m_registryMutex, the platform's buffer mutex, its
// stop-list mutex.
class KeAudioManager : public KeAppListener
{
public:
    static const unsigned int k_CHANNEL_COUNT = 32;

    // Creates the manager once; a second Open does nothing. Without an OpenAL output
    // device the manager still opens and stays silent.
    static void Open();
    static void Close();

    void Update(float dt);
    void AddStream(KeAudioStream* pStream);
    void RemoveStream(KeAudioStream* pStream);

    void OnResizeWindow(unsigned int, unsigned int, unsigned int) override {}
    void OnSetActive(unsigned int active) override;

    static std::recursive_mutex ms_safeMutex;

    KeAudioManager_Platform m_platform;
    std::set<KeAudioStream*> m_streams;
    std::recursive_mutex m_registryMutex;
    unsigned int m_uStarted;
    float m_fChannelVolumes[k_CHANNEL_COUNT];   // current, 0..1
    float m_fChannelTargets[k_CHANNEL_COUNT];   // each current value moves 2 per second toward this

private:
    KeAudioManager();
    ~KeAudioManager() override;
};

extern KeAudioManager* g_pKeAudioManager;
