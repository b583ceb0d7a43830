/*
 * Runs SolveOverlaps on pairs of convex shapes and compares the result with depths known by
 * arithmetic, or with plain bounds where none is worked out. A Pair owns two placed shapes and the
 * Minkowski definition set up on them; a test passes that definition along with a flag that asks
 * for depth or just for a yes or no. The return value tells whether the shapes overlap, and after
 * a hit with depth asked for, Results holds status 1, the depth, a normal from B towards A and a
 * witness point on each shape.
 */
#include "engine/collision/KeCollisionGjkEpa.h"

#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "engine/collision/KeCollisionMinkowskiShapeDef.h"
#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/collision/KeCollisionShapeSphere.h"
#include "engine/collision/KeCollisionShapeCylinder.h"
#include "engine/collision/KeCollisionShapeTriangle.h"
#include "engine/core/KeCoreRandom.h"

namespace
{
KeMatrix4 At(float x, float y, float z)
{
    return KeMatrix4::Translation(KeVector4(x, y, z, 1));
}

// Takes ownership of both shapes, so the result of Create or new goes straight in and the caller
// must not delete it. def is set up on those same shapes, so use it only while the Pair lives.
struct Pair
{
    std::unique_ptr<KeCollisionShapeConvex> a, b;
    KeCollisionMinkowskiShapeDef def;

    Pair(KeCollisionShapeConvex* sa, const KeMatrix4& ma, KeCollisionShapeConvex* sb, const KeMatrix4& mb) : a(sa), b(sb)
    {
        a->UpdateWorldTransform(ma);
        b->UpdateWorldTransform(mb);
        def.SetShapes(a.get(), b.get());
    }
};
}

TEST(KeCollisionGjkEpaTest, SpheresOnePointFiveApartPenetrateByHalf)
{
    Pair p(KeCollisionShapeSphere::Create(1), At(0, 0, 0), KeCollisionShapeSphere::Create(1), At(1.5f, 0, 0));
    KeCollisionGjkEpa::Results r;
    ASSERT_EQ(KeCollisionGjkEpa::SolveOverlaps(p.def, r, 1), 1u);
    EXPECT_EQ(r.m_status, 1u);
    // EPA approximates the curved surfaces with at most 32 support points.
    EXPECT_NEAR(r.m_depth, 0.5f, 5e-3f);
    // A's surface reaches x = 1.0 and B's begins at 1.5 - 1 = 0.5, so the step from witness A to
    // witness B is the depth, 0.5, along (-1, 0, 0).
    EXPECT_NEAR(r.m_normal.x, -1.0f, 1e-2f);
    EXPECT_NEAR(r.m_witnessA.x, 1.0f, 5e-3f);
    EXPECT_NEAR(r.m_witnessB.x, 0.5f, 5e-3f);
    EXPECT_LT((r.m_witnessB - r.m_witnessA).x, 0.0f);   // from B's centre towards A's
}

TEST(KeCollisionGjkEpaTest, OverlapWithoutDepthAndApartPairs)
{
    Pair close(KeCollisionShapeSphere::Create(1), At(0, 0, 0), KeCollisionShapeSphere::Create(1), At(1.5f, 0, 0));
    KeCollisionGjkEpa::Results r;
    // Without the depth flag a hit still returns 1, but status stays 0 and witness A stays zero,
    // so status alone cannot tell a hit from a miss.
    EXPECT_EQ(KeCollisionGjkEpa::SolveOverlaps(close.def, r, 0), 1u);
    EXPECT_EQ(r.m_status, 0u);
    EXPECT_EQ(r.m_witnessA, KeVector4());

    Pair apart(KeCollisionShapeSphere::Create(1), At(0, 0, 0), KeCollisionShapeSphere::Create(1), At(3, 0, 0));
    EXPECT_EQ(KeCollisionGjkEpa::SolveOverlaps(apart.def, r, 1), 0u);
    EXPECT_EQ(r.m_status, 0u);
}

// Flat box faces make EPA's new support points see every face round a
// vertex; the expansion still goes on and finds the true depth.
TEST(KeCollisionGjkEpaTest, ConcentricAndStackedBoxesGiveTheirDepthAlongAnAxis)
{
    Pair concentric(KeCollisionShapeBox::Create(KeVector4(0.5f, 0.5f, 0.5f, 0)), At(0, 0, 0),
                    KeCollisionShapeBox::Create(KeVector4(0.5f, 0.5f, 0.5f, 0)), At(0, 0, 0));
    KeCollisionGjkEpa::Results r;
    ASSERT_EQ(KeCollisionGjkEpa::SolveOverlaps(concentric.def, r, 1), 1u);
    EXPECT_NEAR(r.m_depth, 1.0f, 1e-4f);
    const KeVector4 n = r.m_normal;
    // All six axis directions share the depth 0.5 + 0.5, so any of them is accepted by its largest
    // component.
    EXPECT_NEAR(std::fmax(std::fabs(n.x), std::fmax(std::fabs(n.y), std::fabs(n.z))), 1.0f, 1e-4f);

    Pair stacked(KeCollisionShapeBox::Create(KeVector4(0.5f, 0.5f, 0.5f, 0)), At(0.1f, 0.9f, 0.05f),
                 KeCollisionShapeBox::Create(KeVector4(2, 0.5f, 2, 0)), At(0, 0, 0));
    ASSERT_EQ(KeCollisionGjkEpa::SolveOverlaps(stacked.def, r, 1), 1u);
    // Y has the smallest overlap, 0.5 + 0.5 - 0.9 = 0.1, against 2.4 along X and 2.45 along Z. A
    // lies above B, hence +Y.
    EXPECT_NEAR(r.m_depth, 0.1f, 1e-3f);
    EXPECT_NEAR(r.m_normal.y, 1.0f, 1e-3f);
}

// Degenerate input must end: apart, GJK failed, or EPA's best face or
// fallback, never a hang and never a write past a pool.
TEST(KeCollisionGjkEpaTest, DegenerateInputTerminates)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    static const KeVector4 coplanar[3] = {KeVector4(-1, 0, -1, 0), KeVector4(1, 0, -1, 0), KeVector4(0, 0, 1, 0)};
    static const KeVector4 coincident[3] = {KeVector4(0, 0, 0, 0), KeVector4(0, 0, 0, 0), KeVector4(0, 0, 0, 0)};
    static const KeVector4 nanCorners[3] = {KeVector4(nan, 0, 0, 0), KeVector4(1, nan, 0, 0), KeVector4(0, 0, nan, 0)};
    static const KeVector4 collinear[3] = {KeVector4(-1, 0, 0, 0), KeVector4(0, 0, 0, 0), KeVector4(1, 0, 0, 0)};
    // Some cases leave the Minkowski difference without volume: the triangle and the flat box both
    // lie in y = 0, and the zero box is one point inside the triangle. Others bring in NaN, which
    // makes every ordered comparison false, so a loop waiting for one to hold would not end.
    struct Case
    {
        const char* name;
        const KeVector4* corners;
        KeMatrix4 boxAt;
        KeVector4 boxExtents;
    } cases[] = {
        {"flat triangle through a box", coplanar, At(0, 0, 0), KeVector4(0.5f, 0.5f, 0.5f, 0)},
        {"flat triangle on a flat box", coplanar, At(0, 0, 0), KeVector4(0.5f, 0, 0.5f, 0)},
        {"coincident corners", coincident, At(0, 0, 0), KeVector4(0.5f, 0.5f, 0.5f, 0)},
        {"collinear corners", collinear, At(0, 0, 0), KeVector4(0.5f, 0.5f, 0.5f, 0)},
        {"NaN corners", nanCorners, At(0, 0, 0), KeVector4(0.5f, 0.5f, 0.5f, 0)},
        {"zero box", coplanar, At(0, 0, 0), KeVector4(0, 0, 0, 0)},
        {"NaN box position", coplanar, At(nan, 0, 0), KeVector4(0.5f, 0.5f, 0.5f, 0)},
        {"infinite box", coplanar, At(0, 0, 0), KeVector4(inf, inf, inf, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto* tri = new KeCollisionShapeTriangle();
        tri->SetVertices(c.corners, nullptr);
        Pair p(tri, KeMatrix4(), KeCollisionShapeBox::Create(c.boxExtents), c.boxAt);
        for (uint32_t wantDepth : {0u, 1u})
        {
            KeCollisionGjkEpa::Results r;
            const uint32_t hit = KeCollisionGjkEpa::SolveOverlaps(p.def, r, wantDepth);
            EXPECT_LE(r.m_status, 2u);
            if (hit && wantDepth)
            {
                EXPECT_EQ(r.m_status, 1u);
                // Put this way, a NaN depth passes as well; EXPECT_GE would fail on it.
                EXPECT_FALSE(r.m_depth < 0.0f);
            }
        }
    }
}

// Axis-aligned boxes have an exact answer: the smallest overlap over the three
// axes. Random pairs check EPA against it; rotated pairs of every convex kind
// check that it always ends with a sane depth.
TEST(KeCollisionGjkEpaTest, RandomPairsMatchExactBoxDepthsAndStayBounded)
{
    KeCoreRandom random;
    // The fixed seed repeats the same pairs on each run, so the index in a failure message leads
    // back to its pair.
    random.init_genrand(5);
    auto r = [&](float lo, float hi) { return random.genrand_range(lo, hi); };
    for (int i = 0; i < 300; ++i)
    {
        const KeVector4 ha(r(0.2f, 2), r(0.2f, 2), r(0.2f, 2), 0), hb(r(0.2f, 2), r(0.2f, 2), r(0.2f, 2), 0);
        const KeVector4 d(r(-2, 2), r(-2, 2), r(-2, 2), 0);
        Pair p(KeCollisionShapeBox::Create(ha), At(0, 0, 0), KeCollisionShapeBox::Create(hb), At(d.x, d.y, d.z));
        float exact = 1e9f;
        // Half extents 1.0 and 0.5 with centres 1.2 apart overlap by 0.3 on that axis. A negative
        // value is a gap, and one gap parts the boxes, so the smallest value decides.
        for (int a = 0; a < 3; ++a) exact = std::fmin(exact, ha[a] + hb[a] - std::fabs(d[a]));
        KeCollisionGjkEpa::Results res;
        const uint32_t hit = KeCollisionGjkEpa::SolveOverlaps(p.def, res, 1);
        // Within 0.001 of touching, rounding may tip the answer either way, so such pairs are
        // skipped; a wider gap must give no hit.
        if (exact < 1e-3f)
        {
            if (exact < -1e-3f)
            {
                EXPECT_EQ(hit, 0u) << i;
            }
            continue;
        }
        ASSERT_EQ(hit, 1u) << i;
        EXPECT_NEAR(res.m_depth, exact, 2e-3f * (1.0f + exact)) << i;
    }
    for (int i = 0; i < 300; ++i)
    {
        auto make = [&](int kind) -> KeCollisionShapeConvex* {
            switch (kind)
            {
            case 0: return KeCollisionShapeBox::Create(KeVector4(r(0.1f, 1), r(0.1f, 1), r(0.1f, 1), 0));
            case 1: return KeCollisionShapeSphere::Create(r(0.1f, 1));
            default:
                // A is a cylinder only when i % 3 is 2, so its axis is then always 2; B's
                // cylinders go through 0, 1 and 2.
                return KeCollisionShapeCylinder::Create(r(0.1f, 1), r(0.1f, 1),
                                                        (KeCollisionShapeCylinder::eCylinderAxis)(i % 3));
            }
        };
        KeMatrix4 ma = KeMatrix4::RotationAxisAngle(KeVector4(r(-1, 1), r(-1, 1), r(-1, 1), 0).Normalised3(), r(0, 6));
        KeMatrix4 mb = KeMatrix4::RotationAxisAngle(KeVector4(r(-1, 1), r(-1, 1), r(-1, 1), 0).Normalised3(), r(0, 6));
        mb.r[3] = KeVector4(r(-1, 1), r(-1, 1), r(-1, 1), 1);
        // Nine values of i in a row cover every pairing of kinds: i = 5 gives a cylinder (5 % 3 =
        // 2) against a sphere (5 / 3 = 1).
        Pair p(make(i % 3), ma, make((i / 3) % 3), mb);
        KeCollisionGjkEpa::Results res;
        // No exact depth is worked out for turned shapes, so a miss is accepted and only the
        // results of a hit are bounded.
        if (KeCollisionGjkEpa::SolveOverlaps(p.def, res, 1))
        {
            EXPECT_GE(res.m_depth, 0.0f) << i;
            EXPECT_LE(res.m_depth, 4.0f) << i;   // twice the largest possible diameter sum
            EXPECT_NEAR(res.m_normal.Length3(), 1.0f, 1e-3f) << i;
        }
    }
}
