#include "engine/core/KeCoreRowPool.h"

namespace
{
// The pool whose call this thread is running rows of, if any: a row that
// calls the same pool again runs the inner rows alone instead of waiting for
// the call lock its own thread may hold.
thread_local const KeCoreRowPool* t_pRunning = nullptr;
}

KeCoreRowPool::~KeCoreRowPool()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    for (unsigned int i = 0; i < m_started; ++i)
        m_workers[i].m_thread.Wait(-1);
}

void KeCoreRowPool::Run(unsigned int helpers, unsigned int rows, RowFunction function, const void* context)
{
    if (t_pRunning == this)
        helpers = 0;
    else if (helpers >= rows)
        helpers = rows ? rows - 1 : 0;
    std::unique_lock<std::mutex> call(m_callMutex, std::defer_lock);
    if (helpers)
        helpers = call.try_lock() ? Start(helpers) : 0;
    if (!helpers)
    {
        for (unsigned int r = 0; r < rows; ++r)
            function(context, r);
        return;
    }
    Batch batch{function, context, rows, helpers};
    const KeCoreRowPool* outer = t_pRunning;
    t_pRunning = this;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pBatch = &batch;
        ++m_generation;
    }
    m_wake.notify_all();
    batch.Work();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_pBatch = nullptr;  // no worker joins from here on
    m_done.wait(lock, [&batch] { return batch.m_active == 0; });
    t_pRunning = outer;
}

unsigned int KeCoreRowPool::HelpersFor(unsigned int maxThreads)
{
    const unsigned int online = KeCoreThread_Platform::GetOnlineProcessorCount();
    const unsigned int n = online < maxThreads ? online : maxThreads;
    return n < 3 ? 0 : n - 2;
}

void KeCoreRowPool::Batch::Work()
{
    for (unsigned int r = m_next.fetch_add(1, std::memory_order_relaxed); r < m_rows;
         r = m_next.fetch_add(1, std::memory_order_relaxed))
        m_function(m_context, r);
}

unsigned int KeCoreRowPool::Start(unsigned int wanted)
{
    if (wanted > k_maxWorkers)
        wanted = k_maxWorkers;
    while (m_started < wanted)
    {
        Worker& worker = m_workers[m_started];
        worker.m_pPool = this;
        KeCoreThreadParams params{&KeCoreRowPool::Loop, &worker, 0, -1, m_name};
        if (worker.m_thread.Run(params) != 0)
            break;
        ++m_started;
        m_startedCount.fetch_add(1);
    }
    return m_started < wanted ? m_started : wanted;
}

void KeCoreRowPool::Loop(void* argument)
{
    KeCoreRowPool& pool = *static_cast<Worker*>(argument)->m_pPool;
    unsigned int seen = 0;
    std::unique_lock<std::mutex> lock(pool.m_mutex);
    for (;;)
    {
        pool.m_wake.wait(lock, [&] { return pool.m_quit || (pool.m_pBatch && pool.m_generation != seen); });
        if (pool.m_quit)
            return;
        seen = pool.m_generation;
        Batch& batch = *pool.m_pBatch;
        if (batch.m_joined == batch.m_helpers)
            continue;
        ++batch.m_joined;
        ++batch.m_active;
        lock.unlock();
        t_pRunning = &pool;
        batch.Work();
        t_pRunning = nullptr;
        lock.lock();
        if (--batch.m_active == 0)
            pool.m_done.notify_all();
    }
}
