#pragma once

#include "engine/core/linux/KeCoreThread_Platform.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

// Worker threads that share out the rows of one call: the rows are
// independent pieces of work (no row reads what another writes), numbered
// from 0. The workers start on the first call that asks for them and then
// sleep between calls until the pool is destroyed.
//
// The calling thread takes rows too and waits only for rows a worker has
// already taken, so a worker that a busy machine does not run soon costs at
// most the row it holds. One call at a time gets workers: a call that finds
// them busy with another call runs its rows alone, and so does a call made
// from inside a row. The one exception is the side piece of RunBeside, whose
// calls get the workers the call holds and is not using. What a row computes
// must not depend on which thread runs it; then the results are the same for
// any number of workers.
//
// Owned by whoever needs one (usually a function-local static); Run may be
// called from any thread.
class KeCoreRowPool
{
public:
    using RowFunction = void (*)(const void* context, unsigned int row);

    explicit KeCoreRowPool(const char* threadName) : m_name(threadName) {}
    ~KeCoreRowPool();
    KeCoreRowPool(const KeCoreRowPool&) = delete;
    KeCoreRowPool& operator=(const KeCoreRowPool&) = delete;

    // Runs function(context, r) for every row r below rows, with up to helpers
    // workers beside the calling thread; returns when all rows are done.
    void Run(unsigned int helpers, unsigned int rows, RowFunction function, const void* context);

    // The same with a callable taking the row.
    template <class Function>
    void RunRows(unsigned int helpers, unsigned int rows, const Function& function)
    {
        Run(helpers, rows, [](const void* context, unsigned int row) { (*static_cast<const Function*>(context))(row); },
            &function);
    }

    // Runs own on the calling thread and, meanwhile, other on a worker (the
    // calling thread runs other itself after own when no worker has taken it
    // by then). Calls to Run that other makes share the rest of the helpers,
    // up to helpers - 1 of them, and the calling thread once own is done;
    // own's calls run their rows alone. For two passes that do not read each
    // other's results, of which other is the one made of rows.
    template <class Own, class Other>
    void RunBeside(unsigned int helpers, const Own& own, const Other& other)
    {
        Beside(
            helpers, [](const void* context, unsigned int) { (*static_cast<const Own*>(context))(); }, &own,
            [](const void* context, unsigned int) { (*static_cast<const Other*>(context))(); }, &other);
    }

    // Workers beside the calling thread for a call allowed maxThreads threads:
    // n = min(processors online, maxThreads), and from 3 on, n - 2 of them, so
    // that two processors stay for the rest of the program.
    static unsigned int HelpersFor(unsigned int maxThreads);

    // Workers started so far.
    unsigned int GetStartedThreadCount() const { return m_startedCount.load(); }

private:
    struct Batch
    {
        RowFunction m_function;
        const void* m_context;
        unsigned int m_rows;
        unsigned int m_helpers;     // workers that may join
        unsigned int m_joined = 0;  // under the pool's mutex
        unsigned int m_active = 0;  // joined workers still running rows, under the pool's mutex
        std::atomic<unsigned int> m_next{0};

        void Work();
    };
    struct Worker
    {
        KeCoreRowPool* m_pPool = nullptr;
        KeCoreThread_Platform m_thread;
    };
    static constexpr unsigned int k_maxWorkers = 64;

    // The side piece of RunBeside and the pool it lends its workers from.
    struct Side
    {
        KeCoreRowPool* m_pPool;
        RowFunction m_function;
        const void* m_context;
    };

    void Beside(unsigned int helpers, RowFunction own, const void* ownContext, RowFunction other,
                const void* otherContext);
    static void RunSide(const void* side, unsigned int row);
    unsigned int Start(unsigned int wanted);
    static void Loop(void* argument);

    const char* m_name;
    std::mutex m_callMutex;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    Batch* m_pBatch = nullptr;
    unsigned int m_generation = 0;
    bool m_quit = false;
    unsigned int m_started = 0;  // under m_callMutex
    std::atomic<unsigned int> m_startedCount{0};
    Worker m_workers[k_maxWorkers];
};
