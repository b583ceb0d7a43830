/*
 * Checks a growable stack that can also take elements at the bottom: when it allocates, how it
 * grows, what an empty pop gives and what a move costs. Index 0 is the bottom and the highest
 * index is the top. The lifetime tests use an element type with static counters, so they reset
 * these first and look at the live count only after the inner scope has destroyed the stacks.
 */
#include "engine/core/KeCoreStack.h"

#include "tests/engine/core/KeCoreCountingElement.h"

#include <gtest/gtest.h>

#include <utility>

TEST(KeCoreStackTest, FirstPushAllocatesThirtyTwo)
{
    KeCoreStack<int> stack;
    EXPECT_EQ(stack.GetCapacity(), 0u);
    stack.Push(7);
    EXPECT_EQ(stack.GetCapacity(), 32u);
    // Adds 31 values to the 7 already there, which fills all 32 slots without growing.
    for (int i = 1; i < 32; ++i)
        stack.Push(i);
    EXPECT_EQ(stack.GetCapacity(), 32u);
    stack.Push(99);
    EXPECT_EQ(stack.GetCapacity(), 64u);
    EXPECT_EQ(stack.Pop(), 99);
    // With 99 gone, the last value from the loop is on top again.
    EXPECT_EQ(stack.Top(), 31);
    EXPECT_EQ(stack.GetCount(), 32u);
}

TEST(KeCoreStackTest, PushBottomInsertsUnderEverything)
{
    KeCoreStack<int> stack;
    stack.Push(1);  // X
    stack.Push(2);  // Y
    stack.PushBottom(3);
    ASSERT_EQ(stack.GetCount(), 3u);
    EXPECT_EQ(stack[0], 3);
    EXPECT_EQ(stack[1], 1);
    EXPECT_EQ(stack[2], 2);
    EXPECT_EQ(stack.Pop(), 2);
}

TEST(KeCoreStackTest, PushBottomGrowsOneStepEarly)
{
    KeCoreStack<int> stack;
    for (int i = 0; i < 31; ++i)
        stack.Push(i);
    EXPECT_EQ(stack.GetCapacity(), 32u);
    stack.PushBottom(-1);  // count + 1 reaches 32
    EXPECT_EQ(stack.GetCapacity(), 64u);
    EXPECT_EQ(stack[0], -1);
    // The old elements each moved up one slot, so 30 went from index 30 to 31.
    EXPECT_EQ(stack[31], 30);
}

TEST(KeCoreStackTest, PopOfEmptyStackGivesDefault)
{
    KeCoreStack<int> stack;
    EXPECT_EQ(stack.Pop(), 0);
    // The count must stay at 0, as an unsigned count lowered past it would wrap to a huge number.
    EXPECT_EQ(stack.GetCount(), 0u);
}

TEST(KeCoreStackTest, DestroysEverySlotOnce)
{
    KeCoreCountingElement::ResetCounts();
    {
        KeCoreStack<KeCoreCountingElement> stack;
        stack.Push(KeCoreCountingElement(5));
        stack.PushBottom(KeCoreCountingElement(6));
        EXPECT_EQ(stack[0].Value(), 6);
    }
    EXPECT_EQ(KeCoreCountingElement::Live(), 0);
}

TEST(KeCoreStackTest, MoveTakesTheBlockWithoutTouchingElements)
{
    KeCoreCountingElement::ResetCounts();
    {
        KeCoreStack<KeCoreCountingElement> stack;
        stack.Push(KeCoreCountingElement(4));
        // Both baselines are taken after the push, so the later comparison sees only what the two
        // moves add.
        const int constructed = KeCoreCountingElement::ms_defaultConstructs;
        const int copied = KeCoreCountingElement::ms_copyConstructs + KeCoreCountingElement::ms_copyAssigns;
        KeCoreStack<KeCoreCountingElement> moved(std::move(stack));
        KeCoreStack<KeCoreCountingElement> target;
        target = std::move(moved);
        EXPECT_EQ(KeCoreCountingElement::ms_defaultConstructs, constructed);
        EXPECT_EQ(KeCoreCountingElement::ms_copyConstructs + KeCoreCountingElement::ms_copyAssigns, copied);
        // The stacks moved from must give up their block, or the element would be destroyed more
        // than once at the end of the scope.
        EXPECT_EQ(stack.GetCapacity(), 0u);
        EXPECT_EQ(moved.GetCapacity(), 0u);
        ASSERT_EQ(target.GetCount(), 1u);
        EXPECT_EQ(target.Top().Value(), 4);
    }
    EXPECT_EQ(KeCoreCountingElement::Live(), 0);
}
