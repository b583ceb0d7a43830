/*
 * Checks a growable array of raw pointers: its two ways of removing an entry, the steps in which
 * its capacity grows, and what a move leaves on both sides. The items live on each test's own
 * stack, so the array may keep their addresses but must not free them.
 */
#include "engine/core/KeCorePtrArray.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

struct Item
{
    int m_id;
};

}  // namespace

TEST(KeCorePtrArrayTest, RemoveMovesLastIntoHole)
{
    Item a{1}, b{2}, c{3}, d{4};
    KeCorePtrArray<Item> array;
    EXPECT_EQ(array.GetData(), nullptr);
    array.Add(&a);
    array.Add(&b);
    array.Add(&c);
    EXPECT_EQ(array.GetCapacity(), 16u);

    // A pointer that was not added gives null back and leaves the count alone.
    EXPECT_EQ(array.Remove(&d), nullptr);
    EXPECT_EQ(array.GetCount(), 3u);

    EXPECT_EQ(array.Remove(&a), &a);
    ASSERT_EQ(array.GetCount(), 2u);
    // The last pointer fills the hole, so a, b, c becomes c, b.
    EXPECT_EQ(array[0], &c);
    EXPECT_EQ(array[1], &b);
}

TEST(KeCorePtrArrayTest, RemovePreserveOrderShiftsLaterPointers)
{
    Item a{1}, b{2}, c{3}, d{4};
    KeCorePtrArray<Item> array;
    array.Add(&a);
    array.Add(&b);
    array.Add(&c);
    array.RemovePreserveOrder(&d);
    EXPECT_EQ(array.GetCount(), 3u);
    array.RemovePreserveOrder(&a);
    ASSERT_EQ(array.GetCount(), 2u);
    EXPECT_EQ(array[0], &b);
    EXPECT_EQ(array[1], &c);
}

TEST(KeCorePtrArrayTest, GrowsLikeArrayAndRemovesFirstOfDuplicates)
{
    Item items[17];
    KeCorePtrArray<Item> array;
    for (Item& item : items)
        array.Add(&item);
    // Sixteen slots come first, so the seventeenth pointer forces the step to 32.
    EXPECT_EQ(array.GetCapacity(), 32u);
    array.Add(&items[0]);
    EXPECT_EQ(array.Remove(&items[0]), &items[0]);
    EXPECT_EQ(array[0], &items[0]);  // the duplicate at the end moved into slot 0
    EXPECT_EQ(array.GetCount(), 17u);
}

TEST(KeCorePtrArrayTest, MoveTakesTheBlockAndOwnsNoPointee)
{
    Item a{1}, b{2};
    KeCorePtrArray<Item> items;
    items.Add(&a);
    items.Add(&b);
    Item* const* block = items.GetData();
    KeCorePtrArray<Item> target;
    // Gives target a block of its own, so the assignment is tried on a destination that is not
    // empty.
    target.Add(&b);
    target = std::move(items);
    EXPECT_EQ(target.GetData(), block);
    ASSERT_EQ(target.GetCount(), 2u);
    EXPECT_EQ(target[1]->m_id, 2);
    EXPECT_EQ(items.GetData(), nullptr);
    KeCorePtrArray<Item> moved(std::move(target));
    EXPECT_EQ(moved.GetData(), block);
    EXPECT_EQ(target.GetCount(), 0u);
    EXPECT_EQ(a.m_id, 1);
}
