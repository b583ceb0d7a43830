#include "game/trackgen/TrackGeneratorMaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
unsigned int Bits(float v)
{
    unsigned int b = 0;
    std::memcpy(&b, &v, sizeof(b));
    return b;
}
}

// The lane scan keeps the value, and the encoding of a zero, that comparing
// the samples one by one in order keeps; NaN samples never win.
TEST(TrackGeneratorMathsTest, WidenOverMatchesAnOrderedScan)
{
    struct Case
    {
        const char* name;
        std::vector<float> values;
        float lo, hi;
    };
    std::vector<float> many;
    for (unsigned int i = 0; i < 37; ++i)
        many.push_back(std::sin(float(i)) * 10.0f);
    std::vector<float> zeros(29, 0.0f);
    zeros[3] = -0.0f;
    zeros[20] = -0.0f;
    std::vector<float> negativeFirst = zeros;
    negativeFirst[0] = -0.0f;
    std::vector<float> withNan = many;
    withNan[0] = NAN;
    withNan[17] = NAN;
    const Case cases[] = {
        {"empty", {}, 3.0f, -3.0f},
        {"short", {2.0f, -1.0f, 5.0f}, 1e37f, -1e37f},
        {"many", many, 1e37f, -1e37f},
        {"start already beyond", many, -100.0f, 100.0f},
        {"zeros of both signs", zeros, 1e37f, -1e37f},
        {"negative zero first", negativeFirst, 1e37f, -1e37f},
        {"zero start", zeros, -0.0f, 0.0f},
        {"NaN samples", withNan, 1e37f, -1e37f},
        {"NaN start", many, NAN, NAN},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        float lo = c.lo, hi = c.hi;
        for (float v : c.values)
        {
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        GenericMap<float> map((unsigned int)c.values.size(), 1u);
        for (unsigned int i = 0; i < c.values.size(); ++i)
            map.SetValue(i, 0, c.values[i]);
        float gotLo = c.lo, gotHi = c.hi;
        TrackGeneratorMaths::WidenOver(map, gotLo, gotHi);
        EXPECT_EQ(Bits(gotLo), Bits(lo));
        EXPECT_EQ(Bits(gotHi), Bits(hi));
    }
}
