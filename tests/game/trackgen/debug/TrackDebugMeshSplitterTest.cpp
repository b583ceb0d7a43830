#include "game/trackgen/debug/TrackDebugMeshSplitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace
{
using Triangle = std::array<float, 3>;

// A road-like strip: `rows` cross sections of `columns` vertices, each row pair
// one strip run joined to the next by degenerate triangles, the way the
// generator lays out its road. Vertex x carries the vertex's own number so
// that pieces can be traced back to the source.
Mesh<TrackMeshVertex> MakeRoadStrip(unsigned int rows, unsigned int columns)
{
    Mesh<TrackMeshVertex> mesh(0, 0);
    for (unsigned int v = 0; v < rows * columns; ++v)
    {
        TrackMeshVertex vertex;
        vertex.m_vPosition = KeVector4(float(v), 0.0f, 0.0f);
        mesh.m_vertices.Add(vertex);
    }
    for (unsigned int r = 0; r + 1 < rows; ++r)
    {
        if (r > 0)
            mesh.m_indices.Add(r * columns);
        for (unsigned int c = 0; c < columns; ++c)
        {
            mesh.m_indices.Add(r * columns + c);
            mesh.m_indices.Add((r + 1) * columns + c);
        }
        if (r + 2 < rows)
            mesh.m_indices.Add((r + 1) * columns + columns - 1);
    }
    return mesh;
}

// Every non-degenerate triangle of a strip as source-vertex numbers, wound as
// the strip winds it (odd positions swapped), rotated so the smallest comes
// first. Brute force: the reference the pieces are checked against.
std::vector<Triangle> StripTriangles(const Mesh<TrackMeshVertex>& mesh)
{
    std::vector<Triangle> triangles;
    const unsigned int count = mesh.m_indices.GetCount();
    for (unsigned int i = 0; i + 2 < count; ++i)
    {
        Triangle t = {mesh.m_vertices[mesh.m_indices[i]].m_vPosition.x,
                      mesh.m_vertices[mesh.m_indices[i + 1]].m_vPosition.x,
                      mesh.m_vertices[mesh.m_indices[i + 2]].m_vPosition.x};
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])
            continue;
        if (i & 1u)
            std::swap(t[0], t[1]);
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
        triangles.push_back(t);
    }
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}
}

TEST(TrackDebugMeshSplitterTest, PiecesStayWithinTheLimitAndKeepEveryTriangleWithItsWinding)
{
    struct Case
    {
        unsigned int rows;
        unsigned int columns;
        unsigned int maxVertices;
    };
    // Limits that cut mid-row, at odd and even strip positions, and one that
    // fits the whole mesh.
    const Case k_cases[] = {{6, 4, 3}, {6, 4, 5}, {6, 4, 7}, {9, 5, 11}, {3, 3, 9}, {40, 7, 64}};
    for (const Case& c : k_cases)
    {
        SCOPED_TRACE(testing::Message() << c.rows << "x" << c.columns << " max " << c.maxVertices);
        const Mesh<TrackMeshVertex> mesh = MakeRoadStrip(c.rows, c.columns);
        KeCoreArray<KeCoreRefPtr<Mesh<TrackMeshVertex> > > pieces;
        ASSERT_EQ(TrackDebugMeshSplitter::Split(mesh, c.maxVertices, pieces), 1u);
        ASSERT_GT(pieces.GetCount(), 0u);
        if (c.rows * c.columns <= c.maxVertices)
        {
            EXPECT_EQ(pieces.GetCount(), 1u);
        }

        std::vector<Triangle> fromPieces;
        for (unsigned int p = 0; p < pieces.GetCount(); ++p)
        {
            const Mesh<TrackMeshVertex>& piece = *pieces[p];
            EXPECT_LE(piece.m_vertices.GetCount(), c.maxVertices);
            for (unsigned int i = 0; i < piece.m_indices.GetCount(); ++i)
                ASSERT_LT(piece.m_indices[i], piece.m_vertices.GetCount());
            const std::vector<Triangle> own = StripTriangles(piece);
            fromPieces.insert(fromPieces.end(), own.begin(), own.end());
        }
        std::sort(fromPieces.begin(), fromPieces.end());
        // The overlap may draw a triangle twice; none may be lost, flipped or invented.
        fromPieces.erase(std::unique(fromPieces.begin(), fromPieces.end()), fromPieces.end());
        EXPECT_EQ(fromPieces, StripTriangles(mesh));
    }
}

TEST(TrackDebugMeshSplitterTest, RefusesWhatCannotBeSplitAndLeavesTheOutputAlone)
{
    const Mesh<TrackMeshVertex> road = MakeRoadStrip(4, 3);
    Mesh<TrackMeshVertex> badIndex = MakeRoadStrip(4, 3);
    badIndex.m_indices.Add(12);

    KeCoreArray<KeCoreRefPtr<Mesh<TrackMeshVertex> > > pieces;
    pieces.Add(KeCoreRefPtr<Mesh<TrackMeshVertex> >());
    EXPECT_EQ(TrackDebugMeshSplitter::Split(road, 2, pieces), 0u);
    EXPECT_EQ(TrackDebugMeshSplitter::Split(badIndex, 64, pieces), 0u);
    EXPECT_EQ(pieces.GetCount(), 1u);

    // Fewer than three indices draw nothing: no piece, and no failure.
    Mesh<TrackMeshVertex> stub = MakeRoadStrip(2, 1);
    EXPECT_EQ(TrackDebugMeshSplitter::Split(stub, 64, pieces), 1u);
    EXPECT_EQ(pieces.GetCount(), 1u);
}
