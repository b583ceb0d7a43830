#include "engine/collision/KeCollisionAlgorithmTable.h"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/collision/KeCollisionAlgorithm.h"
#include "engine/collision/KeCollisionAlgorithmConvexConvex.h"
#include "engine/collision/KeCollisionAlgorithmTriangleBox.h"
#include "engine/collision/KeCollisionFaceContact.h"
#include "engine/collision/KeCollisionGjkEpa.h"
#include "engine/collision/KeCollisionMinkowskiShapeDef.h"
#include "engine/collision/KeCollisionResultInfo.h"
#include "engine/collision/KeCollisionResultInterface.h"
#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/collision/KeCollisionShapeGroup.h"
#include "engine/collision/KeCollisionShapeSphere.h"
#include "engine/collision/KeCollisionShapeTriangle.h"
#include "engine/collision/KeCollisionSweepAndPrune.h"
#include "engine/core/KeCoreRandom.h"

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

TEST(KeCollisionAlgorithmConvexConvexTest, BoxesMeetingFaceToFaceSkipGjkWithTheSameContacts)
{
    // Two boxes whose face axis is the least of all fifteen get their face
    // contact without GJK and EPA; a pair that meets edge to edge deeper than
    // that goes the general way. Whichever way, the reports are the general
    // test's (GJK, EPA and the face contact it selects), to the bit: over a
    // table of landings and a seeded sweep of turned boxes pressed into each
    // other by up to 2 cm, as boxes in a pile are. (Far deeper, EPA stops
    // short of the true depth and would pick an edge's normal; the face
    // axis is then the better answer and the two part.)
    struct Pose
    {
        KeVector4 axis;
        float angle;
        KeVector4 at;
    };
    auto place = [](KeCollisionShapeBox& box, const Pose& p) {
        KeMatrix4 m = KeMatrix4::RotationAxisAngle(p.axis.Normalised3(), p.angle);
        m.r[3] = p.at.Xyz1();
        box.UpdateWorldTransform(m);
    };
    auto general = [](KeCollisionShapeBox* a, KeCollisionShapeBox* b, Recorder& out) {
        KeCollisionAlgorithmTable table;
        KeCollisionAlgorithmData d;
        d.m_pShapeA = a;
        d.m_pShapeB = b;
        d.m_pTable = &table;
        d.m_pResults = &out;
        KeCollisionMinkowskiShapeDef def;
        def.SetShapes(a, b);
        KeCollisionFaceContact::BoxAxis axis;
        KeCollisionFaceContact::LeastOverlapBoxAxis(a, b, axis);
        KeCollisionAlgorithmConvexConvex().SolveCollision(def, d, &axis);
    };
    auto same = [](const Recorder& got, const Recorder& want) {
        if (got.reports.size() != want.reports.size()) return false;
        for (size_t i = 0; i < got.reports.size(); ++i)
            if (!(got.reports[i].normal == want.reports[i].normal) || !(got.reports[i].a == want.reports[i].a) ||
                !(got.reports[i].b == want.reports[i].b))
                return false;
        return true;
    };
    const KeVector4 up(0, 1, 0, 0), slant(0.6f, 0.0f, 0.8f, 0.0f), x(1, 0, 0, 0), z(0, 0, 1, 0);
    const float r2 = std::sqrt(2.0f);
    struct Case
    {
        const char* name;
        Pose a, b;   // unit boxes
        bool faceLeast;
    } cases[] = {
        {"stacked, sunk 1 cm", {up, 0.0f, {0.2f, 0.99f, 0.1f, 0}}, {up, 0.0f, {}}, true},
        {"stacked and turned", {up, 0.6f, {0.0f, 0.99f, 0.0f, 0}}, {up, 0.0f, {}}, true},
        {"landing on an edge", {slant, 0.45f, {0.1f, 1.2f, 0.0f, 0}}, {up, 0.3f, {}}, true},
        {"landing on a corner", {KeVector4(1, 0, 1, 0), 0.9553f, {0.0f, 0.5f + 0.866f - 0.01f, 0.0f, 0}}, {up, 0.0f, {}},
         true},
        {"side by side, touching", {up, 0.0f, {1.0f, 0.0f, 0.3f, 0}}, {up, 0.0f, {}}, true},
        {"edges crossed, 5 cm deep", {x, 0.7854f, {0.0f, r2 - 0.05f, 0.0f, 0}}, {z, 0.7854f, {}}, false},
        {"edges crossed, 1 cm apart", {x, 0.7854f, {0.0f, r2 + 0.01f, 0.0f, 0}}, {z, 0.7854f, {}}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<KeCollisionShapeBox> a(KeCollisionShapeBox::Create(KeVector4(0.5f, 0.5f, 0.5f, 0)));
        std::unique_ptr<KeCollisionShapeBox> b(KeCollisionShapeBox::Create(KeVector4(0.5f, 0.5f, 0.5f, 0)));
        place(*a, c.a);
        place(*b, c.b);
        KeCollisionFaceContact::BoxAxis axis;
        ASSERT_TRUE(KeCollisionFaceContact::LeastOverlapBoxAxis(a.get(), b.get(), axis));
        EXPECT_EQ(c.faceLeast, KeCollisionFaceContact::FaceAxisIsLeast(a.get(), b.get(), axis));
        Fixture f;
        Recorder want;
        f.Run(a.get(), b.get());
        general(a.get(), b.get(), want);
        EXPECT_TRUE(same(f.recorder, want));
    }

    KeCoreRandom random;
    random.init_genrand(7);
    unsigned int faceLeast = 0, edgeLeast = 0;
    for (int i = 0; i < 1500; ++i)
    {
        SCOPED_TRACE(i);
        std::unique_ptr<KeCollisionShapeBox> a(KeCollisionShapeBox::Create(KeVector4(0.5f, 0.4f, 0.6f, 0)));
        std::unique_ptr<KeCollisionShapeBox> b(KeCollisionShapeBox::Create(KeVector4(0.5f, 0.5f, 0.5f, 0)));
        auto turn = [&random]() {
            const KeVector4 axis(random.genrand_range(-1.0f, 1.0f), random.genrand_range(-1.0f, 1.0f),
                                 random.genrand_range(-1.0f, 1.0f), 0.0f);
            return std::pair<KeVector4, float>(axis.LengthSquared3() > 1e-4f ? axis : KeVector4(0, 1, 0, 0),
                                               random.genrand_range(-1.5f, 1.5f));
        };
        const auto turnA = turn(), turnB = turn();
        KeVector4 away(random.genrand_range(-1.0f, 1.0f), random.genrand_range(-1.0f, 1.0f),
                       random.genrand_range(-1.0f, 1.0f), 0.0f);
        if (!(away.LengthSquared3() > 1e-4f)) continue;
        away = away.Normalised3();
        place(*b, {turnB.first, turnB.second, KeVector4()});
        // Where along `away` A first touches B, then pressed in.
        float inside = 0.0f, outside = 3.0f;
        for (int s = 0; s < 40; ++s)
        {
            const float mid = 0.5f * (inside + outside);
            place(*a, {turnA.first, turnA.second, away * mid});
            KeCollisionMinkowskiShapeDef def;
            def.SetShapes(a.get(), b.get());
            KeCollisionGjkEpa::Results results;
            (KeCollisionGjkEpa::SolveOverlaps(def, results, 0) ? inside : outside) = mid;
        }
        place(*a, {turnA.first, turnA.second, away * (outside - random.genrand_range(0.0f, 0.02f))});
        KeCollisionFaceContact::BoxAxis axis;
        KeCollisionFaceContact::LeastOverlapBoxAxis(a.get(), b.get(), axis);
        if (KeCollisionFaceContact::BoxesApart(axis)) continue;
        (KeCollisionFaceContact::FaceAxisIsLeast(a.get(), b.get(), axis) ? faceLeast : edgeLeast) += 1;
        Fixture f;
        Recorder want;
        f.Run(a.get(), b.get());
        general(a.get(), b.get(), want);
        ASSERT_TRUE(same(f.recorder, want));
    }
    // The sweep must have gone both ways for its agreement to mean anything.
    EXPECT_GT(faceLeast, 100u);
    EXPECT_GT(edgeLeast, 100u);
}

TEST(KeCollisionAlgorithmSphereBoxTest, AgreesWithTheGeneralConvexTest)
{
    // A box of half extents (1, 0.5, 2), turned and moved, against spheres
    // placed in its own frame: beyond a face, an edge and a corner, centres
    // inside near each face, deep and shallow, in both orders. The general
    // test (GJK and EPA) is the reference; both must find the same contact.
    const KeVector4 half(1.0f, 0.5f, 2.0f, 0.0f);
    const KeMatrix4 boxAt = KeMatrix4::RotationAxisAngle(KeVector4(0.36f, 0.48f, 0.8f, 0.0f), 0.7f) *
                            KeMatrix4::Translation(KeVector4(3.0f, -1.0f, 2.0f, 1.0f));
    struct Case
    {
        const char* name;
        KeVector4 centre;   // in the box's frame
        float radius;
        float depth;        // < 0: apart, nothing reported
    } cases[] = {
        {"above the top face", KeVector4(0.3f, 0.9f, -1.0f, 0), 0.5f, 0.1f},
        {"beside the x face", KeVector4(1.2f, 0.1f, 0.5f, 0), 0.3f, 0.1f},
        {"beyond an edge", KeVector4(1.1f, 0.6f, 0.0f, 0), 0.3f, 0.3f - std::sqrt(0.02f)},
        {"beyond a corner", KeVector4(-1.1f, -0.6f, 2.1f, 0), 0.25f, 0.25f - std::sqrt(0.03f)},
        {"centre inside near the top", KeVector4(0.2f, 0.4f, 0.3f, 0), 0.3f, 0.4f},
        {"centre inside near an end", KeVector4(-0.1f, 0.0f, -1.8f, 0), 0.15f, 0.35f},
        {"apart above the top", KeVector4(0.0f, 1.2f, 0.0f, 0), 0.5f, -1.0f},
        {"apart off a corner", KeVector4(1.3f, 0.8f, 2.3f, 0), 0.5f, -1.0f},
    };
    for (const Case& c : cases)
        for (bool sphereIsA : {true, false})
        {
            SCOPED_TRACE(testing::Message() << c.name << (sphereIsA ? ", sphere A" : ", box A"));
            std::unique_ptr<KeCollisionShapeBox> box(KeCollisionShapeBox::Create(half));
            std::unique_ptr<KeCollisionShapeSphere> ball(KeCollisionShapeSphere::Create(c.radius));
            box->UpdateWorldTransform(boxAt);
            ball->UpdateWorldTransform(KeMatrix4::Translation(boxAt.TransformPoint(c.centre)));
            KeCollisionShape* a = sphereIsA ? static_cast<KeCollisionShape*>(ball.get()) : box.get();
            KeCollisionShape* b = sphereIsA ? static_cast<KeCollisionShape*>(box.get()) : ball.get();
            Fixture closed, general;
            closed.Run(a, b);
            KeCollisionAlgorithmData d;
            d.m_pShapeA = a;
            d.m_pShapeB = b;
            d.m_pTable = &general.table;
            d.m_pResults = &general.recorder;
            general.table.GetConvexConvex()->ProcessCollision(d);
            ASSERT_EQ(general.recorder.reports.size(), closed.recorder.reports.size());
            if (c.depth < 0.0f)
            {
                EXPECT_TRUE(closed.recorder.reports.empty());
                continue;
            }
            ASSERT_EQ(closed.recorder.reports.size(), 1u);
            const Recorder::Report& got = closed.recorder.reports[0];
            const Recorder::Report& want = general.recorder.reports[0];
            // Exact against the geometry; against EPA, within what EPA's
            // polytope over the curved sphere resolves: a few hundredths of
            // a radian in the normal, millimetres in the points.
            EXPECT_NEAR(c.depth, (got.b - got.a).Dot3(got.normal), 1e-5f);
            EXPECT_NEAR((want.b - want.a).Dot3(want.normal), (got.b - got.a).Dot3(got.normal), 1e-3f);
            EXPECT_GT(got.normal.Dot3(want.normal), 0.998f);
            EXPECT_LT((got.a - want.a).Length3(), 0.01f);
            EXPECT_LT((got.b - want.b).Length3(), 0.01f);
            EXPECT_EQ(got.info.m_pShapeA, a);
        }
}

TEST(KeCollisionAlgorithmSphereBoxTest, TouchingCountsAndBadCentresReportNothing)
{
    // A ball set down exactly on a plate holds from its first step, as
    // spheres on spheres and triangles do; a phantom's test asks only for
    // the overlap; a NaN or infinite centre is never a contact.
    const float nan = std::nanf("");
    struct Case
    {
        const char* name;
        KeVector4 centre;
        uint32_t contacts;
        size_t reports;
        bool penetration;
    } cases[] = {
        {"resting on the top face", KeVector4(0.2f, 1.5f, 0.0f, 0), 1, 1, true},
        {"a hair above it", KeVector4(0.2f, 1.5001f, 0.0f, 0), 1, 0, false},
        {"overlap only", KeVector4(0.2f, 1.2f, 0.0f, 0), 0, 1, false},
        {"NaN centre", KeVector4(nan, 0.0f, 0.0f, 0), 1, 0, false},
        {"infinite centre", KeVector4(0.0f, INFINITY, 0.0f, 0), 1, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fixture f;
        std::unique_ptr<KeCollisionShapeBox> box(KeCollisionShapeBox::Create(KeVector4(1, 1, 1, 0)));
        std::unique_ptr<KeCollisionShapeSphere> ball(KeCollisionShapeSphere::Create(0.5f));
        box->UpdateWorldTransform(KeMatrix4());
        ball->UpdateWorldTransform(KeMatrix4::Translation(c.centre.Xyz1()));
        f.Run(box.get(), ball.get(), c.contacts);
        ASSERT_EQ(c.reports, f.recorder.reports.size());
        if (!c.reports) continue;
        const Recorder::Report& r = f.recorder.reports[0];
        EXPECT_EQ(c.penetration, r.penetration);
        if (!r.penetration) continue;
        EXPECT_EQ(KeVector4(0, -1, 0, 0), r.normal) << "from the ball down into the box, which is A";
        EXPECT_EQ(KeVector4(0.2f, 1.0f, 0.0f, 0), r.a);
        EXPECT_EQ(KeVector4(0.2f, 1.0f, 0.0f, 0), r.b);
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

TEST(KeCollisionAlgorithmTriangleBoxTest, ABoxRestingAHairDeepTouchesWithItsWholeFace)
{
    // A unit box on a ground triangle, level and sunk by a hair or more, or
    // settling a little tipped with one corner 0.15 mm deep and the others
    // up to 1.2 mm above (a pose from a settling pile), with the triangle as
    // either shape: every corner of its bottom face over the triangle
    // touches, at its own depth along the triangle's normal. GJK's tolerance
    // called the tipped box apart, and it lost the ground for that step.
    const KeVector4 big[3] = {KeVector4(-5, 0, -5, 0), KeVector4(-5, 0, 5, 0), KeVector4(5, 0, 0, 0)};
    const KeVector4 cell[3] = {KeVector4(2, 0, -4, 0), KeVector4(0, 0, -2, 0), KeVector4(2, 0, -2, 0)};
    auto level = [](float depth, float yaw) {
        KeMatrix4 m = KeMatrix4::RotationAxisAngle(KeVector4(0, 1, 0, 0), yaw);
        m.r[3] = KeVector4(0.0f, 0.5f - depth, 0.0f, 1.0f);
        return m;
    };
    const KeMatrix4 tipped({0.993082881f, 0.00581608526f, 0.117270879f, 0.0f},
                           {-0.0056068413f, 0.999981999f, -0.00211410318f, 0.0f},
                           {-0.117281079f, 0.00144196057f, 0.993097723f, 0.0f},
                           {2.40996504f, 0.502498567f, -4.01361609f, 1.0f});
    struct Case
    {
        const char* name;
        const KeVector4* triangle;
        KeMatrix4 box;
        float deepest;   // m
        float highest;   // m, the least deep corner's depth
    } cases[] = {
        {"level, 0.001 mm deep", big, level(1e-6f, 0.0f), 1e-6f, 1e-6f},
        {"level and turned, 0.01 mm deep", big, level(1e-5f, 0.3f), 1e-5f, 1e-5f},
        {"level, 1 cm deep", big, level(0.01f, 0.7f), 0.01f, 0.01f},
        {"tipped, one corner 0.15 mm deep", cell, tipped, 0.000145f, -0.00116f},
    };
    for (const Case& c : cases)
        for (bool triangleIsA : {true, false})
        {
            SCOPED_TRACE(testing::Message() << c.name << (triangleIsA ? ", triangle A" : ", box A"));
            Fixture f;
            std::unique_ptr<KeCollisionShapeBox> box(KeCollisionShapeBox::Create(KeVector4(0.5f, 0.5f, 0.5f, 0)));
            box->UpdateWorldTransform(c.box);
            KeCollisionShapeTriangle tri;
            tri.SetVertices(c.triangle, nullptr);
            tri.UpdateWorldTransform(KeMatrix4());
            if (triangleIsA)
                f.Run(&tri, box.get());
            else
                f.Run(box.get(), &tri);
            ASSERT_EQ(4u, f.recorder.reports.size());
            float deepest = -1.0f, highest = 1.0f;
            for (const Recorder::Report& r : f.recorder.reports)
            {
                EXPECT_TRUE(r.penetration);
                EXPECT_NEAR(triangleIsA ? -1.0f : 1.0f, r.normal.y, 1e-6f) << "from B towards A";
                const float depth = (r.b - r.a).Dot3(r.normal);
                deepest = std::fmax(deepest, depth);
                highest = std::fmin(highest, depth);
                const KeVector4& onTriangle = triangleIsA ? r.a : r.b;
                EXPECT_NEAR(0.0f, onTriangle.y, 1e-6f);
            }
            EXPECT_NEAR(c.deepest, deepest, 2e-6f);
            EXPECT_NEAR(c.highest, highest, 2e-5f);
        }
}

TEST(KeCollisionAlgorithmGroupTest, ThePairsChildBoxNamesTheChildToTest)
{
    // Two spheres side by side, both resting in a ball; whichever side the
    // group is on, the pair's sub-id picks the child whose box formed the
    // pair, and a sub-id that names no child tests every child.
    KeCollisionSweepAndPrune sap(nullptr, 16);
    std::unique_ptr<KeCollisionShapeGroup> group(KeCollisionShapeGroup::Create(2));
    group->AddShape(At(-0.5f, 0, 0), KeCollisionShapeSphere::Create(0.6f));
    group->AddShape(At(0.5f, 0, 0), KeCollisionShapeSphere::Create(0.6f));
    group->UpdateWorldTransform(KeMatrix4());
    group->AddSAP(sap, nullptr);
    std::unique_ptr<KeCollisionShapeSphere> ball(KeCollisionShapeSphere::Create(1.0f));
    ball->UpdateWorldTransform(At(0, 0.5f, 0));
    const KeCollisionShape* child[2] = {group->GetChild(0).m_pChild, group->GetChild(1).m_pChild};
    struct Case
    {
        const char* name;
        uint32_t subId;
        std::vector<const KeCollisionShape*> tested;
    } cases[] = {
        {"first child's box", group->GetChild(0).m_handle, {child[0]}},
        {"second child's box", group->GetChild(1).m_handle, {child[1]}},
        {"no child's box", 7, {child[0], child[1]}},
        {"no box at all", KeCollisionShape::k_invalidHandle, {child[0], child[1]}},
    };
    for (const Case& c : cases)
        for (bool groupIsA : {true, false})
        {
            SCOPED_TRACE(testing::Message() << c.name << (groupIsA ? ", group A" : ", group B"));
            Fixture f;
            KeCollisionAlgorithmData d;
            d.m_pShapeA = groupIsA ? static_cast<KeCollisionShape*>(group.get()) : ball.get();
            d.m_pShapeB = groupIsA ? static_cast<KeCollisionShape*>(ball.get()) : group.get();
            (groupIsA ? d.m_subIdA : d.m_subIdB) = c.subId;
            d.m_pTable = &f.table;
            d.m_pResults = &f.recorder;
            f.table.Get(d.m_pShapeA->GetType(), d.m_pShapeB->GetType())->ProcessCollision(d);
            std::vector<const KeCollisionShape*> tested;
            for (const Recorder::Report& r : f.recorder.reports) tested.push_back(r.info.m_pShapeA);
            EXPECT_EQ(c.tested, tested);
        }
    group->RemoveSAP(sap);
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
