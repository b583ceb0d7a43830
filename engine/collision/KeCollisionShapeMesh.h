#pragma once

#include <memory>
#include <vector>

#include "engine/collision/KeCollisionShapeConcave.h"
#include "engine/core/KeCoreRowRunner.h"

class KeCollisionResourceMesh;
class KeCollisionResourceMeshSection;
struct KeCollisionResourceLeafNode;
struct KeCollisionResourceMeshDataTriangle;

// Static triangle mesh (type 4) over a run-time mesh it borrows. Each section
// is its own broad-phase box, so a large mesh is only walked in the sections
// the broad phase pairs with a moving object. Queries allocate nothing.
//
// Triangle-record sections are walked through a compact copy made when the
// resource is set: 32-byte nodes with siblings side by side, and each leaf's
// corners in a 64-byte record right after the leaf. The resource's own layout (48-byte
// nodes, then a leaf record, then a 112-byte triangle) costs three cache
// misses per step of a ray's walk. The copy visits the same nodes in the same
// order with the same arithmetic, so what a query reports is unchanged.
class KeCollisionShapeMesh : public KeCollisionShapeConcave
{
public:
    // Upper bound of a walkable tree; deeper sections report nothing.
    static constexpr uint32_t k_maxTreeDepth = 64;
    // Upper bound of triangles in one format 0-2 leaf; larger leaves report nothing.
    static constexpr uint32_t k_maxLeafTriangles = 256;

    KeCollisionShapeMesh() : KeCollisionShapeConcave(TYPE_MESH) {}
    // Returns null only when the allocator fails. Each section's walk copy
    // is one of the runner's rows and goes into slots of its own, so the
    // copy is the same bits whichever thread made which section.
    static KeCollisionShapeMesh* Create(const KeCollisionResourceMesh* pMesh,
                                        const KeCoreRowRunner& rows = KeCoreRowRunner());
    // A second shape over built's resource that shares built's walk copy
    // instead of making its own; the copy is never written after it is made,
    // so both may be walked at once and either may go first. Returns null
    // only when the allocator fails.
    static KeCollisionShapeMesh* CreateSharing(const KeCollisionShapeMesh& built);

    // Call only while the shape is out of the broad phase.
    void SetResource(const KeCollisionResourceMesh* pMesh, const KeCoreRowRunner& rows = KeCoreRowRunner());

    void UpdateAABB(const KeMatrix4& worldTransform) override;
    void GetLocalInertia(float mass, KeVector4& outInertia, const KeVector4& scale) const override;
    void UpdateSAP(KeCollisionSweepAndPrune& sap) override;
    void AddSAP(KeCollisionSweepAndPrune& sap, KeCollisionSapObject* owner) override;
    void RemoveSAP(KeCollisionSweepAndPrune& sap) override;
    // 0: the sections enter the broad phase one by one.
    uint32_t GetSingleSAPBox(KeAABB_CE&) const override { return 0; }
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
    // Links are slot indices; -1 is no child. A leaf node has m_left ==
    // k_leafLink and m_right the first of the two slots of its triangle,
    // which lies just after the leaf and its sibling.
    static constexpr int32_t k_leafLink = -2;

    // Each link sits after three floats, so that the centre and the extents
    // each fill one 16-byte lane group that the walk tests all at once.
    struct alignas(32) QueryNode
    {
        float m_centre[3];
        int32_t m_left;
        float m_extents[3];
        int32_t m_right;
    };

    struct alignas(32) QueryTriangle
    {
        KeVector4 m_corners[3];
        const KeVector4* m_pNormals;
        uint32_t m_material;
    };

    struct alignas(32) QuerySlot
    {
        unsigned char m_bytes[32];
    };

    struct QuerySection
    {
        uint32_t m_firstSlot = 0;
        uint32_t m_slotCount = 0;   // 0: walk the resource itself
    };

    struct QueryTree
    {
        std::vector<QuerySection> m_sections;
        std::vector<QuerySlot> m_slots;
    };

    // Resets the per-section state for pMesh and takes tree as its walk copy.
    void Assign(const KeCollisionResourceMesh* pMesh, std::shared_ptr<const QueryTree> tree);
    static std::shared_ptr<const QueryTree> BuildQueryTree(const KeCollisionResourceMesh& resource,
                                                           const KeCoreRowRunner& rows);
    // Lays one copied section out in its slots, from firstSlot on; returns
    // the number of slots it took. A leaf's triangle is copied from the
    // resource straight into its slots.
    static uint32_t LaySection(const std::vector<QueryNode>& sectionNodes,
                               const std::vector<const KeCollisionResourceMeshDataTriangle*>& sectionTriangles,
                               QuerySlot* firstSlot);
    // The section's nodes in walk order, and the triangles its leaves name.
    static bool CopySection(const KeCollisionResourceMesh& resource, const KeCollisionResourceMeshSection& section,
                            std::vector<QueryNode>& outNodes,
                            std::vector<const KeCollisionResourceMeshDataTriangle*>& outTriangles);
    static void WalkQuerySection(const QueryTree& tree, const QuerySection& querySection,
                                 const KeCollisionResourceMesh& resource, const KeVector4& c, const KeVector4& e,
                                 KeCollisionTriangleCallBack& callback);
    // The box in the mesh's local frame, as centre and extents.
    void LocalQueryBox(const KeAABB_CE& worldBox, KeVector4& outCentre, KeVector4& outExtents) const;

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
    // Shared so that a walk keeps it alive while a listener deletes the shape.
    std::shared_ptr<const QueryTree> m_pQueryTree;
};
