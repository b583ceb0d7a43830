#pragma once

#include <cstdint>
#include <vector>

#include "engine/collision/KeCollisionMaterial.h"
#include "engine/core/KeVector4.h"

class KeCollisionResourceMesh;

// Writes collision resources in the layout KeCollisionResource::LoadInPlace
// reads: pointer fields hold byte offsets from the start of the bytes (0 for
// none). The offsets of every pointer field are listed too, for pack tools
// that emit relocation records. Any thread.
class KeCollisionResourceWriter
{
public:
    // A mesh whose sections all use one-triangle leaves (what the mesh builder
    // makes). Returns 0, writing nothing, for other leaf formats.
    static uint32_t WriteMesh(const KeCollisionResourceMesh& mesh, const char* name, std::vector<uint8_t>& outBytes,
                              std::vector<uint32_t>* outPointerSlots = nullptr);
    static uint32_t WriteBox(const KeVector4& halfExtents, const KeCollisionMaterial& material, const char* name,
                             std::vector<uint8_t>& outBytes, std::vector<uint32_t>* outPointerSlots = nullptr);
};
