#include "engine/collision/KeCollisionGjkEpa.h"

#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "engine/collision/KeCollisionMinkowskiShapeDef.h"
#include "engine/collision/KeCollisionShapeBox.h"
#include "engine/collision/KeCollisionShapeSphere.h"
#include "engine/collision/KeCollisionShapeTriangle.h"

namespace
{
KeMatrix4 At(float x, float y, float z)
{
    return KeMatrix4::Translation(KeVector4(x, y, z, 1));
}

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
    EXPECT_NEAR(r.m_normal.x, -1.0f, 1e-2f);
    EXPECT_NEAR(r.m_witnessA.x, 1.0f, 5e-3f);
    EXPECT_NEAR(r.m_witnessB.x, 0.5f, 5e-3f);
    EXPECT_LT((r.m_witnessB - r.m_witnessA).x, 0.0f);   // from B's centre towards A's
}

TEST(KeCollisionGjkEpaTest, OverlapWithoutDepthAndApartPairs)
{
    Pair close(KeCollisionShapeSphere::Create(1), At(0, 0, 0), KeCollisionShapeSphere::Create(1), At(1.5f, 0, 0));
    KeCollisionGjkEpa::Results r;
    EXPECT_EQ(KeCollisionGjkEpa::SolveOverlaps(close.def, r, 0), 1u);
    EXPECT_EQ(r.m_status, 0u);
    EXPECT_EQ(r.m_witnessA, KeVector4());

    Pair apart(KeCollisionShapeSphere::Create(1), At(0, 0, 0), KeCollisionShapeSphere::Create(1), At(3, 0, 0));
    EXPECT_EQ(KeCollisionGjkEpa::SolveOverlaps(apart.def, r, 1), 0u);
    EXPECT_EQ(r.m_status, 0u);
}

// Exactly concentric boxes give EPA support points inside faces of the
// difference, and the hull expansion stops early with its best face so far:
// a positive depth no deeper than the true one. A box resting on another
// (the common case) is measured along its axis.
TEST(KeCollisionGjkEpaTest, BoxesOverlapWithBoundedDepth)
{
    Pair concentric(KeCollisionShapeBox::Create(KeVector4(0.5f, 0.5f, 0.5f, 0)), At(0, 0, 0),
                    KeCollisionShapeBox::Create(KeVector4(0.5f, 0.5f, 0.5f, 0)), At(0, 0, 0));
    KeCollisionGjkEpa::Results r;
    ASSERT_EQ(KeCollisionGjkEpa::SolveOverlaps(concentric.def, r, 1), 1u);
    EXPECT_GT(r.m_depth, 0.0f);
    EXPECT_LE(r.m_depth, 1.0f + 1e-4f);

    Pair stacked(KeCollisionShapeBox::Create(KeVector4(0.5f, 0.5f, 0.5f, 0)), At(0.1f, 0.9f, 0.05f),
                 KeCollisionShapeBox::Create(KeVector4(2, 0.5f, 2, 0)), At(0, 0, 0));
    ASSERT_EQ(KeCollisionGjkEpa::SolveOverlaps(stacked.def, r, 1), 1u);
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
                EXPECT_FALSE(r.m_depth < 0.0f);
            }
        }
    }
}
