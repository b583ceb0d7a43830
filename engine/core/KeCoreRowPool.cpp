#include "engine/core/KeCoreRowPool.h"

namespace
{
// The pool whose call this thread is running rows of, if any: a row that
// calls the same pool again runs the inner rows alone instead of waiting for
// the call lock its own thread may hold.
thread_local const KeCoreRowPool* t_pRunning = nullptr;
// The pool whose RunBeside side piece this thread is running, if any: the
// thread that made that call holds the call lock for it, and the side
// piece's calls post their rows to the workers the call does not use.
thread_local const KeCoreRowPool* t_pLent = nullptr;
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
    const bool lent = t_pLent == this;
    if (t_pRunning == this && !lent)
        helpers = 0;
    else if (helpers >= rows)
        helpers = rows ? rows - 1 : 0;
    std::unique_lock<std::mutex> call(m_callMutex, std::defer_lock);
    if (helpers && lent)
        // The workers were started under the lock the side piece's caller
        // holds; the one running the side piece never joins.
        helpers = helpers < m_started ? helpers : m_started;
    else if (helpers)
        helpers = call.try_lock() ? Start(helpers) : 0;
    if (!helpers)
    {
        for (unsigned int r = 0; r < rows; ++r)
            function(context, r);
        return;
    }
    Batch batch{function, context, rows, helpers};
    const KeCoreRowPool* outer = t_pRunning;
    const KeCoreRowPool* outerLent = t_pLent;
    t_pRunning = this;
    t_pLent = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pBatch = &batch;
        ++m_generation;
    }
    m_wake.notify_all();
    // The thread that made the RunBeside call waits on m_done once its own
    // piece is done, and joins the side piece's rows.
    if (lent)
        m_done.notify_all();
    batch.Work();
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_pBatch == &batch)
        m_pBatch = nullptr;  // no worker joins from here on
    m_done.wait(lock, [&batch] { return batch.m_active == 0; });
    t_pRunning = outer;
    t_pLent = outerLent;
}

void KeCoreRowPool::Beside(unsigned int helpers, RowFunction own, const void* ownContext, RowFunction other,
                           const void* otherContext)
{
    Side side{this, other, otherContext};
    std::unique_lock<std::mutex> call(m_callMutex, std::defer_lock);
    if (helpers && t_pRunning != this && t_pLent != this)
        helpers = call.try_lock() ? Start(helpers) : 0;
    else
        helpers = 0;
    if (!helpers)
    {
        // other's calls may take the workers themselves.
        if (call.owns_lock())
            call.unlock();
        own(ownContext, 0);
        other(otherContext, 0);
        return;
    }
    // The side piece is a call of one row that only a worker joins; the
    // calling thread takes that row itself after own when none has.
    Batch batch{&KeCoreRowPool::RunSide, &side, 1, 1};
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pBatch = &batch;
        ++m_generation;
    }
    m_wake.notify_one();
    const KeCoreRowPool* outer = t_pRunning;
    t_pRunning = this;
    own(ownContext, 0);
    batch.Work();
    std::unique_lock<std::mutex> lock(m_mutex);
    // The side piece's own calls may have taken the slot since.
    if (m_pBatch == &batch)
        m_pBatch = nullptr;
    // Until the side piece is done, this thread takes rows of the calls it
    // makes, as one more worker: with own done early it would otherwise sit
    // idle while they run on fewer threads than the call holds. The slot
    // holds no other call's rows meanwhile: this call holds the call lock,
    // and the side piece's rows run their own calls alone.
    auto joinable = [this, &batch] {
        return m_pBatch && m_pBatch != &batch &&
               m_pBatch->m_next.load(std::memory_order_relaxed) < m_pBatch->m_rows;
    };
    for (;;)
    {
        m_done.wait(lock, [&] { return batch.m_active == 0 || joinable(); });
        if (batch.m_active == 0)
            break;
        // The side's call waits for every joined thread before it returns
        // and its batch goes.
        Batch& rows = *m_pBatch;
        ++rows.m_active;
        lock.unlock();
        rows.Work();
        lock.lock();
        if (--rows.m_active == 0)
            m_done.notify_all();
    }
    t_pRunning = outer;
}

void KeCoreRowPool::RunSide(const void* side, unsigned int)
{
    const Side& s = *static_cast<const Side*>(side);
    const KeCoreRowPool* running = t_pRunning;
    const KeCoreRowPool* lent = t_pLent;
    t_pRunning = nullptr;
    t_pLent = s.m_pPool;
    s.m_function(s.m_context, 0);
    t_pRunning = running;
    t_pLent = lent;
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
