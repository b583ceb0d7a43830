/*
 * Checks a map kept as one block of pairs sorted by key. Insert either opens a gap at the sorted
 * place or overwrites the value of an equal key, and its result tells which: 1 for a new key, 0
 * for a replaced one. Lookups return a pointer or index into that block, so later insertions and
 * removals can make them stale. Copies get their own block, while moves hand it over.
 */
#include "engine/core/KeCoreMap.h"

#include "engine/core/KeCoreRefCounted.h"
#include "engine/core/KeCoreRefPtr.h"
#include "engine/core/KeStringT.h"
#include "engine/core/KeVector4.h"
#include "tests/engine/core/KeCoreCountingElement.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <random>
#include <utility>

TEST(KeCoreMapTest, InsertReplacesExistingKey)
{
    KeCoreMap<unsigned int, int> map;
    EXPECT_EQ(map.GetData(), nullptr);
    EXPECT_EQ(map.Insert(30, 3), 1u);
    EXPECT_EQ(map.Insert(10, 1), 1u);
    EXPECT_EQ(map.Insert(20, 2), 1u);
    EXPECT_EQ(map.GetCapacity(), 16u);
    EXPECT_EQ(map.Insert(20, 22), 0u);
    ASSERT_EQ(map.GetCount(), 3u);
    EXPECT_EQ(map[0].m_key, 10u);
    EXPECT_EQ(map[1].m_key, 20u);
    EXPECT_EQ(map[1].m_value, 22);
    EXPECT_EQ(map[2].m_key, 30u);
    EXPECT_EQ(map.Find(25), nullptr);
    ASSERT_NE(map.Find(30), nullptr);
    EXPECT_EQ(map.Find(30)->m_value, 3);
}

TEST(KeCoreMapTest, KeysCompareUnsignedAndFloatsAsFloats)
{
    KeCoreMap<unsigned int, int> hashes;
    // Read as signed, 0xFFFFFFF0 would be -16 and would sort before 5.
    hashes.Insert(0xFFFFFFF0u, 1);
    hashes.Insert(5u, 2);
    EXPECT_EQ(hashes[0].m_key, 5u);

    KeCoreMap<float, int> times;
    times.Insert(2.5f, 1);
    times.Insert(-1.0f, 2);
    times.Insert(0.25f, 3);
    EXPECT_EQ(times[0].m_key, -1.0f);
    EXPECT_EQ(times[2].m_key, 2.5f);
}

TEST(KeCoreMapTest, MatchesStdMapOnRandomOperations)
{
    // The fixed seed makes a failure repeatable. Only 300 keys over 2000 steps make replacements
    // and successful removals frequent, and about one step in four removes.
    std::mt19937 random(1234);
    KeCoreMap<unsigned int, unsigned int> map;
    std::map<unsigned int, unsigned int> reference;
    for (int step = 0; step < 2000; ++step)
    {
        const unsigned int key = random() % 300;
        const unsigned int value = random();
        if (random() % 4 == 0)
        {
            EXPECT_EQ(map.Remove(key), (unsigned int)reference.erase(key));
        }
        else
        {
            // Must be asked before the reference map is written, or the key would never look new.
            const bool isNew = reference.find(key) == reference.end();
            reference[key] = value;
            EXPECT_EQ(map.Insert(key, value), isNew ? 1u : 0u);
        }
    }
    // Stops here on a mismatch, because the loop below indexes the map by the reference's size.
    ASSERT_EQ(map.GetCount(), reference.size());
    unsigned int i = 0;
    for (const auto& entry : reference)
    {
        EXPECT_EQ(map[i].m_key, entry.first);
        EXPECT_EQ(map[i].m_value, entry.second);
        ++i;
    }
}

TEST(KeCoreMapTest, FindOrInsertAddsAtSortedPlace)
{
    KeCoreMap<unsigned int, int> map;
    map.Insert(1, 10);
    map.Insert(3, 30);
    KeCoreMap<unsigned int, int>::Pair* pPair = map.FindOrInsert(2);
    ASSERT_NE(pPair, nullptr);
    pPair->m_value = 20;
    // The second call finds the pair instead of adding it, so nothing shifts and the pointer still
    // matches.
    EXPECT_EQ(map.FindOrInsert(2), pPair);
    ASSERT_EQ(map.GetCount(), 3u);
    EXPECT_EQ(map[1].m_value, 20);
    EXPECT_EQ(map.FindIndex(3), 2u);
    // A missing key gives the largest unsigned value, not the place where it would go.
    EXPECT_EQ(map.FindIndex(4), 0xFFFFFFFFu);
}

TEST(KeCoreMapTest, VectorValuesSitAtTheirAlignment)
{
    typedef KeCoreMap<unsigned int, KeVector4>::Pair VectorPair;
    // The 4-byte key is followed by 12 bytes of padding. This offset helps only if the block
    // itself is also aligned to 16, which the address check below covers.
    EXPECT_EQ(offsetof(VectorPair, m_value), 16u);
    KeCoreMap<unsigned int, KeVector4> map;
    map.Insert(7, KeVector4(1, 2, 3, 4));
    EXPECT_EQ(((uintptr_t)&map[0].m_value) % 16, 0u);
}

TEST(KeCoreMapTest, StringKeysFindEqualText)
{
    KeCoreMap<KeStringT<char>, int> presets;
    presets.Insert("high", 3);
    presets.Insert("low", 1);
    presets.Insert("medium", 2);
    // A separate string object with the same text must count as the same key, so comparing buffer
    // addresses would fail here.
    EXPECT_EQ(presets.Insert(KeStringT<char>("low"), 11), 0u);
    ASSERT_NE(presets.Find("medium"), nullptr);
    EXPECT_EQ(presets.Find("medium")->m_value, 2);
    EXPECT_EQ(presets.Find("low")->m_value, 11);
    EXPECT_EQ(presets.Find("ultra"), nullptr);
}

TEST(KeCoreMapTest, RemoveKeepsOrderAndReleasesSlot)
{
    KeCoreCountingElement::ResetCounts();
    {
        KeCoreMap<unsigned int, KeCoreCountingElement> map;
        for (unsigned int k = 0; k < 5; ++k)
            map.Insert(k, KeCoreCountingElement((int)k));
        map.RemoveAtIndex(1);
        ASSERT_EQ(map.GetCount(), 4u);
        EXPECT_EQ(map[1].m_key, 2u);
        EXPECT_EQ(map[3].m_value.Value(), 4);
        // Index 4 is past the count but within the block. The vacated slot is reset to a default
        // value, so the removed element's data does not linger there.
        EXPECT_EQ(map.GetData()[4].m_value.Value(), 0);

        KeCoreMap<unsigned int, KeCoreCountingElement> copy;
        copy.Insert(100, KeCoreCountingElement(1));
        copy = map;
        // The copy is sized to the four pairs in use, although the source once held five and has
        // room for more.
        EXPECT_EQ(copy.GetCapacity(), 4u);
        EXPECT_EQ(copy.Find(100), nullptr);
        EXPECT_EQ(copy[3].m_value.Value(), 4);
    }
    EXPECT_EQ(KeCoreCountingElement::Live(), 0);
}

TEST(KeCoreMapTest, MoveTakesTheBlockAndLeavesAnEmptyMap)
{
    KeCoreMap<KeStringT<char>, int> presets;
    presets.Insert("high", 3);
    presets.Insert("low", 1);
    const KeCoreMapPair<KeStringT<char>, int>* block = presets.GetData();
    const char* key = presets[0].m_key.GetData();

    KeCoreMap<KeStringT<char>, int> moved(std::move(presets));
    EXPECT_EQ(moved.GetData(), block);
    // The same text buffer shows that the keys were not copied one by one.
    EXPECT_EQ(moved[0].m_key.GetData(), key);
    ASSERT_NE(moved.Find("low"), nullptr);
    EXPECT_EQ(moved.Find("low")->m_value, 1);
    EXPECT_EQ(presets.GetData(), nullptr);
    EXPECT_EQ(presets.GetCount(), 0u);
    EXPECT_EQ(presets.Find("low"), nullptr);

    KeCoreMap<KeStringT<char>, int> target;
    target.Insert("ultra", 4);
    target = std::move(moved);
    EXPECT_EQ(target.GetCount(), 2u);
    EXPECT_EQ(target.Find("ultra"), nullptr);
    EXPECT_EQ(moved.GetCapacity(), 0u);

    // A map that was moved from is empty but must accept insertions again.
    presets.Insert("medium", 2);
    EXPECT_EQ(presets.Find("medium")->m_value, 2);
}
