/*
 * Turns a checked triangle list into mesh sections, each with its own tree. Divide validates the
 * input, lets KeCollisionMeshDivide sort the triangles into cells and copies each cell into a new
 * section; BuildSection then builds one section's tree. Create runs both in turn and drops its new
 * sections if a tree fails. Sections keep pointers to the caller's vertices and normals, not
 * copies.
 */
#include "engine/collision/KeCollisionMeshBuilder.h"

#include "engine/collision/KeCollisionMeshDivide.h"

uint32_t KeCollisionMeshBuilder::Create(const KeVector4* vertices, uint32_t vertexCount, const KeVector4* normals,
                                        uint32_t normalCount, const Tri* triangles, uint32_t triangleCount,
                                        const Surface* surfaces, uint32_t surfaceCount, float cellX, float cellY,
                                        float cellZ)
{
    // Sections of earlier calls sit below this index and stay untouched. With 3 held and 4 added,
    // the loop builds 3 to 6, and a failure cuts the list back to 3.
    const uint32_t first = GetSectionCount();
    if (!Divide(vertices, vertexCount, normals, normalCount, triangles, triangleCount, surfaces, surfaceCount, cellX,
                cellY, cellZ))
        return 0;
    for (uint32_t s = first; s < GetSectionCount(); ++s)
    {
        if (!BuildSection(s))
        {
            // A section without its tree would collide with nothing.
            m_sections.resize(first);
            return 0;
        }
    }
    return 1;
}

uint32_t KeCollisionMeshBuilder::BuildSection(uint32_t index)
{
    if (index >= GetSectionCount()) return 0;
    return m_sections[index].Build();
}

uint32_t KeCollisionMeshBuilder::Divide(const KeVector4* vertices, uint32_t vertexCount, const KeVector4* normals,
                                        uint32_t normalCount, const Tri* triangles, uint32_t triangleCount,
                                        const Surface* surfaces, uint32_t surfaceCount, float cellX, float cellY,
                                        float cellZ)
{
    // Written as a negated test so that a NaN cell size is refused too.
    if (!(cellX > 0.0f && cellY > 0.0f && cellZ > 0.0f)) return 0;
    if (triangleCount && (!vertices || !triangles)) return 0;
    // All indices are checked before any member changes, because the later steps use them
    // unchecked.
    for (uint32_t i = 0; i < triangleCount; ++i)
    {
        const Tri& t = triangles[i];
        for (int c = 0; c < 3; ++c)
        {
            if (t.m_v[c] >= vertexCount) return 0;
            // Without normals the indices are not checked, yet they are still copied into the
            // sections.
            if (normals && t.m_n[c] >= normalCount) return 0;
        }
        if (t.m_surface >= surfaceCount) return 0;
    }
    m_surfaces.assign(surfaces, surfaces + surfaceCount);

    std::vector<KeCollisionMeshDivide::Tri> divideTris(triangleCount);
    for (uint32_t i = 0; i < triangleCount; ++i)
        divideTris[i] = KeCollisionMeshDivide::Tri{{triangles[i].m_v[0], triangles[i].m_v[1], triangles[i].m_v[2]}, i};
    KeCollisionMeshDivide divide;
    divide.Create(divideTris.data(), triangleCount, vertices, cellX, cellY, cellZ);

    for (uint32_t c = 0; c < divide.GetCellCount(); ++c)
    {
        const KeCollisionMeshDivide::Mesh& cell = divide.GetCell(c);
        m_sections.emplace_back();
        // This reference holds only until the next emplace_back, which may move the sections.
        KeCollisionMeshSection& section = m_sections.back();
        section.Reserve((uint32_t)cell.m_triangles.size(), vertices, normals);
        for (uint32_t t : cell.m_triangles)
        {
            // Cells hold indices into the input array, so t also finds the normals and surface
            // that the divider never saw.
            const Tri& tri = triangles[t];
            section.AddTriangle(tri.m_v[0], tri.m_v[1], tri.m_v[2], tri.m_surface, tri.m_n[0], tri.m_n[1], tri.m_n[2]);
        }
    }
    return 1;
}
