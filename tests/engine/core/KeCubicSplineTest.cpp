/*
 * Checks a cubic spline through 4D points, first the evaluation of a single Hermite segment and
 * then whole splines. A spline is used in a fixed order: add the points, call Finalise to work out
 * length and tangents, then ask for positions by distance or by ratio of the total length.
 * Expected values are small enough to work out by hand, and the last test covers splines with no
 * points, one point or repeated points.
 */
#include "engine/core/KeCubicSpline.h"

#include <gtest/gtest.h>

namespace {

void ExpectNear(const KeVector4& a, const KeVector4& b, float eps = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
    EXPECT_NEAR(a.w, b.w, eps);
}

}  // namespace

TEST(KeCubicSplineTest, HermiteSegmentCases)
{
    struct Case
    {
        const char* name;
        KeVector4 p0, v0, p1, v1;
        float t;
        KeVector4 expected;
    };
    const KeVector4 a(1, 2, 3, 4), b(5, -6, 7, 8);
    // At t = 0 and t = 1 the velocity weights are zero, so the first two cases pass arbitrary
    // velocities and must still return the points themselves.
    const Case cases[] = {
        {"start", a, {9, 9, 9, 9}, b, {-9, 3, 1, 0}, 0.0f, a},
        {"end", a, {9, 9, 9, 9}, b, {-9, 3, 1, 0}, 1.0f, b},
        // Velocities equal to the chord make the segment a straight line.
        {"linear midpoint", a, b - a, b, b - a, 0.5f, (a + b) * 0.5f},
        {"linear quarter", a, b - a, b, b - a, 0.25f, a + (b - a) * 0.25f},
        // Zero velocities: smoothstep 3t^2 - 2t^3, 0.15625 at t = 0.25.
        {"ease in out", KeVector4(0, 0, 0, 0), KeVector4(), KeVector4(1, 2, 0, 0), KeVector4(), 0.25f,
         KeVector4(0.15625f, 0.3125f, 0, 0)},
        // p0 = p1 = 0, v0 = 1, v1 = 0: t - 2t^2 + t^3 = 0.125 at t = 0.5.
        {"velocity only", KeVector4(), KeVector4(1, 0, 0, 0), KeVector4(), KeVector4(), 0.5f,
         KeVector4(0.125f, 0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts at -1 in each component so that a component left unwritten shows up.
        KeVector4 out(-1, -1, -1, -1);
        KeCubicSpline::GetPositionWithVels(c.p0, c.v0, c.p1, c.v1, out, c.t);
        ExpectNear(out, c.expected);
    }
}

TEST(KeCubicSplineTest, TwoPointsEvaluateAsStraightLine)
{
    KeCubicSpline spline;
    spline.AddPoint(KeVector4(0, 0, 0, 1));
    spline.AddPoint(KeVector4(4, 0, 3, 1));
    spline.Finalise();
    // The chord is (4, 0, 3), so its length is sqrt(16 + 9) = 5.
    EXPECT_EQ(spline.GetTotalLength(), 5.0f);
    EXPECT_EQ(spline.GetPoint(0).tangent, KeVector4());
    EXPECT_EQ(spline.GetPoint(1).tangent, KeVector4());
    KeVector4 out;
    spline.GetPositionFromRatio(out, 0.5f);
    ExpectNear(out, KeVector4(2, 0, 1.5f, 1));
    // Smoothstep along the chord with zero tangents.
    spline.GetPositionFromDistance(out, 1.25f);
    // Distance 1.25 of 5 gives t = 0.25, which smoothstep turns into 0.15625, so the point is
    // (0.625, 0, 0.46875). At the half ratio smoothstep gives 0.5 again, which is why that point
    // is the plain midpoint.
    ExpectNear(out, KeVector4(4 * 0.15625f, 0, 3 * 0.15625f, 1));
}

TEST(KeCubicSplineTest, DistanceClampsAndHitsPointsExactly)
{
    KeCubicSpline spline;
    const KeVector4 points[] = {{0, 0, 0, 0}, {10, 0, 0, 0}, {10, 0, 10, 0}, {20, 5, 10, 0}};
    for (const KeVector4& p : points) spline.AddPoint(p);
    spline.Finalise();
    // The length is the sum of straight chords, 10 + 10 + sqrt(10² + 5²), and not the arc length
    // of the curve.
    EXPECT_FLOAT_EQ(spline.GetTotalLength(), 20.0f + std::sqrt(125.0f));

    KeVector4 out;
    spline.GetPositionFromRatio(out, 1.0f);
    EXPECT_EQ(out, points[3]);
    spline.GetPositionFromDistance(out, 1e9f);
    EXPECT_EQ(out, points[3]);
    spline.GetPositionFromDistance(out, -3.0f);
    EXPECT_EQ(out, points[0]);
    // Segment starts evaluate at t = 0, which is the point itself.
    spline.GetPositionFromDistance(out, 10.0f);
    ExpectNear(out, points[1]);
    spline.GetPositionFromDistance(out, 20.0f);
    ExpectNear(out, points[2]);
}

TEST(KeCubicSplineTest, FinaliseTangents)
{
    KeCubicSpline spline;
    spline.AddPoint(KeVector4(0, 0, 0, 0));
    spline.AddPoint(KeVector4(10, 0, 0, 0));
    spline.AddPoint(KeVector4(10, 0, 10, 0));
    spline.Finalise();
    // Interior: normalise(normalise(next - p) - normalise(prev - p)).
    const float h = std::sqrt(0.5f);
    // Here the unit vectors to the neighbours are (0, 0, 1) and (-1, 0, 0). Their difference (1,
    // 0, 1) normalises to h in x and z.
    ExpectNear(spline.GetPoint(1).tangent, KeVector4(h, 0, h, 0));
    // Ends: (3 (p1 - p0) / L - t1) / 2.
    ExpectNear(spline.GetPoint(0).tangent, KeVector4((3.0f - h) * 0.5f, 0, -h * 0.5f, 0));
    // The last segment runs 10 along z, so 3 (p2 - p1) / L is (0, 0, 3); subtracting (h, 0, h) and
    // halving gives these values.
    ExpectNear(spline.GetPoint(2).tangent, KeVector4(-h * 0.5f, 0, (3.0f - h) * 0.5f, 0));
}

TEST(KeCubicSplineTest, DegenerateSplinesStayFinite)
{
    KeCubicSpline spline;
    KeVector4 out(7, 7, 7, 7);
    spline.GetPositionFromRatio(out, 0.5f);
    EXPECT_EQ(out, KeVector4(7, 7, 7, 7));  // no points: untouched

    spline.AddPoint(KeVector4(1, 2, 3, 0));
    spline.Finalise();
    spline.GetPositionFromRatio(out, 0.5f);
    EXPECT_EQ(out, KeVector4(1, 2, 3, 0));

    // A repeated point at the start makes a zero-length first segment.
    spline.AddPoint(KeVector4(1, 2, 3, 0));
    spline.AddPoint(KeVector4(5, 2, 3, 0));
    spline.AddPoint(KeVector4(5, 2, 7, 0));
    // Finalise runs again because points were added since the last call. The chords are now 0, 4
    // and 4, and dividing by the first one would give a result that is not finite.
    spline.Finalise();
    for (float ratio : {0.0f, 0.1f, 0.5f, 0.9f})
    {
        SCOPED_TRACE(ratio);
        spline.GetPositionFromRatio(out, ratio);
        EXPECT_TRUE(KeIsFinite4(out));
    }

    spline.Clear();
    EXPECT_EQ(spline.GetPointCount(), 0u);
    EXPECT_EQ(spline.GetTotalLength(), 0.0f);
}
