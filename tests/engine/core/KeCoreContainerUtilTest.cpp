/*
 * Checks appending one array to another and searching a sorted table of records. CopyArray makes
 * room for the source count alone and leaves further growth to Add. BinarySearch steps through raw
 * records by a byte stride and compares their two leading ints with the key.
 */
#include "engine/core/KeCoreContainerUtil.h"

#include "engine/core/KeCoreArrayFixedSize.h"

#include <gtest/gtest.h>

TEST(KeCoreContainerUtilTest, CopyArrayAppendsAndGrowsExactlyFirst)
{
    KeCoreArray<int> source;
    for (int i = 0; i < 20; ++i)
        source.Add(i);
    KeCoreArray<int> empty;
    EXPECT_EQ(KeCoreContainerUtil::CopyArray(source, empty), 1u);
    EXPECT_EQ(empty.GetCapacity(), 20u);
    EXPECT_EQ(empty.GetCount(), 20u);

    KeCoreArray<int> target;
    target.Add(-1);
    KeCoreContainerUtil::CopyArray(source, target);
    EXPECT_EQ(target.GetCount(), 21u);
    EXPECT_EQ(target.GetCapacity(), 40u);  // 20 exactly, then doubled by Add
    EXPECT_EQ(target[0], -1);
    EXPECT_EQ(target[20], 19);

    KeCoreArrayFixedSize<int, 3> fixed;
    fixed.Add(7);
    KeCoreContainerUtil::CopyArray(fixed, target);
    EXPECT_EQ(target[21], 7);

    // Appending an array to itself must stop at the 22 elements it started with, although the
    // count grows meanwhile. Index 43 is then the copy of index 21.
    KeCoreContainerUtil::CopyArray(target, target);
    EXPECT_EQ(target.GetCount(), 44u);
    EXPECT_EQ(target[43], 7);
}

TEST(KeCoreContainerUtilTest, BinarySearchFindsFirstNotLess)
{
    struct Kerning
    {
        int m_first;
        int m_second;
        int m_amount;
    };
    const Kerning k_table[] = {{1, 0, 5}, {3, 1, 6}, {3, 2, 7}};
    // A key above every record gives the count, 3. {1, 1} lies between {1, 0} and {3, 1}, so it
    // gives 1.
    const struct
    {
        int key[2];
        unsigned int expected;
    } k_cases[] = {{{3, 1}, 1}, {{4, 0}, 3}, {{0, 0}, 0}, {{3, 0}, 1}, {{3, 2}, 2}, {{1, 1}, 1}};
    for (const auto& c : k_cases)
    {
        SCOPED_TRACE(testing::Message() << c.key[0] << "," << c.key[1]);
        EXPECT_EQ(BinarySearch(k_table, sizeof(Kerning), 3, c.key), c.expected);
    }
    const int key[2] = {1, 0};
    EXPECT_EQ(BinarySearch(k_table, sizeof(Kerning), 0, key), 0u);
}
