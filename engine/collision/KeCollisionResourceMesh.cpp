/*
 * Builds a run-time mesh from a builder and takes it apart again. Create makes the materials and
 * the empty section objects one after another, then lets the row runner fill the sections. A
 * failure after the first array exists goes through Destroy, which can handle a half-built mesh.
 * Create must start on an empty mesh, as it overwrites the array pointers without freeing them.
 */
#include "engine/collision/KeCollisionResourceMesh.h"

#include <atomic>
#include <new>

#include "engine/collision/KeCollisionMeshBuilder.h"
#include "engine/core/KeCoreAllocator.h"

uint32_t KeCollisionResourceMesh::Create(const KeCollisionMeshBuilder& builder, const KeCoreRowRunner& rows)
{
    const uint32_t materialCount = builder.GetSurfaceCount();
    const uint32_t sectionCount = builder.GetSectionCount();
    if (materialCount)
    {
        m_ppMaterials = static_cast<KeCollisionMaterial**>(
            KeCoreAllocator::ms_pAllocateFunc(materialCount * (unsigned int)sizeof(void*), 16));
        if (!m_ppMaterials) return 0;
        // Slots are nulled and the count set before any material is made, so Destroy can run from
        // inside the loop without meeting uninitialised pointers.
        for (uint32_t i = 0; i < materialCount; ++i) m_ppMaterials[i] = nullptr;
        m_materialCount = materialCount;
        for (uint32_t i = 0; i < materialCount; ++i)
        {
            KeCollisionMaterial* m = KeCoreAllocator::New<KeCollisionMaterial>();
            if (!m)
            {
                Destroy();
                return 0;
            }
            const KeCollisionMeshBuilder::Surface& s = builder.GetSurface(i);
            m->m_flags = s.m_flags;
            m->m_surfaceId = s.m_surfaceId;
            m->m_debugColour = s.m_debugColour;
            m_ppMaterials[i] = m;
        }
    }
    if (sectionCount)
    {
        m_ppSections = static_cast<KeCollisionResourceMeshSection**>(
            KeCoreAllocator::ms_pAllocateFunc(sectionCount * (unsigned int)sizeof(void*), 16));
        if (!m_ppSections)
        {
            Destroy();
            return 0;
        }
        for (uint32_t i = 0; i < sectionCount; ++i) m_ppSections[i] = nullptr;
        m_sectionCount = sectionCount;
        for (uint32_t i = 0; i < sectionCount; ++i)
        {
            m_ppSections[i] = KeCoreAllocator::New<KeCollisionResourceMeshSection>();
            if (!m_ppSections[i])
            {
                Destroy();
                return 0;
            }
        }
        // Rows may run on different threads and cannot return a result, so a failure is passed out
        // through this flag. Relaxed order is enough because it carries no other data.
        std::atomic<uint32_t> failed{0};
        rows.Run(sectionCount, [&](unsigned int i) {
            if (!m_ppSections[i]->Create(builder.GetSection(i)))
                failed.store(1, std::memory_order_relaxed);
        });
        if (failed.load())
        {
            Destroy();
            return 0;
        }
    }
    return 1;
}

void KeCollisionResourceMesh::Destroy()
{
    for (uint32_t i = 0; m_ppMaterials && i < m_materialCount; ++i) KeCoreAllocator::Delete(m_ppMaterials[i]);
    for (uint32_t i = 0; m_ppSections && i < m_sectionCount; ++i)
    {
        if (!m_ppSections[i]) continue;
        // The section's destructor is defaulted and frees nothing, so its arrays must go before
        // the object does.
        m_ppSections[i]->Destroy();
        KeCoreAllocator::Delete(m_ppSections[i]);
    }
    if (m_ppMaterials) KeCoreAllocator::ms_pFreeFunc(m_ppMaterials);
    if (m_ppSections) KeCoreAllocator::ms_pFreeFunc(m_ppSections);
    // Resetting pointers and counts leaves nothing to free when the destructor calls this again
    // after an explicit Destroy.
    m_ppMaterials = nullptr;
    m_ppSections = nullptr;
    m_materialCount = 0;
    m_sectionCount = 0;
}
