/*
 * Holds the audio singleton and drives it from Update, which fades the channel volumes, pushes the
 * resulting gains to the playing streams and then runs the platform half. Streams enter and leave
 * the registry from their own constructor and destructor, so the manager must be open before a
 * stream is made, or that stream never registers.
 */
#include "engine/app/KeAudioManager.h"

#include "engine/app/KeApp.h"
#include "engine/app/KeAudioStream.h"

KeAudioManager* g_pKeAudioManager = nullptr;
std::recursive_mutex KeAudioManager::ms_safeMutex;

KeAudioManager::KeAudioManager() : m_platform(this), m_uStarted(0)
{
    for (unsigned int i = 0; i < k_CHANNEL_COUNT; ++i)
    {
        m_fChannelVolumes[i] = 1.0f;
        m_fChannelTargets[i] = 1.0f;
    }
    if (g_pApp)
        g_pApp->AddAppListener(this);
}

KeAudioManager::~KeAudioManager()
{
    if (g_pApp)
        g_pApp->RemoveAppListener(this);
}

void KeAudioManager::Open()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    if (g_pKeAudioManager)
        return;
    g_pKeAudioManager = new KeAudioManager();
}

void KeAudioManager::Close()
{
    std::lock_guard<std::recursive_mutex> lock(ms_safeMutex);
    KeAudioManager* pManager = g_pKeAudioManager;
    if (!pManager)
        return;
    // Streams still alive after this point keep no OpenAL objects: release them while
    // the context exists, then let the platform half join the worker.
    {
        // The inner scope lets go of this mutex before the delete below, which destroys it
        // together with the manager.
        std::lock_guard<std::recursive_mutex> registryLock(pManager->m_registryMutex);
        for (KeAudioStream* pStream : pManager->m_streams)
            pStream->Stop();
    }
    delete pManager;
    g_pKeAudioManager = nullptr;
}

void KeAudioManager::Update(float dt)
{
    // Starting here and not in Open leaves a gap in which a loopback capture can set m_uStarted
    // and keep the worker from running.
    if (!m_uStarted)
    {
        m_uStarted = 1;
        m_platform.OnStart();
    }

    // A full 0 to 1 fade takes half a second. The clamps stop it at the target: 0.95 heading for 1
    // with a dt of 0.05 has a step of 0.1 and lands on 1.
    float step = 2.0f * dt;
    for (unsigned int i = 0; i < k_CHANNEL_COUNT; ++i)
    {
        float current = m_fChannelVolumes[i];
        float target = m_fChannelTargets[i];
        if (current < target)
            current = current + step > target ? target : current + step;
        else if (current > target)
            current = current - step < target ? target : current - step;
        m_fChannelVolumes[i] = current;
    }

    {
        std::lock_guard<std::recursive_mutex> registryLock(m_registryMutex);
        for (KeAudioStream* pStream : m_streams)
        {
            // Comes after the fade so that the gains use this update's volumes. Stopped streams
            // are skipped; groups and cross-fades apply the parameters themselves just before
            // Play.
            if (pStream->GetIsPlaying())
                pStream->UpdateAudioParams();
        }
    }

    m_platform.Update(dt);
}

void KeAudioManager::AddStream(KeAudioStream* pStream)
{
    std::lock_guard<std::recursive_mutex> registryLock(m_registryMutex);
    // The registry is a set, so adding a stream twice keeps one entry.
    m_streams.insert(pStream);
}

void KeAudioManager::RemoveStream(KeAudioStream* pStream)
{
    std::lock_guard<std::recursive_mutex> registryLock(m_registryMutex);
    m_streams.erase(pStream);
}

void KeAudioManager::OnSetActive(unsigned int active)
{
    m_platform.OnSetActive(active);
}
