#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/KeVector4.h"

// Cuts a triangle soup into grid cells of a given size, each triangle going
// to the cell that contains its centroid. Degenerate triangles (a zero edge
// from the first corner) are left out. Also used to cut render meshes.
// Build-time object owned by its caller; any thread.
class KeCollisionMeshDivide
{
public:
    struct Tri
    {
        uint32_t m_v[3];
        uint32_t m_user;   // carried, never read
    };
    struct Mesh
    {
        KeVector4 m_min;
        KeVector4 m_max;
        float m_centreX;
        std::vector<uint32_t> m_triangles;   // indices into the input triangles
    };

    // Replaces the cells. Cell sizes must be positive.
    void Create(const Tri* triangles, uint32_t triangleCount, const KeVector4* vertices, float cellX, float cellY,
                float cellZ);

    uint32_t GetCellCount() const { return (uint32_t)m_cells.size(); }
    const Mesh& GetCell(uint32_t index) const { return m_cells[index]; }
    // Cells per axis of the last Create, before empty ones were removed.
    uint32_t GetGridCount(uint32_t axis) const { return m_gridCount[axis]; }
    const KeVector4& GetMin() const { return m_min; }
    const KeVector4& GetMax() const { return m_max; }

    // Cells on one axis for an extent: rounded up, at least 1.
    static uint32_t CellsForExtent(float extent, float cellSize);

private:
    KeVector4 m_min;
    KeVector4 m_max;
    std::vector<Mesh> m_cells;
    float m_cellSize[3] = {0.0f, 0.0f, 0.0f};
    uint32_t m_gridCount[3] = {0, 0, 0};
};
