/*
 * Checks how a triangle soup becomes collision sections, from the inside out.
 * KeCollisionMeshDivide sorts triangles into grid cells, KeAABBBuilder makes a binary box tree
 * from a list of triangles, and KeCollisionMeshBuilder joins the two so that each non-empty cell
 * becomes a section with its own tree. The tree's shape depends on where the engine's sort leaves
 * equal keys, so the sort is tested too and a plain reference tree is compared with the builder's
 * bit for bit. Random input comes from fixed seeds, so a failing run can be repeated.
 */
#include "engine/collision/KeCollisionMeshBuilder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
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

    // The three offsets add up to zero, so the mean of the corners is c itself. Each call adds its
    // own three vertices and shares none, which keeps triangle i at vertices 3i to 3i + 2.
    void Add(const KeVector4& c)
    {
        const uint32_t base = (uint32_t)vertices.size();
        vertices.push_back(c + KeVector4(-0.05f, 0, -0.05f, 0));
        vertices.push_back(c + KeVector4(0.1f, 0, 0, 0));
        vertices.push_back(c + KeVector4(-0.05f, 0, 0.05f, 0));
        triangles.push_back({{base, base + 1, base + 2}, {0, 0, 0}, 0});
    }
    // The default cell is far larger than the soups used here, so everything falls into one
    // section and a test can look at a single tree. Pass a smaller cell to get several sections.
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
    // 300.5 / 150 is just over 2, so a third cell is needed to cover the rest, while 300 / 150 is
    // exactly 2 and must not gain a spare one. A flat extent or a cell size of zero still gives
    // one cell, so no axis ends up with a count of zero.
    EXPECT_EQ(KeCollisionMeshDivide::CellsForExtent(300.5f, 150.0f), 3u);
    EXPECT_EQ(KeCollisionMeshDivide::CellsForExtent(300.0f, 150.0f), 2u);
    EXPECT_EQ(KeCollisionMeshDivide::CellsForExtent(0.0f, 150.0f), 1u);
    EXPECT_EQ(KeCollisionMeshDivide::CellsForExtent(10.0f, 0.0f), 1u);

    // A soup exactly 300.5 wide in x and 300 deep in z.
    const KeVector4 v[] = {KeVector4(0, 0, 0, 0), KeVector4(300.5f, 0, 0, 0), KeVector4(0, 0, 300, 0)};
    const KeCollisionMeshDivide::Tri t{{0, 1, 2}, 0};
    KeCollisionMeshDivide divide;
    divide.Create(&t, 1, v, 150, 150, 150);
    // The counts describe the whole grid, 3 * 1 * 2 = 6 possible cells, whereas GetCellCount gives
    // only the cells that hold triangles.
    EXPECT_EQ(divide.GetGridCount(0), 3u);
    EXPECT_EQ(divide.GetGridCount(1), 1u);
    EXPECT_EQ(divide.GetGridCount(2), 2u);
    ASSERT_EQ(divide.GetCellCount(), 1u);   // the one triangle's cell; empty ones vanish
}

TEST(KeCollisionMeshDivideTest, FlatSoupMakesOneLayerAndDropsDegenerateTriangles)
{
    Soup soup;
    // The z values repeat 0, 10, 20 while y stays at 2, so the soup has no height at all.
    for (int i = 0; i < 10; ++i) soup.Add(KeVector4(i * 10.0f, 2.0f, (i % 3) * 10.0f, 0));
    // p1 == p0: dropped. p1 == p2 != p0: kept.
    const uint32_t base = (uint32_t)soup.vertices.size();
    soup.vertices.push_back(KeVector4(5, 2, 5, 0));
    soup.vertices.push_back(KeVector4(6, 2, 5, 0));
    soup.triangles.push_back({{base, base, base + 1}, {0, 0, 0}, 0});
    soup.triangles.push_back({{base, base + 1, base + 1}, {0, 0, 0}, 0});

    std::vector<KeCollisionMeshDivide::Tri> tris;
    // The last member carries the triangle's place in the soup, and it is this number that comes
    // back in a cell's m_triangles.
    for (uint32_t i = 0; i < soup.triangles.size(); ++i)
        tris.push_back({{soup.triangles[i].m_v[0], soup.triangles[i].m_v[1], soup.triangles[i].m_v[2]}, i});
    KeCollisionMeshDivide divide;
    divide.Create(tris.data(), (uint32_t)tris.size(), soup.vertices.data(), 1000, 1000, 1000);
    ASSERT_EQ(divide.GetCellCount(), 1u);
    const KeCollisionMeshDivide::Mesh& cell = divide.GetCell(0);
    // Twelve triangles go in: ten from Add, then numbers 10 and 11. Number 10 repeats its first
    // corner and is dropped, leaving 11. The survivors keep their original numbers, so the missing
    // one shows up as a gap and the rest are not renumbered.
    EXPECT_EQ(cell.m_triangles.size(), 11u);
    EXPECT_EQ(std::count(cell.m_triangles.begin(), cell.m_triangles.end(), 10u), 0);
    // All vertices lie at y = 2, yet the cell's box is 0.02 high: a flat cell is given some
    // thickness.
    EXPECT_NEAR(cell.m_max.y - cell.m_min.y, 0.02f, 1e-5f);

    // Smaller cells: every usable triangle lands in exactly one non-empty cell.
    divide.Create(tris.data(), (uint32_t)tris.size(), soup.vertices.data(), 15, 15, 15);
    // The same object is divided again, so this sum would also exceed 11 if cells from the first
    // Create were left behind.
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
    // With one triangle a leaf, n triangles need n leaves and n - 1 internal nodes, so 2n - 1 in
    // all: 8 gives 15. Depth counts the root as level 1, and halving 8 to 4, 2 and 1 adds three
    // more levels.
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
            // Three records split into 1 and 2, because the odd one goes to the right half. The
            // left child is therefore a leaf at once, and the right child at index 2 is split
            // again into nodes 3 and 4.
            EXPECT_EQ(n[0].m_leaf, -1);
            EXPECT_EQ(n[0].m_left, 1);
            EXPECT_EQ(n[0].m_right, 2);
            EXPECT_EQ(n[1].m_leaf, 0);
            EXPECT_EQ(n[2].m_leaf, -1);
            EXPECT_EQ(n[3].m_leaf, 1);
            EXPECT_EQ(n[4].m_leaf, 2);
            // The root box holds every triangle.
            EXPECT_NEAR(n[0].m_centre.x - n[0].m_extents.x, -0.05f, 1e-6f);
            // The last centroid is at x = 2 and its furthest corner at 2 + 0.1. The low end comes
            // from the first triangle, 0 - 0.05.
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
            // All three corners sit on the centroid, so a leaf's box is a single point and the
            // size of a parent's box comes from the distance between centroids alone.
            for (int k = 0; k < 3; ++k) v.push_back(centre);
            t.push_back({{i * 3, i * 3 + 1, i * 3 + 2}});
        }
        KeAABBBuilder builder;
        // Build settles the links and the order of the leaves. The boxes are filled by
        // CalcBoundingBox, which must run before m_min and m_max are read.
        ASSERT_EQ(builder.Build(4, t.data(), v.data()), 1u);
        builder.CalcBoundingBox(t.data(), v.data());
        // Sorted ascending on the chosen axis, the first leaf is the last triangle.
        const KeAABBBuilderLeafNode& firstLeaf = builder.GetNode(2);
        EXPECT_EQ(firstLeaf.m_triangle, 3);
        const KeAABBBuilderLeafNode& left = builder.GetNode(1);
        // The left half holds triangles 3 and 2, at 0 and at one step, so its box is one step long
        // on the axis.
        EXPECT_NEAR(left.m_max[c.expectedAxis] - left.m_min[c.expectedAxis], c.step[c.expectedAxis], 1e-6f);
    }
}

namespace
{
// The tree built the plain way: every node sorts a copy of its records on
// each axis with the engine's sort, takes the axis whose sorted ends lie
// furthest apart and hands the halves of that copy on; boxes are filled by a
// walk down the tree. The builder must give these nodes bit for bit.
class ReferenceTree
{
public:
    std::vector<KeAABBBuilderLeafNode> m_nodes;
    uint32_t m_depth = 0;

    // Can be called again on the same object, as the node list and the depth are reset first. With
    // fewer than two triangles the root is itself the leaf, and for an empty list its triangle is
    // -1.
    void Build(const std::vector<KeAABBBuilderTriangleIndices>& t, const std::vector<KeVector4>& v)
    {
        m_nodes.assign(1, KeAABBBuilderLeafNode());
        m_depth = 0;
        if (t.size() < 2)
        {
            m_nodes[0].m_triangle = t.empty() ? -1 : 0;
        }
        else
        {
            std::vector<AABBSortData> records;
            for (uint32_t i = 0; i < t.size(); ++i)
            {
                // The centroid is a product with a float third and not a division by 3. The two
                // can round differently, and a change in the last bit can make or break a tie and
                // so move a triangle to another leaf.
                const KeVector4 c = (v[t[i].m_v[0]] + v[t[i].m_v[1]] + v[t[i].m_v[2]]) * 0.33333334f;
                records.push_back(AABBSortData{{c.x, c.y, c.z}, i});
            }
            Node(records, 0);
        }
        Bounds(0, 1, t, v);
    }

private:
    // Needs at least two records, since the ends of each sorted copy are read and both halves must
    // get something. The order of the records coming in matters as well: it is the parent's sorted
    // order, and it decides where equal keys end up here.
    void Node(const std::vector<AABBSortData>& records, uint32_t node)
    {
        // Each axis starts from the same incoming order. Sorting one array three times over would
        // let the x sort change how ties fall on y and z.
        std::vector<AABBSortData> sorted[3] = {records, records, records};
        float spread[3];
        for (uint32_t a = 0; a < 3; ++a)
        {
            KeQSortTyped(sorted[a].data(), sorted[a].size(), [a](const AABBSortData& x, const AABBSortData& y) {
                return x.m_centroid[a] < y.m_centroid[a] ? -1 : (x.m_centroid[a] > y.m_centroid[a] ? 1 : 0);
            });
            spread[a] = sorted[a].back().m_centroid[a] - sorted[a].front().m_centroid[a];
        }
        // x wins only when it is strictly larger than both others. Otherwise z wins a tie with y:
        // spreads of 3, 3 and 1.5 give y, while 3, 0 and 3 give z.
        const uint32_t axis = spread[0] > spread[1] && spread[0] > spread[2] ? 0u : (spread[1] <= spread[2] ? 2u : 1u);
        const std::vector<AABBSortData>& chosen = sorted[axis];
        // Rounds down, so 5 records become 2 and 3. From two records up neither half is empty, and
        // the recursion ends at halves of one.
        const size_t half = chosen.size() / 2;
        const std::vector<AABBSortData> parts[2] = {{chosen.begin(), chosen.begin() + half},
                                                    {chosen.begin() + half, chosen.end()}};
        for (uint32_t side = 0; side < 2; ++side)
        {
            // The left child and everything below it are numbered before the right child exists,
            // which gives the numbering the builder is compared against. Nodes are reached by
            // index and never by a kept reference, because emplace_back may move the array.
            const uint32_t child = (uint32_t)m_nodes.size();
            m_nodes.emplace_back();
            (side == 0 ? m_nodes[node].m_left : m_nodes[node].m_right) = (int32_t)child;
            if (parts[side].size() == 1) m_nodes[child].m_triangle = (int32_t)parts[side][0].m_index;
            else Node(parts[side], child);
        }
    }
    // Children are finished before their box is merged into the parent's, so one walk from the
    // root fills every box. The depth passed down starts at 1, and the largest value seen becomes
    // the tree's depth.
    void Bounds(uint32_t index, uint32_t depth, const std::vector<KeAABBBuilderTriangleIndices>& t,
                const std::vector<KeVector4>& v)
    {
        m_depth = std::max(m_depth, depth);
        for (int32_t child : {m_nodes[index].m_left, m_nodes[index].m_right})
        {
            // A negative link means that there is no child, so a leaf goes straight on to its own
            // corners.
            if (child < 0) continue;
            Bounds((uint32_t)child, depth + 1, t, v);
            m_nodes[index].m_min = KeMin4(m_nodes[index].m_min, m_nodes[child].m_min);
            m_nodes[index].m_max = KeMax4(m_nodes[index].m_max, m_nodes[child].m_max);
        }
        if (m_nodes[index].m_triangle >= 0)
            for (uint32_t corner : t[m_nodes[index].m_triangle].m_v)
            {
                m_nodes[index].m_min = KeMin4(m_nodes[index].m_min, v[corner]);
                m_nodes[index].m_max = KeMax4(m_nodes[index].m_max, v[corner]);
            }
    }
};
}

// Soups where equal centroids abound (a regular grid, many triangles on one
// spot, runs already in order with repeats) decide the tree through the
// sort's handling of equal keys; a random soup and one with a centroid that
// is not finite take the other paths. Each must come out as the reference's.
TEST(KeAABBBuilderTest, TreesMatchThePlainBuildNodeForNode)
{
    struct Case
    {
        const char* name;
        uint32_t count;   // triangles, or squares a side for the height field
        // A null function marks the case that takes its triangles from the height field. The first
        // case has just 20 different spots, since both x and z repeat after 20 triangles, so 400
        // triangles put 20 on each spot.
        KeVector4 (*centroid)(uint32_t i, KeCoreRandom& random);
    } cases[] = {
        {"grid with equal rows and columns", 400,
         [](uint32_t i, KeCoreRandom&) { return KeVector4((float)(i % 20), 0.0f, (float)((i / 2) % 10), 0); }},
        {"ascending with repeats", 300,
         [](uint32_t i, KeCoreRandom&) { return KeVector4((float)(i / 3), (float)(i % 2), 0.5f * (i / 7), 0); }},
        {"strictly ascending", 257, [](uint32_t i, KeCoreRandom&) { return KeVector4(2.0f * i, 0.0f, 1.0f * i, 0); }},
        {"descending", 130, [](uint32_t i, KeCoreRandom&) { return KeVector4(-1.0f * i, 0.0f, 0.0f, 0); }},
        {"few spots", 200,
         [](uint32_t, KeCoreRandom& r) {
             return KeVector4((float)r.genrand_int(4), (float)r.genrand_int(3), (float)r.genrand_int(4), 0);
         }},
        {"random", 500,
         [](uint32_t, KeCoreRandom& r) {
             return KeVector4(r.genrand_int(100000) * 0.013f, r.genrand_int(1000) * 0.01f,
                              r.genrand_int(100000) * 0.017f, 0);
         }},
        {"height field", 18, nullptr},
        {"one centroid not finite", 90,
         [](uint32_t i, KeCoreRandom& r) {
             return KeVector4(i == 37 ? INFINITY : (float)r.genrand_int(9), 0.0f, (float)r.genrand_int(9), 0);
         }},
    };
    KeCoreRandom random;
    // Seeded once for the whole table, so the cases draw from one sequence. Adding or reordering a
    // random case changes the input of the random cases after it.
    random.init_genrand(2024);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<KeVector4> v;
        std::vector<KeAABBBuilderTriangleIndices> t;
        if (!c.centroid)
        {
            // A rolling height field: two triangles a grid square, so whole
            // rows and columns of centroids share x or z.
            KeCollisionTestScenes::HeightField field;
            field.Build(c.count, 2.0f);
            v = field.m_vertices;
            for (const KeCollisionMeshBuilder::Tri& tri : field.m_triangles)
                t.push_back({{tri.m_v[0], tri.m_v[1], tri.m_v[2]}});
        }
        // The test for a centroid function is part of the loop condition, so the height field
        // passes over this loop with the triangles it already has.
        for (uint32_t i = 0; c.centroid && i < c.count; ++i)
        {
            const KeVector4 centre = c.centroid(i, random);
            const uint32_t base = (uint32_t)v.size();
            v.push_back(centre + KeVector4(-0.05f, 0, -0.05f, 0));
            v.push_back(centre + KeVector4(0.1f, 0, 0, 0));
            v.push_back(centre + KeVector4(-0.05f, 0, 0.05f, 0));
            t.push_back({{base, base + 1, base + 2}});
        }
        ReferenceTree reference;
        reference.Build(t, v);
        KeAABBBuilder builder;
        ASSERT_EQ(builder.Build((uint32_t)t.size(), t.data(), v.data()), 1u);
        builder.CalcBoundingBox(t.data(), v.data());
        // The counts must agree before the walk, which uses one index for both trees. The checks
        // inside the walk stop at the first difference, as one wrong split usually upsets many
        // later nodes.
        ASSERT_EQ(builder.GetNodeCount(), reference.m_nodes.size());
        EXPECT_EQ(builder.GetTreeDepth(), reference.m_depth);
        for (uint32_t i = 0; i < builder.GetNodeCount(); ++i)
        {
            const KeAABBBuilderLeafNode& e = reference.m_nodes[i];
            const KeAABBBuilderLeafNode& a = builder.GetNode(i);
            ASSERT_EQ(a.m_triangle, e.m_triangle) << i;
            ASSERT_EQ(a.m_left, e.m_left) << i;
            ASSERT_EQ(a.m_right, e.m_right) << i;
            // Comparing bytes is stricter than comparing floats: it tells -0 from +0, and it still
            // works for boxes with an infinite corner.
            ASSERT_EQ(std::memcmp(&a.m_min, &e.m_min, sizeof(KeVector4)), 0) << i;
            ASSERT_EQ(std::memcmp(&a.m_max, &e.m_max, sizeof(KeVector4)), 0) << i;
        }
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
        // Holds for a tree with one triangle a leaf and exactly two children under every internal
        // node.
        ASSERT_EQ(sa.m_nodeCount, 2 * sa.m_leafCount - 1);
        EXPECT_EQ(std::memcmp(sa.m_pNodes, sb.m_pNodes, sa.m_nodeCount * sizeof(KeCollisionResourceMeshNode)), 0);
        triangles += sa.m_leafCount;
    }
    // 20 by 20 squares with two triangles each. Triangles that cross a cell border must be counted
    // in one section only, or the sum would be higher.
    EXPECT_EQ(triangles, 800u);
}

namespace
{
// Every section's tree, node by node and bit for bit, and its leaves.
void ExpectSameSections(const KeCollisionMeshBuilder& expected, const KeCollisionMeshBuilder& actual)
{
    // A failed ASSERT leaves only this helper and the calling test carries on. The sizes are
    // asserted because the loops index both sides with the same number.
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
            // Fields are compared one by one, so bytes lying between them in the struct do not
            // count, while the vectors must still match in every bit.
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
    // The same arguments as the Create call below. They have to stay equal, or the sections would
    // differ for reasons that have nothing to do with the order of building.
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
    // The index is tested before it is lowered, so the body runs from count - 1 down to 0 and
    // stops there, although an unsigned value can't go below zero.
    for (uint32_t s = backwards.GetSectionCount(); s-- > 0;) EXPECT_EQ(backwards.BuildSection(s), 1u);
    // An index one past the end is refused with 0 and must leave the finished sections as they
    // are, which the comparison that follows confirms.
    EXPECT_EQ(backwards.BuildSection(backwards.GetSectionCount()), 0u);
    ExpectSameSections(whole, backwards);

    KeCollisionMeshBuilder threaded;
    ASSERT_EQ(divide(threaded), 1u);
    std::atomic<uint32_t> next{0}, built{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            // fetch_add hands out each index once, so no two threads build the same section. A
            // thread ends when it draws an index at or past the count, which Divide has already
            // settled.
            for (uint32_t s; (s = next.fetch_add(1)) < threaded.GetSectionCount();) built += threaded.BuildSection(s);
        });
    // All threads must have finished before the counter and the sections are read.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(built.load(), threaded.GetSectionCount());
    ExpectSameSections(whole, threaded);
}

TEST(KeQSortTest, SortsLikeAnOrderedSortAndKeepsEqualKeyOrderFixed)
{
    KeCoreRandom random;
    random.init_genrand(99);
    // 8 and 9 lie on either side of the switch from selection sort to partitioning, and 0 and 1
    // have nothing to sort.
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
    // Tag 0 is the first of the largest keys and changes places with the last item. The following
    // rounds give the tags 2, 1, 3, 0, whereas a stable sort would give 2, 0, 1, 3.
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
                // Tags record the starting position. For n = 10 the descending keys are 3, 3, 2,
                // 2, 2, 1, 1, 1, 0, 0, so these runs contain ties as well.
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
            // Equal tags alone would also pass if both sorts made the same mistake, so the order
            // of the keys is checked separately.
            EXPECT_TRUE(std::is_sorted(typed.begin(), typed.end(),
                                       [](const Keyed& a, const Keyed& b) { return a.key < b.key; }));
        }
    }
}
