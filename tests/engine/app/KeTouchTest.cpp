/*
 * Queues touch events directly on a KeTouch, without SDL or the input manager, and checks how its
 * slots change from update to update. Event() only queues; the next Frame() applies the events and
 * moves a slot on through began, held, ended and free. A freed slot keeps its touch id until it is
 * used again, which is why the tests can still look it up and find it free.
 */
#include "engine/app/KeTouch.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
typedef KeAppPlatform_InputListener L;

// Drives a touch device the way the input manager does: queue platform events, then
// run one game-thread update per frame.
struct TouchFixture
{
    KeTouch touch;

    // Each update adds the frame time to a touch's age, so it is set before the first one.
    TouchFixture() { touch.SetFrameTime(1.0f / 60.0f); }
    void Event(int x, int y, unsigned int id, L::eTouchState state) { touch.m_platform.OnTouchEvent(x, y, id, state); }
    void Frame() { touch.Update(); }
    const KeTouch::Event* Slot(unsigned int id) const
    {
        for (const KeTouch::Event& e : touch.m_slots)
        {
            if (e.m_uId == id)
                return &e;
        }
        return nullptr;
    }
    unsigned int StateOf(unsigned int id) const
    {
        const KeTouch::Event* p = Slot(id);
        // 0xFFFFFFFF marks an id without a slot and keeps that case apart from a slot that is
        // there but free.
        return p ? p->m_uState : 0xFFFFFFFFu;
    }
};
}

TEST(KeTouchTest, StatesStepFrameByFrame)
{
    struct Step
    {
        // When false, no event is queued in this step and state is ignored.
        bool bSend;
        L::eTouchState state;
        unsigned int expected;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    // A lifted touch shows as ended for one frame and then frees itself without an event. A
    // cancelled one skips the ended state, so code that waits for a lift does not react to it.
    const Case cases[] = {
        {"tap held then lifted",
         {{true, L::eTouchState_Began, KeTouch::eState_Began},
          {false, L::eTouchState_Began, KeTouch::eState_Held},
          {false, L::eTouchState_Began, KeTouch::eState_Held},
          {true, L::eTouchState_Ended, KeTouch::eState_Ended},
          {false, L::eTouchState_Began, KeTouch::eState_Free}}},
        {"cancelled goes straight to free",
         {{true, L::eTouchState_Began, KeTouch::eState_Began},
          {false, L::eTouchState_Began, KeTouch::eState_Held},
          {true, L::eTouchState_Cancelled, KeTouch::eState_Free}}},
        {"moves keep it held",
         {{true, L::eTouchState_Began, KeTouch::eState_Began},
          {true, L::eTouchState_Moved, KeTouch::eState_Held},
          {true, L::eTouchState_Moved, KeTouch::eState_Held},
          {true, L::eTouchState_Ended, KeTouch::eState_Ended},
          {false, L::eTouchState_Began, KeTouch::eState_Free}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets a new device, because all of them use id 7.
        TouchFixture f;
        int frame = 0;
        for (const Step& s : c.steps)
        {
            // The counter is raised here, before the event is sent, so x runs 101, 102 and so on.
            SCOPED_TRACE(frame++);
            if (s.bSend)
                f.Event(100 + frame, 200, 7, s.state);
            f.Frame();
            EXPECT_EQ(s.expected, f.StateOf(7));
        }
    }
}

TEST(KeTouchTest, BeganAndEndedInOneFrameIsSeenOnlyAsEnded)
{
    TouchFixture f;
    f.Event(640, 360, 3, L::eTouchState_Began);
    f.Event(650, 360, 3, L::eTouchState_Ended);
    f.Frame();
    ASSERT_NE(nullptr, f.Slot(3));
    EXPECT_EQ((unsigned int)KeTouch::eState_Ended, f.StateOf(3));
    // The position is that of the lift, 650 / 1280, not the 640 where the touch began.
    EXPECT_FLOAT_EQ(650.0f / 1280.0f, f.Slot(3)->m_fX);
    f.Frame();
    EXPECT_EQ((unsigned int)KeTouch::eState_Free, f.StateOf(3));
    // Checks that a free slot stays free when no event comes.
    f.Frame();
    EXPECT_EQ((unsigned int)KeTouch::eState_Free, f.StateOf(3));
}

TEST(KeTouchTest, PositionsAreFractionsAndStartStays)
{
    TouchFixture f;
    f.Event(1280, 0, 1, L::eTouchState_Began);
    f.Frame();
    const KeTouch::Event* p = f.Slot(1);
    ASSERT_NE(nullptr, p);
    EXPECT_FLOAT_EQ(1.0f, p->m_fX);
    EXPECT_FLOAT_EQ(0.0f, p->m_fY);
    // Takes the touch from began to held before it moves.
    f.Frame();
    f.Event(640, 360, 1, L::eTouchState_Moved);
    f.Frame();
    p = f.Slot(1);
    EXPECT_FLOAT_EQ(0.5f, p->m_fX);
    EXPECT_FLOAT_EQ(0.5f, p->m_fY);
    // The previous position is last frame's and the start is where the touch began, both 1280 /
    // 1280 = 1; only the current x has moved to 640 / 1280 = 0.5.
    EXPECT_FLOAT_EQ(1.0f, p->m_fPrevX);
    EXPECT_FLOAT_EQ(1.0f, p->m_fStartX);
    EXPECT_FLOAT_EQ(0.0f, p->m_fStartY);
    // With no event this frame the previous position catches up.
    f.Frame();
    EXPECT_FLOAT_EQ(0.5f, f.Slot(1)->m_fPrevX);
    EXPECT_GT(f.Slot(1)->m_fAge, 0.0f);
}

TEST(KeTouchTest, TwoTouchesTwoSlotsAndFreeSlotIsReused)
{
    TouchFixture f;
    f.Event(10, 10, 1, L::eTouchState_Began);
    f.Event(20, 20, 2, L::eTouchState_Began);
    f.Frame();
    // Both touches began in the same frame, and slots are handed out in the order of their events.
    ASSERT_EQ(2u, f.touch.m_slots.size());
    EXPECT_EQ(1u, f.touch.m_slots[0].m_uId);
    EXPECT_EQ(2u, f.touch.m_slots[1].m_uId);

    f.Event(10, 10, 1, L::eTouchState_Ended);
    f.Frame();
    // The frame before showed the touch as ended; this one frees its slot.
    f.Frame();
    EXPECT_EQ((unsigned int)KeTouch::eState_Free, f.touch.m_slots[0].m_uState);

    f.Event(30, 30, 9, L::eTouchState_Began);
    f.Frame();
    // Id 9 takes the freed slot 0 and no third slot is added. Id 2 has stayed held in slot 1
    // without further events.
    ASSERT_EQ(2u, f.touch.m_slots.size());
    EXPECT_EQ(9u, f.touch.m_slots[0].m_uId);
    EXPECT_EQ((unsigned int)KeTouch::eState_Began, f.touch.m_slots[0].m_uState);
    EXPECT_EQ((unsigned int)KeTouch::eState_Held, f.touch.m_slots[1].m_uState);
}

TEST(KeTouchTest, ReusedIdStartsWhereTheNewTouchBegins)
{
    // The mouse is one finger with a fixed id: each click must start afresh.
    TouchFixture f;
    f.Event(100, 100, 5, L::eTouchState_Began);
    f.Frame();
    f.Event(100, 100, 5, L::eTouchState_Ended);
    f.Frame();
    // Lets the slot go from ended to free, so that the next click finds the old id in a free slot.
    f.Frame();
    ASSERT_EQ((unsigned int)KeTouch::eState_Free, f.StateOf(5));
    f.Event(640, 360, 5, L::eTouchState_Began);
    f.Frame();
    EXPECT_EQ((unsigned int)KeTouch::eState_Began, f.StateOf(5));
    // The start is 640 / 1280, not the 100 / 1280 left by the first click.
    EXPECT_FLOAT_EQ(0.5f, f.Slot(5)->m_fStartX);
    EXPECT_FLOAT_EQ(0.5f, f.Slot(5)->m_fStartY);
    // The update that begins a touch already adds one frame, so a fresh age is 1/60; time from the
    // first click must not be carried over.
    EXPECT_EQ(0.0f + 1.0f / 60.0f, f.Slot(5)->m_fAge);
}
