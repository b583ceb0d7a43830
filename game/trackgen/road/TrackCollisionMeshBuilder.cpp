#include "game/trackgen/road/TrackCollisionMeshBuilder.h"

#include "engine/collision/KeCollisionMeshBuilder.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/core/KeCoreAllocator.h"

#include <vector>

KeCollisionResourceMesh* TrackCollisionMeshBuilder::CreateTrackCollisionMesh(const Mesh<TrackMeshVertex>& road)
{
    const unsigned int nv = road.m_vertices.GetCount();
    const unsigned int ni = road.m_indices.GetCount();
    if (nv < 3 || ni < 3)
        return nullptr;
    std::vector<KeVector4> positions(nv);
    for (unsigned int i = 0; i < nv; ++i)
        positions[i] = road.m_vertices[i].m_vPosition;
    std::vector<KeCollisionMeshBuilder::Tri> triangles;
    triangles.reserve(ni - 2);
    for (unsigned int k = 0; k + 2 < ni; ++k)
    {
        unsigned int a = road.m_indices[k], b = road.m_indices[k + 1];
        const unsigned int c = road.m_indices[k + 2];
        if (a >= nv || b >= nv || c >= nv)
            continue;
        // Undo the strip's alternating winding: each triangle faces along the
        // normal of its first strip vertex (degenerate ones are swapped and kept).
        const KeVector4 n = (positions[b] - positions[a]).Cross3(positions[c] - positions[a]);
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
    KeCollisionMeshBuilder builder;
    if (!builder.Create(positions.data(), nv, nullptr, 0, triangles.data(), (uint32_t)triangles.size(), &surface, 1,
                        150.0f, 100000.0f, 150.0f))
        return nullptr;
    KeCollisionResourceMesh* mesh = KeCoreAllocator::New<KeCollisionResourceMesh>();
    if (mesh && !mesh->Create(builder))
    {
        KeCoreAllocator::Delete(mesh);
        return nullptr;
    }
    return mesh;
}
