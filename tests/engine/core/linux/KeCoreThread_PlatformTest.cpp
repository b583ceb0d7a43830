/*
 * Checks that the Linux thread wrapper runs an entry function with its argument, can be waited for
 * and used again, and passes a shortened name to the system. RecordEntry runs on the new thread
 * and writes what it sees into a Probe, which the test reads only after Wait has returned.
 */
#include "engine/core/linux/KeCoreThread_Platform.h"

#include "engine/core/KeCoreInterlockedS32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <pthread.h>

namespace {

// Lives on the test's stack and is written by the other thread, so Wait must come before it is
// read or goes out of scope.
struct Probe
{
    KeCoreInterlockedS32 m_ran;
    // Larger than the 16 bytes Linux allows for a thread name, so a cut name cannot be the fault
    // of this buffer.
    char m_systemName[32] = {};
};

void RecordEntry(void* pArgument)
{
    Probe* pProbe = (Probe*)pArgument;
    pthread_getname_np(pthread_self(), pProbe->m_systemName, sizeof(pProbe->m_systemName));
    pProbe->m_ran.Exchange(1);
}

}  // namespace

TEST(KeCoreThreadPlatformTest, WaitWithoutThreadReturnsAtOnce)
{
    KeCoreThread_Platform thread;
    // With no thread started there is nothing to join, and the result is the same 0 as after a
    // finished one.
    EXPECT_EQ(thread.Wait(-1), 0);
    EXPECT_STREQ(thread.GetName(), "");
}

TEST(KeCoreThreadPlatformTest, RunsEntryWithArgumentAndIsReclaimed)
{
    Probe probe;
    KeCoreThread_Platform thread;
    const KeCoreThreadParams params = {&RecordEntry, &probe, 0, -1, "MainThread"};
    ASSERT_EQ(thread.Run(params), 0);
    EXPECT_EQ(thread.Wait(-1), 0);
    EXPECT_EQ(probe.m_ran.Get(), 1);
    EXPECT_STREQ(probe.m_systemName, "MainThread");
    // Already waited for: returns at once.
    EXPECT_EQ(thread.Wait(-1), 0);

    // The object can start a new thread after it was waited for.
    Probe second;
    const KeCoreThreadParams again = {&RecordEntry, &second, 0, -1, nullptr};
    ASSERT_EQ(thread.Run(again), 0);
    EXPECT_EQ(thread.Wait(-1), 0);
    EXPECT_EQ(second.m_ran.Get(), 1);
}

TEST(KeCoreThreadPlatformTest, LongNamesAreCutForTheSystemOnly)
{
    const char* const k_name = ".KeGenerateTrackTextureThread";
    Probe probe;
    KeCoreThread_Platform thread;
    const KeCoreThreadParams params = {&RecordEntry, &probe, 0, -1, k_name};
    ASSERT_EQ(thread.Run(params), 0);
    thread.Wait(-1);
    // Linux takes 15 characters and a terminator and rejects longer names, so the cut must happen
    // before the name is set.
    EXPECT_STREQ(probe.m_systemName, ".KeGenerateTrac");
    EXPECT_EQ(std::strlen(probe.m_systemName), 15u);
    EXPECT_STREQ(thread.GetName(), k_name);

    char cut[16];
    KeCoreThread_Platform::MakeSystemName("ETCCompression", cut);
    EXPECT_STREQ(cut, "ETCCompression");
    KeCoreThread_Platform::MakeSystemName(nullptr, cut);
    EXPECT_STREQ(cut, "");
}

TEST(KeCoreThreadPlatformTest, SleepZeroAndYieldReturn)
{
    KeCoreThread_Platform::SleepSlot(0);
    KeCoreThread_Platform::SleepSlot(1);
    KeCoreThread_Platform::YieldSlot();
    SUCCEED();
}
