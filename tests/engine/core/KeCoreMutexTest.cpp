/*
 * Checks a mutex that its owning thread may lock again, the scope lock that drives it, and an
 * atomic integer. Scope locks release in their destructors, so nested scopes unlock in reverse
 * order. The threaded tests count to a known total, which lost updates would lower.
 */
#include "engine/core/KeCoreMutex.h"

#include "engine/core/KeCoreInterlockedS32.h"
#include "engine/core/KeCoreMutexLock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(KeCoreMutexTest, NestedLocksDoNotBlockAndReleaseFully)
{
    KeCoreMutex mutex;
    {
        KeCoreMutexLock outer(mutex);
        EXPECT_EQ(mutex.IsLockedMark(), 1u);
        {
            KeCoreMutexLock inner(mutex);
        }
        // The mark only informs: the inner unlock cleared it while the outer still holds.
        EXPECT_EQ(mutex.IsLockedMark(), 0u);
    }
    bool tookIt = false;
    // Another thread has to try, because the owner could take a recursive mutex again even if a
    // lock had been left behind.
    std::thread other([&] {
        tookIt = mutex.m_mutex.try_lock();
        if (tookIt)
            mutex.m_mutex.unlock();
    });
    other.join();
    EXPECT_TRUE(tookIt);
}

TEST(KeCoreMutexTest, SerialisesThreads)
{
    KeCoreMutex mutex;
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i)
            {
                KeCoreMutexLock lock(mutex);
                // A plain int, so only the lock keeps the 4 * 10000 increments from overlapping.
                ++counter;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 40000);
}

TEST(KeCoreInterlockedS32Test, AtomicOperations)
{
    KeCoreInterlockedS32 value;
    EXPECT_EQ(value.Get(), 0);
    EXPECT_EQ(value.Exchange(1), 0);
    EXPECT_EQ(value.Get(), 1);
    // The new value comes first, then the expected one. The result is the previous value in either
    // case: 1 is not 2, so nothing is stored here, while the next call matches and stores 5.
    EXPECT_EQ(value.CompareExchange(5, 2), 1);
    EXPECT_EQ(value.Get(), 1);
    EXPECT_EQ(value.CompareExchange(5, 1), 1);
    EXPECT_EQ(value.Get(), 5);
    // Increment, Decrement and Add return the new value, unlike Exchange, which returns the old
    // one.
    EXPECT_EQ(value.Increment(), 6);
    EXPECT_EQ(value.Decrement(), 5);
    EXPECT_EQ(value.Add(-10), -5);

    KeCoreInterlockedS32 shared;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i)
                shared.Increment();
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(shared.Get(), 40000);
}
