#pragma once

#include <vector>

#include "engine/collision/KeCollisionShapeConcave.h"

class KeCollisionResourceMesh;
class KeCollisionResourceMeshSection;
struct KeCollisionResourceLeafNode;

// Static triangle mesh (type 4) over a run-time mesh it borrows. Each section
// is its own broad-phase box, so a large mesh is only walked in the sections
// the broad phase pairs with a moving object. Queries allocate nothing.
class KeCollisionShapeMesh : public KeCollisionShapeConcave
{
public:
    // Upper bound of a walkable tree; deeper sections report nothing.
    static constexpr uint32_t k_maxTreeDepth = 64;
    // Upper bound of triangles in one format 0-2 leaf; larger leaves report nothing.
    static constexpr uint32_t k_maxLeafTriangles = 256;

    KeCollisionShapeMesh() : KeCollisionShapeConcave(TYPE_MESH) {}
    // Returns null only when the allocator fails.
    static KeCollisionShapeMesh* Create(const KeCollisionResourceMesh* pMesh);

    // Call only while the shape is out of the broad phase.
    void SetResource(const KeCollisionResourceMesh* pMesh);

    void UpdateAABB(const KeMatrix4& worldTransform) override;
    void GetLocalInertia(float mass, KeVector4& outInertia, const KeVector4& scale) const override;
    void UpdateSAP(KeCollisionSweepAndPrune& sap) override;
    void AddSAP(KeCollisionSweepAndPrune& sap, KeCollisionSapObject* owner) override;
    void RemoveSAP(KeCollisionSweepAndPrune& sap) override;
    // A handle that is not one of this mesh's sections yields no triangles.
    void ProcessTriangles(const KeAABB_CE& worldBox, KeCollisionTriangleCallBack& callback, uint32_t handle) override;

    // The walk of one section, with the box in world space.
    void ProcessTriMesh(const KeAABB_CE& worldBox, KeCollisionTriangleCallBack& callback,
                        const KeCollisionResourceMeshSection& section);

    const KeCollisionResourceMesh* GetResource() const { return m_pResource; }
    uint32_t GetSectionCount() const { return (uint32_t)m_sectionBoxes.size(); }
    const KeAABB_CE& GetSectionAABB(uint32_t section) const { return m_sectionBoxes[section]; }
    uint32_t GetSectionHandle(uint32_t section) const { return m_sectionHandles[section]; }

private:
    struct HandleEntry
    {
        uint32_t m_handle;
        uint32_t m_section;
    };

    static void ReportLeaf(const KeCollisionResourceMesh& resource, const KeCollisionResourceMeshSection& section,
                           const KeCollisionResourceLeafNode& leaf, const KeVector4& queryMin,
                           const KeVector4& queryMax, KeCollisionTriangleCallBack& callback);

    std::vector<HandleEntry> m_handleMap;   // sorted by handle
    std::vector<KeAABB_CE> m_sectionBoxes;
    std::vector<uint32_t> m_sectionHandles;
    const KeCollisionResourceMesh* m_pResource = nullptr;
};
