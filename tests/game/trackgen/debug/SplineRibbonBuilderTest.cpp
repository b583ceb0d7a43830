/*
 * Checks the builder that turns a line of spline points into a flat ribbon, drawn as a strip with
 * two vertices per point. A caller asks GetVertexCount for the size, provides vertex and index
 * arrays that large, and then calls Fill, which returns the number of vertices written; the Build
 * helper follows that order for the tests. Open, closed and degenerate lines are covered, along
 * with the corner sharpness formula and the vertex declaration.
 */
#include "game/trackgen/debug/SplineRibbonBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Spaces the length fractions by i / count, not i / (count - 1), so the last point stays short of
// 1: three points get 0, 1/3 and 2/3. On a closed line the rest belongs to the leg back to the
// start.
KeCoreArray<SplineInterpolatedPoint> MakePoints(std::initializer_list<KeVector4> positions)
{
    KeCoreArray<SplineInterpolatedPoint> points;
    const unsigned int count = (unsigned int)positions.size();
    unsigned int i = 0;
    for (const KeVector4& p : positions)
    {
        SplineInterpolatedPoint point;
        point.m_vPosition = p;
        point.m_fLengthFraction = count > 1 ? float(i) / float(count) : 0.0f;
        points.Add(point);
        ++i;
    }
    return points;
}

struct Ribbon
{
    std::vector<SplineRibbonVert> vertices;
    std::vector<unsigned short> indices;
    unsigned int written = 0;
};

// Sizes the arrays with the same closed flag that Fill receives; otherwise the closing pair would
// have no room. The extra index slot keeps 0xBEEF unless Fill writes too far.
Ribbon Build(const KeCoreArray<SplineInterpolatedPoint>& points, const SplineRibbonBuilder::Params& params)
{
    Ribbon ribbon;
    const unsigned int count = SplineRibbonBuilder::GetVertexCount(points.GetCount(), params.m_bClosed);
    // One spare slot each side of the expected count catches a write past the end.
    ribbon.vertices.resize(count + 1);
    ribbon.indices.resize(count + 1, 0xBEEF);
    ribbon.written = SplineRibbonBuilder::Fill(points, params, ribbon.vertices.data(), ribbon.indices.data());
    return ribbon;
}
}

// The count is 2 * (points + 1) when closed and 2 * points when open, but 0 without points. It is
// also 0 when the ribbon is too long: 65536 vertices use indices up to 65535, the largest 16-bit
// value. With 0xFFFFFFFF points, adding the closing one would wrap in 32 bits, and the answer must
// still be 0.
TEST(SplineRibbonBuilderTest, VertexCountIsTwoPerPointPlusAClosingPair)
{
    struct Case
    {
        unsigned int points;
        unsigned int closed;
        unsigned int expected;
    };
    const Case k_cases[] = {
        {0, 0, 0}, {0, 1, 0}, {1, 0, 2}, {1, 1, 4}, {3, 0, 6}, {3, 1, 8},
        // 16-bit strip indices: the last ribbon that fits, and the first that does not.
        {32768, 0, 65536}, {32767, 1, 65536}, {32768, 1, 0}, {0xFFFFFFFFu, 1, 0},
    };
    for (const Case& c : k_cases)
    {
        SCOPED_TRACE(testing::Message() << c.points << " points, closed " << c.closed);
        EXPECT_EQ(SplineRibbonBuilder::GetVertexCount(c.points, c.closed), c.expected);
    }
}

TEST(SplineRibbonBuilderTest, OpenStraightRibbonHasRightSideFirstRaisedAndCountingIndices)
{
    const KeCoreArray<SplineInterpolatedPoint> points =
        MakePoints({KeVector4(0, 0, 0), KeVector4(0, 2, 10), KeVector4(0, 4, 20)});
    SplineRibbonBuilder::Params params;
    params.m_fWidth = 4.0f;
    params.m_fHeightOffset = 1.0f;
    params.m_uColour = 0x80FF00FFu;
    params.m_uTextureRepeat = 3;

    const Ribbon ribbon = Build(points, params);
    ASSERT_EQ(ribbon.written, 6u);
    for (unsigned int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const SplineRibbonVert& right = ribbon.vertices[2 * i];
        const SplineRibbonVert& left = ribbon.vertices[2 * i + 1];
        // Forward is +z, so forward x Y, the right-hand side, is -x.
        EXPECT_FLOAT_EQ(right.m_afPosition[0], -2.0f);
        EXPECT_FLOAT_EQ(left.m_afPosition[0], 2.0f);
        EXPECT_FLOAT_EQ(right.m_afPosition[1], float(i) * 2.0f + 1.0f);
        EXPECT_FLOAT_EQ(right.m_afPosition[2], float(i) * 10.0f);
        EXPECT_EQ(right.m_afPosition[3], 1.0f);
        EXPECT_EQ(right.m_uColour, 0x80FF00FFu);
        EXPECT_EQ(right.m_afUV[0], 0.0f);
        EXPECT_EQ(left.m_afUV[0], 1.0f);
        // Three repeats times the length fraction i / 3, so V runs 0, 1, 2 and does not reach 3 on
        // an open line.
        EXPECT_FLOAT_EQ(right.m_afUV[1], 3.0f * float(i) / 3.0f);
        EXPECT_EQ(right.m_afUV[1], left.m_afUV[1]);
    }
    for (unsigned int i = 0; i < 6; ++i)
        EXPECT_EQ(ribbon.indices[i], i);
    EXPECT_EQ(ribbon.indices[6], 0xBEEF);
}

TEST(SplineRibbonBuilderTest, ClosedRibbonRepeatsTheFirstPairAtFullRepeat)
{
    const KeCoreArray<SplineInterpolatedPoint> points =
        MakePoints({KeVector4(0, 0, 0), KeVector4(10, 0, 0), KeVector4(10, 0, 10), KeVector4(0, 0, 10)});
    SplineRibbonBuilder::Params params;
    params.m_fWidth = 2.0f;
    params.m_fHeightOffset = 0.0f;
    params.m_uTextureRepeat = 2;
    params.m_bClosed = 1;

    const Ribbon ribbon = Build(points, params);
    // Four points and the closing pair make five pairs, with the repeated one at vertices 8 and 9.
    ASSERT_EQ(ribbon.written, 10u);
    for (unsigned int s = 0; s < 2; ++s)
    {
        SCOPED_TRACE(s);
        const SplineRibbonVert& first = ribbon.vertices[s];
        const SplineRibbonVert& repeat = ribbon.vertices[8 + s];
        // Compared exactly: a position worked out afresh with a slightly different direction would
        // leave a gap at the seam. V alone differs, 0 at the start and the full repeat of 2 at the
        // end, so the texture runs on over the closing leg instead of jumping back.
        for (unsigned int c = 0; c < 4; ++c)
            EXPECT_EQ(repeat.m_afPosition[c], first.m_afPosition[c]);
        EXPECT_EQ(repeat.m_afUV[0], first.m_afUV[0]);
        EXPECT_EQ(first.m_afUV[1], 0.0f);
        EXPECT_EQ(repeat.m_afUV[1], 2.0f);
    }
    // The first point looks only ahead (+x), so its right side is +z; the last
    // point looks from point 2 round to point 0, across the corner.
    EXPECT_FLOAT_EQ(ribbon.vertices[0].m_afPosition[2], 1.0f);
    EXPECT_FLOAT_EQ(ribbon.vertices[0].m_afPosition[0], 0.0f);
    // From (10, 10) to (0, 0) in x and z the direction is (-0.707, -0.707), and its right side is
    // (0.707, -0.707). With a half width of 1, the vertex beside (0, 10) lands at about (0.707,
    // 9.293).
    const float diagonal = std::sqrt(0.5f);
    EXPECT_FLOAT_EQ(ribbon.vertices[6].m_afPosition[0], diagonal);
    EXPECT_FLOAT_EQ(ribbon.vertices[6].m_afPosition[2], 10.0f - diagonal);
    for (unsigned int i = 0; i < 10; ++i)
        EXPECT_EQ(ribbon.indices[i], i);
}

TEST(SplineRibbonBuilderTest, DegenerateInputGivesNoWidthOrNothing)
{
    SplineRibbonBuilder::Params params;
    params.m_fWidth = 4.0f;

    // A lone point, and two points on top of each other, have no direction.
    for (unsigned int count : {1u, 2u})
    {
        SCOPED_TRACE(count);
        KeCoreArray<SplineInterpolatedPoint> points;
        for (unsigned int i = 0; i < count; ++i)
            points.Add(SplineInterpolatedPoint());
        const Ribbon ribbon = Build(points, params);
        // The vertices are still written, two per point, so the count agrees with GetVertexCount.
        // Both sides fall on the point itself, where a division by a zero length would have given
        // NaN.
        ASSERT_EQ(ribbon.written, 2u * count);
        for (unsigned int v = 0; v < ribbon.written; ++v)
        {
            EXPECT_EQ(ribbon.vertices[v].m_afPosition[0], 0.0f);
            EXPECT_EQ(ribbon.vertices[v].m_afPosition[2], 0.0f);
        }
    }

    KeCoreArray<SplineInterpolatedPoint> none;
    SplineRibbonVert vertex;
    unsigned short index = 0xBEEF;
    // Without points Fill returns 0 and leaves the index as it was. A null vertex array also gives
    // 0, even with enough points to build from.
    EXPECT_EQ(SplineRibbonBuilder::Fill(none, params, &vertex, &index), 0u);
    EXPECT_EQ(index, 0xBEEF);
    const KeCoreArray<SplineInterpolatedPoint> two = MakePoints({KeVector4(0, 0, 0), KeVector4(0, 0, 1)});
    EXPECT_EQ(SplineRibbonBuilder::Fill(two, params, nullptr, &index), 0u);
}

// Sharpness is pi / |angle|, capped at 1. An angle of 0.3 would give about 10.5 and is cut to 1,
// while a full turn of 2 pi gives 0.5; the sign does not matter. Zero and NaN must both come out
// as 1, and an infinite angle as 0.
TEST(SplineRibbonBuilderTest, CornerSharpnessIsPiOverTheAngleHeldToOne)
{
    const float pi = 3.14159265f;
    struct Case
    {
        float angle;
        float expected;
    };
    const Case k_cases[] = {
        {0.0f, 1.0f},
        {0.3f, 1.0f},
        {-pi, 1.0f},
        {2.0f * pi, 0.5f},
        {-4.0f * pi, 0.25f},
        {std::numeric_limits<float>::infinity(), 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f},
    };
    for (const Case& c : k_cases)
    {
        SCOPED_TRACE(c.angle);
        EXPECT_FLOAT_EQ(SplineRibbonBuilder::GetCornerSharpness(c.angle), c.expected);
    }
}

// Four floats fill bytes 0 to 15, four colour bytes follow at 16, and two floats of UV start at
// 20. The expected tables have three rows each, and the loop runs to k_declarationCount, so a new
// element in the declaration needs a row in every table.
TEST(SplineRibbonBuilderTest, RibbonLayoutMatchesItsDeclaration)
{
    const unsigned short k_offsets[] = {0, 16, 20};
    const unsigned char k_types[] = {VertexDeclarationStreamInfo::k_TYPE_FLOAT, VertexDeclarationStreamInfo::k_TYPE_UBYTE,
                                     VertexDeclarationStreamInfo::k_TYPE_FLOAT};
    const unsigned char k_counts[] = {4, 4, 2};
    const unsigned char k_usages[] = {VertexDeclarationStreamInfo::k_USAGE_POSITION,
                                      VertexDeclarationStreamInfo::k_USAGE_COLOUR,
                                      VertexDeclarationStreamInfo::k_USAGE_TEXCOORD};
    for (unsigned int i = 0; i < SplineRibbonVert::k_declarationCount; ++i)
    {
        SCOPED_TRACE(i);
        const VertexDeclarationStreamInfo& element = SplineRibbonVert::k_declaration[i];
        EXPECT_EQ(element.m_uStream, 0);
        EXPECT_EQ(element.m_uOffset, k_offsets[i]);
        EXPECT_EQ(element.m_uType, k_types[i]);
        EXPECT_EQ(element.m_uCount, k_counts[i]);
        EXPECT_EQ(element.m_uUsage, k_usages[i]);
        EXPECT_EQ(element.m_uUsageIndex, 0);
    }
}
