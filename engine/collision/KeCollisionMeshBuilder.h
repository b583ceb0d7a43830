#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/collision/KeCollisionMeshSection.h"
#include "engine/core/KeVector4.h"

// Turns a triangle soup into grid-cell sections with AABB trees, ready for
// KeCollisionResourceMesh::Create. Build-time object owned by its caller;
// several threads may build different meshes at once. The vertex and normal
// arrays must stay valid until the run-time mesh has been made.
class KeCollisionMeshBuilder
{
public:
    struct Tri
    {
        uint32_t m_v[3];
        uint32_t m_n[3];
        uint32_t m_surface;
    };
    struct Surface
    {
        uint32_t m_flags = 0;
        uint32_t m_surfaceId = 0;
        uint32_t m_debugColour = 0;
        std::string m_name;
    };

    // Appends one section per non-empty cell. Returns 0, appending nothing,
    // when a vertex, normal or surface index is outside its array, a cell
    // size is not positive or a tree's scratch memory could not be had.
    uint32_t Create(const KeVector4* vertices, uint32_t vertexCount, const KeVector4* normals, uint32_t normalCount,
                    const Tri* triangles, uint32_t triangleCount, const Surface* surfaces, uint32_t surfaceCount,
                    float cellX, float cellY, float cellZ);
    // Create in two halves, for a caller with threads to share the trees
    // among: Divide appends the sections with their triangles but no trees
    // (same arguments and failures as Create), then BuildSection builds the
    // tree of each section Divide appended. A section's tree reads only its
    // own triangles, so different sections may be built on different threads
    // at once (nothing else may touch the builder meanwhile), and the result
    // is Create's, bit for bit, whichever thread built which. Divide does not
    // fail for want of tree memory; the caller checks each BuildSection.
    uint32_t Divide(const KeVector4* vertices, uint32_t vertexCount, const KeVector4* normals, uint32_t normalCount,
                    const Tri* triangles, uint32_t triangleCount, const Surface* surfaces, uint32_t surfaceCount,
                    float cellX, float cellY, float cellZ);
    // Returns 0 for an index at or past GetSectionCount() or when scratch
    // memory could not be had; the section then has no tree.
    uint32_t BuildSection(uint32_t index);

    uint32_t GetSectionCount() const { return (uint32_t)m_sections.size(); }
    const KeCollisionMeshSection& GetSection(uint32_t index) const { return m_sections[index]; }
    uint32_t GetSurfaceCount() const { return (uint32_t)m_surfaces.size(); }
    const Surface& GetSurface(uint32_t index) const { return m_surfaces[index]; }

private:
    std::vector<KeCollisionMeshSection> m_sections;
    std::vector<Surface> m_surfaces;
};
