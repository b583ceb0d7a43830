/*
 * Exercises the queue that carries tasks from the game thread to the render thread. Tasks go into
 * a ring of fixed size and, when it is full, into a chain behind it; Synchronise and Flush bring
 * both threads to a hand-shake, where listeners run and the parity flips. The tests queue numbered
 * records and let a checker, itself run as a task, count what is out of order or damaged, or they
 * compare an event log. Many run unthreaded and threaded and expect the same result. Plain
 * counters are read once a Synchronise or Flush has returned.
 */
#include "engine/render/KeRenderManager.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/render/KeRenderManagedResource.h"
#include "tests/engine/render/KeRenderShaderTestSupport.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Tasks and listeners log here, from either thread.
class EventLog
{
public:
    void Add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }
    // Swapping under the lock empties the log, so the next Take returns only what was added since.
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> events;
        events.swap(m_events);
        return events;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// A queued payload whose bytes are all derived from its sequence number, so a
// record overwritten before it ran shows up as a bad sequence or a bad pattern.
struct Payload
{
    // 4 + 44 = 48 bytes without padding, so IsIntact may compare the whole object with memcmp.
    uint32_t m_sequence;
    uint8_t m_pattern[44];

    static Payload Make(uint32_t sequence)
    {
        Payload payload;
        payload.m_sequence = sequence;
        // The product is cut to eight bits; byte 3 of sequence 2 is 2 * 31 + 3 = 65.
        for (uint32_t i = 0; i < sizeof(payload.m_pattern); ++i)
            payload.m_pattern[i] = uint8_t(sequence * 31u + i);
        return payload;
    }
    bool IsIntact() const
    {
        const Payload expected = Make(m_sequence);
        return std::memcmp(this, &expected, sizeof(*this)) == 0;
    }
};

// Not locked: while tasks are queued only the thread that runs them may touch m_next and m_bad. A
// test sets m_blockSize before the blocks run.
class SequenceChecker
{
public:
    void Check(KeRenderContext&, Payload* payload)
    {
        if (!payload || !payload->IsIntact() || payload->m_sequence != m_next)
            ++m_bad;
        // Follows the record that arrived, so one lost record counts once: 0, 1, 3, 4 gives m_bad
        // = 1 and m_next = 5. A null payload counts as bad and moves on by one.
        m_next = payload ? payload->m_sequence + 1 : m_next + 1;
    }
    void CheckBlock(KeRenderContext&, uint8_t* block)
    {
        uint32_t sequence = 0;
        std::memcpy(&sequence, block, sizeof(sequence));
        // Looks at the first four bytes and the last one, which holds the low byte of the
        // sequence, so a block cut short or overwritten at its end tends to show up without
        // comparing the rest.
        if (sequence != m_next || block[m_blockSize - 1] != uint8_t(sequence))
            ++m_bad;
        m_next = sequence + 1;
    }

    uint32_t m_next = 0;
    uint32_t m_bad = 0;
    uint32_t m_blockSize = 0;
};

class Named
{
public:
    Named(EventLog& log, const char* name) : m_log(log), m_name(name) {}
    void Run(KeRenderContext&) { m_log.Add(m_name); }
    // The suffix tells whether a block arrived; its bytes are not read.
    void RunWithData(KeRenderContext&, void* data) { m_log.Add(m_name + (data ? "+data" : "+null")); }

    EventLog& m_log;
    std::string m_name;
};

// Watches a hand-shake from both sides. Each side writes its own flags and parity list, so these
// need no lock; only the two markers that the other side reads are atomic.
class RecordingListener : public KeRenderManager::SyncListener
{
public:
    RecordingListener(EventLog& log, const char* name) : m_log(log), m_name(name) {}
    void OnSynchronise() override
    {
        const KeRenderManager& manager = *g_pRenderManager;
        // &= keeps a failure: one call on the wrong thread leaves the flag false for good.
        m_gameThreadOk &= std::this_thread::get_id() == m_gameThread;
        m_renderStoppedOk &= !m_inRenderListener.load();
        m_gameParities.push_back(manager.GetParity());
        m_log.Add("game:" + m_name);
    }
    void RenderThreadOnSynchronise(KeRenderContext&) override
    {
        m_inRenderListener = true;
        // The game thread is inside Synchronise and not running its own listeners.
        m_gameWaitingOk &= m_gameInSynchronise.load();
        m_renderParities.push_back(g_pRenderManager->GetParity());
        m_log.Add("render:" + m_name);
        m_inRenderListener = false;
    }

    EventLog& m_log;
    std::string m_name;
    // Taken at construction, so the listener must be created on the game thread.
    std::thread::id m_gameThread = std::this_thread::get_id();
    std::atomic<bool> m_gameInSynchronise{false};
    std::atomic<bool> m_inRenderListener{false};
    bool m_gameThreadOk = true;
    bool m_renderStoppedOk = true;
    bool m_gameWaitingOk = true;
    std::vector<uint32_t> m_gameParities;
    std::vector<uint32_t> m_renderParities;
};

// The marker spans the whole call; calling Synchronise directly would make the listener's render
// side clear m_gameWaitingOk.
void SynchroniseAs(RecordingListener& listener, KeRenderManager& manager)
{
    listener.m_gameInSynchronise = true;
    manager.Synchronise();
    listener.m_gameInSynchronise = false;
}
} // namespace

TEST(KeRenderManagerTest, RecordSizesFollowTheTaskKind)
{
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    EventLog log;
    Named named(log, "n");
    struct Copied
    {
        uint8_t m_bytes[40];
    };
    uint32_t pointee = 7;
    uint8_t bytes[32] = {};
    struct Case
    {
        const char* what;
        // A member task takes 64 bytes plus its copy rounded up to 16: 17 bytes give 64 + 32 = 96.
        // The last two cases fit a base of 48 bytes: 48 + 16 = 64 and 48 + 48 = 96.
        uint32_t expected;
        std::function<unsigned int()> queue;
    } cases[] = {
        {"no arguments", 64, [&] { return manager.AddTask(&named, &Named::Run); }},
        {"void data", 64, [&] { return manager.AddTask(&named, &Named::RunWithData); }},
        {"zero-size copy", 64, [&] { return manager.AddTaskCopy(&named, &Named::RunWithData, bytes, 0); }},
        {"1-byte copy", 80, [&] { return manager.AddTaskCopy(&named, &Named::RunWithData, bytes, 1); }},
        {"16-byte copy", 80, [&] { return manager.AddTaskCopy(&named, &Named::RunWithData, bytes, 16); }},
        {"17-byte copy", 96, [&] { return manager.AddTaskCopy(&named, &Named::RunWithData, bytes, 17); }},
        {"pass pointer", 64, [&] { return manager.AddTaskPassPointer(&named, &Named::RunWithData, (void*)&pointee); }},
        {"static with 4 bytes", 64,
         [&] { return manager.AddTaskStatic<uint32_t>([](KeRenderContext&, uint32_t*) {}, pointee); }},
        {"copy object of 40 bytes", 96,
         [&] { return manager.AddTaskCopyObject<Copied>([](KeRenderContext&, Copied&) {}, Copied{}); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const uint32_t before = manager.GetWriteOffset();
        const uint32_t submitted = manager.GetSubmittedCount();
        ASSERT_EQ(c.queue(), 1u);
        // The difference holds because the ring does not wrap during these few records.
        EXPECT_EQ(manager.GetWriteOffset() - before, c.expected);
        EXPECT_EQ(manager.GetSubmittedCount() - submitted, 1u);
        EXPECT_EQ(manager.GetWriteOffset() % 16, 0u);
    }
    manager.Synchronise();
    EXPECT_EQ(manager.GetExecutedCount() + 1, manager.GetSubmittedCount()); // the next frame's start task
    // The default data pointer and the zero-size copy both arrive as null; the two static tasks
    // log nothing.
    const std::vector<std::string> expected = {"n",      "n+null", "n+null", "n+data",
                                               "n+data", "n+data", "n+data"};
    EXPECT_EQ(log.Take(), expected);
}

TEST(KeRenderManagerTest, CopiedParameterIsASnapshotOfExactlySizeBytes)
{
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    struct Probe
    {
        uint8_t m_seen[16] = {};
        // Reads 16 bytes even for the 1-byte copy, which stays inside the record because the copy
        // is padded to 16.
        void Read(KeRenderContext&, uint8_t* data) { std::memcpy(m_seen, data, sizeof(m_seen)); }
    } probe;
    uint8_t source[16];
    std::memset(source, 0xAB, sizeof(source));
    // Leave a marker in the ring where the block's padding will go.
    std::vector<uint8_t> filler(64, 0xCD);
    ASSERT_EQ(manager.AddTaskCopy(&probe, &Probe::Read, filler.data(), 16), 1u);
    manager.Flush();
    ASSERT_EQ(manager.AddTaskCopy(&probe, &Probe::Read, source, 1), 1u);
    source[0] = 0x11; // changed after queueing: the task must not see it
    manager.Synchronise();
    // Byte 0 was 0xAB when the task was queued; 0x11 here would mean the queue kept a pointer to
    // the source.
    EXPECT_EQ(probe.m_seen[0], 0xAB);
}

TEST(KeRenderManagerTest, RecordEndingAtTheLimitWrapsToTheRingStart)
{
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    // A record may end no later than this, which keeps room for a wrap record after it.
    const uint32_t limit = manager.GetRingSize() - KeRenderManager::k_wrapRecordSize;
    struct Filler
    {
        void Skip(KeRenderContext&, uint8_t*) {}
    } filler;
    std::vector<uint8_t> bytes(60000, 0);
    // Moves the write offset to about 30000 bytes before the ring's end. Each record is run at
    // once, so the writer does not meet unread ones.
    while (manager.GetWriteOffset() < manager.GetRingSize() - 30000)
    {
        const uint32_t room = manager.GetRingSize() - 30000 - manager.GetWriteOffset();
        ASSERT_EQ(manager.AddTaskCopy(&filler, &Filler::Skip, bytes.data(), room < 60000 ? room : 60000), 1u);
        manager.Synchronise();
    }

    SequenceChecker checker;
    // 64 bytes for the record itself and 8 to spare make the record end at limit - 8.
    std::vector<uint8_t> block(limit - manager.GetWriteOffset() - 8 - 64, 0);
    checker.m_blockSize = uint32_t(block.size());
    block.back() = 0;
    const uint32_t submitted = manager.GetSubmittedCount();
    // Ends 8 bytes short of the limit: placed where it is, no wrap record.
    ASSERT_EQ(manager.AddTaskCopy(&checker, &SequenceChecker::CheckBlock, block.data(), uint32_t(block.size())), 1u);
    EXPECT_EQ(manager.GetWriteOffset(), limit - 8);
    EXPECT_EQ(manager.GetSubmittedCount() - submitted, 1u);
    // The next record would end beyond the limit: a wrap record goes first and the
    // record starts at the ring start.
    std::vector<uint8_t> small(16, 0);
    const uint32_t second = 1;
    std::memcpy(small.data(), &second, sizeof(second));
    small.back() = 1;
    // The first block may be checked with either size: it is all zeros and its sequence is 0.
    checker.m_blockSize = 16;
    ASSERT_EQ(manager.AddTaskCopy(&checker, &SequenceChecker::CheckBlock, small.data(), 16), 1u);
    // 64 + 16 = 80 bytes counted from offset 0; the three submitted records are the large block,
    // the wrap and this one.
    EXPECT_EQ(manager.GetWriteOffset(), 80u);
    EXPECT_EQ(manager.GetSubmittedCount() - submitted, 3u);
    manager.Synchronise();
    EXPECT_EQ(checker.m_next, 2u);
    EXPECT_EQ(checker.m_bad, 0u);
    EXPECT_EQ(manager.GetOverflowCount(), 0u);
}

TEST(KeRenderManagerTest, FrameLargerThanTheRingLosesNoTaskAndKeepsQueueOrder)
{
    for (uint32_t threaded = 0; threaded < 2; ++threaded)
    {
        SCOPED_TRACE(threaded ? "threaded" : "unthreaded");
        KeRenderTestManagerScope scope(threaded, 65536);
        ASSERT_TRUE(scope.ok());
        KeRenderManager& manager = scope.manager();
        SequenceChecker checker;
        std::vector<uint8_t> block(4096, 0);
        checker.m_blockSize = 4096;
        // Two frames' worth: the second frame starts with the first one's spill
        // still queued behind the ring.
        uint32_t queued = 0;
        for (uint32_t frame = 0; frame < 2; ++frame)
        {
            // Each record takes 64 + 4096 = 4160 bytes, so 40 of them need 166400 bytes, about two
            // and a half times the ring.
            for (uint32_t i = 0; i < 40; ++i)
            {
                std::memcpy(block.data(), &queued, sizeof(queued));
                block.back() = uint8_t(queued);
                ASSERT_EQ(1u, manager.AddTaskCopy(&checker, &SequenceChecker::CheckBlock, block.data(), 4096));
                ++queued;
            }
            manager.Synchronise();
        }
        manager.Flush();
        EXPECT_EQ(checker.m_next, queued) << "every task ran exactly once";
        EXPECT_EQ(checker.m_bad, 0u) << "in queue order, intact";
        // Spilled tasks are accepted and still run; the overflow count below is for refused ones
        // and has to stay at zero.
        EXPECT_GT(manager.GetSpillCount(), 0u);
        EXPECT_EQ(manager.GetOverflowCount(), 0u);
    }
}

TEST(KeRenderManagerTest, TasksQueuedInsideTheHandshakeOrByTheRenderThreadWhileTheRingIsFullStillRun)
{
    // Listeners queue work while the render thread is held in the hand-shake, and
    // render-thread tasks queue more work: waiting for the render thread to make
    // room there would wait for ever, so those tasks go to the overflow chain.
    for (uint32_t threaded = 0; threaded < 2; ++threaded)
    {
        SCOPED_TRACE(threaded ? "threaded" : "unthreaded");
        KeRenderTestManagerScope scope(threaded, 65536);
        ASSERT_TRUE(scope.ok());
        KeRenderManager& manager = scope.manager();
        struct Filler : KeRenderManager::SyncListener
        {
            SequenceChecker m_checker;
            uint32_t m_queued = 0;
            uint32_t m_refused = 0;
            // One shot: the listener fills the ring in a single hand-shake, not again in the later
            // ones.
            bool m_active = true;
            void Fill(uint32_t count)
            {
                std::vector<uint8_t> block(4096, 0);
                m_checker.m_blockSize = 4096;
                for (uint32_t i = 0; i < count; ++i)
                {
                    std::memcpy(block.data(), &m_queued, sizeof(m_queued));
                    block.back() = uint8_t(m_queued);
                    // m_queued moves on only for an accepted task, so the numbers in the queue
                    // have no gaps even after a refusal.
                    if (!g_pRenderManager->AddTaskCopy(&m_checker, &SequenceChecker::CheckBlock, block.data(), 4096))
                        ++m_refused;
                    else
                        ++m_queued;
                }
            }
            void OnSynchronise() override
            {
                if (!m_active)
                    return;
                m_active = false;
                Fill(40);
            }
            // A render-thread task that queues a second batch behind a full ring.
            void RenderThreadFillMore(KeRenderContext&) { Fill(20); }
        } filler;
        manager.AddSyncListener(&filler);
        manager.Synchronise();
        manager.RemoveSyncListener(&filler);
        // Queued after the hand-shake that ran the first Fill has returned, so the two threads do
        // not use m_queued at the same time.
        ASSERT_EQ(1u, manager.AddTask(&filler, &Filler::RenderThreadFillMore));
        // The render thread runs a frame behind: a flush returns once it has
        // reached the hand-shake before the last one, and the second batch is
        // queued only while the first flush is under way.
        manager.Flush();
        manager.Flush();
        EXPECT_EQ(filler.m_refused, 0u);
        // 40 from the listener and 20 from the render-thread task.
        EXPECT_EQ(filler.m_queued, 60u);
        EXPECT_EQ(filler.m_checker.m_next, 60u);
        EXPECT_EQ(filler.m_checker.m_bad, 0u);
        EXPECT_GT(manager.GetSpillCount(), 0u);
    }
}

TEST(KeRenderManagerTest, ChainRecordsRunBetweenTheRingRecordsQueuedAroundThem)
{
    // Threaded, the ring drains while the game thread keeps queuing: spilled and
    // ring records interleave, and the render thread must run them in queue order.
    KeRenderTestManagerScope scope(1, 8192);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    SequenceChecker checker;
    for (uint32_t frame = 0; frame < 20; ++frame)
    {
        // 150 records of 64 + 48 = 112 bytes make 16800 bytes a frame, about twice the ring, so a
        // frame cannot be queued without draining or spilling.
        for (uint32_t i = 0; i < 150; ++i)
        {
            const Payload payload = Payload::Make(frame * 150 + i);
            ASSERT_EQ(1u, manager.AddTaskCopy(&checker, &SequenceChecker::Check, &payload, sizeof(payload)));
        }
        manager.Synchronise();
    }
    manager.Flush();
    EXPECT_EQ(checker.m_next, 3000u);
    EXPECT_EQ(checker.m_bad, 0u);
}

TEST(KeRenderManagerTest, QueuingFailsOnlyWithoutAnOpenManagerOrMemory)
{
    KeRenderTestManagerScope scope(0, 65536);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    SequenceChecker checker;
    std::vector<uint8_t> block(4096, 0);
    checker.m_blockSize = 4096;
    uint32_t queued = 0;
    // The next allocations fail: the ring is full, the chain cannot grow.
    for (; queued < 15; ++queued)
    {
        std::memcpy(block.data(), &queued, sizeof(queued));
        block.back() = uint8_t(queued);
        // 15 records of 4160 bytes take 62400 of the 65536; a sixteenth would not fit.
        ASSERT_EQ(1u, manager.AddTaskCopy(&checker, &SequenceChecker::CheckBlock, block.data(), 4096));
    }
    void* (*allocate)(unsigned int, unsigned int) = KeCoreAllocator::ms_pAllocateFunc;
    // No fatal assertion may stand between here and the restore below, as it would leave later
    // code with an allocator that fails.
    KeCoreAllocator::ms_pAllocateFunc = [](unsigned int, unsigned int) -> void* { return nullptr; };
    uint32_t refused = 0;
    for (uint32_t i = 0; i < 5; ++i)
    {
        // A refused number is offered again, so the checker still sees an unbroken sequence.
        std::memcpy(block.data(), &queued, sizeof(queued));
        block.back() = uint8_t(queued);
        if (manager.AddTaskCopy(&checker, &SequenceChecker::CheckBlock, block.data(), 4096))
            ++queued;
        else
            ++refused;
    }
    KeCoreAllocator::ms_pAllocateFunc = allocate;
    EXPECT_GT(refused, 0u);
    EXPECT_EQ(manager.GetOverflowCount(), refused);
    manager.Flush();
    EXPECT_EQ(checker.m_next, queued);
    EXPECT_EQ(checker.m_bad, 0u);
}

TEST(KeRenderManagerTest, WriterNeverOverwritesRecordsTheRenderThreadHasNotRun)
{
    // Two frames of 40 records do not fit in 8 KiB together, so the writer keeps
    // catching up with the render thread and the ring wraps every other frame.
    for (uint32_t threaded = 0; threaded < 2; ++threaded)
    {
        SCOPED_TRACE(threaded ? "threaded" : "unthreaded");
        KeRenderTestManagerScope scope(threaded, 8192);
        ASSERT_TRUE(scope.ok());
        KeRenderManager& manager = scope.manager();
        SequenceChecker checker;
        uint32_t sequence = 0;
        for (uint32_t frame = 0; frame < 150; ++frame)
        {
            // 40 records of 112 bytes take 4480 bytes: one frame fits in the ring, two need 8960.
            for (uint32_t i = 0; i < 40; ++i)
            {
                const Payload payload = Payload::Make(sequence++);
                ASSERT_EQ(manager.AddTaskCopy(&checker, &SequenceChecker::Check, &payload, sizeof(payload)), 1u);
            }
            manager.Synchronise();
        }
        manager.Flush();
        EXPECT_EQ(checker.m_next, sequence);
        EXPECT_EQ(checker.m_bad, 0u);
        EXPECT_EQ(manager.GetOverflowCount(), 0u);
    }
}

TEST(KeRenderManagerTest, HandshakeOrderIsTheSameThreadedAndInline)
{
    // The render thread stops in the previous frame's hand-shake task, so A (queued
    // this frame) runs after the first hand-shake and B after the second; inline
    // the tasks run in the same place. What a listener queues inside a hand-shake
    // (Q) waits for the next one, as the hand-shake task is already queued.
    const std::vector<std::string> expected = {"game:L", "render:L", "A",        "game:L",
                                               "render:L", "Q",      "B",        "game:L",
                                               "render:L"};
    for (uint32_t threaded = 0; threaded < 2; ++threaded)
    {
        SCOPED_TRACE(threaded ? "threaded" : "unthreaded");
        KeRenderTestManagerScope scope(threaded);
        ASSERT_TRUE(scope.ok());
        KeRenderManager& manager = scope.manager();
        EventLog log;
        RecordingListener listener(log, "L");
        Named a(log, "A");
        Named b(log, "B");
        Named q(log, "Q");
        struct Queuer : KeRenderManager::SyncListener
        {
            Named* m_pNamed = nullptr;
            void OnSynchronise() override
            {
                // Queues once and then forgets the task, so later hand-shakes add nothing to the
                // log.
                if (m_pNamed)
                    g_pRenderManager->AddTask(m_pNamed, &Named::Run);
                m_pNamed = nullptr;
            }
        } queuer;
        ASSERT_EQ(manager.AddSyncListener(&listener), 1u);
        ASSERT_EQ(manager.AddSyncListener(&queuer), 1u);
        const uint32_t parity = manager.GetParity();

        manager.AddTask(&a, &Named::Run);
        queuer.m_pNamed = &q;
        SynchroniseAs(listener, manager);
        manager.AddTask(&b, &Named::Run);
        SynchroniseAs(listener, manager);
        SynchroniseAs(listener, manager);
        // Both listeners leave before the flush, whose own hand-shake would otherwise add events
        // the expected log does not have.
        manager.RemoveSyncListener(&queuer);
        manager.RemoveSyncListener(&listener);
        manager.Flush();
        EXPECT_EQ(log.Take(), expected);

        EXPECT_TRUE(listener.m_gameThreadOk);
        EXPECT_TRUE(listener.m_renderStoppedOk);
        EXPECT_TRUE(listener.m_gameWaitingOk);
        // The game side sees the parity before the flip, the render side after it.
        EXPECT_EQ(listener.m_gameParities, (std::vector<uint32_t>{parity, 1u - parity, parity}));
        // From a parity of 0 the game side sees 0, 1, 0 and the render side 1, 0, 1.
        EXPECT_EQ(listener.m_renderParities, (std::vector<uint32_t>{1u - parity, parity, 1u - parity}));
    }
}

TEST(KeRenderManagerTest, AFramesTasksReadTheHalfItsGameThreadWroteInBothModes)
{
    // A producer double-buffered by the parity: the game thread writes the frame's
    // value at 1 - parity, and a task of the same frame reads index parity.
    struct DoubleBuffered
    {
        // The start value doubles as the mark for nothing written, so a task that reads a half too
        // early shows it in m_read.
        uint32_t m_values[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
        std::vector<uint32_t> m_read;
        void RenderThreadRead(KeRenderContext&) { m_read.push_back(m_values[g_pRenderManager->GetParity()]); }
    };
    for (uint32_t threaded = 0; threaded < 2; ++threaded)
    {
        SCOPED_TRACE(threaded ? "threaded" : "unthreaded");
        KeRenderTestManagerScope scope(threaded);
        ASSERT_TRUE(scope.ok());
        KeRenderManager& manager = scope.manager();
        DoubleBuffered buffer;
        // Frame 2 writes nothing new: its task reads the value of frame 0, which was
        // written to the same half two flips before.
        const uint32_t written[] = {10, 11, 0xFFFFFFFFu, 13};
        for (uint32_t value : written)
        {
            // From parity 0: frame 0 writes 10 to half 1, the flip makes the parity 1 and its task
            // reads half 1. Frame 1 uses half 0 for 11, frame 2 finds the 10 in half 1, and frame
            // 3 writes 13 over the 11.
            if (value != 0xFFFFFFFFu)
                buffer.m_values[1u - manager.GetParity()] = value;
            manager.AddTask(&buffer, &DoubleBuffered::RenderThreadRead);
            manager.Synchronise();
        }
        manager.Flush();
        EXPECT_EQ(buffer.m_read, (std::vector<uint32_t>{10, 11, 10, 13}));
    }
}

TEST(KeRenderManagerTest, FlushRunsEverythingAndFlipsTheParity)
{
    for (uint32_t threaded = 0; threaded < 2; ++threaded)
    {
        SCOPED_TRACE(threaded ? "threaded" : "unthreaded");
        KeRenderTestManagerScope scope(threaded);
        ASSERT_TRUE(scope.ok());
        KeRenderManager& manager = scope.manager();
        EventLog log;
        Named a(log, "A");
        const uint32_t parity = manager.GetParity();
        manager.AddTask(&a, &Named::Run);
        manager.Flush();
        EXPECT_EQ(log.Take(), std::vector<std::string>{"A"});
        // A flush flips the parity like a Synchronise, so it counts as a frame for data indexed by
        // the parity.
        EXPECT_EQ(manager.GetParity(), 1u - parity);
    }
}

TEST(KeRenderManagerTest, ListenerChangesTakeEffectAtTheNextHandshake)
{
    KeRenderTestManagerScope scope(1);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    EventLog log;
    RecordingListener first(log, "1");
    RecordingListener second(log, "2");
    // Added from inside the hand-shake: the list is locked, and recursive for its owner.
    struct Adder : KeRenderManager::SyncListener
    {
        KeRenderManager::SyncListener* m_pToAdd = nullptr;
        void OnSynchronise() override
        {
            if (m_pToAdd)
                g_pRenderManager->AddSyncListener(m_pToAdd);
            m_pToAdd = nullptr;
        }
    } adder;
    adder.m_pToAdd = &second;
    manager.AddSyncListener(&adder);
    manager.AddSyncListener(&first);
    SynchroniseAs(first, manager);
    EXPECT_EQ(manager.GetSyncListenerCount(), 3u);
    // SynchroniseAs marks one listener only, so the second one's marker is set by hand.
    second.m_gameInSynchronise = true;
    SynchroniseAs(first, manager);
    second.m_gameInSynchronise = false;
    manager.RemoveSyncListener(&first);
    manager.RemoveSyncListener(&adder);
    manager.Synchronise();
    manager.RemoveSyncListener(&second);
    manager.Synchronise();
    // The second listener joins during the first game-side pass: it misses that pass but takes
    // part in the render-side pass of the same hand-shake. Once removed it is called no more, so
    // the fourth Synchronise logs nothing.
    const std::vector<std::string> expected = {"game:1", "render:1", "render:2", "game:1", "game:2",
                                               "render:1", "render:2", "game:2", "render:2"};
    EXPECT_EQ(log.Take(), expected);
}

TEST(KeRenderManagerTest, ListenersChangeSafelyWhileTheRenderThreadCallsThem)
{
    // The frame hooks walk the list on the render thread while the game thread adds
    // and removes listeners; every change is made under the list's lock.
    KeRenderTestManagerScope scope(1);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    struct Counter : KeRenderManager::SyncListener
    {
        std::atomic<int> m_frames{0};
        void RenderThreadBeginFrame(KeRenderContext&) override { ++m_frames; }
        void RenderThreadEndFrame(KeRenderContext&) override { ++m_frames; }
    };
    // Built at full size: the atomic makes a Counter impossible to copy or move, so the vector
    // cannot grow. The counters also outlive the loop, so a late hook call still finds them.
    std::vector<Counter> counters(16);
    Counter always;
    manager.AddSyncListener(&always);
    for (int frame = 0; frame < 60; ++frame)
    {
        for (int i = 0; i < 20; ++i)
        {
            manager.StartRender();
            manager.EndRender();
        }
        for (Counter& counter : counters)
            manager.AddSyncListener(&counter);
        for (Counter& counter : counters)
            manager.RemoveSyncListener(&counter);
        manager.Synchronise();
    }
    manager.Flush();
    EXPECT_EQ(manager.GetSyncListenerCount(), 1u);
    // 60 frames of 20 begin and end pairs make 2400 calls. The other counters' totals depend on
    // timing and are not compared.
    EXPECT_EQ(always.m_frames.load(), 60 * 20 * 2);
    manager.RemoveSyncListener(&always);
}

TEST(KeRenderManagerTest, OpenTwiceKeepsTheFirstManagerAndCloseRunsQueuedTasks)
{
    for (uint32_t threaded = 0; threaded < 2; ++threaded)
    {
        SCOPED_TRACE(threaded ? "threaded" : "unthreaded");
        KeRenderManager::Close(); // nothing open: nothing happens
        KeRenderTestManagerScope scope(threaded);
        ASSERT_TRUE(scope.ok());
        KeRenderManager* first = g_pRenderManager;
        KeRenderManagerInitParams init;
        // Asks for the opposite mode, so IsThreaded tells which manager survived the second Open.
        init.m_threaded = 1 - threaded;
        EXPECT_EQ(KeRenderManager::Open(init, KeRenderDisplayParams()), 1u);
        EXPECT_EQ(g_pRenderManager, first);
        EXPECT_EQ(first->IsThreaded(), threaded);

        EventLog log;
        Named a(log, "A");
        Named b(log, "B");
        first->AddTask(&a, &Named::Run);
        first->AddTask(&b, &Named::Run);
        // Nothing has been synchronised, so Close itself has to run both tasks; log, a and b must
        // outlive it, and first is not to be used afterwards.
        KeRenderManager::Close();
        EXPECT_EQ(g_pRenderManager, nullptr);
        EXPECT_EQ(log.Take(), (std::vector<std::string>{"A", "B"}));
    }
}

TEST(KeRenderManagerTest, VirtualMemberTaskCallsTheMostDerivedOverride)
{
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    struct Base
    {
        virtual ~Base() {}
        virtual void Draw(KeRenderContext&) { m_who = "base"; }
        std::string m_who;
    };
    struct Derived : Base
    {
        void Draw(KeRenderContext&) override { m_who = "derived"; }
    } derived;
    Base* base = &derived;
    // A pointer to a virtual member selects the override when it is called, from the object's real
    // type; the base pointer and &Base::Draw must still reach Derived::Draw after the trip through
    // the ring.
    scope.manager().AddTask(base, &Base::Draw);
    scope.manager().Synchronise();
    EXPECT_EQ(derived.m_who, "derived");
}

TEST(KeRenderManagerTest, RejectsATaskBufferTooSmallToHoldAFrame)
{
    // 1024 bytes are refused, while other tests open with 8192. A failed Open must leave no
    // manager behind.
    KeRenderTestManagerScope scope(0, 1024);
    EXPECT_FALSE(scope.ok());
    EXPECT_EQ(g_pRenderManager, nullptr);
}

namespace
{
// The allocator hooks are plain function pointers, so their state has to be global; the lock is
// needed because the render thread may allocate and free too.
std::mutex g_allocationMutex;
std::set<void*>* g_pLiveAllocations = nullptr;
KeCoreAllocator::AllocateFunc g_previousAllocate = nullptr;
KeCoreAllocator::FreeFunc g_previousFree = nullptr;

void* TrackedAllocate(unsigned int size, unsigned int alignment)
{
    void* memory = g_previousAllocate(size, alignment);
    std::lock_guard<std::mutex> lock(g_allocationMutex);
    // Null is not recorded, and a null set means that tracking is off.
    if (memory && g_pLiveAllocations)
        g_pLiveAllocations->insert(memory);
    return memory;
}

void TrackedFree(void* memory)
{
    {
        // The address leaves the set before the memory is freed: afterwards another thread could
        // be given the same address and record it, and a late erase would drop that live entry.
        // Erasing an address that was never recorded does nothing.
        std::lock_guard<std::mutex> lock(g_allocationMutex);
        if (g_pLiveAllocations)
            g_pLiveAllocations->erase(memory);
    }
    g_previousFree(memory);
}
} // namespace

TEST(KeRenderManagerTest, CloseReturnsEveryEngineAllocation)
{
    for (uint32_t threaded = 0; threaded < 2; ++threaded)
    {
        SCOPED_TRACE(threaded ? "threaded" : "unthreaded");
        std::set<void*> live;
        // The hooks forward to these, so both are saved before the hooks go in.
        g_previousAllocate = KeCoreAllocator::ms_pAllocateFunc;
        g_previousFree = KeCoreAllocator::ms_pFreeFunc;
        g_pLiveAllocations = &live;
        KeCoreAllocator::ms_pAllocateFunc = &TrackedAllocate;
        KeCoreAllocator::ms_pFreeFunc = &TrackedFree;
        {
            KeRenderTestManagerScope scope(threaded);
            // Not a fatal assertion: returning here would leave the hooks installed and pointing
            // at a set that is gone.
            EXPECT_TRUE(scope.ok());
            EventLog log;
            RecordingListener listener(log, "L");
            scope.manager().AddSyncListener(&listener);
            scope.manager().Flush();
            scope.manager().RemoveSyncListener(&listener);
        }
        KeCoreAllocator::ms_pAllocateFunc = g_previousAllocate;
        KeCoreAllocator::ms_pFreeFunc = g_previousFree;
        {
            // live belongs to this round of the loop, so the hooks must lose their pointer before
            // it is destroyed.
            std::lock_guard<std::mutex> lock(g_allocationMutex);
            g_pLiveAllocations = nullptr;
        }
        EXPECT_TRUE(live.empty()) << live.size() << " allocations outlived the manager";
    }
}

TEST(KeRenderManagerTest, PackUnloadedWhileTheRingIsFullLeavesTheRegistryBeforeItsMemoryGoes)
{
    // The unregister tasks of an unloaded pack carry the registry entries of its
    // textures: lost, the next context loss would walk freed images.
    for (uint32_t threaded = 0; threaded < 2; ++threaded)
    {
        SCOPED_TRACE(threaded ? "threaded" : "unthreaded");
        KeRenderTestManagerScope scope(threaded, 65536);
        ASSERT_TRUE(scope.ok());
        KeRenderManager& manager = scope.manager();
        const unsigned int before = g_pKeRenderManagedResource->GetCount(0);
        {
            KeRenderShaderTestDatabase database(1);
            ASSERT_EQ(1u, database.Load(KeRenderShaderTest::ReadBuiltPack("textures"),
                                        KeRenderShaderTest::ReadBuiltPackGpu("textures")))
                << database.LastError();
            manager.Flush();
            // Without entries from the pack the comparison at the end would prove nothing.
            ASSERT_GT(g_pKeRenderManagedResource->GetCount(0), before);

            SequenceChecker checker;
            std::vector<uint8_t> block(4096, 0);
            checker.m_blockSize = 4096;
            // 16 records of 4160 bytes need 66560, more than the ring's 65536, so the unload below
            // queues its tasks behind a full ring unless the render thread has already made room.
            for (uint32_t i = 0; i < 16; ++i)
            {
                std::memcpy(block.data(), &i, sizeof(i));
                block.back() = uint8_t(i);
                ASSERT_EQ(1u, manager.AddTaskCopy(&checker, &SequenceChecker::CheckBlock, block.data(), 4096));
            }
            database.UnloadAll();
            // The unregister tasks have to run while the database still holds the memory they
            // refer to.
            manager.Flush();
            EXPECT_EQ(checker.m_next, 16u);
        } // the pack's bytes are freed here
        EXPECT_EQ(g_pKeRenderManagedResource->GetCount(0), before);
        if (!threaded)
        {
            // Walks the registry as a context loss and recreation would, so an entry left behind
            // would touch freed memory. Unthreaded only, as the GL context is current on this
            // thread just in that mode.
            g_pKeRenderManagedResource->FreeResources(manager.GetContext());
            g_pKeRenderManagedResource->RestoreResources(manager.GetContext());
        }
    }
}
