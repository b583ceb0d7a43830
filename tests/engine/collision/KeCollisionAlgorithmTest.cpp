#include "engine/collision/KeCollisionAlgorithmTable.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/collision/KeCollisionAlgorithm.h"
#include "engine/collision/KeCollisionAlgorithmTriangleBox.h"
#include "engine/collision/KeCollisionResultInfo.h"
#include "engine/collision/KeCollisionResultInterface.h"
#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/collision/KeCollisionShapeSphere.h"
#include "engine/collision/KeCollisionShapeTriangle.h"

namespace
{
// Records what an algorithm reports.
struct Recorder : KeCollisionResultInterface
{
    struct Report
    {
        bool penetration;
        KeCollisionResultInfo info;
        KeVector4 normal, a, b;
    };
    std::vector<Report> reports;
    void AddOverlap(const KeCollisionResultInfo& info) override { reports.push_back({false, info, {}, {}, {}}); }
    void AddPenetration(const KeCollisionResultInfo& info, const KeVector4& n, const KeVector4& a,
                        const KeVector4& b) override
    {
        reports.push_back({true, info, n, a, b});
    }
};

KeMatrix4 At(float x, float y, float z)
{
    return KeMatrix4::Translation(KeVector4(x, y, z, 1));
}

struct Fixture
{
    KeCollisionAlgorithmTable table;
    Recorder recorder;

    void Run(KeCollisionShape* a, KeCollisionShape* b, uint32_t contacts = 1)
    {
        KeCollisionAlgorithmData d;
        d.m_pShapeA = a;
        d.m_pShapeB = b;
        d.m_pTable = &table;
        d.m_pResults = &recorder;
        d.m_contactsWanted = contacts;
        const KeCollisionAlgorithm* alg = table.Get(a->GetType(), b->GetType());
        ASSERT_NE(alg, nullptr);
        alg->ProcessCollision(d);
    }
};

const KeVector4 k_triangle[3] = {KeVector4(-2, 0, -2, 0), KeVector4(-2, 0, 2, 0), KeVector4(2, 0, 0, 0)};
}

TEST(KeCollisionAlgorithmSphereSphereTest, ReportsDepthAndNormalFromBToA)
{
    struct Case
    {
        float distance;
        size_t reports;
        float depth;
    } cases[] = {{1.5f, 1, 0.5f}, {2.0f, 1, 0.0f}, {2.0001f, 0, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.distance);
        Fixture f;
        std::unique_ptr<KeCollisionShapeSphere> a(KeCollisionShapeSphere::Create(1)), b(KeCollisionShapeSphere::Create(1));
        a->UpdateWorldTransform(At(0, 0, 0));
        b->UpdateWorldTransform(At(c.distance, 0, 0));
        f.Run(a.get(), b.get());
        ASSERT_EQ(f.recorder.reports.size(), c.reports);
        if (!c.reports) continue;
        const auto& r = f.recorder.reports[0];
        EXPECT_NEAR(r.normal.x, -1.0f, 1e-6f);
        EXPECT_NEAR((r.b - r.a).Dot3(r.normal), c.depth, 1e-5f);
    }
}

TEST(KeCollisionAlgorithmSphereSphereTest, CoincidentCentresGiveZeroNormal)
{
    Fixture f;
    std::unique_ptr<KeCollisionShapeSphere> a(KeCollisionShapeSphere::Create(1)), b(KeCollisionShapeSphere::Create(2));
    a->UpdateWorldTransform(At(3, 4, 5));
    b->UpdateWorldTransform(At(3, 4, 5));
    f.Run(a.get(), b.get());
    ASSERT_EQ(f.recorder.reports.size(), 1u);
    EXPECT_EQ(f.recorder.reports[0].normal, KeVector4());
    EXPECT_EQ(f.recorder.reports[0].a, KeVector4(3, 4, 5, 0));
}

TEST(KeCollisionAlgorithmConvexConvexTest, BoxFacesThatTouchAreContactsFromTheFirstStep)
{
    // Unit boxes stacked with their faces a gap apart (negative: sunk). Faces
    // that touch, or nearly, hold at their four corners with the gap as a
    // negative depth; a wider gap reports nothing; a phantom's overlap-only
    // test is not widened.
    struct Case
    {
        float gap;   // m
        uint32_t contacts;
        size_t reports;
    } cases[] = {{-0.01f, 1, 4}, {0.0f, 1, 4}, {0.0005f, 1, 4}, {0.002f, 1, 0}, {0.0005f, 0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "gap " << c.gap << ", contacts " << c.contacts);
        Fixture f;
        std::unique_ptr<KeCollisionShapeBox> a(KeCollisionShapeBox::Create(KeVector4(0.5f, 0.5f, 0.5f, 0)));
        std::unique_ptr<KeCollisionShapeBox> b(KeCollisionShapeBox::Create(KeVector4(0.5f, 0.5f, 0.5f, 0)));
        a->UpdateWorldTransform(At(0.25f, 1.5f + c.gap, 0.0f));
        b->UpdateWorldTransform(At(0.0f, 0.5f, 0.0f));
        f.Run(a.get(), b.get(), c.contacts);
        ASSERT_EQ(c.reports, f.recorder.reports.size());
        for (const Recorder::Report& r : f.recorder.reports)
        {
            EXPECT_TRUE(r.penetration);
            EXPECT_NEAR(1.0f, r.normal.y, 1e-5f) << "from B up towards A";
            EXPECT_NEAR(-c.gap, (r.b - r.a).Dot3(r.normal), 1e-5f);
        }
    }
}

TEST(KeCollisionAlgorithmSphereTriangleTest, NormalPointsFromBToAInBothOrders)
{
    for (bool triangleIsB : {true, false})
    {
        SCOPED_TRACE(triangleIsB);
        Fixture f;
        std::unique_ptr<KeCollisionShapeSphere> s(KeCollisionShapeSphere::Create(1));
        KeCollisionShapeTriangle tri;
        tri.SetVertices(k_triangle, nullptr);
        s->UpdateWorldTransform(At(0, 0.5f, 0));
        tri.UpdateWorldTransform(KeMatrix4());
        if (triangleIsB) f.Run(s.get(), &tri);
        else f.Run(&tri, s.get());
        ASSERT_EQ(f.recorder.reports.size(), 1u);
        const auto& r = f.recorder.reports[0];
        EXPECT_NEAR(r.normal.y, triangleIsB ? 1.0f : -1.0f, 1e-5f);
        EXPECT_NEAR((r.b - r.a).Dot3(r.normal), 0.5f, 1e-5f);
    }
}

TEST(KeCollisionAlgorithmSphereTriangleTest, CentreInPlaneAndCornerRegion)
{
    Fixture f;
    std::unique_ptr<KeCollisionShapeSphere> s(KeCollisionShapeSphere::Create(1));
    KeCollisionShapeTriangle tri;
    tri.SetVertices(k_triangle, nullptr);
    tri.UpdateWorldTransform(KeMatrix4());
    s->UpdateWorldTransform(At(0, 0, 0));
    f.Run(&tri, s.get());
    ASSERT_EQ(f.recorder.reports.size(), 1u);
    // Centre in the plane: n = unit(ac x ab) = -y, and the triangle is A.
    EXPECT_NEAR(f.recorder.reports[0].normal.y, -1.0f, 1e-5f);

    f.recorder.reports.clear();
    s->UpdateWorldTransform(At(-2.5f, 0.2f, 2.3f));   // beyond corner b
    f.Run(s.get(), &tri);
    ASSERT_EQ(f.recorder.reports.size(), 1u);
    EXPECT_EQ(f.recorder.reports[0].b, KeVector4(-2, 0, 2, 0));
}

TEST(KeCollisionAlgorithmTriangleBoxTest, SeparatingAxesDecideOverlap)
{
    KeCollisionAlgorithmTriangleBox alg;
    std::unique_ptr<KeCollisionShapeBox> box(KeCollisionShapeBox::Create(KeVector4(1, 1, 1, 0)));
    struct Case
    {
        const char* name;
        KeVector4 p0, p1, p2;
        uint32_t overlap;
    } cases[] = {
        {"through the middle", KeVector4(-3, 0, -3, 0), KeVector4(-3, 0, 3, 0), KeVector4(3, 0, 0, 0), 1},
        {"lying on the top face", KeVector4(-3, 1, -3, 0), KeVector4(-3, 1, 3, 0), KeVector4(3, 1, 0, 0), 0},
        {"above the box", KeVector4(-3, 1.5f, -3, 0), KeVector4(-3, 1.5f, 3, 0), KeVector4(3, 1.5f, 0, 0), 0},
        {"plane misses a corner", KeVector4(1.5f, 0, 0, 0), KeVector4(0, 1.5f, 0, 0), KeVector4(0, 0, 1.5f, 0), 1},
        {"plane past a corner", KeVector4(3.1f, 0, 0, 0), KeVector4(0, 3.1f, 0, 0), KeVector4(0, 0, 3.1f, 0), 0},
        {"thin triangle beside the box", KeVector4(2.5f, 0, -5, 0), KeVector4(-5, 0, 2.5f, 0), KeVector4(2.5f, 0.5f, -5, 0), 0},
        {"small inside", KeVector4(0, 0, 0, 0), KeVector4(0.1f, 0, 0, 0), KeVector4(0, 0.1f, 0, 0), 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const KeVector4 corners[3] = {c.p0, c.p1, c.p2};
        KeCollisionShapeTriangle tri;
        tri.SetVertices(corners, nullptr);
        EXPECT_EQ(alg.TriBoxOverlap(box.get(), &tri, KeMatrix4()), c.overlap);
    }
}

TEST(KeCollisionAlgorithmTriangleBoxTest, ClearTriangleReportsNothingAndOverlapGoesToGjk)
{
    Fixture f;
    std::unique_ptr<KeCollisionShapeBox> box(KeCollisionShapeBox::Create(KeVector4(1, 1, 1, 0)));
    KeCollisionShapeTriangle tri;
    tri.SetVertices(k_triangle, nullptr);
    tri.UpdateWorldTransform(KeMatrix4());
    box->UpdateWorldTransform(At(0, 1.5f, 0));
    f.Run(&tri, box.get());
    EXPECT_TRUE(f.recorder.reports.empty());
    box->UpdateWorldTransform(At(0, 0.75f, 0));
    f.Run(box.get(), &tri);
    // The box's bottom face, clipped to the triangle, touches at every
    // corner of the overlap, each as deep as the face.
    ASSERT_GE(f.recorder.reports.size(), 3u);
    for (const auto& r : f.recorder.reports)
    {
        EXPECT_NEAR((r.b - r.a).Dot3(r.normal), 0.25f, 1e-3f);
        EXPECT_NEAR(r.normal.y, 1.0f, 1e-3f);   // box is A, above the triangle
    }
    f.Run(box.get(), &tri, 0);
    EXPECT_FALSE(f.recorder.reports.back().penetration);
}

TEST(KeCollisionAlgorithmTableTest, MatrixIsSymmetricAndLeavesMeshPairsEmpty)
{
    KeCollisionAlgorithmTable table;
    for (uint32_t a = 0; a < 8; ++a)
        for (uint32_t b = 0; b < 8; ++b) EXPECT_EQ(table.Get(a, b), table.Get(b, a));
    EXPECT_EQ(table.Get(KeCollisionShape::TYPE_MESH, KeCollisionShape::TYPE_PLANE), nullptr);
    EXPECT_EQ(table.Get(KeCollisionShape::TYPE_NONE, KeCollisionShape::TYPE_BOX), nullptr);
    EXPECT_NE(table.Get(KeCollisionShape::TYPE_NONE, KeCollisionShape::TYPE_GROUP), nullptr);
    EXPECT_EQ(table.Get(9, 0), nullptr);
}
