#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

// Where the online services' worker threads hand their completions to the
// game. The game thread drains it once per loop, active or inactive, so every
// listener runs on the game thread: merges and ghost checks never race the
// frame that reads the same save data. Post: any thread. Drain, Wait: the
// draining thread only.
class KeOnlineMainQueue
{
public:
    static void Post(std::function<void()> work);
    // Runs what was posted before the call (work posted while draining waits
    // for the next drain), then the registered tickers; the count run.
    static uint32_t Drain();
    // Blocks until something is posted or the time passes; true when work waits.
    static bool Wait(std::chrono::milliseconds timeout);
    // Drains until done() holds or the time passes; true when done() held.
    static bool DrainUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Called at the end of every drain (time-outs of requests in flight).
    static uint32_t AddTicker(std::function<void()> tick);
    static void RemoveTicker(uint32_t id);
    // Drops everything waiting (the services' Close).
    static void Clear();
    static uint32_t GetPendingCount();
};
