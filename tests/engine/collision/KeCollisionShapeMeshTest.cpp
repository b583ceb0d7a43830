/*
 * Checks the triangles that mesh and plane shapes hand to a callback, along with the plane's
 * segment test and the group's inertia and bounding box. For meshes, a shape is made over a built
 * resource and registered with AddSAP, which gives its sections their handles; ProcessTriangles
 * then walks the section a handle names. ProcessTriMesh takes a stored section directly, needs no
 * handle and serves as the reference for the compact copy that ProcessTriangles walks. The logging
 * callbacks copy what they receive, so whole walks can be compared, order included. The tests keep
 * resources alive longer than the shapes over them, and a registered shape calls RemoveSAP while
 * its broad phase still exists.
 */
#include "engine/collision/KeCollisionShapeMesh.h"

#include <cmath>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/collision/KeCollisionResourceMesh.h"
#include "engine/collision/KeCollisionSapObject.h"
#include "engine/collision/KeCollisionShapeGroup.h"
#include "engine/collision/KeCollisionShapePlane.h"
#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/collision/KeCollisionShapeSphere.h"
#include "engine/collision/KeCollisionSweepAndPrune.h"
#include "tests/engine/collision/KeCollisionTestScenes.h"

namespace
{
struct TriangleLog : KeCollisionTriangleCallBack
{
    std::vector<std::vector<KeVector4>> triangles;
    std::vector<uint32_t> surfaces;
    void ProcessTriangle(const KeCollTriangleData& t) override
    {
        triangles.push_back({t.m_pVertices[0], t.m_pVertices[1], t.m_pVertices[2]});
        surfaces.push_back(t.m_material.m_surfaceId);
    }
};

// The second argument holds half sizes: a centre of 8.5 with 0.5 covers 8 to 9.
KeAABB_CE Box(const KeVector4& c, const KeVector4& e)
{
    return {c, e};
}

// A hand-made section of one leaf in a given format over a root box.
struct HandMesh
{
    // The pointers set up here and in the constructor lead back into this same object, so a
    // HandMesh must not be copied or moved; a copy would still point at the members of the
    // original.
    KeCollisionMaterial material;
    KeCollisionMaterial* materials[1] = {&material};
    KeCollisionResourceMeshNode node;
    KeCollisionResourceLeafNode leaf;
    KeCollisionResourceMeshSection section;
    KeCollisionResourceMeshSection* sections[1] = {&section};
    KeCollisionResourceMesh mesh;

    HandMesh(uint32_t format, void* data, uint32_t count)
    {
        material.m_surfaceId = 3;
        node.m_centre = KeVector4(0, 0, 0, 0);
        node.m_extents = KeVector4(100, 100, 100, 0);
        // The root node leads straight to the only leaf, hence a tree depth of 1. Its box of 100
        // each way takes in the test triangles, so the tree itself filters nothing out.
        node.m_leaf = 0;
        leaf.m_pData = data;
        leaf.m_triangleCount = count;
        section.m_pNodes = &node;
        section.m_pLeaves = &leaf;
        section.m_leafFormat = format;
        section.m_nodeCount = 1;
        section.m_treeDepth = 1;
        section.m_leafCount = 1;
        mesh.m_ppMaterials = materials;
        mesh.m_ppSections = sections;
        mesh.m_materialCount = 1;
        mesh.m_sectionCount = 1;
    }
    // Members are destroyed after this body has run, so the mesh's own destructor finds null
    // pointers and zero counts and has nothing to release.
    ~HandMesh()
    {
        // Nothing here is owned by the mesh.
        mesh.m_ppMaterials = nullptr;
        mesh.m_ppSections = nullptr;
        mesh.m_materialCount = mesh.m_sectionCount = 0;
    }
};
}

TEST(KeCollisionShapeMeshTest, SectionsAreSeparateBroadPhaseObjects)
{
    KeCollisionTestScenes::HeightField field;
    field.Build(20, 2.0f);
    auto mesh = KeCollisionTestScenes::BuildMesh(field.m_vertices, field.m_triangles, 16.0f);
    ASSERT_TRUE(mesh);
    std::unique_ptr<KeCollisionShapeMesh> shape(KeCollisionShapeMesh::Create(mesh.get()));
    shape->UpdateWorldTransform(KeMatrix4());
    TriangleLog log;
    const KeAABB_CE everywhere = Box(KeVector4(0, 0, 0, 0), KeVector4(100, 100, 100, 0));
    shape->ProcessTriangles(everywhere, log, 0);
    EXPECT_TRUE(log.triangles.empty());   // no handles before AddSAP

    KeCollisionSweepAndPrune sap(nullptr, 64);
    KeCollisionSapObject owner;
    shape->AddSAP(sap, &owner);
    EXPECT_EQ(sap.GetObjectCount(), mesh->m_sectionCount);
    size_t total = 0;
    for (uint32_t s = 0; s < shape->GetSectionCount(); ++s)
    {
        TriangleLog one;
        shape->ProcessTriangles(everywhere, one, shape->GetSectionHandle(s));
        // In a built mesh one leaf holds one triangle, so the leaf count is the expected number.
        // The sum over the sections then shows that no triangle is lost at a section border or
        // stored in two sections.
        EXPECT_EQ(one.triangles.size(), mesh->m_ppSections[s]->m_leafCount);
        total += one.triangles.size();
    }
    EXPECT_EQ(total, field.m_triangles.size());
    // The broad phase is declared after the shape and so is destroyed before it; the shape has to
    // leave while sap still exists.
    shape->RemoveSAP(sap);
    EXPECT_EQ(sap.GetObjectCount(), 0u);
}

TEST(KeCollisionShapeMeshTest, QueryBoxFollowsTheMeshTransform)
{
    // One triangle at x in [9, 11], z in [0, 0.5].
    std::vector<KeVector4> v = {KeVector4(9, 0, 0, 1), KeVector4(11, 0, 0, 1), KeVector4(10, 0, 0.5f, 1)};
    std::vector<KeCollisionMeshBuilder::Tri> t = {{{0, 2, 1}, {0, 0, 0}, 0}};
    auto mesh = KeCollisionTestScenes::BuildMesh(v, t, 100.0f);
    std::unique_ptr<KeCollisionShapeMesh> shape(KeCollisionShapeMesh::Create(mesh.get()));
    KeCollisionSweepAndPrune sap(nullptr, 8);
    KeCollisionSapObject owner;
    shape->AddSAP(sap, &owner);
    const uint32_t handle = shape->GetSectionHandle(0);
    // Turned 90 degrees about y, the triangle's middle moves off the x axis.
    const KeMatrix4 turn = KeMatrix4::RotationY(3.14159265f / 2.0f);
    shape->UpdateWorldTransform(turn);
    // The quarter turn sends (10, 0, 0.25) to about 10 along z, on one side or the other.
    // Transforming the point keeps the query box right for either direction, and fabs below leaves
    // the sign open.
    const KeVector4 middle = turn.TransformPoint(KeVector4(10, 0, 0.25f, 1)).Xyz0();
    ASSERT_GT(std::fabs(middle.z), 9.0f);
    TriangleLog log;
    shape->ProcessTriangles(Box(middle, KeVector4(0.1f, 0.1f, 0.1f, 0)), log, handle);
    EXPECT_EQ(log.triangles.size(), 1u);
    log.triangles.clear();
    shape->ProcessTriangles(Box(KeVector4(10, 0, 0.2f, 0), KeVector4(0.1f, 0.1f, 0.1f, 0)), log, handle);
    EXPECT_TRUE(log.triangles.empty());
    // A box that only touches the node's box still reaches the leaf.
    shape->UpdateWorldTransform(KeMatrix4());
    // The query box ends at x = 9, exactly where the triangle's box begins. Leaves of a built mesh
    // are reported on such a touch, unlike the stream leaves tested further down.
    shape->ProcessTriangles(Box(KeVector4(8.5f, 0, 0.25f, 0), KeVector4(0.5f, 0.1f, 0.1f, 0)), log, handle);
    EXPECT_EQ(log.triangles.size(), 1u);
    EXPECT_EQ(log.surfaces[0], 7u);
    shape->RemoveSAP(sap);
}

// Everything a triangle callback is handed, by value.
struct FullTriangleLog : KeCollisionTriangleCallBack
{
    // One record is 12 corner floats, 12 normal floats if there are normals, and the surface id:
    // 25 values or 13. A walk that loses its normals therefore shows up by length, and values are
    // compared exactly, with no tolerance.
    std::vector<std::vector<float>> records;
    void ProcessTriangle(const KeCollTriangleData& t) override
    {
        std::vector<float> r;
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < 4; ++j) r.push_back(t.m_pVertices[c][j]);
        for (int c = 0; c < 3 && t.m_pNormals; ++c)
            for (int j = 0; j < 4; ++j) r.push_back(t.m_pNormals[c][j]);
        r.push_back((float)t.m_material.m_surfaceId);
        records.push_back(r);
    }
};

TEST(KeCollisionShapeMeshTest, QueriesReportWhatTheStoredTreeHolds)
{
    // Queries walk a compact copy of each section's tree; the stored tree's
    // own walk is the reference: same triangles, corners, normals, surfaces
    // and order, also for boxes that only touch a node and for rays of no
    // width running along the cell edges.
    KeCollisionTestScenes::HeightField field;
    field.Build(20, 2.0f);
    auto mesh = KeCollisionTestScenes::BuildMesh(field.m_vertices, field.m_triangles, 16.0f);
    ASSERT_TRUE(mesh);
    ASSERT_GT(mesh->m_sectionCount, 1u);
    std::unique_ptr<KeCollisionShapeMesh> shape(KeCollisionShapeMesh::Create(mesh.get()));
    KeCollisionSweepAndPrune sap(nullptr, 64);
    KeCollisionSapObject owner;
    shape->AddSAP(sap, &owner);
    // Half sizes of zero in x and z with 10 in y make a vertical ray. Rays on a vertex or an edge,
    // and faces on the grid lines, are where the two walks would part first if they treated
    // touching or rounding differently.
    const KeAABB_CE boxes[] = {
        Box(KeVector4(0, 0, 0, 0), KeVector4(100, 100, 100, 0)),
        Box(KeVector4(1.3f, 0, -3.7f, 0), KeVector4(0, 10, 0, 0)),
        Box(KeVector4(2.0f, 0, 4.0f, 0), KeVector4(0, 10, 0, 0)),     // on a vertex
        Box(KeVector4(6.0f, 0, 5.1f, 0), KeVector4(0, 10, 0, 0)),     // along a cell edge
        Box(KeVector4(-5.5f, 1.0f, 7.25f, 0), KeVector4(0.6f, 0.6f, 0.6f, 0)),
        Box(KeVector4(3.0f, 0, 3.0f, 0), KeVector4(1.0f, 1.0f, 1.0f, 0)),   // faces on the grid lines
        Box(KeVector4(0, 50, 0, 0), KeVector4(1, 1, 1, 0)),             // above everything
        Box(KeVector4(-17.0f, 0, 11.0f, 0), KeVector4(3.0f, 0.5f, 0.2f, 0)),
    };
    const KeMatrix4 placements[] = {KeMatrix4(),
                                    KeMatrix4::RotationY(0.7f) * KeMatrix4::Translation(KeVector4(3, -1, 2, 0))};
    size_t reported = 0;
    for (const KeMatrix4& placement : placements)
    {
        shape->UpdateWorldTransform(placement);
        for (const KeAABB_CE& box : boxes)
            for (uint32_t s = 0; s < shape->GetSectionCount(); ++s)
            {
                FullTriangleLog copy, stored;
                shape->ProcessTriangles(box, copy, shape->GetSectionHandle(s));
                shape->ProcessTriMesh(box, stored, *mesh->m_ppSections[s]);
                EXPECT_EQ(copy.records, stored.records) << "section " << s << " box at " << box.centre.x << ", "
                                                        << box.centre.z;
                reported += copy.records.size();
            }
    }
    // Two empty logs would also compare equal. The first box alone covers the whole field, so a
    // total above the triangle count shows that the walks did report, and more than once over.
    EXPECT_GT(reported, field.m_triangles.size());
    shape->RemoveSAP(sap);
}

TEST(KeCollisionShapeMeshTest, ASharingShapeReportsWhatItsSourceDoesAndOutlivesIt)
{
    // The second shape walks the first one's copy: the same triangles for
    // every section and box, in its own broad phase at its own placement,
    // and still after the first shape is gone.
    KeCollisionTestScenes::HeightField field;
    field.Build(20, 2.0f);
    auto mesh = KeCollisionTestScenes::BuildMesh(field.m_vertices, field.m_triangles, 16.0f);
    ASSERT_TRUE(mesh);
    std::unique_ptr<KeCollisionShapeMesh> source(KeCollisionShapeMesh::Create(mesh.get()));
    std::unique_ptr<KeCollisionShapeMesh> sharing(KeCollisionShapeMesh::CreateSharing(*source));
    ASSERT_TRUE(sharing);
    EXPECT_EQ(sharing->GetResource(), mesh.get());
    ASSERT_EQ(sharing->GetSectionCount(), source->GetSectionCount());
    KeCollisionSweepAndPrune sourceSap(nullptr, 64), sharingSap(nullptr, 64);
    KeCollisionSapObject sourceOwner, sharingOwner;
    source->AddSAP(sourceSap, &sourceOwner);
    sharing->AddSAP(sharingSap, &sharingOwner);
    const KeAABB_CE boxes[] = {Box(KeVector4(0, 0, 0, 0), KeVector4(100, 100, 100, 0)),
                               Box(KeVector4(-5.5f, 1.0f, 7.25f, 0), KeVector4(0.6f, 0.6f, 0.6f, 0))};
    std::vector<std::vector<std::vector<float>>> expected;
    for (const KeAABB_CE& box : boxes)
        for (uint32_t s = 0; s < source->GetSectionCount(); ++s)
        {
            FullTriangleLog fromSource, fromSharing;
            source->ProcessTriangles(box, fromSource, source->GetSectionHandle(s));
            sharing->ProcessTriangles(box, fromSharing, sharing->GetSectionHandle(s));
            EXPECT_EQ(fromSharing.records, fromSource.records) << "section " << s;
            expected.push_back(fromSource.records);
        }
    // The source leaves its broad phase before it is deleted. Only the shape goes: the resource is
    // still held by mesh, while the walk copy has to be kept alive by the sharing shape.
    source->RemoveSAP(sourceSap);
    source.reset();
    // This index runs through expected in the order it was filled, boxes outside and sections
    // inside, so the loops below must keep that nesting.
    size_t at = 0;
    for (const KeAABB_CE& box : boxes)
        for (uint32_t s = 0; s < sharing->GetSectionCount(); ++s)
        {
            FullTriangleLog after;
            sharing->ProcessTriangles(box, after, sharing->GetSectionHandle(s));
            EXPECT_EQ(after.records, expected[at++]) << "section " << s;
        }
    EXPECT_FALSE(expected.front().empty());
    sharing->RemoveSAP(sharingSap);
}

namespace
{
// Runners that share rows out unlike the calling thread would: last row
// first, and three threads taking rows as they come.
void RunBackwards(void*, unsigned int rows, KeCoreRowRunner::RowFunction function, const void* context)
{
    // Testing before the decrement lets an unsigned counter reach row 0 and stop: three rows run
    // as 2, 1, 0, and zero rows run nothing.
    for (unsigned int row = rows; row-- > 0;) function(context, row);
}

void RunOnThreeThreads(void*, unsigned int rows, KeCoreRowRunner::RowFunction function, const void* context)
{
    std::atomic<unsigned int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            // fetch_add returns the value before the addition, so a row goes to exactly one
            // thread. A thread stops at its first number past the end: with 5 rows and 3 threads,
            // next finishes at 8.
            for (unsigned int row; (row = next.fetch_add(1)) < rows;) function(context, row);
        });
    // The threads use next and the parameters by reference, so they must end before this function
    // returns; the caller also relies on all rows being done by then.
    for (std::thread& thread : threads) thread.join();
}
}

// The mesh's sections and the shape's walk copy are made a section per row;
// whichever order and threads the rows run on, the mesh is the same bytes
// and the shape reports the same triangles in the same order as when both
// are made in one pass on the calling thread.
TEST(KeCollisionShapeMeshTest, MeshesAndWalkCopiesMadeOnRowsMatchOnePass)
{
    KeCollisionTestScenes::HeightField field;
    field.Build(24, 2.0f);
    KeCollisionMeshBuilder builder;
    KeCollisionMeshBuilder::Surface surface;
    surface.m_surfaceId = 7;
    ASSERT_EQ(builder.Create(field.m_vertices.data(), (uint32_t)field.m_vertices.size(), nullptr, 0,
                             field.m_triangles.data(), (uint32_t)field.m_triangles.size(), &surface, 1, 16.0f, 16.0f,
                             16.0f),
              1u);
    // The shapes of all cases are made over this mesh, so it is declared before them and destroyed
    // after them. The builder is used again for the mesh of each case, so Create must leave its
    // contents as they were.
    KeCollisionResourceMesh onePass;
    ASSERT_EQ(onePass.Create(builder), 1u);
    ASSERT_GT(onePass.m_sectionCount, 4u);
    std::unique_ptr<KeCollisionShapeMesh> onePassShape(KeCollisionShapeMesh::Create(&onePass));
    const KeAABB_CE boxes[] = {
        Box(KeVector4(0, 0, 0, 0), KeVector4(100, 100, 100, 0)),
        Box(KeVector4(-5.5f, 1.0f, 7.25f, 0), KeVector4(0.6f, 0.6f, 0.6f, 0)),
        Box(KeVector4(6.0f, 0, 5.1f, 0), KeVector4(0, 10, 0, 0)),
    };
    const struct
    {
        const char* name;
        KeCoreRowRunner runner;
    } cases[] = {{"backwards", KeCoreRowRunner(&RunBackwards, nullptr)},
                 {"three threads", KeCoreRowRunner(&RunOnThreeThreads, nullptr)}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        KeCollisionResourceMesh mesh;
        ASSERT_EQ(mesh.Create(builder, c.runner), 1u);
        ASSERT_EQ(mesh.m_sectionCount, onePass.m_sectionCount);
        for (uint32_t s = 0; s < mesh.m_sectionCount; ++s)
        {
            const KeCollisionResourceMeshSection& e = *onePass.m_ppSections[s];
            const KeCollisionResourceMeshSection& a = *mesh.m_ppSections[s];
            // The counts have to match before the contents are compared, since memcmp reads as
            // many nodes from a as e holds.
            ASSERT_EQ(a.m_nodeCount, e.m_nodeCount) << s;
            ASSERT_EQ(a.m_leafCount, e.m_leafCount) << s;
            EXPECT_EQ(a.m_treeDepth, e.m_treeDepth) << s;
            EXPECT_EQ(std::memcmp(a.m_pNodes, e.m_pNodes, e.m_nodeCount * sizeof(KeCollisionResourceMeshNode)), 0) << s;
            // A leaf holds a pointer, which differs between two meshes, so the comparison follows
            // m_pData to the triangle behind it.
            for (uint32_t l = 0; l < e.m_leafCount; ++l)
                EXPECT_EQ(std::memcmp(a.m_pLeaves[l].m_pData, e.m_pLeaves[l].m_pData,
                                      sizeof(KeCollisionResourceMeshDataTriangle)),
                          0)
                    << s << " leaf " << l;
        }
        // Both shapes walk the one-pass mesh, so any difference is the copy's.
        std::unique_ptr<KeCollisionShapeMesh> shape(KeCollisionShapeMesh::Create(&onePass, c.runner));
        ASSERT_EQ(shape->GetSectionCount(), onePassShape->GetSectionCount());
        KeCollisionSweepAndPrune sap(nullptr, 64), onePassSap(nullptr, 64);
        KeCollisionSapObject owner, onePassOwner;
        shape->UpdateWorldTransform(KeMatrix4());
        onePassShape->UpdateWorldTransform(KeMatrix4());
        shape->AddSAP(sap, &owner);
        onePassShape->AddSAP(onePassSap, &onePassOwner);
        size_t reported = 0;
        for (const KeAABB_CE& box : boxes)
            for (uint32_t s = 0; s < shape->GetSectionCount(); ++s)
            {
                FullTriangleLog made, expected;
                shape->ProcessTriangles(box, made, shape->GetSectionHandle(s));
                onePassShape->ProcessTriangles(box, expected, onePassShape->GetSectionHandle(s));
                EXPECT_EQ(made.records, expected.records) << "section " << s;
                reported += made.records.size();
            }
        EXPECT_GT(reported, field.m_triangles.size());
        shape->RemoveSAP(sap);
        onePassShape->RemoveSAP(onePassSap);
    }
}

// The walk must not depend on the shape once the callback has returned: it has to hold on to the
// data it still needs, since the remaining triangles are expected too. The shape is a raw pointer
// because the callback deletes it.
TEST(KeCollisionShapeMeshTest, AListenerMayDeleteTheShapeDuringAQuery)
{
    // A contact listener can take the mesh's object out of the world and
    // delete it while the walk is still reporting triangles.
    KeCollisionTestScenes::HeightField field;
    field.Build(4, 2.0f);
    auto mesh = KeCollisionTestScenes::BuildMesh(field.m_vertices, field.m_triangles, 100.0f);
    ASSERT_TRUE(mesh);
    const KeAABB_CE everywhere = Box(KeVector4(0, 0, 0, 0), KeVector4(100, 100, 100, 0));
    KeCollisionSweepAndPrune sap(nullptr, 8);
    KeCollisionSapObject owner;
    struct Remover : KeCollisionTriangleCallBack
    {
        KeCollisionSweepAndPrune* sap = nullptr;
        KeCollisionShapeMesh* shape = nullptr;
        size_t count = 0;
        void ProcessTriangle(const KeCollTriangleData& t) override
        {
            ++count;
            // This reads the last corner and normal on the calls after the deletion too, so data
            // freed together with the shape would be touched here.
            EXPECT_TRUE(std::isfinite(t.m_pVertices[2].x) && std::isfinite(t.m_pNormals[2].y));
            if (!shape) return;
            shape->RemoveSAP(*sap);
            delete shape;
            shape = nullptr;
        }
    } remover;
    remover.sap = &sap;
    remover.shape = KeCollisionShapeMesh::Create(mesh.get());
    remover.shape->UpdateWorldTransform(KeMatrix4());
    remover.shape->AddSAP(sap, &owner);
    remover.shape->ProcessTriangles(everywhere, remover, remover.shape->GetSectionHandle(0));
    EXPECT_EQ(remover.shape, nullptr);
    EXPECT_EQ(remover.count, field.m_triangles.size());
}

TEST(KeCollisionShapeMeshTest, StreamLeavesReportStripsWithOneWindingInReverseOrder)
{
    // Format 0: one strip of two triangles (p0 p1 p2 p3) and one loose triangle.
    std::vector<KeVector4> cells;
    // The stream consists of KeVector4 cells. A count sits as raw integer bits in the x of a cell
    // of its own, hence the memcpy instead of a conversion to float.
    auto count = [&](uint32_t n) {
        KeVector4 c;
        std::memcpy(&c.x, &n, 4);
        cells.push_back(c);
    };
    const KeVector4 p[4] = {KeVector4(0, 0, 0, 0), KeVector4(1, 0, 0, 0), KeVector4(0, 0, 1, 0), KeVector4(1, 0, 1, 0)};
    // The stream holds the number of strips, then for the strip its triangle count and its
    // corners, two more than triangles, here 2 + 2 = 4. The number of loose triangles follows,
    // with 3 corners for the one used here.
    count(1);
    count(2);
    for (const KeVector4& c : p) cells.push_back(c);
    count(1);
    cells.push_back(KeVector4(5, 0, 5, 0));
    cells.push_back(KeVector4(6, 0, 5, 0));
    cells.push_back(KeVector4(5, 0, 6, 0));
    const uint32_t materials[3] = {0, 0, 0};
    // The address of the cells is taken only after the last push_back, since a growing vector may
    // move them.
    KeCollisionResourceMeshDataKeVector4 data{cells.data(), materials};
    HandMesh hand(KeCollisionResourceMeshSection::FORMAT_KEVECTOR4, &data, 3);
    std::unique_ptr<KeCollisionShapeMesh> shape(KeCollisionShapeMesh::Create(&hand.mesh));
    shape->UpdateWorldTransform(KeMatrix4());
    TriangleLog log;
    shape->ProcessTriMesh(Box(KeVector4(3, 0, 3, 0), KeVector4(4, 1, 4, 0)), log, hand.section);
    ASSERT_EQ(log.triangles.size(), 3u);
    // Last recorded first: the loose triangle, then strip triangle 1, then 0.
    EXPECT_EQ(log.triangles[0][0], KeVector4(5, 0, 5, 0));
    EXPECT_EQ(log.triangles[2], (std::vector<KeVector4>{p[0], p[1], p[2]}));
    // Taken in order, p1 p2 p3 would face the other way from p0 p1 p2, so the second triangle
    // swaps its first two corners. Both then face -y by the cross product of their edges from the
    // first corner.
    EXPECT_EQ(log.triangles[1], (std::vector<KeVector4>{p[2], p[1], p[3]}));
    EXPECT_EQ(log.surfaces[0], 3u);

    // A triangle whose box only touches the query box is not reported.
    log.triangles.clear();
    shape->ProcessTriMesh(Box(KeVector4(7, 0, 5.5f, 0), KeVector4(1, 1, 1, 0)), log, hand.section);
    EXPECT_TRUE(log.triangles.empty());
}

TEST(KeCollisionShapeMeshTest, OversizedOrMalformedLeavesReportNothing)
{
    // One triangle more than the limit, all at the origin inside the query box, so it is the count
    // that is being tested.
    std::vector<KeVector4> tris(3 * (KeCollisionShapeMesh::k_maxLeafTriangles + 1), KeVector4(0, 0, 0, 0));
    std::vector<uint32_t> materials(KeCollisionShapeMesh::k_maxLeafTriangles + 1, 0);
    KeCollisionResourceMeshDataUnCompressed data{tris.data(), materials.data()};
    HandMesh hand(KeCollisionResourceMeshSection::FORMAT_UNCOMPRESSED, &data, (uint32_t)materials.size());
    std::unique_ptr<KeCollisionShapeMesh> shape(KeCollisionShapeMesh::Create(&hand.mesh));
    shape->UpdateWorldTransform(KeMatrix4());
    TriangleLog log;
    shape->ProcessTriMesh(Box(KeVector4(0, 0, 0, 0), KeVector4(1, 1, 1, 0)), log, hand.section);
    EXPECT_TRUE(log.triangles.empty());
    // Now the count is valid and the depth is one too large. The edit takes effect after Create
    // because ProcessTriMesh reads the section it is given, not the copy made for the shape.
    hand.section.m_treeDepth = KeCollisionShapeMesh::k_maxTreeDepth + 1;
    hand.leaf.m_triangleCount = 1;
    shape->ProcessTriMesh(Box(KeVector4(0, 0, 0, 0), KeVector4(1, 1, 1, 0)), log, hand.section);
    EXPECT_TRUE(log.triangles.empty());
}

TEST(KeCollisionShapePlaneTest, TrianglesCoverTheBoxFootprint)
{
    std::unique_ptr<KeCollisionShapePlane> plane(KeCollisionShapePlane::Create());
    plane->UpdateWorldTransform(KeMatrix4());
    TriangleLog log;
    plane->ProcessTriangles(Box(KeVector4(3, 0, 4, 0), KeVector4(1, 1, 1, 0)), log, 0);
    ASSERT_EQ(log.triangles.size(), 2u);
    // The triangles form a square around the box centre projected onto the plane, reaching out by
    // the length of the half sizes, sqrt(3) = 1.732: x starts at about 1.268 and z ends at about
    // 5.732.
    const float r = std::sqrt(3.0f);
    KeVector4 mn(1e9f, 1e9f, 1e9f, 0), mx(-1e9f, -1e9f, -1e9f, 0);
    for (const auto& t : log.triangles)
        for (const KeVector4& c : t)
        {
            EXPECT_FLOAT_EQ(c.y, 0.0f);
            mn = KeMin4(mn, c);
            mx = KeMax4(mx, c);
        }
    EXPECT_NEAR(mn.x, 3 - r, 1e-5f);
    EXPECT_NEAR(mx.z, 4 + r, 1e-5f);
    // Both face along the normal.
    for (const auto& t : log.triangles) EXPECT_GT((t[1] - t[0]).Cross3(t[2] - t[0]).y, 0.0f);

    log.triangles.clear();
    plane->ProcessTriangles(Box(KeVector4(0, 2, 0, 0), KeVector4(1, 1, 1, 0)), log, 0);
    EXPECT_TRUE(log.triangles.empty());
}

TEST(KeCollisionShapePlaneTest, TangentsAndSegmentTest)
{
    KeVector4 t1, t2;
    // The tangents are unit vectors at right angles, and t1 x t2 gives the normal back: (0, -1, 0)
    // x (1, 0, 0) = (0, 0, 1).
    KeCollisionShapePlane::GetPlaneTangents(KeVector4(0, 0, 1, 0), t1, t2);
    EXPECT_EQ(t1, KeVector4(0, -1, 0, 0));
    EXPECT_EQ(t2, KeVector4(1, 0, 0, 0));
    std::unique_ptr<KeCollisionShapePlane> plane(KeCollisionShapePlane::Create());
    plane->UpdateWorldTransform(KeMatrix4());
    KeVector4 hit(9, 9, 9, 9);
    float fraction = 0.0f;
    EXPECT_TRUE(plane->TestLineIntersection(KeVector4(0, 2, 0, 0), KeVector4(0, -2, 0, 0), hit, fraction));
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    EXPECT_EQ(hit.Xyz0(), KeVector4());
    hit = KeVector4(9, 9, 9, 9);
    // The fraction is the start height over the drop: 2 / (2 + 2) = 0.5 above, and 2 / (2 - 1) = 2
    // here. That lies past the segment's end, so the test fails, yet the fraction is still written
    // while hit stays untouched.
    EXPECT_FALSE(plane->TestLineIntersection(KeVector4(0, 2, 0, 0), KeVector4(0, 1, 0, 0), hit, fraction));
    EXPECT_FLOAT_EQ(fraction, 2.0f);
    EXPECT_EQ(hit, KeVector4(9, 9, 9, 9));
    EXPECT_FALSE(plane->TestLineIntersection(KeVector4(0, 2, 0, 0), KeVector4(1, 2, 0, 0), hit, fraction));
}

TEST(KeCollisionShapeGroupTest, InertiaAndRotatedBox)
{
    std::unique_ptr<KeCollisionShapeGroup> group(KeCollisionShapeGroup::Create(1));
    group->AddShape(KeMatrix4::Translation(KeVector4(0, 0, 0, 1)), KeCollisionShapeSphere::Create(1.0f));
    KeVector4 inertia;
    group->GetLocalInertia(5.0f, inertia, KeVector4(1, 1, 1, 1));
    // With one child the expected value is that of the solid sphere itself, 0.4 * mass * radius
    // squared = 2.
    EXPECT_FLOAT_EQ(inertia.x, 0.4f * 5.0f);
    group->AddShape(KeMatrix4::Translation(KeVector4(3, 0, 0, 1)), KeCollisionShapeBox::Create(KeVector4(1, 1, 1, 0)));
    EXPECT_EQ(group->GetChildCount(), 2u);
    // Local box x [-1, 4], y and z [-1, 1]: a solid box of 5 by 2 by 2.
    group->GetLocalInertia(12.0f, inertia, KeVector4(1, 1, 1, 1));
    // A solid box has mass / 12 times the squares of the two other sides, and a mass of 12 makes
    // the factor 1: 2 * 2 + 2 * 2 about x, 5 * 5 + 2 * 2 about y.
    EXPECT_FLOAT_EQ(inertia.x, 4.0f + 4.0f);
    EXPECT_FLOAT_EQ(inertia.y, 25.0f + 4.0f);
    group->UpdateWorldTransform(KeMatrix4::RotationY(3.14159265f / 2.0f));
    // The quarter turn swaps the half sizes: the long side's 2.5 goes to z and leaves 1 along x.
    EXPECT_NEAR(group->GetWorldAABB().extents.x, 1.0f, 1e-5f);
    EXPECT_NEAR(group->GetWorldAABB().extents.z, 2.5f, 1e-5f);
    // Children follow: the box child now sits at z = -3.
    EXPECT_NEAR(group->GetChild(1).m_pChild->GetWorldAABB().centre.z, -3.0f, 1e-5f);
}
