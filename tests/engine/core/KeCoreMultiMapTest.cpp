/*
 * Checks a sorted map that may hold a key several times. A new pair goes in front of those with an
 * equal key, so each run reads newest first. FindRange returns a half-open index range, and Find
 * returns the first pair of the run.
 */
#include "engine/core/KeCoreMultiMap.h"

#include <gtest/gtest.h>

#include <utility>

TEST(KeCoreMultiMapTest, EqualKeysGoInFront)
{
    KeCoreMultiMap<unsigned int, int> map;
    map.Insert(5, 1);
    map.Insert(9, 0);
    map.Insert(5, 2);
    map.Insert(1, 0);
    map.Insert(5, 3);
    // Keys 1, then the 5s newest first, then 9.
    const int k_expected[] = {0, 3, 2, 1, 0};
    ASSERT_EQ(map.GetCount(), 5u);
    for (unsigned int i = 0; i < 5; ++i)
        EXPECT_EQ(map[i].m_value, k_expected[i]) << "index " << i;

    unsigned int first = 0, end = 0;
    map.FindRange(5, first, end);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(end, 4u);
    EXPECT_EQ(map.Find(5)->m_value, 3);
    // The missing keys lie below, between and above the stored ones; each must give an empty
    // range.
    for (unsigned int missing : {0u, 4u, 6u, 10u})
    {
        SCOPED_TRACE(missing);
        map.FindRange(missing, first, end);
        EXPECT_EQ(first, end);
        EXPECT_EQ(map.Find(missing), nullptr);
    }
}

TEST(KeCoreMultiMapTest, ThirdEqualKeyLandsAtIndexZero)
{
    KeCoreMultiMap<unsigned int, int> map;
    map.Insert(5, 1);
    map.Insert(5, 2);
    map.Insert(5, 3);
    EXPECT_EQ(map[0].m_value, 3);
    // Preset to 9 so that a range left unwritten fails. The run begins at index 0, so the search
    // for its start must stop there and not step below it.
    unsigned int first = 9, end = 9;
    map.FindRange(5, first, end);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(end, 3u);
}

TEST(KeCoreMultiMapTest, SixteenthInsertDoubles)
{
    KeCoreMultiMap<float, unsigned int> times;
    for (unsigned int i = 0; i < 15; ++i)
        times.Insert((float)(i % 4), i);
    EXPECT_EQ(times.GetCapacity(), 16u);
    // This pair would still fit in 16 slots, but growth comes as soon as an insertion would fill
    // the block.
    times.Insert(0.5f, 15);
    EXPECT_EQ(times.GetCapacity(), 32u);
    // Neighbours may be equal, as the keys 0 to 3 repeat.
    for (unsigned int i = 1; i < times.GetCount(); ++i)
        EXPECT_LE(times[i - 1].m_key, times[i].m_key);
}

TEST(KeCoreMultiMapTest, MoveTakesTheBlockAndKeepsTheOrder)
{
    KeCoreMultiMap<unsigned int, int> map;
    map.Insert(5, 1);
    map.Insert(5, 2);
    map.Insert(3, 0);
    const auto* block = map.GetData();
    KeCoreMultiMap<unsigned int, int> target;
    target.Insert(9, 9);
    target = std::move(map);
    EXPECT_EQ(target.GetData(), block);
    ASSERT_EQ(target.GetCount(), 3u);
    // Key 3 is at index 0, then the 5s with the newer value 2 first.
    EXPECT_EQ(target[1].m_value, 2);
    EXPECT_EQ(map.GetData(), nullptr);
    KeCoreMultiMap<unsigned int, int> moved(std::move(target));
    EXPECT_EQ(moved.GetData(), block);
    EXPECT_EQ(target.GetCount(), 0u);
}
