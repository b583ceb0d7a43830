#include "engine/collision/KeCollisionMeshBuilder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/collision/KeAABBBuilder.h"
#include "engine/collision/KeCollisionMeshDivide.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/collision/KeQSort.h"
#include "engine/core/KeCoreRandom.h"
#include "tests/engine/collision/KeCollisionTestScenes.h"

namespace
{
// Small triangles (side 0.1) whose centroids are the given points.
struct Soup
{
    std::vector<KeVector4> vertices;
    std::vector<KeCollisionMeshBuilder::Tri> triangles;

    void Add(const KeVector4& c)
    {
        const uint32_t base = (uint32_t)vertices.size();
        vertices.push_back(c + KeVector4(-0.05f, 0, -0.05f, 0));
        vertices.push_back(c + KeVector4(0.1f, 0, 0, 0));
        vertices.push_back(c + KeVector4(-0.05f, 0, 0.05f, 0));
        triangles.push_back({{base, base + 1, base + 2}, {0, 0, 0}, 0});
    }
    KeCollisionMeshBuilder Build(float cell = 1000.0f) const
    {
        KeCollisionMeshBuilder builder;
        KeCollisionMeshBuilder::Surface surface;
        builder.Create(vertices.data(), (uint32_t)vertices.size(), nullptr, 0, triangles.data(),
                       (uint32_t)triangles.size(), &surface, 1, cell, cell, cell);
        return builder;
    }
};
}

TEST(KeCollisionMeshDivideTest, CellsPerAxisRoundUp)
{
    EXPECT_EQ(KeCollisionMeshDivide::CellsForExtent(300.5f, 150.0f), 3u);
    EXPECT_EQ(KeCollisionMeshDivide::CellsForExtent(300.0f, 150.0f), 2u);
    EXPECT_EQ(KeCollisionMeshDivide::CellsForExtent(0.0f, 150.0f), 1u);
    EXPECT_EQ(KeCollisionMeshDivide::CellsForExtent(10.0f, 0.0f), 1u);

    // A soup exactly 300.5 wide in x and 300 deep in z.
    const KeVector4 v[] = {KeVector4(0, 0, 0, 0), KeVector4(300.5f, 0, 0, 0), KeVector4(0, 0, 300, 0)};
    const KeCollisionMeshDivide::Tri t{{0, 1, 2}, 0};
    KeCollisionMeshDivide divide;
    divide.Create(&t, 1, v, 150, 150, 150);
    EXPECT_EQ(divide.GetGridCount(0), 3u);
    EXPECT_EQ(divide.GetGridCount(1), 1u);
    EXPECT_EQ(divide.GetGridCount(2), 2u);
    ASSERT_EQ(divide.GetCellCount(), 1u);   // the one triangle's cell; empty ones vanish
}

TEST(KeCollisionMeshDivideTest, FlatSoupMakesOneLayerAndDropsDegenerateTriangles)
{
    Soup soup;
    for (int i = 0; i < 10; ++i) soup.Add(KeVector4(i * 10.0f, 2.0f, (i % 3) * 10.0f, 0));
    // p1 == p0: dropped. p1 == p2 != p0: kept.
    const uint32_t base = (uint32_t)soup.vertices.size();
    soup.vertices.push_back(KeVector4(5, 2, 5, 0));
    soup.vertices.push_back(KeVector4(6, 2, 5, 0));
    soup.triangles.push_back({{base, base, base + 1}, {0, 0, 0}, 0});
    soup.triangles.push_back({{base, base + 1, base + 1}, {0, 0, 0}, 0});

    std::vector<KeCollisionMeshDivide::Tri> tris;
    for (uint32_t i = 0; i < soup.triangles.size(); ++i)
        tris.push_back({{soup.triangles[i].m_v[0], soup.triangles[i].m_v[1], soup.triangles[i].m_v[2]}, i});
    KeCollisionMeshDivide divide;
    divide.Create(tris.data(), (uint32_t)tris.size(), soup.vertices.data(), 1000, 1000, 1000);
    ASSERT_EQ(divide.GetCellCount(), 1u);
    const KeCollisionMeshDivide::Mesh& cell = divide.GetCell(0);
    EXPECT_EQ(cell.m_triangles.size(), 11u);
    EXPECT_EQ(std::count(cell.m_triangles.begin(), cell.m_triangles.end(), 10u), 0);
    EXPECT_NEAR(cell.m_max.y - cell.m_min.y, 0.02f, 1e-5f);

    // Smaller cells: every usable triangle lands in exactly one non-empty cell.
    divide.Create(tris.data(), (uint32_t)tris.size(), soup.vertices.data(), 15, 15, 15);
    size_t total = 0;
    for (uint32_t c = 0; c < divide.GetCellCount(); ++c)
    {
        EXPECT_FALSE(divide.GetCell(c).m_triangles.empty());
        total += divide.GetCell(c).m_triangles.size();
    }
    EXPECT_EQ(total, 11u);
}

TEST(KeAABBBuilderTest, NodeCountsAndShapeForSmallSections)
{
    struct Case
    {
        uint32_t triangles;
        uint32_t nodes;
        uint32_t depth;
    } cases[] = {{1, 1, 1}, {2, 3, 2}, {3, 5, 3}, {8, 15, 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.triangles);
        Soup soup;
        for (uint32_t i = 0; i < c.triangles; ++i) soup.Add(KeVector4(i * 1.0f, 0, 0, 0));
        KeCollisionMeshBuilder builder = soup.Build();
        ASSERT_EQ(builder.GetSectionCount(), 1u);
        const KeCollisionMeshSection& s = builder.GetSection(0);
        EXPECT_EQ(s.GetNodes().size(), c.nodes);
        EXPECT_EQ(s.GetTreeDepth(), c.depth);
        if (c.triangles == 3)
        {
            // Root, leaf (first sorted), internal, leaf, leaf.
            const auto& n = s.GetNodes();
            EXPECT_EQ(n[0].m_leaf, -1);
            EXPECT_EQ(n[0].m_left, 1);
            EXPECT_EQ(n[0].m_right, 2);
            EXPECT_EQ(n[1].m_leaf, 0);
            EXPECT_EQ(n[2].m_leaf, -1);
            EXPECT_EQ(n[3].m_leaf, 1);
            EXPECT_EQ(n[4].m_leaf, 2);
            // The root box holds every triangle.
            EXPECT_NEAR(n[0].m_centre.x - n[0].m_extents.x, -0.05f, 1e-6f);
            EXPECT_NEAR(n[0].m_centre.x + n[0].m_extents.x, 2.1f, 1e-6f);
        }
    }
}

TEST(KeAABBBuilderTest, SplitAxisFollowsLargestSpreadWithTiesToZThenY)
{
    struct Case
    {
        const char* name;
        KeVector4 step;
        uint32_t expectedAxis;
    } cases[] = {
        {"only z differs", KeVector4(0, 0, 1, 0), 2},
        {"x and z equal", KeVector4(1, 0, 1, 0), 2},
        {"x and y equal, larger than z", KeVector4(1, 1, 0.5f, 0), 1},
        {"x largest", KeVector4(2, 1, 1, 0), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Four centroids in reverse order along the step, so the split shows in the leaves.
        std::vector<KeVector4> v;
        std::vector<KeAABBBuilderTriangleIndices> t;
        for (uint32_t i = 0; i < 4; ++i)
        {
            const KeVector4 centre = c.step * (float)(3 - i);
            for (int k = 0; k < 3; ++k) v.push_back(centre);
            t.push_back({{i * 3, i * 3 + 1, i * 3 + 2}});
        }
        KeAABBBuilder builder;
        ASSERT_EQ(builder.Build(4, t.data(), v.data()), 1u);
        builder.CalcBoundingBox(t.data(), v.data());
        // Sorted ascending on the chosen axis, the first leaf is the last triangle.
        const KeAABBBuilderLeafNode& firstLeaf = builder.GetNode(2);
        EXPECT_EQ(firstLeaf.m_triangle, 3);
        const KeAABBBuilderLeafNode& left = builder.GetNode(1);
        EXPECT_NEAR(left.m_max[c.expectedAxis] - left.m_min[c.expectedAxis], c.step[c.expectedAxis], 1e-6f);
    }
}

TEST(KeCollisionMeshBuilderTest, SameSoupGivesIdenticalMeshes)
{
    KeCollisionTestScenes::HeightField field;
    field.Build(20, 2.0f);
    auto a = KeCollisionTestScenes::BuildMesh(field.m_vertices, field.m_triangles, 16.0f);
    auto b = KeCollisionTestScenes::BuildMesh(field.m_vertices, field.m_triangles, 16.0f);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->m_sectionCount, b->m_sectionCount);
    EXPECT_EQ(a->m_sectionCount, 9u);   // 40 m in 16 m cells: 3 by 3
    uint32_t triangles = 0;
    for (uint32_t s = 0; s < a->m_sectionCount; ++s)
    {
        const KeCollisionResourceMeshSection& sa = *a->m_ppSections[s];
        const KeCollisionResourceMeshSection& sb = *b->m_ppSections[s];
        ASSERT_EQ(sa.m_nodeCount, sb.m_nodeCount);
        ASSERT_EQ(sa.m_nodeCount, 2 * sa.m_leafCount - 1);
        EXPECT_EQ(std::memcmp(sa.m_pNodes, sb.m_pNodes, sa.m_nodeCount * sizeof(KeCollisionResourceMeshNode)), 0);
        triangles += sa.m_leafCount;
    }
    EXPECT_EQ(triangles, 800u);
}

namespace
{
// Every section's tree, node by node and bit for bit, and its leaves.
void ExpectSameSections(const KeCollisionMeshBuilder& expected, const KeCollisionMeshBuilder& actual)
{
    ASSERT_EQ(expected.GetSectionCount(), actual.GetSectionCount());
    for (uint32_t s = 0; s < expected.GetSectionCount(); ++s)
    {
        SCOPED_TRACE(s);
        const KeCollisionMeshSection& e = expected.GetSection(s);
        const KeCollisionMeshSection& a = actual.GetSection(s);
        EXPECT_EQ(e.GetTreeDepth(), a.GetTreeDepth());
        ASSERT_EQ(e.GetNodes().size(), a.GetNodes().size());
        ASSERT_FALSE(a.GetNodes().empty());
        for (size_t i = 0; i < e.GetNodes().size(); ++i)
        {
            const KeCollisionMeshSection::InternalHierarchy& en = e.GetNodes()[i];
            const KeCollisionMeshSection::InternalHierarchy& an = a.GetNodes()[i];
            EXPECT_EQ(std::memcmp(&en.m_centre, &an.m_centre, sizeof(KeVector4)), 0) << i;
            EXPECT_EQ(std::memcmp(&en.m_extents, &an.m_extents, sizeof(KeVector4)), 0) << i;
            EXPECT_EQ(en.m_left, an.m_left) << i;
            EXPECT_EQ(en.m_right, an.m_right) << i;
            EXPECT_EQ(en.m_leaf, an.m_leaf) << i;
        }
        ASSERT_EQ(e.GetLeaves().size(), a.GetLeaves().size());
        for (size_t i = 0; i < e.GetLeaves().size(); ++i)
        {
            EXPECT_EQ(e.GetLeaves()[i].m_triangle, a.GetLeaves()[i].m_triangle);
            EXPECT_EQ(e.GetLeaves()[i].m_surface, a.GetLeaves()[i].m_surface);
        }
    }
}
}

// Divide then BuildSection is Create cut in two so that callers can share the
// trees among threads: built backwards or by several threads at once, the
// sections are still Create's.
TEST(KeCollisionMeshBuilderTest, SectionsBuiltApartOrOnThreadsMatchCreate)
{
    KeCollisionTestScenes::HeightField field;
    field.Build(24, 2.0f);
    KeCollisionMeshBuilder::Surface surface;
    auto divide = [&](KeCollisionMeshBuilder& builder) {
        return builder.Divide(field.m_vertices.data(), (uint32_t)field.m_vertices.size(), nullptr, 0,
                              field.m_triangles.data(), (uint32_t)field.m_triangles.size(), &surface, 1, 16.0f,
                              16.0f, 16.0f);
    };
    KeCollisionMeshBuilder whole;
    ASSERT_EQ(whole.Create(field.m_vertices.data(), (uint32_t)field.m_vertices.size(), nullptr, 0,
                           field.m_triangles.data(), (uint32_t)field.m_triangles.size(), &surface, 1, 16.0f, 16.0f,
                           16.0f),
              1u);
    ASSERT_GT(whole.GetSectionCount(), 4u);

    KeCollisionMeshBuilder backwards;
    ASSERT_EQ(divide(backwards), 1u);
    ASSERT_EQ(backwards.GetSectionCount(), whole.GetSectionCount());
    for (uint32_t s = backwards.GetSectionCount(); s-- > 0;) EXPECT_EQ(backwards.BuildSection(s), 1u);
    EXPECT_EQ(backwards.BuildSection(backwards.GetSectionCount()), 0u);
    ExpectSameSections(whole, backwards);

    KeCollisionMeshBuilder threaded;
    ASSERT_EQ(divide(threaded), 1u);
    std::atomic<uint32_t> next{0}, built{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (uint32_t s; (s = next.fetch_add(1)) < threaded.GetSectionCount();) built += threaded.BuildSection(s);
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(built.load(), threaded.GetSectionCount());
    ExpectSameSections(whole, threaded);
}

TEST(KeQSortTest, SortsLikeAnOrderedSortAndKeepsEqualKeyOrderFixed)
{
    KeCoreRandom random;
    random.init_genrand(99);
    for (uint32_t n : {0u, 1u, 2u, 7u, 8u, 9u, 100u, 1000u})
    {
        SCOPED_TRACE(n);
        std::vector<int> values(n);
        for (int& v : values) v = (int)random.genrand_int(50);
        std::vector<int> expected = values;
        std::sort(expected.begin(), expected.end());
        _ke_qsort(values.data(), n, sizeof(int), [](const void* a, const void* b) {
            const int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
            return x < y ? -1 : (x > y ? 1 : 0);
        });
        EXPECT_EQ(values, expected);
    }
    // Selection sort below nine elements: the first of equal maxima goes last.
    struct Keyed
    {
        int key;
        int tag;
    } items[] = {{1, 0}, {1, 1}, {0, 2}, {1, 3}};
    _ke_qsort(items, 4, sizeof(Keyed), [](const void* a, const void* b) {
        return static_cast<const Keyed*>(a)->key - static_cast<const Keyed*>(b)->key;
    });
    EXPECT_EQ(items[3].tag, 0);
    EXPECT_EQ(items[0].tag, 2);
}

TEST(KeQSortTest, TypedSortLeavesEqualKeysWhereTheByteSortDoes)
{
    // Few distinct keys, so nearly every comparison meets a tie; the tags show
    // where each equal key ended. Sorted and reversed runs take the
    // partition's other branches.
    struct Keyed
    {
        int key;
        int tag;
    };
    auto byteCompare = [](const void* a, const void* b) {
        const int x = static_cast<const Keyed*>(a)->key, y = static_cast<const Keyed*>(b)->key;
        return x < y ? -1 : (x > y ? 1 : 0);
    };
    auto typedCompare = [](const Keyed& a, const Keyed& b) { return a.key < b.key ? -1 : (a.key > b.key ? 1 : 0); };
    KeCoreRandom random;
    random.init_genrand(7);
    for (const char* order : {"random", "ascending", "descending"})
    {
        for (uint32_t n : {2u, 8u, 9u, 10u, 33u, 257u, 4000u})
        {
            SCOPED_TRACE(testing::Message() << order << " " << n);
            std::vector<Keyed> items(n);
            for (uint32_t i = 0; i < n; ++i)
            {
                const int key = (int)random.genrand_int(6);
                items[i] = Keyed{order[0] == 'r' ? key : (order[0] == 'a' ? (int)(i / 3) : (int)((n - i) / 3)),
                                 (int)i};
            }
            std::vector<Keyed> bytes = items, typed = items;
            _ke_qsort(bytes.data(), n, sizeof(Keyed), byteCompare);
            KeQSortTyped(typed.data(), n, typedCompare);
            std::vector<int> byteTags, typedTags;
            for (uint32_t i = 0; i < n; ++i)
            {
                byteTags.push_back(bytes[i].tag);
                typedTags.push_back(typed[i].tag);
            }
            EXPECT_EQ(typedTags, byteTags);
            EXPECT_TRUE(std::is_sorted(typed.begin(), typed.end(),
                                       [](const Keyed& a, const Keyed& b) { return a.key < b.key; }));
        }
    }
}
