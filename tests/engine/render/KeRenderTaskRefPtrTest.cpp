/*
 * Queues member-function and lambda tasks on the render manager with counted objects, and checks
 * who keeps those objects alive until the tasks have run. The first test leaves the last reference
 * to a queued task and looks at which thread destroys the object. The second queues six kinds of
 * call without a render thread, checks ring space and reference counts while they wait, then runs
 * them with one Synchronise and checks that the arguments arrived and the references were given
 * back.
 */
#include "engine/render/KeRenderTaskRefPtr.h"

#include "engine/core/KeCoreAllocator.h"
#include "engine/core/KeCoreRefCounted.h"
#include "engine/render/KeRenderManager.h"
#include "tests/engine/render/KeRenderTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace
{
std::atomic<int> g_destroyed{0};
std::thread::id g_destroyedOn;
uint32_t g_copiedWord = 0;

// A counted render-side object that remembers where it died.
class Tracked : public KeCoreRefCounted<Tracked>
{
public:
    ~Tracked()
    {
        // The id is stored before the atomic increment, so a thread that has seen the new count
        // also sees the id, which is not atomic itself.
        g_destroyedOn = std::this_thread::get_id();
        ++g_destroyed;
    }
    void Draw(KeRenderContext&) { ++m_draws; }
    void DrawWith(KeRenderContext&, uint32_t* value) { m_seen = value ? *value : 0xFFFFFFFFu; }
    // Taken by value, so the callee holds one more reference during the call. Take runs twice and
    // the second call overwrites the first result: the first sees 5, because the second task is
    // still queued with its own reference, the second sees 4.
    void Take(KeRenderContext&, KeCoreRefPtr<Tracked> other) { m_argumentCount = other->GetRefCount(); }

    int m_draws = 0;
    uint32_t m_seen = 0;
    uint32_t m_argumentCount = 0;
    KeVector4 m_mirror;
};

KeCoreRefPtr<Tracked> MakeTracked()
{
    return KeCoreRefPtr<Tracked>(KeCoreAllocator::New<Tracked>());
}
} // namespace

TEST(KeRenderTaskRefPtrTest, LastReferenceHeldByATaskDiesOnTheRenderThread)
{
    KeRenderTestManagerScope scope(1);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    g_destroyed = 0;
    {
        KeCoreRefPtr<Tracked> object = MakeTracked();
        ASSERT_EQ(manager.AddTaskRefPtr(object.Get(), &Tracked::Draw), 1u);
        EXPECT_EQ(object->GetRefCount(), 2u);
    }
    EXPECT_EQ(g_destroyed, 0); // the queued task still holds it
    manager.Flush();
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_NE(g_destroyedOn, std::this_thread::get_id());
}

TEST(KeRenderTaskRefPtrTest, KindsHoldCopyAndDeliverAsSpecified)
{
    // With no render thread the tasks stay queued until Synchronise runs them on this thread, so
    // the counts can be read in between and the plain fields of Tracked need no locking.
    KeRenderTestManagerScope scope(0);
    ASSERT_TRUE(scope.ok());
    KeRenderManager& manager = scope.manager();
    g_destroyed = 0;
    KeCoreRefPtr<Tracked> object = MakeTracked();
    KeCoreRefPtr<Tracked> argument = MakeTracked();
    const uint32_t value = 42;
    const KeVector4 mirror(1, 2, 3, 4);
    struct Message
    {
        KeCoreRefPtr<Tracked> m_held;
        uint32_t m_word;
    };
    struct Case
    {
        const char* what;
        uint32_t record;
        std::function<unsigned int()> queue;
    } cases[] = {
        {"held, no parameter", 64, [&] { return manager.AddTaskRefPtr(object.Get(), &Tracked::Draw); }},
        {"held, copied parameter", 80,
         [&] { return manager.AddTaskRefPtr(object.Get(), &Tracked::DrawWith, &value, sizeof(value)); }},
        {"argument passed counted", 80,
         [&] { return manager.AddTask(object.Get(), &Tracked::Take, argument); }},
        {"both held", 80, [&] { return manager.AddTaskRefPtr(object.Get(), &Tracked::Take, argument); }},
        {"copy data into a mirror", 80,
         [&] { return manager.AddTaskCopyDataRefPtr(object.Get(), mirror, &object->m_mirror); }},
        {"copy object", 80,
         [&] {
             // The local message dies when this lambda returns, so the queue must own a copy of
             // it, and with that a reference to argument.
             Message message{argument, 9};
             return manager.AddTaskRefPtrCopyObject<Tracked, Message>(
                 object.Get(), [](KeRenderContext&, Message& m) { g_copiedWord = m.m_word; }, message);
         }},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const uint32_t before = manager.GetWriteOffset();
        ASSERT_EQ(c.queue(), 1u);
        EXPECT_EQ(manager.GetWriteOffset() - before, c.record);
    }
    // object: this holder plus the five tasks that hold it; argument: this holder,
    // the two pass-reference tasks and the copied message.
    EXPECT_EQ(object->GetRefCount(), 6u);
    EXPECT_EQ(argument->GetRefCount(), 4u);
    manager.Synchronise();
    EXPECT_EQ(object->m_draws, 1);
    EXPECT_EQ(object->m_seen, 42u);
    // During the second pass-reference call: this holder, that task's reference, the
    // message still queued behind it, and the callee's own copy.
    EXPECT_EQ(object->m_argumentCount, 4u);
    EXPECT_EQ(object->m_mirror, mirror);
    EXPECT_EQ(g_copiedWord, 9u);
    EXPECT_EQ(object->GetRefCount(), 1u);
    EXPECT_EQ(argument->GetRefCount(), 1u);
    EXPECT_EQ(g_destroyed, 0);
}
