#include "game/trackgen/terrain/TrackMeshSupportUVGenerator.h"

void TrackMeshSupportUVGenerator::GenerateUVSimple(Mesh<TrackMeshVertex>& mesh, const TrackGenAABB& bounds,
                                                   const KeCoreRect& rectangle, unsigned int texelsPerUnit)
{
    // The rectangle is (x, y, width, height); a zero size gives zero
    // coordinates rather than a division by zero.
    const float k = float(texelsPerUnit);
    const float su = rectangle[2] != 0.0f ? k / rectangle[2] : 0.0f;
    const float sv = rectangle[3] != 0.0f ? k / rectangle[3] : 0.0f;
    for (unsigned int i = 0; i < mesh.m_vertices.GetCount(); ++i)
    {
        TrackMeshVertex& v = mesh.m_vertices[i];
        v.m_fTerrainU = su * (v.m_vPosition.x - bounds.m_vMin.x);
        v.m_fTerrainV = sv * (v.m_vPosition.z - bounds.m_vMin.z);
    }
}
