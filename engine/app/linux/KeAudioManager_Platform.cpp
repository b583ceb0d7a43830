/*
 * Opens the OpenAL device and context and keeps playing streams fed. After OnStart a worker thread
 * calls UpdatePlayingBuffers at a set interval; if it could not start, Update does that work on
 * its caller's thread. A refill that finds a stream finished puts it on the stop list, and the
 * next Update stops it. Locks are taken in the order registry, buffer, stop list, and the mutexes
 * are recursive because stream calls made under the buffer lock take it again.
 */
#include "engine/app/linux/KeAudioManager_Platform.h"

#include "engine/app/KeAudioManager.h"
#include "engine/app/KeAudioStream.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>

unsigned int KeAudioManager_Platform::ms_uLoopbackRateHz = 0;

namespace
{
// Set on the worker thread only, so that refills can be told apart from the game
// thread's (a stream played for the first time fills its buffers there).
thread_local bool t_bAudioWorker = false;
}

KeAudioManager_Platform::KeAudioManager_Platform(KeAudioManager* pOwner)
    : m_pContext(nullptr), m_pDevice(nullptr), m_uLoopback(0), m_pOwner(pOwner), m_uThreadStarted(0),
      m_threadName(".KeAudioStreamThread"),
      m_uThreaded(1), m_uRunning(0), m_uSleepMs(16), m_uWorkerRefills(0)
{
    ALCdevice* pDevice = nullptr;
    ALCcontext* pContext = nullptr;
    if (ms_uLoopbackRateHz != 0 && alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
    {
        // The loopback functions belong to an extension, so they are looked up at run time, and a
        // missing entry counts as no device.
        auto pfnOpen = (LPALCLOOPBACKOPENDEVICESOFT)alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT");
        pDevice = pfnOpen ? pfnOpen(nullptr) : nullptr;
        if (pDevice)
        {
            const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                         ALC_FREQUENCY, (ALCint)ms_uLoopbackRateHz, 0};
            pContext = alcCreateContext(pDevice, attributes);
            m_uLoopback = 1;
        }
    }
    else
    {
        pDevice = alcOpenDevice(nullptr);
        if (pDevice)
            pContext = alcCreateContext(pDevice, nullptr);
    }
    // A device without a context is closed again, so the two members end up both set or both null.
    if (pDevice && !pContext)
    {
        alcCloseDevice(pDevice);
        pDevice = nullptr;
        m_uLoopback = 0;
    }
    if (pContext && !alcMakeContextCurrent(pContext))
    {
        alcDestroyContext(pContext);
        alcCloseDevice(pDevice);
        pContext = nullptr;
        pDevice = nullptr;
        m_uLoopback = 0;
    }
    m_pDevice = pDevice;
    m_pContext = pContext;
}

KeAudioManager_Platform::~KeAudioManager_Platform()
{
    // The worker is joined before the context goes, since its refills make OpenAL calls. The short
    // interval helps if the worker has yet to read it; a sleep already begun runs its length, up
    // to 256 ms.
    m_uRunning = 0;
    m_uSleepMs = 1;
    if (m_uThreadStarted)
        m_thread.Wait(-1);
    if (m_pContext)
    {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(static_cast<ALCcontext*>(m_pContext));
    }
    if (m_pDevice)
        alcCloseDevice(static_cast<ALCdevice*>(m_pDevice));
    m_pContext = nullptr;
    m_pDevice = nullptr;
}

void KeAudioManager_Platform::OnStart()
{
    if (m_uThreadStarted)
        return;
    m_uRunning = 1;
    KeCoreThreadParams params = {&KeAudioManager_Platform::ThreadEntry, this, 0, -1, m_threadName.c_str()};
    m_uThreadStarted = m_thread.Run(params) == 0 ? 1u : 0u;
    // Without a worker the game thread's update refills the buffers itself.
    if (!m_uThreadStarted)
        m_uThreaded = 0;
}

void KeAudioManager_Platform::ThreadEntry(void* pArgument)
{
    static_cast<KeAudioManager_Platform*>(pArgument)->ThreadExecute();
}

void KeAudioManager_Platform::ThreadExecute()
{
    t_bAudioWorker = true;
    while (m_uRunning)
    {
        UpdatePlayingBuffers();
        KeCoreThread_Platform::SleepSlot(m_uSleepMs.load());
    }
}

void KeAudioManager_Platform::UpdatePlayingBuffers()
{
    std::lock_guard<std::recursive_mutex> registryLock(m_pOwner->m_registryMutex);
    // Held across the whole pass, so a stream's data cannot be deleted between the playing test
    // and its refill.
    std::lock_guard<std::recursive_mutex> bufferLock(m_bufferMutex);
    for (KeAudioStream* pStream : m_pOwner->m_streams)
    {
        if (pStream->GetIsPlaying())
            pStream->ThreadUpdateSoundBuffer();
    }
}

void KeAudioManager_Platform::Update(float)
{
    {
        // The buffer lock comes first because a refill already holds it when it calls
        // AddStopStream; the opposite order could deadlock with the worker. Swapping empties the
        // list before any Stop runs, so each queued stream is stopped once.
        std::lock_guard<std::recursive_mutex> bufferLock(m_bufferMutex);
        std::lock_guard<std::recursive_mutex> stopLock(m_stopListMutex);
        std::vector<KeAudioStream_Platform*> stopping;
        stopping.swap(m_stopList);
        for (KeAudioStream_Platform* pStream : stopping)
            pStream->Stop();
    }
    if (!m_uThreaded)
        UpdatePlayingBuffers();
}

void KeAudioManager_Platform::OnSetActive(unsigned int active)
{
    m_uSleepMs = active ? 16u : 256u;
    // Pausing here leaves the playing set unchanged, so a later call with 1 still finds these
    // streams.
    std::lock_guard<std::recursive_mutex> bufferLock(m_bufferMutex);
    for (KeAudioStream_Platform* pStream : m_playing)
        pStream->OnSetActive(active);
}

void KeAudioManager_Platform::AddStopStream(KeAudioStream_Platform* pStream)
{
    // A finished stream can be reported on several refill passes before Update stops it; the
    // search keeps one entry per stream.
    std::lock_guard<std::recursive_mutex> stopLock(m_stopListMutex);
    if (std::find(m_stopList.begin(), m_stopList.end(), pStream) == m_stopList.end())
        m_stopList.push_back(pStream);
}

void KeAudioManager_Platform::RemoveStopStream(KeAudioStream_Platform* pStream)
{
    std::lock_guard<std::recursive_mutex> stopLock(m_stopListMutex);
    m_stopList.erase(std::remove(m_stopList.begin(), m_stopList.end(), pStream), m_stopList.end());
}

unsigned int KeAudioManager_Platform::GetStopListSize()
{
    std::lock_guard<std::recursive_mutex> stopLock(m_stopListMutex);
    return (unsigned int)m_stopList.size();
}

void KeAudioManager_Platform::UpdatePlayingStream(KeAudioStream_Platform* pStream, unsigned int playing)
{
    std::lock_guard<std::recursive_mutex> bufferLock(m_bufferMutex);
    if (playing)
        m_playing.insert(pStream);
    else
        m_playing.erase(pStream);
}

void KeAudioManager_Platform::CountRefill()
{
    // Each thread has its own t_bAudioWorker, so a refill made by Play or an unthreaded Update
    // leaves the count alone.
    if (t_bAudioWorker)
        ++m_uWorkerRefills;
}

unsigned int KeAudioManager_Platform::RenderLoopback(short* outSamples, unsigned int frames)
{
    if (!m_uLoopback || !m_pDevice)
        return 0;
    auto pfnRender = (LPALCRENDERSAMPLESSOFT)alcGetProcAddress(static_cast<ALCdevice*>(m_pDevice),
                                                                "alcRenderSamplesSOFT");
    if (!pfnRender)
        return 0;
    // Mixing under the buffer lock keeps a refill from exchanging buffers halfway through.
    // outSamples needs two shorts per frame, so 512 frames fill 1024.
    std::lock_guard<std::recursive_mutex> bufferLock(m_bufferMutex);
    pfnRender(static_cast<ALCdevice*>(m_pDevice), outSamples, (ALCsizei)frames);
    return 1;
}
