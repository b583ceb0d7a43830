#pragma once

#include "engine/core/linux/KeCoreThread_Platform.h"
#include "game/trackgen/TrackGen.h"
#include "game/trackgen/TrackGenParameters.h"
#include "game/trackgen/TrackGenTunables.h"

#include <atomic>

// Runs one stage generation on its own thread, ".KeTrackGenThread" (the
// system sees the first 15 characters). The tunable values are snapshotted
// on the caller's thread when Start is called, so changes made afterwards
// from the game thread never reach a generation already under way.
//
// Owned by whoever loads the stage (the track). Start, Wait and the results
// are for the owner's thread; IsFinished may be polled from it while the
// generation runs. The TrackGen must not be touched until IsFinished is true
// or Wait has returned.
class TrackGenThread
{
public:
    TrackGenThread();
    ~TrackGenThread();
    TrackGenThread(const TrackGenThread&) = delete;
    TrackGenThread& operator=(const TrackGenThread&) = delete;

    // Copies the parameters, takes the tunable snapshot and starts the thread.
    // Returns 1, or 0 when a generation is still running or no thread could
    // be started (nothing started then).
    unsigned int Start(const TrackGenParameters& params, unsigned int reversed, TrackGen& outStage);
    // Blocks until the generation has ended; returns its result
    // (TRACKGEN_OK when nothing was started).
    eTrackGenResult Wait();
    bool IsFinished() const { return m_bFinished.load(std::memory_order_acquire); }

    static constexpr const char* k_THREAD_NAME = ".KeTrackGenThread";

private:
    static void ThreadEntry(void* self);

    KeCoreThread_Platform m_thread;
    TrackGenParameters m_params;
    TrackGenTunables m_tunables;
    TrackGen* m_pStage;
    unsigned int m_bReversed;
    unsigned int m_bRunning;
    eTrackGenResult m_eResult;
    std::atomic<bool> m_bFinished;
};
