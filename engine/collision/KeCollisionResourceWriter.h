#pragma once

#include <cstdint>
#include <vector>

#include "engine/collision/KeCollisionMaterial.h"
#include "engine/core/KeMatrix4.h"
#include "engine/core/KeVector4.h"

class KeCollisionResourceMesh;

// Writes collision resources in the layout KeCollisionResource::LoadInPlace
// reads: pointer fields hold byte offsets from the start of the bytes (0 for
// none). The offsets of every pointer field are listed too, for pack tools
// that emit relocation records. Any thread.
class KeCollisionResourceWriter
{
public:
    // One child of a compound: its local transform, child type
    // (KeCollisionResource::ChildType) and the sizes that type reads.
    struct CompoundChild
    {
        KeMatrix4 m_transform;
        uint32_t m_type = 1;
        KeCollisionMaterial m_material;
        KeVector4 m_halfExtents;    // box
        float m_radius = 0.0f;      // sphere, cylinder
        float m_halfHeight = 0.0f;  // cylinder
        uint32_t m_axis = 1;        // cylinder: 0 x, 1 y, 2 z
    };

    // A mesh whose sections all use one-triangle leaves (what the mesh builder
    // makes). Returns 0, writing nothing, for other leaf formats.
    static uint32_t WriteMesh(const KeCollisionResourceMesh& mesh, const char* name, std::vector<uint8_t>& outBytes,
                              std::vector<uint32_t>* outPointerSlots = nullptr);
    // Returns 0, writing nothing, for an unknown child type or a cylinder axis above 2.
    static uint32_t WriteCompound(const CompoundChild* children, uint32_t childCount, const char* name,
                                  std::vector<uint8_t>& outBytes, std::vector<uint32_t>* outPointerSlots = nullptr);
    static uint32_t WriteBox(const KeVector4& halfExtents, const KeCollisionMaterial& material, const char* name,
                             std::vector<uint8_t>& outBytes, std::vector<uint32_t>* outPointerSlots = nullptr);
};
