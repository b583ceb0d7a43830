/*
 * Checks which point of a one to four point simplex UpdateClosest finds nearest the origin, and
 * how many points it keeps. It returns 1 with the result in m_V and m_count, or 0 when the simplex
 * is too flat to solve.
 */
#include "engine/collision/KeCollisionSimplex.h"

#include <gtest/gtest.h>

namespace
{
// Simplex whose shape points are W itself on P and zero on Q.
KeCollisionSimplex Make(std::initializer_list<KeVector4> points)
{
    KeCollisionSimplex s;
    for (const KeVector4& w : points) s.AddPoint(w, w, KeVector4());
    return s;
}
}

TEST(KeCollisionSimplexTest, ClosestPointPerSimplexSize)
{
    KeCollisionSimplex one = Make({KeVector4(1, 0, 0, 0)});
    EXPECT_EQ(one.UpdateClosest(), 1u);
    EXPECT_EQ(one.m_V, KeVector4(1, 0, 0, 0));
    EXPECT_EQ(one.m_count, 1u);

    KeCollisionSimplex line = Make({KeVector4(1, 1, 0, 0), KeVector4(-1, 1, 0, 0)});
    EXPECT_EQ(line.UpdateClosest(), 1u);
    EXPECT_EQ(line.m_count, 2u);
    EXPECT_EQ(line.m_V, KeVector4(0, 1, 0, 0));

    // The origin lies before the first end of this segment, so the result clamps to (1, 0, 0) and
    // the other point is dropped.
    KeCollisionSimplex beyond = Make({KeVector4(1, 0, 0, 0), KeVector4(2, 0, 0, 0)});
    EXPECT_EQ(beyond.UpdateClosest(), 1u);
    EXPECT_EQ(beyond.m_count, 1u);
    EXPECT_EQ(beyond.m_V, KeVector4(1, 0, 0, 0));

    // The origin projects inside the face, with weights 1/4, 1/4 and 1/2, so no point may be
    // dropped.
    KeCollisionSimplex triangle = Make({KeVector4(-1, 2, -1, 0), KeVector4(1, 2, -1, 0), KeVector4(0, 2, 1, 0)});
    EXPECT_EQ(triangle.UpdateClosest(), 1u);
    EXPECT_EQ(triangle.m_count, 3u);
    EXPECT_NEAR(triangle.m_V.y, 2.0f, 1e-6f);
    EXPECT_NEAR(triangle.m_V.x, 0.0f, 1e-6f);

    // The origin is inside this tetrahedron, so the closest point is the origin itself and all
    // four points stay.
    KeCollisionSimplex around = Make({KeVector4(1, -1, -1, 0), KeVector4(-1, -1, -1, 0), KeVector4(0, -1, 1, 0),
                                      KeVector4(0, 1, 0, 0)});
    EXPECT_EQ(around.UpdateClosest(), 1u);
    EXPECT_EQ(around.m_V, KeVector4());
    EXPECT_EQ(around.m_count, 4u);
}

TEST(KeCollisionSimplexTest, FlatTetrahedronIsInvalid)
{
    // The fourth point is only 0.00001 off the plane of the others, leaving almost no volume.
    KeCollisionSimplex flat = Make({KeVector4(1, 1, 0, 0), KeVector4(-1, 1, 0, 0), KeVector4(0, 1, 1, 0),
                                    KeVector4(0.5f, 1.00001f, 0.5f, 0)});
    EXPECT_EQ(flat.UpdateClosest(), 0u);
    KeBaryCentrics bc;
    EXPECT_EQ(KeCollisionSimplex::ClosestPointTetrahedron(KeVector4(), flat.m_W[0], flat.m_W[1], flat.m_W[2],
                                                          flat.m_W[3], bc),
              0u);
    EXPECT_EQ(bc.m_degenerate, 1u);
    EXPECT_EQ(flat.AddPoint(KeVector4(), KeVector4(), KeVector4()), 0u);   // never a fifth point
}
