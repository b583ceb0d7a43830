/*
 * Turns the road's triangle strip into a plain triangle list, has it cut into sections, and makes
 * a collision mesh once every section has its tree. Divide must succeed first; BuildTreesUntil may
 * then build some sections, and BuildTrees builds the rest and makes the mesh. Both take sections
 * from one atomic counter, so no section is built twice.
 */
#include "game/trackgen/road/TrackCollisionMeshBuilder.h"

#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/core/KeCoreAllocator.h"
#include "game/trackgen/TrackGenWorkers.h"

KeCollisionResourceMesh* TrackCollisionMeshBuilder::CreateTrackCollisionMesh(const Mesh<TrackMeshVertex>& road)
{
    TrackCollisionMeshBuilder builder;
    if (!builder.Divide(road))
        return nullptr;
    return builder.BuildTrees();
}

bool TrackCollisionMeshBuilder::Divide(const Mesh<TrackMeshVertex>& road)
{
    // Cleared before the early return, so after a failed call BuildTrees returns null instead of
    // using an earlier cut.
    m_bDivided = false;
    m_uNextTree.store(0);
    m_bTreeFailed.store(false);
    const unsigned int nv = road.m_vertices.GetCount();
    const unsigned int ni = road.m_indices.GetCount();
    if (nv < 3 || ni < 3)
        return false;
    m_positions.assign(nv, KeVector4());
    for (unsigned int i = 0; i < nv; ++i)
        m_positions[i] = road.m_vertices[i].m_vPosition;
    std::vector<KeCollisionMeshBuilder::Tri> triangles;
    triangles.reserve(ni - 2);
    // Each index starts a triangle except the last two: five indices give 0-1-2, 1-2-3 and 2-3-4.
    for (unsigned int k = 0; k + 2 < ni; ++k)
    {
        unsigned int a = road.m_indices[k], b = road.m_indices[k + 1];
        const unsigned int c = road.m_indices[k + 2];
        if (a >= nv || b >= nv || c >= nv)
            continue;
        // Undo the strip's alternating winding: each triangle faces along the
        // normal of its first strip vertex (degenerate ones are swapped and kept).
        const KeVector4 n = (m_positions[b] - m_positions[a]).Cross3(m_positions[c] - m_positions[a]);
        // The negated test also swaps when the product is NaN.
        if (!(n.Dot3(road.m_vertices[road.m_indices[k]].m_vNormal) > 0.0f))
        {
            const unsigned int t = a;
            a = b;
            b = t;
        }
        KeCollisionMeshBuilder::Tri tri{};
        tri.m_v[0] = a;
        tri.m_v[1] = b;
        tri.m_v[2] = c;
        tri.m_surface = 0;
        triangles.push_back(tri);
    }
    KeCollisionMeshBuilder::Surface surface;
    surface.m_name = "Track";
    m_bDivided = m_builder.Divide(m_positions.data(), nv, nullptr, 0, triangles.data(), (uint32_t)triangles.size(),
                                  &surface, 1, 150.0f, 100000.0f, 150.0f) != 0;
    return m_bDivided;
}

bool TrackCollisionMeshBuilder::BuildNextTree()
{
    // Relaxed order is enough because the counter only hands out distinct numbers. It can run past
    // the section count, so BuildTrees compares before it subtracts.
    const unsigned int section = m_uNextTree.fetch_add(1, std::memory_order_relaxed);
    if (section >= m_builder.GetSectionCount())
        return false;
    // A failure is only noted, and true is still returned, so the remaining sections are taken as
    // usual.
    if (!m_builder.BuildSection(section))
        m_bTreeFailed.store(true, std::memory_order_relaxed);
    return true;
}

void TrackCollisionMeshBuilder::BuildTreesUntil(const std::atomic<bool>& stop)
{
    if (!m_bDivided)
        return;
    while (!stop.load(std::memory_order_acquire) && BuildNextTree())
    {
    }
}

KeCollisionResourceMesh* TrackCollisionMeshBuilder::BuildTrees()
{
    if (!m_bDivided)
        return nullptr;
    // The cut can be used once: a second call returns null until Divide succeeds again.
    m_bDivided = false;
    // Each row takes whichever cell is next, so the rows are as many as the
    // cells left.
    const unsigned int next = m_uNextTree.load();
    const unsigned int count = m_builder.GetSectionCount();
    TrackGenWorkers::Run(next < count ? count - next : 0u, [&](unsigned int) { BuildNextTree(); });
    // A cell without its tree would collide with nothing: the mesh is only
    // made when every tree was built.
    if (m_bTreeFailed.load())
        return nullptr;
    KeCollisionResourceMesh* mesh = KeCoreAllocator::New<KeCollisionResourceMesh>();
    // Create can fail after the allocation, and the mesh must then be freed here because the
    // caller only gets null.
    if (mesh && !mesh->Create(m_builder))
    {
        KeCoreAllocator::Delete(mesh);
        return nullptr;
    }
    return mesh;
}
