#include "engine/app/linux/KeAudioManager_Platform.h"

#include "engine/app/KeAudioManager.h"
#include "engine/app/KeAudioStream.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <chrono>
#include <pthread.h>

unsigned int KeAudioManager_Platform::ms_uLoopbackRateHz = 0;

KeAudioManager_Platform::KeAudioManager_Platform(KeAudioManager* pOwner)
    : m_pContext(nullptr), m_pDevice(nullptr), m_uLoopback(0), m_pOwner(pOwner), m_threadName(".KeAudioStreamThread"),
      m_uThreaded(1), m_uRunning(0), m_uSleepMs(16), m_uWorkerRefills(0)
{
    ALCdevice* pDevice = nullptr;
    ALCcontext* pContext = nullptr;
    if (ms_uLoopbackRateHz != 0 && alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
    {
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
    m_uRunning = 0;
    m_uSleepMs = 1;
    if (m_thread.joinable())
        m_thread.join();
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
    if (m_thread.joinable())
        return;
    m_uRunning = 1;
    m_thread = std::thread([this]() { ThreadExecute(); });
    m_workerId = m_thread.get_id();
    // The OS keeps 15 characters of a thread name; the engine keeps the whole one.
    std::string osName = m_threadName.substr(0, 15);
    pthread_setname_np(m_thread.native_handle(), osName.c_str());
}

void KeAudioManager_Platform::ThreadExecute()
{
    while (m_uRunning)
    {
        UpdatePlayingBuffers();
        std::this_thread::sleep_for(std::chrono::milliseconds(m_uSleepMs.load()));
    }
}

void KeAudioManager_Platform::UpdatePlayingBuffers()
{
    std::lock_guard<std::recursive_mutex> registryLock(m_pOwner->m_registryMutex);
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
    std::lock_guard<std::recursive_mutex> bufferLock(m_bufferMutex);
    for (KeAudioStream_Platform* pStream : m_playing)
        pStream->OnSetActive(active);
}

void KeAudioManager_Platform::AddStopStream(KeAudioStream_Platform* pStream)
{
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
    if (std::this_thread::get_id() == m_workerId)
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
    std::lock_guard<std::recursive_mutex> bufferLock(m_bufferMutex);
    pfnRender(static_cast<ALCdevice*>(m_pDevice), outSamples, (ALCsizei)frames);
    return 1;
}
