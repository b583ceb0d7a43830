/*
 * Checks a curve of evenly spaced samples that is read by linear or Catmull-Rom interpolation. A
 * lookup turns x into a sample position through the inverse step, clamps it to the ends and
 * multiplies the result by the Y scale. A curve without samples of its own reads from shared null
 * data; Initialise or Reserve gives it owned storage. The tests cover both lookups, odd inputs,
 * storage reuse and copying.
 */
#include "engine/core/KeCoreDataCurve.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Samples go in before the limits, since the step depends on both the count and the range.
// Initialise copies the values, so the initializer list may die after the call.
KeCoreDataCurve MakeCurve(std::initializer_list<float> values, float xMin, float xMax, float yScale = 1.0f)
{
    KeCoreDataCurve curve;
    curve.Initialise(static_cast<unsigned int>(values.size()), values.begin());
    curve.SetXLimits(xMin, xMax);
    curve.SetYScale(yScale);
    return curve;
}

}  // namespace

TEST(KeCoreDataCurveTest, NewCurveIsNullCurveReadingZero)
{
    const KeCoreDataCurve curve;
    EXPECT_FALSE(curve.IsOwned());
    // The null curve counts two zero samples, one interval over 0 to 1, which is why the step and
    // its inverse are both 1.
    EXPECT_EQ(curve.GetCount(), 2u);
    EXPECT_EQ(curve.GetCapacity(), 2u);
    EXPECT_EQ(curve.GetXMin(), 0.0f);
    EXPECT_EQ(curve.GetXMax(), 1.0f);
    EXPECT_EQ(curve.GetYScale(), 1.0f);
    EXPECT_EQ(curve.GetStep(), 1.0f);
    EXPECT_EQ(curve.GetInverseStep(), 1.0f);
    for (float x : {-1.0f, 0.0f, 0.5f, 3.0f})
    {
        EXPECT_EQ(curve.LinearLookup(x), 0.0f);
        EXPECT_EQ(curve.SmoothLookup(x), 0.0f);
    }
}

TEST(KeCoreDataCurveTest, LookupsInterpolateAndClampToEnds)
{
    const KeCoreDataCurve curve = MakeCurve({0.0f, 10.0f, 20.0f}, 0.0f, 2.0f);
    struct Case
    {
        float x, linear, smooth;
    };
    // At the samples both lookups agree; between them Catmull-Rom bends the
    // line because the end samples are repeated past the ends.
    const Case cases[] = {
        {-5.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f},   {0.5f, 5.0f, 4.375f}, {1.0f, 10.0f, 10.0f},
        {1.5f, 15.0f, 15.625f}, {2.0f, 20.0f, 20.0f}, {9.0f, 20.0f, 20.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.x);
        EXPECT_FLOAT_EQ(curve.LinearLookup(c.x), c.linear);
        EXPECT_FLOAT_EQ(curve.SmoothLookup(c.x), c.smooth);
    }
    const KeCoreDataCurve scaled = MakeCurve({0.0f, 10.0f, 20.0f}, 0.0f, 2.0f, -0.5f);
    EXPECT_FLOAT_EQ(scaled.LinearLookup(0.5f), -2.5f);
    EXPECT_FLOAT_EQ(scaled.SmoothLookup(1.0f), -5.0f);
}

TEST(KeCoreDataCurveTest, SmoothLookupUsesNeighbourSamples)
{
    const KeCoreDataCurve curve = MakeCurve({0.0f, 1.0f, 0.0f, 1.0f}, 0.0f, 3.0f);
    // p0 = 0, p1 = 1, p2 = 0, p3 = 1 at f = 0.5:
    // 1 + 0 * 0.5 + (0 - 2.5 + 0 - 0.5) * 0.25 + (0 + 1.5 - 0 + 0.5) * 0.125 = 0.5
    EXPECT_FLOAT_EQ(curve.SmoothLookup(1.5f), 0.5f);
    EXPECT_FLOAT_EQ(curve.SmoothLookup(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(curve.SmoothLookup(2.0f), 0.0f);
}

TEST(KeCoreDataCurveTest, OneSampleReadsAsConstant)
{
    const float value = 7.0f;
    KeCoreDataCurve curve;
    curve.Initialise(1, &value);
    curve.SetXLimits(0.0f, 10.0f);
    curve.SetYScale(2.0f);
    EXPECT_EQ(curve.GetCount(), 1u);
    // One sample spans no interval, so the inverse step is set to 0 instead of dividing by zero,
    // and each x lands on the sample: 7 * 2 = 14.
    EXPECT_EQ(curve.GetInverseStep(), 0.0f);
    for (float x : {-1.0f, 0.0f, 4.0f, 10.0f, 100.0f})
    {
        SCOPED_TRACE(x);
        EXPECT_EQ(curve.LinearLookup(x), 14.0f);
        EXPECT_EQ(curve.SmoothLookup(x), 14.0f);
    }
}

TEST(KeCoreDataCurveTest, DegenerateRangesAndOddInputsStayInside)
{
    // A zero-width range, NaN and huge x must neither read outside the samples
    // nor produce NaN from the index arithmetic.
    const KeCoreDataCurve flat = MakeCurve({3.0f, 9.0f}, 4.0f, 4.0f);
    EXPECT_EQ(flat.LinearLookup(4.0f), 3.0f);
    // With no width, even an x far to the right reads the first sample, not the last.
    EXPECT_EQ(flat.LinearLookup(100.0f), 3.0f);
    const KeCoreDataCurve curve = MakeCurve({1.0f, 2.0f, 3.0f}, 0.0f, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN fails every ordered comparison, so the clamp has to send it to a valid index, here the
    // first.
    EXPECT_EQ(curve.LinearLookup(nan), 1.0f);
    EXPECT_EQ(curve.LinearLookup(inf), 3.0f);
    EXPECT_EQ(curve.SmoothLookup(-inf), 1.0f);
    // This x is finite, but two intervals per unit double it past the float maximum of about
    // 3.4e38. The clamp must therefore come before the conversion to an integer index.
    EXPECT_EQ(curve.LinearLookup(3e38f), 3.0f);
    const KeCoreDataCurve reversed = MakeCurve({1.0f, 2.0f, 3.0f}, 1.0f, 0.0f);
    // Reversed limits promise only a result within the sample values, not a particular one.
    EXPECT_TRUE(reversed.LinearLookup(0.5f) >= 1.0f && reversed.LinearLookup(0.5f) <= 3.0f);
}

TEST(KeCoreDataCurveTest, InitialiseReusesOwnedStorageAndFillsSpareSlots)
{
    KeCoreDataCurve curve;
    const float eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    curve.Initialise(8, eight);
    const float* storage = curve.GetSamples();
    const float three[3] = {10, 20, 30};
    curve.Initialise(3, three);
    EXPECT_EQ(curve.GetSamples(), storage);
    EXPECT_EQ(curve.GetCapacity(), 8u);
    EXPECT_EQ(curve.GetCount(), 3u);
    // Slots past the count repeat the last sample, 30, up to the capacity of 8.
    const float expected[8] = {10, 20, 30, 30, 30, 30, 30, 30};
    for (unsigned int i = 0; i < 8; ++i) EXPECT_EQ(curve.GetSamples()[i], expected[i]) << i;

    // Null samples mean zeros in the whole storage, not just in the two counted slots.
    curve.Initialise(2, nullptr);
    for (unsigned int i = 0; i < 8; ++i) EXPECT_EQ(curve.GetSamples()[i], 0.0f) << i;

    // A count of 0 ignores the pointer, drops the owned storage and goes back to the null curve
    // with its count of 2.
    curve.Initialise(0, eight);
    EXPECT_FALSE(curve.IsOwned());
    EXPECT_EQ(curve.GetCount(), 2u);
    EXPECT_EQ(curve.LinearLookup(0.5f), 0.0f);
}

TEST(KeCoreDataCurveTest, ReserveKeepsCountCoveredByStorage)
{
    KeCoreDataCurve curve;
    curve.Reserve(1);  // shared null data: must allocate, and still cover the count of 2
    EXPECT_TRUE(curve.IsOwned());
    EXPECT_GE(curve.GetCapacity(), curve.GetCount());
    EXPECT_EQ(curve.LinearLookup(0.5f), 0.0f);

    const float five[5] = {1, 2, 3, 4, 5};
    curve.Initialise(5, five);
    const float* storage = curve.GetSamples();
    // A request below the present capacity keeps the block, so sample pointers stay valid; the
    // larger one below grows to exactly 32.
    curve.Reserve(4);
    EXPECT_EQ(curve.GetSamples(), storage);
    curve.Reserve(32);
    EXPECT_EQ(curve.GetCapacity(), 32u);
    EXPECT_EQ(curve.GetCount(), 5u);
}

TEST(KeCoreDataCurveTest, GetYLimitsScalesExtremes)
{
    float low = 0.0f, high = 0.0f;
    MakeCurve({3.0f, -1.0f, 7.0f}, 0.0f, 1.0f, 2.0f).GetYLimits(low, high);
    EXPECT_EQ(low, -2.0f);
    EXPECT_EQ(high, 14.0f);
    // The limits are scaled but not swapped: -1 * -1 = 1 is still the low and 7 * -1 = -7 the
    // high. With a negative scale low therefore exceeds high.
    MakeCurve({3.0f, -1.0f, 7.0f}, 0.0f, 1.0f, -1.0f).GetYLimits(low, high);
    EXPECT_EQ(low, 1.0f);
    EXPECT_EQ(high, -7.0f);
}

TEST(KeCoreDataCurveTest, CopiesOwnTheirSamples)
{
    KeCoreDataCurve a = MakeCurve({1.0f, 2.0f, 3.0f}, 0.0f, 2.0f, 3.0f);
    KeCoreDataCurve b(a);
    KeCoreDataCurve c;
    c = a;
    EXPECT_NE(b.GetSamples(), a.GetSamples());
    a.GetSamples()[1] = 100.0f;
    // Still 2 * 3 = 6; shared samples would give 100 * 3 = 300.
    EXPECT_EQ(b.LinearLookup(1.0f), 6.0f);
    EXPECT_EQ(c.LinearLookup(1.0f), 6.0f);
    c = KeCoreDataCurve();
    EXPECT_FALSE(c.IsOwned());
    EXPECT_EQ(c.LinearLookup(1.0f), 0.0f);
}
