/*
 * Runs file jobs from start to end: a handle is opened on a file in the test directory, reads,
 * writes, seeks and closes are queued on it, and WaitForJobs comes before the results are checked.
 * Open gives its outcome at once, while queued jobs run on a file thread and report to an event
 * object as an operation and a state. RecordingEvent keeps those pairs, so a test can compare the
 * whole sequence. Buffers and event objects live on the test's stack and have to outlast the jobs
 * that use them.
 */
#include "engine/resource/KeFileHandle.h"

#include "engine/resource/KeFileHandleEvent.h"
#include "engine/resource/KeFileHandleEventDefault.h"
#include "engine/resource/KeFileJob.h"
#include "tests/engine/resource/KeResourceTestDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
// Logs every event as {operation, state} in order.
class RecordingEvent : public KeFileHandleEvent
{
public:
    // Called on the file thread while the test thread may call Log(), hence the lock around the
    // lists.
    void OnEvent(KeFileJob* job) override
    {
        // Holding the first read back lets a test queue all its jobs before
        // the file thread gets past it.
        if (job->m_operation == KeFileJob::OP_READ)
        {
            // Only reads wait here. An open must get through, because the test thread is inside
            // Open until it is done. The gate has to be opened before WaitForJobs, or both threads
            // wait for ever.
            while (!m_gateOpen.load())
            {
                std::this_thread::yield();
            }
        }
        // Taken after the gate, so a held-back read doesn't block Log().
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.push_back({job->m_operation, job->m_state});
        if (job->m_operation == KeFileJob::OP_READ && job->m_state == KeFileJob::STATE_PROCESSING)
        {
            // Bytes delivered by this step: a read of 10 in steps of 4 records 4, 4 and 2.
            m_steps.push_back(uint32_t(job->m_pStepEnd - job->m_pBuffer));
        }
    }
    // Returns a copy made under the lock, so the caller can compare it while events still arrive.
    std::vector<std::pair<uint32_t, uint32_t>> Log()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_log;
    }

    // Starts open, so only a test that shuts it holds the file thread back.
    std::atomic<bool> m_gateOpen{true};
    std::mutex m_mutex;
    std::vector<std::pair<uint32_t, uint32_t>> m_log;
    // Tests read this without the lock, which holds only after WaitForJobs, when no job is left to
    // add to it.
    std::vector<uint32_t> m_steps;
};

using Log = std::vector<std::pair<uint32_t, uint32_t>>;
constexpr uint32_t k_WriteDocs = KeFileHandle::FLAG_WRITE | KeFileHandle::FLAG_CREATE | KeFileHandle::FLAG_DOCUMENTS;

class KeFileHandleTest : public ::testing::Test
{
protected:
    KeResourceTestDir m_dir;
};
}  // namespace

TEST_F(KeFileHandleTest, WriteCloseWaitLeavesFileWrittenWith0644)
{
    ::umask(022);
    // The umask is set first so the result doesn't depend on the environment: a file created with
    // 0666 ends up as 0666 & ~022 = 0644.
    KeFileHandle file;
    ASSERT_EQ(1u, file.Open(KeStringT<char>("out.bin"), k_WriteDocs, nullptr));
    file.Write("hello", 5, 0, 0);
    // Close is queued behind the write, so waiting after it covers both before the file is read
    // back.
    file.Close();
    file.WaitForJobs();
    EXPECT_EQ(0u, file.GetJobNum());
    EXPECT_EQ(KeFileHandle::ERROR_NONE, file.GetErrorCode());
    EXPECT_EQ("hello", KeResourceTestDir::ReadFile(m_dir.Documents() + "/out.bin"));
    struct stat status;
    ASSERT_EQ(0, ::stat((m_dir.Documents() + "/out.bin").c_str(), &status));
    // The mask drops the file type bits of st_mode and leaves the permissions.
    EXPECT_EQ(0644u, status.st_mode & 0777u);
}

TEST_F(KeFileHandleTest, RewritingAFileTruncatesItsOldTail)
{
    // With 100 old bytes and 3 new ones, a file that wasn't truncated would read back as "new"
    // followed by 97 x's.
    KeResourceTestDir::WriteFile(m_dir.Documents() + "/save.dat", std::string(100, 'x'));
    KeFileHandle file;
    ASSERT_EQ(1u, file.Open(KeStringT<char>("save.dat"), k_WriteDocs, nullptr));
    file.Write("new", 3, 0, 0);
    file.Close();
    file.WaitForJobs();
    EXPECT_EQ("new", KeResourceTestDir::ReadFile(m_dir.Documents() + "/save.dat"));
}

TEST_F(KeFileHandleTest, ReadPastTheEndFailsAndCancelsTheJobsBehindIt)
{
    KeResourceTestDir::WriteFile(m_dir.Bundle() + "/four.bin", "abcd");
    RecordingEvent events;
    // Shut before Open, so no read can finish early. If the second read failed before Seek and
    // Close were queued, they might not end as cancelled.
    events.m_gateOpen = false;
    KeFileHandle file;
    ASSERT_EQ(1u, file.Open(KeStringT<char>("four.bin"), KeFileHandle::FLAG_READ, &events));
    EXPECT_EQ(4u, file.GetSize());
    char buffer[16] = {};
    file.Read(buffer, 4, 0);
    // The first read takes all four bytes, so this one starts at position 4 with nothing left.
    file.Read(buffer, 4, 0);
    file.Seek(0);
    file.Close();
    events.m_gateOpen = true;  // all four are queued before the first read reports
    file.WaitForJobs();

    // The failing read logs no PROCESSING step, and the seek and close behind it are reported as
    // OP_CANCELLED, not under their own operations.
    const Log expected = {{KeFileJob::OP_OPEN, KeFileJob::STATE_DONE},
                          {KeFileJob::OP_READ, KeFileJob::STATE_PROCESSING},
                          {KeFileJob::OP_READ, KeFileJob::STATE_DONE},
                          {KeFileJob::OP_READ, KeFileJob::STATE_FAILED},
                          {KeFileJob::OP_CANCELLED, KeFileJob::STATE_CANCELLED},
                          {KeFileJob::OP_CANCELLED, KeFileJob::STATE_CANCELLED}};
    EXPECT_EQ(expected, events.Log());
    EXPECT_EQ(KeFileHandle::ERROR_READ, file.GetErrorCode());
    EXPECT_EQ(std::string("abcd"), std::string(buffer, 4));
}

TEST_F(KeFileHandleTest, ShortReadIsAFailureNotAStep)
{
    KeResourceTestDir::WriteFile(m_dir.Bundle() + "/four.bin", "abcd");
    KeFileHandleEventDefault events;
    KeFileHandle file;
    file.Open(KeStringT<char>("four.bin"), KeFileHandle::FLAG_READ, &events);
    char buffer[16] = {};
    // The buffer has room for 16 bytes, so asking for 10 fails only because the file holds 4.
    file.Read(buffer, 10, 0);
    file.WaitForJobs();
    EXPECT_EQ(KeFileHandle::ERROR_READ, file.GetErrorCode());
    EXPECT_EQ(1u, events.GetReadFinished()) << "a waiter on the read still finishes";
}

TEST_F(KeFileHandleTest, ChunkedReadReportsEveryStep)
{
    KeResourceTestDir::WriteFile(m_dir.Bundle() + "/ten.bin", "0123456789");
    RecordingEvent events;
    KeFileHandle file;
    file.Open(KeStringT<char>("ten.bin"), KeFileHandle::FLAG_READ, &events);
    char buffer[4] = {};
    // The buffer needs to hold one step, not the whole read. Each step overwrites the one before,
    // so a handler that wants the data has to take it during the event. The position still moves
    // by the total, 4 + 4 + 2 = 10.
    file.Read(buffer, 10, 4);
    file.WaitForJobs();
    EXPECT_EQ((std::vector<uint32_t>{4, 4, 2}), events.m_steps);
    EXPECT_EQ(10u, file.GetPosition());
    EXPECT_EQ(KeFileJob::STATE_DONE, events.Log().back().second);
    EXPECT_EQ(std::string("89"), std::string(buffer, 2)) << "each step fills the buffer from its start";
}

TEST_F(KeFileHandleTest, MissingFileFailsToOpenAndLaterJobsFail)
{
    RecordingEvent events;
    KeFileHandle file;
    EXPECT_EQ(0u, file.Open(KeStringT<char>("nowhere/none.bin"), KeFileHandle::FLAG_READ, &events));
    EXPECT_EQ(KeFileHandle::ERROR_OPEN, file.GetErrorCode());
    char buffer[4];
    // A handle that failed to open still accepts jobs. This one fails in turn, and the error code
    // moves on from ERROR_OPEN to ERROR_READ.
    file.Read(buffer, 4, 0);
    file.WaitForJobs();
    EXPECT_EQ(KeFileHandle::ERROR_READ, file.GetErrorCode());
    const Log expected = {{KeFileJob::OP_OPEN, KeFileJob::STATE_FAILED}, {KeFileJob::OP_READ, KeFileJob::STATE_FAILED}};
    EXPECT_EQ(expected, events.Log());
}

TEST_F(KeFileHandleTest, PathWithCapitalsOpensItsLowerCaseForm)
{
    KeResourceTestDir::WriteFile(m_dir.Bundle() + "/data/pack/file.bin", "x");
    KeFileHandle file;
    EXPECT_EQ(1u, file.Open(KeStringT<char>("Data/Pack/FILE.Bin"), KeFileHandle::FLAG_READ, nullptr));
    // The path is kept in the lower-case form that was opened, while the file name keeps the
    // caller's spelling.
    EXPECT_STREQ("data/pack/file.bin", file.GetPath().GetText());
    EXPECT_STREQ("FILE.Bin", file.GetFileName().GetText());
}

TEST_F(KeFileHandleTest, OpenRunsOnTheFileThread)
{
    KeResourceTestDir::WriteFile(m_dir.Bundle() + "/one.bin", "1");
    struct ThreadOfOpen : KeFileHandleEvent
    {
        void OnEvent(KeFileJob* job) override
        {
            if (job->m_operation == KeFileJob::OP_OPEN)
            {
                m_thread = std::this_thread::get_id();
            }
        }
        std::thread::id m_thread;
    } events;
    KeFileHandle file;
    ASSERT_EQ(1u, file.Open(KeStringT<char>("one.bin"), KeFileHandle::FLAG_READ, &events));
    // A default id means no thread, so this checks that the event came at all before the next line
    // compares threads. Reading m_thread without a wait relies on Open returning after its event.
    EXPECT_NE(std::thread::id(), events.m_thread);
    EXPECT_NE(std::this_thread::get_id(), events.m_thread);
}

// Each of these would read nothing, never end or block the open for ever; a
// hang ends the test binary through the alarm instead of holding up the run.
TEST_F(KeFileHandleTest, NonRegularFilesAreRefusedWithoutBlocking)
{
    // Opening a FIFO normally blocks until another process opens the other end, and here none
    // does.
    ASSERT_EQ(0, ::mkfifo((m_dir.Bundle() + "/fifo.cpu").c_str(), 0600));
    std::filesystem::create_directories(m_dir.Bundle() + "/dir.cpu");
    // The link's target is a device that never reaches an end, so the check has to look at what
    // the path leads to, not at the link.
    std::filesystem::create_symlink("/dev/zero", m_dir.Bundle() + "/zero.cpu");
    ASSERT_EQ(0, ::mkfifo((m_dir.Documents() + "/fifo.sav").c_str(), 0600));
    struct Case
    {
        const char* path;
        uint32_t flags;
    };
    const Case cases[] = {
        {"fifo.cpu", KeFileHandle::FLAG_READ},
        {"dir.cpu", KeFileHandle::FLAG_READ},
        {"zero.cpu", KeFileHandle::FLAG_READ},
        {"fifo.sav", k_WriteDocs},
        {"fifo.sav", KeFileHandle::FLAG_READ | KeFileHandle::FLAG_DOCUMENTS},
    };
    ::alarm(20);
    // One alarm of 20 seconds covers all five cases, and it is cancelled after the loop so that it
    // can't end a later test.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        RecordingEvent events;
        KeFileHandle file;
        EXPECT_EQ(0u, file.Open(KeStringT<char>(c.path), c.flags, &events));
        EXPECT_EQ(KeFileHandle::ERROR_OPEN, file.GetErrorCode());
        EXPECT_EQ(0u, file.GetSize());
        // A refusal is one failed open and nothing more, with no read attempted.
        const Log expected = {{KeFileJob::OP_OPEN, KeFileJob::STATE_FAILED}};
        EXPECT_EQ(expected, events.Log());
    }
    ::alarm(0);
}
