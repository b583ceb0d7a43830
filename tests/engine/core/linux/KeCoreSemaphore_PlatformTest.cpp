/*
 * Checks the Linux semaphore, which is opened under a system-wide name and loses that name at
 * once. Create draws identifiers from a source, by default KeSemaphoreGetUniqueID, until a name is
 * free; the collision test passes ScriptedID instead to control that sequence. The remaining tests
 * cover counting, waking and waiting with a time limit, and what the calls return before Create.
 */
#include "engine/core/linux/KeCoreSemaphore_Platform.h"

#include "engine/core/KeCoreInterlockedS32.h"
#include "engine/core/KeNameHash.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <semaphore.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Identifier source for the collision test: first a taken name, then a free one.
unsigned int g_scriptedIDs[2] = {0, 0};
// Picks the next scripted identifier and also tells the test how many were drawn, so it must be
// set to 0 before use.
int g_scriptedCalls = 0;
unsigned int ScriptedID()
{
    return g_scriptedIDs[g_scriptedCalls++ % 2];
}

// Rebuilds the full system name from an identifier. GetName leaves out the leading slash, so
// comparisons have to add it.
std::string PosixName(unsigned int id)
{
    char name[64];
    std::snprintf(name, sizeof(name), "/KeSemaphore_%x", id);
    return name;
}

}  // namespace

TEST(KeCoreSemaphorePlatformTest, SuccessiveSemaphoresGetFreshNames)
{
    const unsigned int a = KeSemaphoreGetUniqueID();
    const unsigned int b = KeSemaphoreGetUniqueID();
    EXPECT_NE(a, b);

    KeCoreSemaphore_Platform first, second;
    ASSERT_EQ(first.Create(), 1u);
    ASSERT_EQ(second.Create(), 1u);
    EXPECT_STRNE(first.GetName(), second.GetName());
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(std::string(first.GetName()).rfind("KeSemaphore_", 0), 0u);
}

TEST(KeCoreSemaphorePlatformTest, NameIsGoneRightAfterOpening)
{
    KeCoreSemaphore_Platform semaphore;
    ASSERT_EQ(semaphore.Create(), 1u);
    const std::string name = std::string("/") + semaphore.GetName();
    // Without O_CREAT the call opens only an existing name, so failure proves the name was removed
    // while the semaphore is still open.
    sem_t* pOther = sem_open(name.c_str(), 0);
    EXPECT_EQ(pOther, SEM_FAILED);
    if (pOther != SEM_FAILED)
        sem_close(pOther);
}

TEST(KeCoreSemaphorePlatformTest, CollisionMovesOnToNextName)
{
    // Mixing in the process id keeps test runs going on at the same time from using each other's
    // names.
    const unsigned int taken = KeNameHash("coreA collision test taken") ^ (unsigned int)getpid();
    const unsigned int free = KeNameHash("coreA collision test free") ^ (unsigned int)getpid();
    const std::string takenName = PosixName(taken);
    // A semaphore left behind by some other run.
    sem_t* pStale = sem_open(takenName.c_str(), O_CREAT, 0700, 0);
    ASSERT_NE(pStale, SEM_FAILED);

    g_scriptedIDs[0] = taken;
    g_scriptedIDs[1] = free;
    g_scriptedCalls = 0;
    KeCoreSemaphore_Platform semaphore;
    EXPECT_EQ(semaphore.Create(&ScriptedID), 1u);
    // One call for the refused name and one for the free name; a third would wrap round to the
    // taken one.
    EXPECT_EQ(g_scriptedCalls, 2);
    EXPECT_EQ(std::string("/") + semaphore.GetName(), PosixName(free));

    int error = 0;
    EXPECT_EQ(KeCoreSemaphore_Platform::OpenExclusive(takenName.c_str(), error), nullptr);
    EXPECT_EQ(error, EEXIST);

    sem_close(pStale);
    // Closing releases only this process's handle; the name stays in the system until it is
    // unlinked.
    sem_unlink(takenName.c_str());
}

TEST(KeCoreSemaphorePlatformTest, PostWakesWaiter)
{
    KeCoreSemaphore_Platform semaphore;
    // Before Create both calls return 0, and Wait does not block.
    EXPECT_EQ(semaphore.Post(), 0u);
    EXPECT_EQ(semaphore.Wait(), 0u);
    ASSERT_EQ(semaphore.Create(), 1u);
    KeCoreInterlockedS32 woken;
    std::thread waiter([&] {
        semaphore.Wait();
        woken.Exchange(1);
    });
    // The post may come before the waiter reaches Wait. The semaphore counts it, so the wake-up is
    // not lost and the join ends.
    EXPECT_EQ(semaphore.Post(), 1u);
    waiter.join();
    EXPECT_EQ(woken.Get(), 1);
    semaphore.Reset();
    EXPECT_FALSE(semaphore.IsOpen());
}

TEST(KeCoreSemaphorePlatformTest, TryWaitTakesOnlyWhatWasPosted)
{
    KeCoreSemaphore_Platform closed;
    EXPECT_EQ(closed.TryWait(), 0u);

    KeCoreSemaphore_Platform semaphore;
    ASSERT_EQ(semaphore.Create(), 1u);
    EXPECT_EQ(semaphore.TryWait(), 0u);
    ASSERT_EQ(semaphore.Post(), 1u);
    ASSERT_EQ(semaphore.Post(), 1u);
    EXPECT_EQ(semaphore.TryWait(), 1u);
    EXPECT_EQ(semaphore.TryWait(), 1u);
    EXPECT_EQ(semaphore.TryWait(), 0u);
}

TEST(KeCoreSemaphorePlatformTest, TimedWaitTakesWhatWasPostedAndOtherwiseGivesUp)
{
    KeCoreSemaphore_Platform closed;
    EXPECT_EQ(closed.TimedWait(1), 0u);

    KeCoreSemaphore_Platform semaphore;
    ASSERT_EQ(semaphore.Create(), 1u);
    EXPECT_EQ(semaphore.TimedWait(1), 0u) << "nothing was posted";
    ASSERT_EQ(semaphore.Post(), 1u);
    EXPECT_EQ(semaphore.TimedWait(1), 1u);
    EXPECT_EQ(semaphore.TryWait(), 0u) << "the post was taken once";
    // Posted from another thread while this one waits (a deadline whose
    // milliseconds carry into its seconds): taken as it comes.
    std::thread poster([&semaphore] { semaphore.Post(); });
    // 59999 ms is 59 s and 999 ms. Started at 0.250 s past a second, the fractions add up to 1.249
    // s, so one second must be carried.
    EXPECT_EQ(semaphore.TimedWait(59999), 1u);
    poster.join();
}
