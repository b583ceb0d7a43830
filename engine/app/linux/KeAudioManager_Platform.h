#pragma once

#include "engine/core/linux/KeCoreThread_Platform.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class KeAudioManager;
class KeAudioStream_Platform;

// Linux half of the audio manager on OpenAL Soft: the device and context, the
// playing-stream set, the stop list and the refill worker ".KeAudioStreamThread".
// The buffer mutex guards every OpenAL source and buffer call and every data source;
// the stop-list mutex guards the stop list and is always taken last.
class KeAudioManager_Platform
{
public:
    explicit KeAudioManager_Platform(KeAudioManager* pOwner);
    ~KeAudioManager_Platform();

    // Starts the worker thread (first manager update).
    void OnStart();
    void ThreadExecute();
    void UpdatePlayingBuffers();
    // Game thread: stops the streams whose data ran out; refills here when unthreaded.
    void Update(float dt);
    void OnSetActive(unsigned int active);
    void AddStopStream(KeAudioStream_Platform* pStream);
    void RemoveStopStream(KeAudioStream_Platform* pStream);
    void UpdatePlayingStream(KeAudioStream_Platform* pStream, unsigned int playing);
    void AddPlaying(KeAudioStream_Platform* pStream) { UpdatePlayingStream(pStream, 1); }
    void RemovePlaying(KeAudioStream_Platform* pStream) { UpdatePlayingStream(pStream, 0); }

    unsigned int HasContext() const { return m_pContext != nullptr; }

    // When non-zero, the next manager opens an OpenAL Soft loopback device (16-bit
    // stereo at this rate) instead of the default output, so that the mix can be
    // read back with RenderLoopback. Tests and offline captures use it.
    static unsigned int ms_uLoopbackRateHz;
    // Mixes frames of 16-bit stereo from the loopback device; returns 0 without one.
    unsigned int RenderLoopback(short* outSamples, unsigned int frames);

    void CountRefill();
    unsigned int GetWorkerRefillCount() const { return m_uWorkerRefills.load(); }
    // The worker's whole name, as the thread keeps it ("" before it started).
    const char* GetWorkerThreadName() const { return m_thread.GetName(); }
    unsigned int GetSleepIntervalMs() const { return m_uSleepMs.load(); }
    unsigned int GetStopListSize();

    std::recursive_mutex m_stopListMutex;
    std::vector<KeAudioStream_Platform*> m_stopList;
    std::set<KeAudioStream_Platform*> m_playing;
    void* m_pContext;   // ALCcontext*
    void* m_pDevice;    // ALCdevice*
    unsigned int m_uLoopback;
    std::recursive_mutex m_bufferMutex;

private:
    static void ThreadEntry(void* pArgument);

    KeAudioManager* m_pOwner;
    KeCoreThread_Platform m_thread;
    unsigned int m_uThreadStarted;
    std::string m_threadName;
    unsigned int m_uThreaded;
    std::atomic<unsigned int> m_uRunning;
    std::atomic<unsigned int> m_uSleepMs;
    std::atomic<unsigned int> m_uWorkerRefills;
};
