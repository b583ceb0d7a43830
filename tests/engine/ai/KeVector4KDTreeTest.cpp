#include "engine/ai/KeVector4KDTree.h"

#include "engine/core/KeCoreRandom.h"

#include <gtest/gtest.h>

#include <vector>

TEST(KeVector4KDTreeTest, NearestMatchesABruteForceScan)
{
    for (unsigned int flat = 0; flat < 2; ++flat)
    {
        SCOPED_TRACE(flat);
        KeCoreRandom random;
        random.init_genrand(99);
        std::vector<KeVector4> points;
        std::vector<void*> users;
        for (unsigned int i = 0; i < 500; ++i)
        {
            // Duplicate coordinates on purpose: the median split must cope with
            // ties; the flat pass puts every point at y = 0, as a flattened
            // spline does.
            const float x = float(random.genrand_u32() % 64);
            const float y = flat ? 0.0f : float(random.genrand_u32() % 8);
            points.push_back(KeVector4(x, y, random.genrand_float01() * 100.0f, 0.0f));
            users.push_back((void*)(uintptr_t)i);
        }
        KeVector4KDTree tree;
        tree.Create(points.data(), users.data(), unsigned(points.size()));
        for (unsigned int q = 0; q < 300; ++q)
        {
            const KeVector4 query(random.genrand_float01() * 80.0f - 8.0f, random.genrand_float01() * 10.0f,
                                  random.genrand_float01() * 120.0f - 10.0f, 0.0f);
            float best = 3.4e38f;
            for (const KeVector4& p : points)
                best = std::min(best, (p - query).LengthSquared3());
            KeVector4 found;
            void* user = nullptr;
            ASSERT_TRUE(tree.GetNearest(query, found, user, nullptr));
            ASSERT_EQ((found - query).LengthSquared3(), best);
            ASSERT_EQ(points[(uintptr_t)user], found);
            // Seeded with an arbitrary point, the answer is just as near.
            KeVector4 seeded;
            void* seededUser = nullptr;
            ASSERT_TRUE(tree.GetNearestFromSeed(query, points[q], users[q], seeded, seededUser));
            ASSERT_EQ((seeded - query).LengthSquared3(), best);
        }
    }
}

TEST(KeVector4KDTreeTest, EmptyTreeFindsNothing)
{
    KeVector4KDTree tree;
    KeVector4 point(1, 2, 3, 4);
    void* user = &tree;
    EXPECT_FALSE(tree.GetNearest(KeVector4(), point, user, nullptr));
    EXPECT_EQ(point, KeVector4(1, 2, 3, 4));
    EXPECT_EQ(user, &tree);
}
