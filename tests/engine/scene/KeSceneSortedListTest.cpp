#include "engine/scene/KeSceneSortedList.h"

#include "engine/core/KeCoreMultiMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
// A reference that keeps itself in order on every insertion: the map puts a new
// pair in front of the pairs with an equal key, which is the order the list
// promises.
typedef KeCoreMultiMap<KeSceneSortKey, KeSceneSortData> Reference;

struct Generator
{
    uint32_t m_state;
    uint32_t Next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return m_state >> 8;
    }
};

KeSceneSortData Value(unsigned int data)
{
    KeSceneSortData value;
    value.m_uData = data;
    value.m_pRenderable = nullptr;
    return value;
}

void ExpectSameOrder(const KeSceneSortedList& list, const Reference& reference)
{
    ASSERT_EQ(reference.GetCount(), list.GetCount());
    for (unsigned int i = 0; i < list.GetCount(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(reference[i].m_value.m_uData, list[i].m_value.m_uData);
        EXPECT_EQ(reference[i].m_key.m_iLayer, list[i].m_key.m_iLayer);
    }
}
} // namespace

// Gathers of many sizes and key mixes (few layers and depths, so equal keys are
// common; ascending runs, which stay sorted as they come; descending runs),
// read after every batch of insertions as a frame reads its lists between
// passes: the list reads in the reference's order throughout.
TEST(KeSceneSortedListTest, ReadsInTheOrderOfASortedInsertion)
{
    const struct
    {
        const char* m_what;
        unsigned int m_count;
        unsigned int m_layers;
        unsigned int m_depths; // 0: depth rises with the insertion
        int m_step;            // depth step for the rising or falling runs
    } cases[] = {
        {"empty", 0, 1, 1, 0},
        {"one", 1, 1, 1, 0},
        {"all keys equal", 300, 1, 1, 0},
        {"few keys", 1500, 3, 4, 0},
        {"many keys", 2000, 7, 20000, 0},
        {"rising", 700, 1, 0, 1},
        {"falling", 700, 1, 0, -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_what);
        KeSceneSortedList list;
        Generator random{77u};
        // The list is emptied and refilled as every frame does with its storage.
        for (unsigned int round = 0; round < 3; ++round)
        {
            list.RemoveAll();
            Reference reference;
            for (unsigned int i = 0; i < c.m_count; ++i)
            {
                KeSceneSortKey key;
                key.m_iLayer = int(random.Next() % c.m_layers) * 1000 - 1000;
                key.m_fDepth = c.m_depths ? float(random.Next() % c.m_depths) * 0.5f : float(int(i) * c.m_step);
                ASSERT_EQ(1u, list.Insert(key, Value(i)));
                ASSERT_EQ(1u, reference.Insert(key, Value(i)));
                if (i % 257 == 0)
                    ExpectSameOrder(list, reference);
            }
            ExpectSameOrder(list, reference);
        }
    }
}

// Negative and positive zero are one depth (the newer entry first, as for any
// equal key), and depths that are not numbers neither upset the sort nor lose
// an entry: they read after every number of their layer, newer first.
TEST(KeSceneSortedListTest, ZeroesAreEqualAndNaNDepthsGoLast)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    KeSceneSortedList list;
    const float depths[] = {0.0f, nan, -0.0f, 2.0f, nan, -1.0f};
    for (unsigned int i = 0; i < 6; ++i)
        ASSERT_EQ(1u, list.Insert(KeSceneSortKey{0, depths[i]}, Value(i)));
    list.Insert(KeSceneSortKey{-5, nan}, Value(6));
    const unsigned int expected[] = {6, 5, 2, 0, 3, 4, 1};
    ASSERT_EQ(7u, list.GetCount());
    for (unsigned int i = 0; i < 7; ++i)
        EXPECT_EQ(expected[i], list[i].m_value.m_uData) << i;

    // A thousand NaNs among numbers: every entry is still there once.
    list.RemoveAll();
    Generator random{5u};
    for (unsigned int i = 0; i < 1000; ++i)
        list.Insert(KeSceneSortKey{0, (random.Next() & 1) ? nan : float(random.Next() % 10)}, Value(i));
    unsigned int seen[1000] = {};
    for (const KeSceneSortedList::Entry& entry : list)
        ++seen[entry.m_value.m_uData];
    for (unsigned int i = 0; i < 1000; ++i)
        EXPECT_EQ(1u, seen[i]) << i;
}
