#include "engine/core/KeSplineNURBS.h"

#include "engine/core/KeSplineResource.h"

#include <gtest/gtest.h>

namespace {

void ExpectNear(const KeVector4& a, const KeVector4& b, float eps = 1e-6f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
    EXPECT_NEAR(a.w, b.w, eps);
}

// Direct recursion, as the basis is defined, for comparing the table form
// bit for bit.
float ReferenceBasis(const float* t, float u, int i, int k)
{
    if (k == 1) return (t[i] <= u && u <= t[i + 1]) ? 1.0f : 0.0f;
    const float leftDenom = t[i + k - 1] - t[i];
    const float rightDenom = t[i + k] - t[i + 1];
    const float a = leftDenom > 0.0f ? (u - t[i]) / leftDenom * ReferenceBasis(t, u, i, k - 1) : 0.0f;
    const float b = rightDenom > 0.0f ? (t[i + k] - u) / rightDenom * ReferenceBasis(t, u, i + 1, k - 1) : 0.0f;
    return a + b;
}

}  // namespace

TEST(KeSplineNURBSTest, DegreeOneCases)
{
    const KeVector4 a(1, 2, 3, 4), b(5, -6, 7, 8), c(-2, 0, 9, 1);
    struct Case
    {
        const char* name;
        unsigned int count;
        float knots[5];
        float u;
        KeVector4 expected;
    };
    const Case cases[] = {
        {"line start", 2, {0, 0, 1, 1}, 0.0f, a},
        {"line interior", 2, {0, 0, 1, 1}, 0.25f, a + (b - a) * 0.25f},
        {"line end", 2, {0, 0, 1, 1}, 1.0f, b},
        // On an interior knot both neighbouring order-1 intervals count, so the
        // middle point gets weight 2 and the curve lands on twice that point.
        {"interior knot", 3, {0, 0, 0.5f, 1, 1}, 0.5f, b * 2.0f},
        {"between knots", 3, {0, 0, 0.5f, 1, 1}, 0.75f, (b + c) * 0.5f},
        {"outside", 3, {0, 0, 0.5f, 1, 1}, 1.5f, KeVector4()},
    };
    const KeVector4 points[3] = {a, b, c};
    for (const Case& cs : cases)
    {
        SCOPED_TRACE(cs.name);
        KeSplineNURBS spline;
        ASSERT_EQ(spline.Create(1, cs.count, points, cs.knots, 0), 1u);
        KeVector4 out(9, 9, 9, 9);
        spline.Evaluate(cs.u, out);
        ExpectNear(out, cs.expected);
    }
}

TEST(KeSplineNURBSTest, TableMatchesRecursionBitForBit)
{
    // Cubic with repeated and uneven knots, sampled across and on the knots.
    const float knots[] = {0, 0, 0, 0, 0.2f, 0.2f, 0.55f, 0.9f, 1, 1, 1, 1};
    KeVector4 points[8];
    for (int i = 0; i < 8; ++i) points[i] = KeVector4(float(i), float(i * i) * 0.5f, -float(i), 1.0f);
    KeSplineNURBS spline;
    ASSERT_EQ(spline.Create(3, 8, points, knots, 7), 1u);
    EXPECT_EQ(spline.GetKnotCount(), 12u);
    EXPECT_EQ(spline.GetFlags(), 7u);
    for (int s = 0; s <= 40; ++s)
    {
        const float u = float(s) / 40.0f;
        SCOPED_TRACE(u);
        KeVector4 expected;
        for (int i = 0; i < 8; ++i)
        {
            const float w = ReferenceBasis(knots, u, i, 4);
            ASSERT_EQ(spline.CoxDeBoor(u, i, 4), w) << i;
            if (w != 0.0f) expected += points[i] * w;
        }
        KeVector4 out;
        spline.Evaluate(u, out);
        ASSERT_EQ(out, expected);
    }
    // Indexes beyond the knot vector read as 0 instead of outside it.
    EXPECT_EQ(spline.CoxDeBoor(0.5f, 8, 4), 0.0f);
    EXPECT_EQ(spline.CoxDeBoor(0.5f, -1, 2), 0.0f);
    EXPECT_EQ(spline.CoxDeBoor(0.5f, 0, 0), 0.0f);
}

TEST(KeSplineNURBSTest, EmptyAndRecreatedCurves)
{
    KeSplineNURBS spline;
    KeVector4 out(1, 1, 1, 1);
    spline.Evaluate(0.5f, out);
    EXPECT_EQ(out, KeVector4());

    const KeVector4 points[2] = {{0, 0, 0, 0}, {2, 0, 0, 0}};
    const float knots[4] = {0, 0, 1, 1};
    ASSERT_EQ(spline.Create(1, 2, points, knots, 0), 1u);
    // Sizes that overflow leave an empty curve rather than reading past the arrays.
    EXPECT_EQ(spline.Create(0xFFFFFFFFu, 2, points, knots, 0), 0u);
    EXPECT_EQ(spline.GetPointCount(), 0u);
    spline.Evaluate(0.5f, out);
    EXPECT_EQ(out, KeVector4());
    ASSERT_EQ(spline.Create(1, 2, points, knots, 0), 1u);
    spline.Evaluate(0.5f, out);
    EXPECT_EQ(out, KeVector4(1, 0, 0, 0));
}

TEST(KeSplineNURBSTest, CreateFromResourceCopiesLoadedData)
{
    // Field offsets are read in place from packs.
    KeSplineResource resource;
    const char* base = reinterpret_cast<const char*>(&resource);
    EXPECT_EQ(reinterpret_cast<const char*>(&resource.m_name) - base, 8);
    EXPECT_EQ(reinterpret_cast<const char*>(&resource.m_pPoints) - base, 32);
    EXPECT_EQ(reinterpret_cast<const char*>(&resource.m_count) - base, 48);
    EXPECT_EQ(reinterpret_cast<const char*>(&resource.m_degree) - base, 56);
    EXPECT_EQ(reinterpret_cast<const char*>(&resource.m_flags) - base, 60);

    KeVector4 points[3] = {{0, 0, 0, 0}, {1, 2, 0, 0}, {4, 0, 0, 0}};
    float knots[5] = {0, 0, 0.5f, 1, 1};
    resource.SetNotCounted();
    resource.m_pPoints = points;
    resource.m_pKnots = knots;
    resource.m_count = 3;
    resource.m_degree = 1;
    resource.m_flags = 5;

    KeSplineNURBS spline;
    ASSERT_EQ(spline.CreateFromResource(&resource), 1u);
    EXPECT_EQ(spline.GetFlags(), 5u);
    // A copy: changing the loaded data afterwards changes nothing.
    points[1] = KeVector4(100, 100, 100, 100);
    KeVector4 out;
    spline.Evaluate(0.5f, out);
    EXPECT_EQ(out, KeVector4(2, 4, 0, 0));

    EXPECT_EQ(spline.CreateFromResource(nullptr), 0u);
    EXPECT_EQ(spline.GetPointCount(), 0u);
    spline.Evaluate(0.5f, out);
    EXPECT_EQ(out, KeVector4());
}

TEST(KeSplineNURBSTest, LongCurvesMatchShortOnes)
{
    // A curve long enough to need more than the evaluator's fixed scratch space
    // must give the same points where it coincides with a short one: a uniform
    // degree-1 curve is the polyline through its points.
    const unsigned int count = 200;
    KeVector4 points[count];
    float knots[count + 2];
    for (unsigned int i = 0; i < count; ++i) points[i] = KeVector4(float(i), float(i % 7), 0, 0);
    knots[0] = 0.0f;
    for (unsigned int i = 0; i < count; ++i) knots[i + 1] = float(i) / float(count - 1);
    knots[count + 1] = 1.0f;
    KeSplineNURBS spline;
    ASSERT_EQ(spline.Create(1, count, points, knots, 0), 1u);
    for (unsigned int i = 1; i + 1 < count; i += 37)
    {
        SCOPED_TRACE(i);
        const float u = (float(i) + 0.5f) / float(count - 1);
        KeVector4 out;
        spline.Evaluate(u, out);
        EXPECT_NEAR(out.x, float(i) + 0.5f, 1e-3f);
        EXPECT_NEAR(out.y, (points[i].y + points[i + 1].y) * 0.5f, 1e-3f);
    }
}
