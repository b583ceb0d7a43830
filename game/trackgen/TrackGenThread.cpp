/*
 * Generates a stage on a worker thread, from copies of the inputs taken in Start. Start fills the
 * members before the thread runs, ThreadEntry writes the result and then raises the finished flag,
 * and Wait joins the thread.
 */
#include "game/trackgen/TrackGenThread.h"

TrackGenThread::TrackGenThread()
    : m_pStage(nullptr), m_bReversed(0), m_bRunning(0), m_eResult(TRACKGEN_OK), m_bFinished(true)
{
}

TrackGenThread::~TrackGenThread()
{
    Wait();
}

unsigned int TrackGenThread::Start(const TrackGenParameters& params, unsigned int reversed, TrackGen& outStage)
{
    // Only Wait clears m_bRunning, so even a finished generation has to be waited for before the
    // next Start succeeds.
    if (m_bRunning)
        return 0;
    m_params = params;
    m_tunables = TrackGenTunables::Capture();
    m_pStage = &outStage;
    m_bReversed = reversed;
    m_eResult = TRACKGEN_OK;
    // Must come before Run, or a quick thread's true could be overwritten.
    m_bFinished.store(false, std::memory_order_release);
    KeCoreThreadParams threadParams{&TrackGenThread::ThreadEntry, this, 0, -1, k_THREAD_NAME};
    if (m_thread.Run(threadParams) != 0)
    {
        m_bFinished.store(true, std::memory_order_release);
        return 0;
    }
    m_bRunning = 1;
    return 1;
}

eTrackGenResult TrackGenThread::Wait()
{
    if (m_bRunning)
    {
        m_thread.Wait(-1);
        m_bRunning = 0;
    }
    return m_eResult;
}

void TrackGenThread::ThreadEntry(void* self)
{
    TrackGenThread* thread = static_cast<TrackGenThread*>(self);
    thread->m_eResult = thread->m_pStage->GenerateTrackFromParameters(thread->m_params, thread->m_bReversed,
                                                                      thread->m_tunables);
    thread->m_bFinished.store(true, std::memory_order_release);
}
