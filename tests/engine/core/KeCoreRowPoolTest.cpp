#include "engine/core/KeCoreRowPool.h"

#include <gtest/gtest.h>

#include <atomic>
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
