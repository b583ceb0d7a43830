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

// The run-box search answers most queries and hands ties to the tree walk;
// either way every answer must be the walk's own, point and user alike.
// Integer points on a spline-like zigzag, queried on a half-metre lattice,
// put many queries at exactly the same distance from two or more points.
TEST(KeVector4KDTreeTest, AnswersAreTheTreeWalksTiesIncluded)
{
    std::vector<KeVector4> points;
    std::vector<void*> users;
    for (int i = 0; i < 300; ++i)
    {
        const float x = float(i % 40);
        const float z = float((i / 40) * 6 + ((i / 40) % 2 ? 40 - i % 40 : i % 40) / 8);
        points.push_back(KeVector4(x, float(i % 3 == 0), z, float(i)));
        users.push_back((void*)(uintptr_t)(1000 + i));
    }
    KeVector4KDTree tree;
    tree.Create(points.data(), users.data(), unsigned(points.size()));
    unsigned int seedIndex = 0;
    for (int qx = -20; qx <= 100; ++qx)
        for (int qz = -20; qz <= 110; qz += 3)
        {
            const KeVector4 query(0.5f * float(qx), 0.0f, 0.5f * float(qz), 0.0f);
            KeVector4 fast, walked;
            void* fastUser = nullptr;
            void* walkedUser = nullptr;
            ASSERT_TRUE(tree.GetNearest(query, fast, fastUser, nullptr));
            ASSERT_TRUE(tree.GetNearestByWalk(query, walked, walkedUser, nullptr));
            ASSERT_EQ(fastUser, walkedUser) << query.x << ", " << query.z;
            ASSERT_EQ(fast, walked);
            // Seeded from a point of the tree, and from one that is not in it
            // (the walk keeps the seed unless a point is strictly nearer).
            seedIndex = (seedIndex + 7) % unsigned(points.size());
            const KeVector4 outside(query.x + 0.25f, 0.0f, query.z, 0.0f);
            for (const KeVector4& seed : {points[seedIndex], outside})
            {
                ASSERT_TRUE(tree.GetNearestFromSeed(query, seed, users[seedIndex], fast, fastUser));
                ASSERT_TRUE(tree.GetNearestFromSeedByWalk(query, seed, users[seedIndex], walked, walkedUser));
                ASSERT_EQ(fastUser, walkedUser) << query.x << ", " << query.z;
                ASSERT_EQ(fast, walked);
            }
        }
}
