#include "game/trackgen/TrackGenerator.h"

#include "game/trackgen/TrackGenTunables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace
{
using Triangle = std::array<unsigned int, 3>;

// The strip's triangles as drawn: odd triangles swap their first two indices,
// joins (repeated indices) left out, each turned to start at its smallest
// index so that the same triangle compares equal wherever the strip holds it.
std::vector<Triangle> DrawnTriangles(const KeCoreArray<unsigned int>& strip)
{
    std::vector<Triangle> out;
    for (unsigned int k = 0; k + 2 < strip.GetCount(); ++k)
    {
        Triangle t = (k & 1u) ? Triangle{strip[k + 1], strip[k], strip[k + 2]}
                              : Triangle{strip[k], strip[k + 1], strip[k + 2]};
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])
            continue;
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
        out.push_back(t);
    }
    std::sort(out.begin(), out.end());
    return out;
}
}

// A ribbon of two rows of six vertices as one strip. Collapsing a vertex onto
// its neighbour makes zero-area triangles; they leave the strip, and every
// other triangle stays with its winding, wherever in the strip (first, middle,
// last, odd or even place) the dropped ones sat.
TEST(TrackGeneratorTest, ZeroAreaTrianglesLeaveTheStripWithTheirNeighboursWound)
{
    struct Case
    {
        const char* name;
        int collapse;  // vertex moved onto the next one in its row; -1 none
        unsigned int dropped;
    };
    const Case cases[] = {
        {"none", -1, 0}, {"at the start", 0, 1}, {"in the middle", 2, 1}, {"odd place", 8, 1}, {"at the end", 4, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh<TrackMeshVertex> mesh(0, 0);
        mesh.m_vertices.SetCount(12);
        for (unsigned int v = 0; v < 12; ++v)
            mesh.m_vertices[v].m_vPosition = KeVector4(float(v % 6), 0.0f, float(v / 6), 0.0f);
        if (c.collapse >= 0)
            mesh.m_vertices[c.collapse].m_vPosition = mesh.m_vertices[c.collapse + 1].m_vPosition;
        for (unsigned int i = 0; i < 6; ++i)
        {
            mesh.m_indices.Add(i);
            mesh.m_indices.Add(i + 6);
        }
        const std::vector<Triangle> before = DrawnTriangles(mesh.m_indices);
        const KeCoreArray<unsigned int> original = mesh.m_indices;

        const TrackGenTunables tunables;
        TrackGenerator(tunables).DropZeroAreaTriangles(mesh);

        std::vector<Triangle> expected;
        for (const Triangle& t : before)
        {
            const KeVector4& a = mesh.m_vertices[t[0]].m_vPosition;
            const KeVector4& b = mesh.m_vertices[t[1]].m_vPosition;
            const KeVector4& d = mesh.m_vertices[t[2]].m_vPosition;
            const float cross = (b.x - a.x) * (d.z - a.z) - (b.z - a.z) * (d.x - a.x);
            if (cross != 0.0f)
                expected.push_back(t);
        }
        EXPECT_EQ(expected.size(), before.size() - c.dropped);
        EXPECT_EQ(DrawnTriangles(mesh.m_indices), expected);
        if (c.dropped == 0)
        {
            ASSERT_EQ(mesh.m_indices.GetCount(), original.GetCount());
            for (unsigned int i = 0; i < original.GetCount(); ++i)
                EXPECT_EQ(mesh.m_indices[i], original[i]);
        }
    }
}
