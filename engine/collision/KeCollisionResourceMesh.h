#pragma once

#include <cstdint>

#include "engine/collision/KeCollisionMaterial.h"
#include "engine/collision/KeCollisionResourceMeshSection.h"
#include "engine/core/KeCoreRowRunner.h"

class KeCollisionMeshBuilder;

// Run-time collision mesh: materials and sections, each section its own
// AABB tree. Made by Create from a builder (then it owns everything and
// Destroy frees it) or loaded in place from a collision resource (then it
// points into the resource and must not be destroyed). Read-only afterwards;
// mesh shapes borrow it, so it must outlive them.
class KeCollisionResourceMesh
{
public:
    KeCollisionResourceMesh() = default;
    ~KeCollisionResourceMesh() { Destroy(); }

    // Returns 0 when an allocation fails; what was made is destroyed again.
    // Each section is one of the runner's rows: it reads only its own
    // builder section, so the mesh is the same bits whichever thread made
    // it.
    uint32_t Create(const KeCollisionMeshBuilder& builder, const KeCoreRowRunner& rows = KeCoreRowRunner());
    void Destroy();

    KeCollisionMaterial** m_ppMaterials = nullptr;
    KeCollisionResourceMeshSection** m_ppSections = nullptr;
    uint32_t m_materialCount = 0;
    uint32_t m_sectionCount = 0;
};

static_assert(sizeof(KeCollisionResourceMesh) == 24, "stored in place");
