#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "engine/collision/KeCollisionMeshBuilder.h"
#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/core/KeVector4.h"

// Scenes shared by the collision tests and benchmarks.
namespace KeCollisionTestScenes
{
// Terrain height used by the height-field scenes (metres).
inline float HeightAt(float x, float z)
{
    return 2.0f * std::sin(x * 0.05f) + 1.5f * std::cos(z * 0.07f);
}

// A square height field of cells x cells quads of a given size, centred on the
// origin, two triangles per quad, facing up. Vertices sample HeightAt.
struct HeightField
{
    std::vector<KeVector4> m_vertices;
    std::vector<KeCollisionMeshBuilder::Tri> m_triangles;
    float m_cellSize = 0.0f;
    uint32_t m_cells = 0;

    void Build(uint32_t cells, float cellSize)
    {
        m_cells = cells;
        m_cellSize = cellSize;
        const float half = cells * cellSize * 0.5f;
        m_vertices.clear();
        m_triangles.clear();
        for (uint32_t j = 0; j <= cells; ++j)
            for (uint32_t i = 0; i <= cells; ++i)
            {
                const float x = -half + i * cellSize, z = -half + j * cellSize;
                m_vertices.push_back(KeVector4(x, HeightAt(x, z), z, 1.0f));
            }
        const uint32_t row = cells + 1;
        for (uint32_t j = 0; j < cells; ++j)
            for (uint32_t i = 0; i < cells; ++i)
            {
                const uint32_t a = j * row + i, b = a + 1, c = a + row, d = c + 1;
                // Counter-clockwise seen from above, so the face normals point up.
                m_triangles.push_back({{a, c, b}, {0, 0, 0}, 0});
                m_triangles.push_back({{b, c, d}, {0, 0, 0}, 0});
            }
    }

    // Height of the triangle surface under (x, z), as the mesh interpolates it.
    float SurfaceHeight(float x, float z) const
    {
        const float half = m_cells * m_cellSize * 0.5f;
        const float fx = (x + half) / m_cellSize, fz = (z + half) / m_cellSize;
        const uint32_t i = (uint32_t)fx, j = (uint32_t)fz;
        const float u = fx - i, v = fz - j;
        const uint32_t row = m_cells + 1;
        const float ha = m_vertices[j * row + i].y, hb = m_vertices[j * row + i + 1].y;
        const float hc = m_vertices[(j + 1) * row + i].y, hd = m_vertices[(j + 1) * row + i + 1].y;
        if (u + v <= 1.0f) return ha + (hb - ha) * u + (hc - ha) * v;
        return hd + (hc - hd) * (1.0f - u) + (hb - hd) * (1.0f - v);
    }
};

// Builds a run-time mesh from a soup with one default surface.
inline std::unique_ptr<KeCollisionResourceMesh> BuildMesh(const std::vector<KeVector4>& vertices,
                                                          const std::vector<KeCollisionMeshBuilder::Tri>& triangles,
                                                          float cellSize)
{
    KeCollisionMeshBuilder builder;
    KeCollisionMeshBuilder::Surface surface;
    surface.m_surfaceId = 7;
    if (!builder.Create(vertices.data(), (uint32_t)vertices.size(), nullptr, 0, triangles.data(),
                        (uint32_t)triangles.size(), &surface, 1, cellSize, cellSize, cellSize))
        return nullptr;
    auto mesh = std::make_unique<KeCollisionResourceMesh>();
    if (!mesh->Create(builder)) return nullptr;
    return mesh;
}
}
