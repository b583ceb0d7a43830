/*
 * Passes work from posting threads to whichever thread drains. Posting appends to one
 * mutex-guarded queue and wakes waiters; draining takes the whole queue, runs it in order without
 * the lock, then runs the tickers. A pumping loop alternates drains with short waits until a
 * condition holds or time runs out.
 */
#include "engine/online/KeOnlineMainQueue.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace
{
struct Queue
{
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<std::function<void()>> work;
    std::map<uint32_t, std::function<void()>> tickers;
    uint32_t nextTicker = 1;
};

Queue& GetQueue()
{
    static Queue s_queue;
    return s_queue;
}
}  // namespace

void KeOnlineMainQueue::Post(std::function<void()> work)
{
    Queue& q = GetQueue();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.work.push_back(std::move(work));
    }
    q.posted.notify_all();
}

uint32_t KeOnlineMainQueue::Drain()
{
    Queue& q = GetQueue();
    std::deque<std::function<void()>> batch;
    std::map<uint32_t, std::function<void()>> tickers;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        // Taken under the lock but run after it, so work may call the queue without deadlock; what
        // it posts waits for the next drain.
        batch.swap(q.work);
        // A copy, so a ticker removed by this batch still runs once more.
        tickers = q.tickers;
    }
    for (auto& w : batch)
        w();
    for (auto& t : tickers)
        t.second();
    return static_cast<uint32_t>(batch.size());
}

bool KeOnlineMainQueue::Wait(std::chrono::milliseconds timeout)
{
    Queue& q = GetQueue();
    std::unique_lock<std::mutex> lock(q.mutex);
    return q.posted.wait_for(lock, timeout, [&] { return !q.work.empty(); });
}

bool KeOnlineMainQueue::DrainUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        Drain();
        if (done())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return false;
        // At most 50 ms at a time, so tickers run and done is asked again even when nothing is
        // posted.
        Wait(std::min<std::chrono::milliseconds>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now),
                                                 std::chrono::milliseconds(50)));
    }
}

uint32_t KeOnlineMainQueue::AddTicker(std::function<void()> tick)
{
    Queue& q = GetQueue();
    std::lock_guard<std::mutex> lock(q.mutex);
    const uint32_t id = q.nextTicker++;
    q.tickers[id] = std::move(tick);
    return id;
}

void KeOnlineMainQueue::RemoveTicker(uint32_t id)
{
    Queue& q = GetQueue();
    std::lock_guard<std::mutex> lock(q.mutex);
    q.tickers.erase(id);
}

void KeOnlineMainQueue::Clear()
{
    Queue& q = GetQueue();
    // Destroyed after the lock is released, so destructors of captured objects may use the queue.
    // Tickers stay.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        dropped.swap(q.work);
    }
}

uint32_t KeOnlineMainQueue::GetPendingCount()
{
    Queue& q = GetQueue();
    std::lock_guard<std::mutex> lock(q.mutex);
    return static_cast<uint32_t>(q.work.size());
}
