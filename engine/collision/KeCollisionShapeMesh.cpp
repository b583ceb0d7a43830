#include "engine/collision/KeCollisionShapeMesh.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/collision/KeCollisionSweepAndPrune.h"

KeCollisionShapeMesh* KeCollisionShapeMesh::Create(const KeCollisionResourceMesh* pMesh, const KeCoreRowRunner& rows)
{
    KeCollisionShapeMesh* s = new KeCollisionShapeMesh();
    if (!s) return nullptr;
    s->SetResource(pMesh, rows);
    return s;
}

KeCollisionShapeMesh* KeCollisionShapeMesh::CreateSharing(const KeCollisionShapeMesh& built)
{
    KeCollisionShapeMesh* s = new KeCollisionShapeMesh();
    if (!s) return nullptr;
    s->Assign(built.m_pResource, built.m_pQueryTree);
    return s;
}

void KeCollisionShapeMesh::SetResource(const KeCollisionResourceMesh* pMesh, const KeCoreRowRunner& rows)
{
    Assign(pMesh, pMesh ? BuildQueryTree(*pMesh, rows) : nullptr);
}

void KeCollisionShapeMesh::Assign(const KeCollisionResourceMesh* pMesh, std::shared_ptr<const QueryTree> tree)
{
    m_pResource = pMesh;
    const uint32_t n = pMesh ? pMesh->m_sectionCount : 0;
    m_sectionBoxes.assign(n, KeAABB_CE{KeVector4(), KeVector4()});
    m_sectionHandles.assign(n, k_invalidHandle);
    m_handleMap.clear();
    m_handleMap.reserve(n);
    m_pQueryTree = std::move(tree);
}

std::shared_ptr<const KeCollisionShapeMesh::QueryTree>
KeCollisionShapeMesh::BuildQueryTree(const KeCollisionResourceMesh& resource, const KeCoreRowRunner& rows)
{
    static_assert(sizeof(QueryNode) == sizeof(QuerySlot), "one slot");
    static_assert(sizeof(QueryTriangle) == 2 * sizeof(QuerySlot), "two slots");
    auto tree = std::make_shared<QueryTree>();
    tree->m_sections.resize(resource.m_sectionCount);
    std::vector<std::vector<QueryNode>> nodes(resource.m_sectionCount);
    std::vector<std::vector<const KeCollisionResourceMeshDataTriangle*>> triangles(resource.m_sectionCount);
    rows.Run(resource.m_sectionCount, [&](unsigned int i) {
        const KeCollisionResourceMeshSection* section = resource.m_ppSections ? resource.m_ppSections[i] : nullptr;
        if (!section || !CopySection(resource, *section, nodes[i], triangles[i]))
        {
            nodes[i].clear();
            triangles[i].clear();
        }
    });
    // A section takes a slot for each of its nodes and two for each of its
    // triangles (every node is reached once from the root, and every
    // triangle from its one leaf), so where each section begins is known
    // before any is laid out, and the sections can be laid out side by side.
    uint64_t slots = 0;
    for (uint32_t i = 0; i < resource.m_sectionCount; ++i)
    {
        tree->m_sections[i].m_firstSlot = (uint32_t)slots;
        slots += nodes[i].size() + 2 * triangles[i].size();
    }
    if (slots > 0x7FFFFFFFull) return nullptr;
    tree->m_slots.resize((size_t)slots);
    rows.Run(resource.m_sectionCount, [&](unsigned int i) {
        if (nodes[i].empty())
        {
            // An empty section is walked through the resource; it owns no
            // slots, and those after it begin where it would have.
            tree->m_sections[i].m_firstSlot = 0;
            return;
        }
        QuerySection& section = tree->m_sections[i];
        section.m_slotCount = LaySection(nodes[i], triangles[i], &tree->m_slots[section.m_firstSlot]);
    });
    return tree;
}

uint32_t KeCollisionShapeMesh::LaySection(const std::vector<QueryNode>& sectionNodes,
                                          const std::vector<const KeCollisionResourceMeshDataTriangle*>& sectionTriangles,
                                          QuerySlot* firstSlot)
{
    // Slots from the section's first: the root, then clusters of two
    // levels. A cluster holds a node's children side by side (a ray
    // tests both, so they share a line), then the children of each of
    // those, then the triangles of the leaves among all of them, then
    // the clusters below, in walk order. A walk entering a cluster
    // fetches its lines at once, so two levels of the tree cost one
    // wait on memory instead of two.
    std::vector<int32_t> slotOf(sectionNodes.size(), -1);
    std::vector<int32_t> triangleSlot(sectionNodes.size(), -1);
    int32_t at = 0;
    slotOf[0] = at++;
    auto isInternal = [&](int32_t n) { return n >= 0 && sectionNodes[(uint32_t)n].m_left != k_leafLink; };
    auto placeTriangle = [&](int32_t n) {
        if (n < 0 || sectionNodes[(uint32_t)n].m_left != k_leafLink) return;
        triangleSlot[(uint32_t)n] = at;
        at += 2;
    };
    auto placeChildren = [&](int32_t n) {
        for (const int32_t child : {sectionNodes[(uint32_t)n].m_left, sectionNodes[(uint32_t)n].m_right})
            if (child >= 0) slotOf[(uint32_t)child] = at++;
    };
    // The tree is at most k_maxTreeDepth deep, so this recursion is too.
    auto placeCluster = [&](auto& self, int32_t n) -> void {
        const int32_t children[2] = {sectionNodes[(uint32_t)n].m_left, sectionNodes[(uint32_t)n].m_right};
        placeChildren(n);
        for (const int32_t child : children)
            if (isInternal(child)) placeChildren(child);
        for (const int32_t child : children)
        {
            placeTriangle(child);
            if (!isInternal(child)) continue;
            placeTriangle(sectionNodes[(uint32_t)child].m_left);
            placeTriangle(sectionNodes[(uint32_t)child].m_right);
        }
        for (const int32_t child : children)
        {
            if (!isInternal(child)) continue;
            for (const int32_t grandchild :
                 {sectionNodes[(uint32_t)child].m_left, sectionNodes[(uint32_t)child].m_right})
                if (isInternal(grandchild)) self(self, grandchild);
        }
    };
    placeTriangle(0);
    if (isInternal(0)) placeCluster(placeCluster, 0);
    for (size_t n = 0; n < sectionNodes.size(); ++n)
    {
        QueryNode node = sectionNodes[n];
        if (slotOf[n] < 0) continue;
        QuerySlot* slot = firstSlot + slotOf[n];
        if (node.m_left == k_leafLink)
        {
            const KeCollisionResourceMeshDataTriangle& tri = *sectionTriangles[(uint32_t)node.m_right];
            QueryTriangle* t = new (firstSlot + triangleSlot[n]) QueryTriangle;
            for (int c = 0; c < 3; ++c) t->m_corners[c] = tri.m_corners[c];
            t->m_pNormals = tri.m_normals;
            t->m_material = tri.m_material;
            node.m_right = triangleSlot[n];
        }
        else
        {
            if (node.m_left >= 0) node.m_left = slotOf[(uint32_t)node.m_left];
            if (node.m_right >= 0) node.m_right = slotOf[(uint32_t)node.m_right];
        }
        new (slot) QueryNode(node);
    }
    return (uint32_t)at;
}

bool KeCollisionShapeMesh::CopySection(const KeCollisionResourceMesh& resource,
                                       const KeCollisionResourceMeshSection& section,
                                       std::vector<QueryNode>& outNodes,
                                       std::vector<const KeCollisionResourceMeshDataTriangle*>& outTriangles)
{
    // Only a plain tree of triangle records is copied. Anything else (other
    // leaf formats, a node reached twice, a tree deeper than the walk's stack)
    // is left to the resource walk, whose guards decide what it reports.
    if (section.m_leafFormat != KeCollisionResourceMeshSection::FORMAT_TRIANGLE || section.m_nodeCount == 0 ||
        section.m_treeDepth > k_maxTreeDepth || !section.m_pNodes)
        return false;
    std::vector<uint8_t> seen(section.m_nodeCount, 0);
    // Every node is copied at most once (seen) and a triangle only from a
    // node's own leaf, so the counts bound both.
    outNodes.reserve(section.m_nodeCount);
    outTriangles.reserve(section.m_leafCount < section.m_nodeCount ? section.m_leafCount : section.m_nodeCount);
    // Pre-order, left before right, as the walk visits them, so a node's
    // left child is the next node. Each entry: the resource's node, its depth,
    // and the copied node whose right link is to point at it.
    struct Pending
    {
        int32_t m_index;
        uint32_t m_depth;
        int64_t m_linkFrom;
    };
    std::vector<Pending> stack;
    stack.push_back(Pending{0, 0, -1});
    while (!stack.empty())
    {
        const Pending p = stack.back();
        stack.pop_back();
        if (p.m_index < 0 || (uint32_t)p.m_index >= section.m_nodeCount) continue;
        if (seen[(uint32_t)p.m_index] || p.m_depth + 2 > k_maxTreeDepth) return false;
        seen[(uint32_t)p.m_index] = 1;
        const KeCollisionResourceMeshNode& node = section.m_pNodes[p.m_index];
        const int32_t self = (int32_t)outNodes.size();
        if (p.m_linkFrom >= 0) outNodes[(size_t)p.m_linkFrom].m_right = self;
        QueryNode q;
        for (int j = 0; j < 3; ++j)
        {
            q.m_centre[j] = node.m_centre[j];
            q.m_extents[j] = node.m_extents[j];
        }
        q.m_left = -1;
        q.m_right = -1;
        if (node.m_leaf != -1)
        {
            // A leaf the resource walk would skip is a node without children.
            if (node.m_leaf >= 0 && (uint32_t)node.m_leaf < section.m_leafCount && section.m_pLeaves)
            {
                const auto* tri =
                    static_cast<const KeCollisionResourceMeshDataTriangle*>(section.m_pLeaves[node.m_leaf].m_pData);
                if (tri && tri->m_material < resource.m_materialCount)
                {
                    q.m_left = k_leafLink;
                    q.m_right = (int32_t)outTriangles.size();
                    outTriangles.push_back(tri);
                }
            }
            outNodes.push_back(q);
            continue;
        }
        outNodes.push_back(q);
        if (node.m_right != -1) stack.push_back(Pending{node.m_right, p.m_depth + 1, self});
        if (node.m_left >= 0 && (uint32_t)node.m_left < section.m_nodeCount)
        {
            outNodes.back().m_left = self + 1;
            stack.push_back(Pending{node.m_left, p.m_depth + 1, -1});
        }
    }
    return true;
}

void KeCollisionShapeMesh::UpdateAABB(const KeMatrix4& m)
{
    if (!m_pResource) return;
    for (uint32_t i = 0; i < m_sectionBoxes.size(); ++i)
    {
        const KeCollisionResourceMeshSection* section = m_pResource->m_ppSections[i];
        if (!section || section->m_nodeCount == 0) continue;
        const KeCollisionResourceMeshNode& root = section->m_pNodes[0];
        const KeVector4& c = root.m_centre;
        const KeVector4& e = root.m_extents;
        KeVector4 ce = m.r[0] * c.x + m.r[1] * c.y + m.r[2] * c.z + m.r[3];
        KeVector4 ee;
        for (int j = 0; j < 3; ++j)
            ee[j] = e.x * std::fabs(m.r[0][j]) + e.y * std::fabs(m.r[1][j]) + e.z * std::fabs(m.r[2][j]);
        m_sectionBoxes[i].centre = ce;
        m_sectionBoxes[i].extents = ee;
    }
}

void KeCollisionShapeMesh::GetLocalInertia(float, KeVector4& outInertia, const KeVector4&) const
{
    outInertia = KeVector4();
}

void KeCollisionShapeMesh::AddSAP(KeCollisionSweepAndPrune& sap, KeCollisionSapObject* owner)
{
    m_handleMap.clear();
    for (uint32_t i = 0; i < m_sectionHandles.size(); ++i)
    {
        if (m_sectionHandles[i] == k_invalidHandle) m_sectionHandles[i] = sap.AddObject(&m_sectionBoxes[i], owner);
        const uint32_t handle = m_sectionHandles[i];
        // Sorted insert; an existing key takes the new section.
        size_t lo = 0, hi = m_handleMap.size();
        while (lo < hi)
        {
            const size_t mid = (lo + hi) / 2;
            if (m_handleMap[mid].m_handle < handle) lo = mid + 1;
            else hi = mid;
        }
        if (lo < m_handleMap.size() && m_handleMap[lo].m_handle == handle) m_handleMap[lo].m_section = i;
        else m_handleMap.insert(m_handleMap.begin() + (ptrdiff_t)lo, HandleEntry{handle, i});
    }
}

void KeCollisionShapeMesh::UpdateSAP(KeCollisionSweepAndPrune& sap)
{
    for (uint32_t i = 0; i < m_sectionHandles.size(); ++i)
        if (m_sectionHandles[i] != k_invalidHandle) sap.UpdateObject(m_sectionBoxes[i], m_sectionHandles[i]);
}

void KeCollisionShapeMesh::RemoveSAP(KeCollisionSweepAndPrune& sap)
{
    m_handleMap.clear();
    for (uint32_t i = 0; i < m_sectionHandles.size(); ++i)
    {
        if (m_sectionHandles[i] == k_invalidHandle) continue;
        sap.RemoveObject(m_sectionHandles[i]);
        m_sectionHandles[i] = k_invalidHandle;
    }
}

void KeCollisionShapeMesh::ProcessTriangles(const KeAABB_CE& worldBox, KeCollisionTriangleCallBack& callback,
                                            uint32_t handle)
{
    if (!m_pResource) return;
    size_t lo = 0, hi = m_handleMap.size();
    while (lo < hi)
    {
        const size_t mid = (lo + hi) / 2;
        if (m_handleMap[mid].m_handle < handle) lo = mid + 1;
        else hi = mid;
    }
    if (lo >= m_handleMap.size() || m_handleMap[lo].m_handle != handle) return;
    const uint32_t section = m_handleMap[lo].m_section;
    if (section >= m_pResource->m_sectionCount || !m_pResource->m_ppSections[section]) return;
    if (m_pQueryTree && section < m_pQueryTree->m_sections.size() &&
        m_pQueryTree->m_sections[section].m_slotCount != 0)
    {
        // Locals only from here: a listener may delete this shape.
        const std::shared_ptr<const QueryTree> tree = m_pQueryTree;
        const KeCollisionResourceMesh* resource = m_pResource;
        // The root's cluster is on its way while the box is moved into the
        // mesh's frame.
        const QuerySection& querySection = tree->m_sections[section];
        for (uint32_t slot = 0; slot < 7 && slot < querySection.m_slotCount; slot += 2)
            __builtin_prefetch(&tree->m_slots[querySection.m_firstSlot + slot]);
        KeVector4 c, e;
        LocalQueryBox(worldBox, c, e);
        WalkQuerySection(*tree, tree->m_sections[section], *resource, c, e, callback);
        return;
    }
    ProcessTriMesh(worldBox, callback, *m_pResource->m_ppSections[section]);
}

void KeCollisionShapeMesh::LocalQueryBox(const KeAABB_CE& worldBox, KeVector4& outCentre, KeVector4& outExtents) const
{
    const KeMatrix4 inv = GetInverseWorldTransform();
    const KeVector4& wc = worldBox.centre;
    const KeVector4& we = worldBox.extents;
    outCentre = inv.r[0] * wc.x + inv.r[1] * wc.y + inv.r[2] * wc.z + inv.r[3];
    for (int j = 0; j < 3; ++j)
        outExtents[j] =
            std::fabs(inv.r[0][j]) * we.x + std::fabs(inv.r[1][j]) * we.y + std::fabs(inv.r[2][j]) * we.z;
}

namespace
{
// Node boxes are stored as centre and extents, and (min + max) / 2 with
// (max - min) / 2 can land a touching box an ulp or two outside; a few ulps of
// the box's magnitude keep touching boxes touching, as the walk intends.
constexpr float k_touchSlackScale = 4.0e-7f;

inline float TouchSlack(float centre, float extents)
{
    return (std::fabs(centre) + extents) * k_touchSlackScale;
}

// The walk's box test takes the three axes in one register: lane by lane the
// same subtraction, absolute value, sums and product as the scalar test, in
// the same order, so a node touches or not exactly as it does there.
typedef float QueryLanes __attribute__((vector_size(16)));
typedef int32_t QueryLaneMask __attribute__((vector_size(16)));

// Three floats and a link word; the link's lane is cleared (firstThree), as
// its bits read as a float would be a denormal or a NaN.
inline QueryLanes LoadThreeLanes(const float* p, QueryLaneMask firstThree)
{
    QueryLanes v;
    std::memcpy(&v, p, sizeof(v));
    return (QueryLanes)((QueryLaneMask)v & firstThree);
}

// Lane masks are passed in so that the walk loads them once, not per node.
inline QueryLanes AbsLanes(QueryLanes v, QueryLaneMask noSign)
{
    return (QueryLanes)((QueryLaneMask)v & noSign);
}

// Every lane true: the cleared fourth lane compares 0 <= 0, so it always is.
inline bool AllLanes(QueryLaneMask m)
{
#if defined(__SSE__)
    return __builtin_ia32_movmskps((QueryLanes)m) == 15;
#else
    uint64_t halves[2];
    std::memcpy(halves, &m, sizeof(halves));
    return (halves[0] & halves[1]) == ~0ull;
#endif
}
}

void KeCollisionShapeMesh::ProcessTriMesh(const KeAABB_CE& worldBox, KeCollisionTriangleCallBack& callback,
                                          const KeCollisionResourceMeshSection& section)
{
    if (section.m_nodeCount == 0 || section.m_treeDepth > k_maxTreeDepth) return;
    // Only locals and the resource are used once triangles are reported: a
    // listener may take this shape's object out of the world and delete it,
    // while the resource outlives every shape.
    const KeCollisionResourceMesh* resource = m_pResource;
    if (!resource) return;
    KeVector4 c, e;
    LocalQueryBox(worldBox, c, e);
    const KeVector4 qMin = c - e, qMax = c + e;

    // Depth-first, left before right. The stack is bounded by the tree depth,
    // which loaded resources are checked against; the guard below keeps a
    // malformed tree from writing past it.
    int32_t stack[k_maxTreeDepth + 1];
    uint32_t top = 0;
    stack[top++] = 0;
    const bool triangleLeaves = section.m_leafFormat == KeCollisionResourceMeshSection::FORMAT_TRIANGLE;
    while (top > 0)
    {
        const int32_t index = stack[--top];
        if (index < 0 || (uint32_t)index >= section.m_nodeCount) continue;
        const KeCollisionResourceMeshNode& node = section.m_pNodes[index];
        if (!(std::fabs(node.m_centre.x - c.x) <= e.x + node.m_extents.x + TouchSlack(node.m_centre.x, node.m_extents.x) &&
              std::fabs(node.m_centre.y - c.y) <= e.y + node.m_extents.y + TouchSlack(node.m_centre.y, node.m_extents.y) &&
              std::fabs(node.m_centre.z - c.z) <= e.z + node.m_extents.z + TouchSlack(node.m_centre.z, node.m_extents.z)))
            continue;
        if (node.m_leaf != -1)
        {
            if (node.m_leaf < 0 || (uint32_t)node.m_leaf >= section.m_leafCount) continue;
            const KeCollisionResourceLeafNode& leaf = section.m_pLeaves[node.m_leaf];
            if (triangleLeaves)
            {
                const auto* tri = static_cast<const KeCollisionResourceMeshDataTriangle*>(leaf.m_pData);
                if (!tri || tri->m_material >= resource->m_materialCount) continue;
                KeCollTriangleData data;
                data.m_pVertices = tri->m_corners;
                data.m_pNormals = tri->m_normals;
                data.m_material = *resource->m_ppMaterials[tri->m_material];
                callback.ProcessTriangle(data);
            }
            else
            {
                ReportLeaf(*resource, section, leaf, qMin, qMax, callback);
            }
            continue;
        }
        if (top + 2 > k_maxTreeDepth + 1) return;
        if (node.m_right != -1) stack[top++] = node.m_right;
        if (node.m_left != -1) stack[top++] = node.m_left;
    }
}

void KeCollisionShapeMesh::WalkQuerySection(const QueryTree& tree, const QuerySection& querySection,
                                            const KeCollisionResourceMesh& resource, const KeVector4& c,
                                            const KeVector4& e, KeCollisionTriangleCallBack& callback)
{
    static_assert(offsetof(QueryNode, m_centre) == 0 && offsetof(QueryNode, m_extents) == 16,
                  "centre and extents each fill a lane group");
    const QuerySlot* slots = tree.m_slots.data() + querySection.m_firstSlot;
    const uint32_t slotCount = querySection.m_slotCount;
    const QueryLanes queryCentre = {c.x, c.y, c.z, 0.0f};
    const QueryLanes queryExtents = {e.x, e.y, e.z, 0.0f};
    const QueryLanes slackScale = {k_touchSlackScale, k_touchSlackScale, k_touchSlackScale, k_touchSlackScale};
    const QueryLaneMask firstThree = {-1, -1, -1, 0};
    const QueryLaneMask noSign = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
    auto nodeAt = [slots](int32_t index) -> const QueryNode& {
        return *std::launder(reinterpret_cast<const QueryNode*>(&slots[index]));
    };
    // Whether the node at a slot exists and its box touches the query's.
    // All three axes are compared and combined without a branch between
    // them: the axes a ray's box spans always pass, and the others are a
    // coin toss each, which one branch pays for once. Per lane:
    // |centre - c| <= (e + extents) + TouchSlack(centre, extents).
    auto touches = [&](int32_t index) -> bool {
        if (index < 0 || (uint32_t)index >= slotCount) return false;
        const QueryNode& node = nodeAt(index);
        const QueryLanes centre = LoadThreeLanes(node.m_centre, firstThree);
        const QueryLanes extents = LoadThreeLanes(node.m_extents, firstThree);
        const QueryLanes slack = (AbsLanes(centre, noSign) + extents) * slackScale;
        if (!AllLanes(AbsLanes(centre - queryCentre, noSign) <= (queryExtents + extents) + slack)) return false;
        // A touching leaf's triangle is asked for now; it is reported
        // once the nodes before it in the walk are done.
        if (node.m_left == k_leafLink && node.m_right >= 0 && (uint32_t)node.m_right + 2 <= slotCount)
        {
            __builtin_prefetch(&slots[node.m_right]);
            __builtin_prefetch(&slots[node.m_right + 1]);
        }
        return true;
    };
    // Depth-first, left before right, as ProcessTriMesh walks the stored
    // tree; each node's children are tested as soon as it is reached, so
    // only touching nodes go on the stack. Every node is tested once, and
    // the triangles are reported in the same order as by testing each node
    // when it is taken off the stack. The copy is at most the walk's bound
    // deep, so its pending right children fit; the guard only keeps a
    // broken copy from overrunning.
    if (!touches(0)) return;
    int32_t stack[k_maxTreeDepth + 1];
    uint32_t top = 0;
    int32_t index = 0;
    for (;;)
    {
        const QueryNode& node = nodeAt(index);
        if (node.m_left == k_leafLink)
        {
            if (node.m_right < 0 || (uint32_t)node.m_right + 1 >= slotCount) return;
            const QueryTriangle& tri = *std::launder(reinterpret_cast<const QueryTriangle*>(&slots[node.m_right]));
            KeCollTriangleData data;
            data.m_pVertices = tri.m_corners;
            data.m_pNormals = tri.m_pNormals;
            data.m_material = *resource.m_ppMaterials[tri.m_material];
            callback.ProcessTriangle(data);
        }
        else
        {
            const int32_t left = node.m_left, right = node.m_right;
            // The children's own children follow them in the same cluster;
            // ask for their lines while these are tested.
            if (left >= 0 && (uint32_t)left + 6 <= slotCount)
            {
                __builtin_prefetch(&slots[left + 2]);
                __builtin_prefetch(&slots[left + 4]);
            }
            const bool leftTouches = touches(left);
            if (touches(right))
            {
                if (top >= k_maxTreeDepth + 1) return;
                stack[top++] = right;
            }
            if (leftTouches)
            {
                index = left;
                continue;
            }
        }
        if (top == 0) return;
        index = stack[--top];
    }
}

namespace
{
struct LeafRecord
{
    KeVector4 m_corners[3];
    const KeVector4* m_pDirect;
    uint32_t m_material;
};

// Walks a strip-then-loose stream, corners fetched by a reader that hides the
// cell or word encoding. Returns the number of triangles visited.
template <typename ReadCount, typename ReadCorner, typename Visit>
uint32_t WalkStream(ReadCount readCount, ReadCorner readCorner, Visit visit)
{
    uint32_t pos = 0;
    uint32_t tri = 0;
    const uint32_t strips = readCount(pos);
    for (uint32_t s = 0; s < strips; ++s)
    {
        const uint32_t t = readCount(pos);
        KeVector4 window[3];
        window[0] = readCorner(pos);
        window[1] = readCorner(pos);
        for (uint32_t j = 0; j < t; ++j)
        {
            window[2] = readCorner(pos);
            KeVector4 corners[3] = {window[0], window[1], window[2]};
            if (j & 1) { corners[0] = window[1]; corners[1] = window[0]; }
            if (!visit(corners, tri++)) return tri;
            window[0] = window[1];
            window[1] = window[2];
        }
    }
    const uint32_t loose = readCount(pos);
    for (uint32_t l = 0; l < loose; ++l)
    {
        KeVector4 corners[3];
        corners[0] = readCorner(pos);
        corners[1] = readCorner(pos);
        corners[2] = readCorner(pos);
        if (!visit(corners, tri++)) return tri;
    }
    return tri;
}

// Touching boxes do not overlap, except along an axis where the query has no
// width: a vertical ray is a zero-width box, and running exactly along an
// axis-aligned edge it only touches the triangles on both sides. Rejecting
// both would let the ray fall through a watertight ground.
bool BoxesOverlapStrict(const KeVector4* corners, const KeVector4& qMin, const KeVector4& qMax)
{
    const KeVector4 mn = KeMin4(KeMin4(corners[0], corners[1]), corners[2]);
    const KeVector4 mx = KeMax4(KeMax4(corners[0], corners[1]), corners[2]);
    for (int j = 0; j < 3; ++j)
    {
        if (qMin[j] == qMax[j])
        {
            if (qMax[j] < mn[j] || mx[j] < qMin[j]) return false;
        }
        else if (qMax[j] <= mn[j] || mx[j] <= qMin[j])
        {
            return false;
        }
    }
    return true;
}
}

void KeCollisionShapeMesh::ReportLeaf(const KeCollisionResourceMesh& resource,
                                      const KeCollisionResourceMeshSection& section,
                                      const KeCollisionResourceLeafNode& leaf, const KeVector4& qMin,
                                      const KeVector4& qMax, KeCollisionTriangleCallBack& callback)
{
    if (!leaf.m_pData || section.m_leafFormat > KeCollisionResourceMeshSection::FORMAT_UNCOMPRESSED) return;
    // Fixed-size record list: leaves larger than the bound report nothing
    // (the resource loader refuses them), so nothing is sized from data.
    // Raw room, each record made only when a triangle is kept: a constructed
    // array would zero 16 KB for every leaf a ray or a box walks through,
    // which was most of a ray's time.
    alignas(LeafRecord) unsigned char storage[sizeof(LeafRecord) * k_maxLeafTriangles];
    LeafRecord* records = reinterpret_cast<LeafRecord*>(storage);
    uint32_t count = 0;
    const uint32_t* materials = nullptr;
    bool overflow = false;
    auto record = [&](const KeVector4* corners, uint32_t tri, const KeVector4* direct) {
        if (tri >= k_maxLeafTriangles) { overflow = true; return false; }
        if (!BoxesOverlapStrict(corners, qMin, qMax)) return true;
        LeafRecord& r = *new (&records[count++]) LeafRecord;
        r.m_corners[0] = corners[0];
        r.m_corners[1] = corners[1];
        r.m_corners[2] = corners[2];
        r.m_pDirect = direct;
        r.m_material = tri;
        return true;
    };
    switch (section.m_leafFormat)
    {
    case KeCollisionResourceMeshSection::FORMAT_KEVECTOR4:
    {
        const auto* data = static_cast<const KeCollisionResourceMeshDataKeVector4*>(leaf.m_pData);
        const KeVector4* cells = data->m_pCells;
        materials = data->m_pMaterials;
        if (!cells) return;
        WalkStream([&](uint32_t& pos) { uint32_t v; std::memcpy(&v, &cells[pos++].x, 4); return v; },
                   [&](uint32_t& pos) { return cells[pos++]; },
                   [&](const KeVector4* corners, uint32_t tri) { return record(corners, tri, nullptr); });
        break;
    }
    case KeCollisionResourceMeshSection::FORMAT_FLOATS:
    {
        const auto* data = static_cast<const KeCollisionResourceMeshDataFloats*>(leaf.m_pData);
        const uint32_t* words = data->m_pWords;
        materials = data->m_pMaterials;
        if (!words) return;
        WalkStream([&](uint32_t& pos) { return words[pos++]; },
                   [&](uint32_t& pos) {
                       float f[3];
                       std::memcpy(f, &words[pos], 12);
                       pos += 3;
                       return KeVector4(f[0], f[1], f[2], 0.0f);
                   },
                   [&](const KeVector4* corners, uint32_t tri) { return record(corners, tri, nullptr); });
        break;
    }
    default:
    {
        const auto* data = static_cast<const KeCollisionResourceMeshDataUnCompressed*>(leaf.m_pData);
        materials = data->m_pMaterials;
        if (!data->m_pTriangles) return;
        for (uint32_t t = 0; t < leaf.m_triangleCount; ++t)
            if (!record(&data->m_pTriangles[t * 3], t, &data->m_pTriangles[t * 3])) break;
        break;
    }
    }
    if (overflow || !materials) return;
    // Reported last recorded first.
    while (count > 0)
    {
        const LeafRecord& r = records[--count];
        const uint32_t materialIndex = materials[r.m_material];
        if (materialIndex >= resource.m_materialCount) continue;
        KeCollTriangleData data;
        data.m_pVertices = r.m_pDirect ? r.m_pDirect : r.m_corners;
        data.m_pNormals = nullptr;
        data.m_material = *resource.m_ppMaterials[materialIndex];
        callback.ProcessTriangle(data);
    }
}
