#include "engine/core/KeCoreRowPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

TEST(KeCoreRowPoolTest, EveryRowRunsOnceWhateverTheHelpers)
{
    struct Case
    {
        unsigned int helpers;
        unsigned int rows;
    };
    // No rows, fewer rows than helpers, and many small rows; the same pool
    // serves every call, with its workers asleep between them.
    const Case cases[] = {{0, 0}, {3, 0}, {0, 5}, {3, 1}, {8, 3}, {3, 1000}, {1, 257}};
    KeCoreRowPool pool("KeCoreRowPoolTest");
    for (const Case& c : cases)
    {
        std::vector<std::atomic<unsigned int> > runs(c.rows);
        pool.RunRows(c.helpers, c.rows, [&runs](unsigned int row) { runs[row].fetch_add(1); });
        for (unsigned int r = 0; r < c.rows; ++r)
            EXPECT_EQ(runs[r].load(), 1u) << "helpers " << c.helpers << ", rows " << c.rows << ", row " << r;
        EXPECT_LE(pool.GetStartedThreadCount(), 8u);
    }
}

TEST(KeCoreRowPoolTest, CallsWithoutHelpersStartNoThread)
{
    KeCoreRowPool pool("KeCoreRowPoolTest");
    unsigned int sum = 0;
    pool.RunRows(0, 100, [&sum](unsigned int row) { sum += row; });
    pool.RunRows(5, 1, [&sum](unsigned int row) { sum += row; });
    EXPECT_EQ(sum, 4950u);
    EXPECT_EQ(pool.GetStartedThreadCount(), 0u);
}

TEST(KeCoreRowPoolTest, ACallThatFindsThePoolBusyRunsAloneOnItsThread)
{
    KeCoreRowPool pool("KeCoreRowPoolTest");
    std::atomic<bool> firstStarted{false};
    std::atomic<bool> secondDone{false};
    std::atomic<unsigned int> firstRows{0};
    // The first call's rows hold its workers until the second call, made
    // from another thread meanwhile, has finished: that call must not wait
    // for them, and runs every row on its own thread.
    std::thread first([&] {
        pool.RunRows(3, 8, [&](unsigned int) {
            firstStarted.store(true);
            while (!secondDone.load())
                std::this_thread::yield();
            firstRows.fetch_add(1);
        });
    });
    while (!firstStarted.load())
        std::this_thread::yield();
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<unsigned int> secondRows{0};
    std::atomic<unsigned int> elsewhere{0};
    pool.RunRows(3, 10, [&](unsigned int) {
        secondRows.fetch_add(1);
        if (std::this_thread::get_id() != caller)
            elsewhere.fetch_add(1);
    });
    secondDone.store(true);
    first.join();
    EXPECT_EQ(secondRows.load(), 10u);
    EXPECT_EQ(elsewhere.load(), 0u);
    EXPECT_EQ(firstRows.load(), 8u);
}

TEST(KeCoreRowPoolTest, ARowThatCallsItsPoolAgainRunsTheInnerRowsOnItsThread)
{
    KeCoreRowPool pool("KeCoreRowPoolTest");
    std::atomic<unsigned int> innerRows{0};
    std::atomic<unsigned int> innerElsewhere{0};
    // Rows on the calling thread and on the workers alike: neither may wait
    // for the call lock or for workers busy with the outer rows.
    pool.RunRows(3, 12, [&](unsigned int) {
        const std::thread::id thread = std::this_thread::get_id();
        pool.RunRows(3, 5, [&](unsigned int) {
            innerRows.fetch_add(1);
            if (std::this_thread::get_id() != thread)
                innerElsewhere.fetch_add(1);
        });
    });
    EXPECT_EQ(innerRows.load(), 60u);
    EXPECT_EQ(innerElsewhere.load(), 0u);
}

namespace
{
// Spins until count reaches at least target or about ten seconds have
// passed; returns whether it got there. Guards the tests below against a
// pool that never shares the rows, which would otherwise hang them.
bool WaitForCount(const std::atomic<unsigned int>& count, unsigned int target)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (count.load() < target)
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}
}

TEST(KeCoreRowPoolTest, RunBesideLendsTheIdleWorkersToTheSidePieceOnly)
{
    KeCoreRowPool pool("KeCoreRowPoolTest");
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<unsigned int> ownRows{0};
    std::atomic<unsigned int> ownElsewhere{0};
    std::atomic<bool> ownOnCaller{false};
    std::atomic<unsigned int> sideRows{0};
    std::atomic<unsigned int> sideThreadsSeen{0};
    std::atomic<bool> sharedWithAnother{false};
    std::atomic<bool> waited{false};
    std::thread::id sideThread;
    // The side piece's thread, on its first row, waits until another thread
    // has run one of the rows, which only a worker lent to it can be. own's
    // inner rows stay on the calling thread.
    pool.RunBeside(
        3,
        [&] {
            ownOnCaller.store(std::this_thread::get_id() == caller);
            pool.RunRows(3, 6, [&](unsigned int) {
                ownRows.fetch_add(1);
                if (std::this_thread::get_id() != caller)
                    ownElsewhere.fetch_add(1);
            });
        },
        [&] {
            sideThread = std::this_thread::get_id();
            pool.RunRows(3, 4, [&](unsigned int) {
                sideRows.fetch_add(1);
                if (std::this_thread::get_id() != sideThread)
                {
                    sharedWithAnother.store(true);
                    sideThreadsSeen.fetch_add(1);
                }
                else if (!waited.exchange(true))
                {
                    WaitForCount(sideThreadsSeen, 1);
                }
            });
        });
    EXPECT_TRUE(ownOnCaller.load());
    EXPECT_EQ(ownRows.load(), 6u);
    EXPECT_EQ(ownElsewhere.load(), 0u);
    EXPECT_EQ(sideRows.load(), 4u);
    EXPECT_TRUE(sharedWithAnother.load());
}

TEST(KeCoreRowPoolTest, RunBesidesCallerTakesTheSidePiecesRowsOnceItsOwnPieceIsDone)
{
    // One worker: it runs the side piece, so no worker is left for the side
    // piece's rows. own returns once the side piece has started on the
    // worker; the side piece's thread, should it take a row first, then
    // waits until the calling thread has run one of its rows (or the calling
    // thread takes them all first).
    KeCoreRowPool pool("KeCoreRowPoolTest");
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<unsigned int> sideStarted{0};
    std::atomic<unsigned int> rowsOnCaller{0};
    std::atomic<bool> waited{false};
    std::vector<std::atomic<unsigned int> > runs(8);
    std::thread::id sideThread;
    pool.RunBeside(
        1, [&] { WaitForCount(sideStarted, 1); },
        [&] {
            sideThread = std::this_thread::get_id();
            sideStarted.store(1);
            pool.RunRows(1, 8, [&](unsigned int row) {
                runs[row].fetch_add(1);
                if (std::this_thread::get_id() == caller)
                    rowsOnCaller.fetch_add(1);
                else if (std::this_thread::get_id() == sideThread && !waited.exchange(true))
                    WaitForCount(rowsOnCaller, 1);
            });
        });
    EXPECT_NE(sideThread, caller);
    EXPECT_GE(rowsOnCaller.load(), 1u);
    for (unsigned int row = 0; row < 8; ++row)
        EXPECT_EQ(runs[row].load(), 1u) << row;
}

TEST(KeCoreRowPoolTest, RunBesideWithoutWorkersRunsBothPiecesInTurnOnTheCaller)
{
    struct Case
    {
        unsigned int helpers;
        bool poolBusy;
    };
    // No helpers asked for, and helpers asked for while another thread's
    // call holds the workers: both pieces then run on the calling thread,
    // own first, and the side piece's own call still runs every row.
    const Case cases[] = {{0, false}, {3, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.helpers);
        KeCoreRowPool pool("KeCoreRowPoolTest");
        std::atomic<bool> holding{false};
        std::atomic<bool> release{false};
        std::thread holder;
        if (c.poolBusy)
        {
            holder = std::thread([&] {
                pool.RunRows(3, 4, [&](unsigned int) {
                    holding.store(true);
                    while (!release.load())
                        std::this_thread::yield();
                });
            });
            while (!holding.load())
                std::this_thread::yield();
        }
        const std::thread::id caller = std::this_thread::get_id();
        std::vector<int> order;
        std::atomic<unsigned int> sideRows{0};
        std::atomic<unsigned int> elsewhere{0};
        pool.RunBeside(
            c.helpers,
            [&] {
                order.push_back(1);
                if (std::this_thread::get_id() != caller)
                    elsewhere.fetch_add(1);
            },
            [&] {
                order.push_back(2);
                if (std::this_thread::get_id() != caller)
                    elsewhere.fetch_add(1);
                pool.RunRows(3, 50, [&](unsigned int) { sideRows.fetch_add(1); });
            });
        release.store(true);
        if (holder.joinable())
            holder.join();
        EXPECT_EQ(order, (std::vector<int>{1, 2}));
        EXPECT_EQ(elsewhere.load(), 0u);
        EXPECT_EQ(sideRows.load(), 50u);
    }
}
