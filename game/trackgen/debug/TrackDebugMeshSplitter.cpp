/*
 * Walks a long triangle strip once and cuts it wherever the next index would need one vertex too
 * many. Each piece is built through a table from source vertex to piece vertex, and the table is
 * wiped again before the next piece starts. Finished pieces gather in a local list and reach the
 * caller's array only when the whole strip has been cut.
 */
#include "game/trackgen/debug/TrackDebugMeshSplitter.h"

#include "engine/core/KeCoreAllocator.h"

namespace
{
constexpr unsigned int k_unmapped = 0xFFFFFFFFu;
}

unsigned int TrackDebugMeshSplitter::Split(const Mesh<TrackMeshVertex>& mesh, unsigned int maxVertices,
                                           KeCoreArray<KeCoreRefPtr<Mesh<TrackMeshVertex> > >& outPieces)
{
    const unsigned int vertexCount = mesh.m_vertices.GetCount();
    const unsigned int indexCount = mesh.m_indices.GetCount();
    if (maxVertices < 3)
        return 0;
    // All indices are checked up front because the walk below uses them directly to address remap
    // and the source vertices.
    for (unsigned int i = 0; i < indexCount; ++i)
    {
        if (mesh.m_indices[i] >= vertexCount)
            return 0;
    }
    if (indexCount < 3)
        return 1;

    // Source vertex -> its index in the piece being built; only the entries a
    // piece touched are put back, so each piece costs its own size.
    KeCoreArray<unsigned int> remap;
    if (!remap.SetCount(vertexCount))
        return 0;
    for (unsigned int v = 0; v < vertexCount; ++v)
        remap[v] = k_unmapped;

    KeCoreArray<KeCoreRefPtr<Mesh<TrackMeshVertex> > > pieces;
    KeCoreArray<unsigned int> sources;
    unsigned int start = 0;
    for (;;)
    {
        KeCoreRefPtr<Mesh<TrackMeshVertex> > piece(KeCoreAllocator::New<Mesh<TrackMeshVertex> >(0u, 0u));
        if (piece == nullptr)
            return 0;
        sources.RemoveAll();
        unsigned int end = start;
        // A piece starts with at most two vertices and maxVertices is at least
        // 3, so every piece takes one index past its overlap: the walk always
        // moves on.
        while (end < indexCount)
        {
            const unsigned int source = mesh.m_indices[end];
            if (remap[source] == k_unmapped)
            {
                if (sources.GetCount() == maxVertices)
                    break;
                remap[source] = sources.GetCount();
                if (sources.Add(source) == 0xFFFFFFFFu)
                    return 0;
            }
            // With maxVertices 3, the strip 0 1 2 3 4 becomes 0 1 2, then 1 1 2 3, then 2 3 4. The
            // doubled 1 makes an empty first triangle and puts 1 2 3 back at an odd position.
            if (end == start && (start & 1u) != 0 && piece->m_indices.Add(remap[source]) == 0xFFFFFFFFu)
                return 0;
            if (piece->m_indices.Add(remap[source]) == 0xFFFFFFFFu)
                return 0;
            ++end;
        }

        if (!piece->m_vertices.SetCount(sources.GetCount()))
            return 0;
        for (unsigned int v = 0; v < sources.GetCount(); ++v)
        {
            piece->m_vertices[v] = mesh.m_vertices[sources[v]];
            remap[sources[v]] = k_unmapped;
        }
        if (pieces.Add(piece) == 0xFFFFFFFFu)
            return 0;
        if (end >= indexCount)
            break;
        start = end - 2;
    }

    // If an Add fails part way, the pieces already appended are taken off the end again, leaving
    // the caller's earlier entries alone.
    const unsigned int firstCount = outPieces.GetCount();
    for (unsigned int p = 0; p < pieces.GetCount(); ++p)
    {
        if (outPieces.Add(pieces[p]) == 0xFFFFFFFFu)
        {
            while (outPieces.GetCount() > firstCount)
                outPieces.RemoveAtIndex(outPieces.GetCount() - 1);
            return 0;
        }
    }
    return 1;
}
