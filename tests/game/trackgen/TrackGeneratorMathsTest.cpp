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

// A run scanned in pieces, each from an empty range, and the pieces' figures
// widened in order, keeps what one scan of the whole run keeps: the value
// and the encoding of a zero, whichever piece holds the first best sample.
TEST(TrackGeneratorMathsTest, PiecesWidenedInOrderMatchOneScan)
{
    struct Case
    {
        const char* name;
        std::vector<float> values;
        unsigned int piece;
        float lo, hi;
    };
    std::vector<float> many;
    for (unsigned int i = 0; i < 100; ++i)
        many.push_back(std::sin(float(i) * 0.7f) * 10.0f);
    // Zeros of both signs spread over the pieces, the first one negative in
    // a later piece than a positive one of another row.
    std::vector<float> zeros(40, 1.0f);
    zeros[13] = 0.0f;
    zeros[14] = -0.0f;
    zeros[27] = -0.0f;
    std::vector<float> negativeZeroLater = zeros;
    negativeZeroLater[13] = 3.0f;
    std::vector<float> withNanPiece = many;
    for (unsigned int i = 10; i < 20; ++i)
        withNanPiece[i] = NAN;
    std::vector<float> withInfinities = many;
    withInfinities[5] = INFINITY;
    withInfinities[60] = -INFINITY;
    const Case cases[] = {
        {"many, rows of 10", many, 10, 1e37f, -1e37f},
        {"many, rows of 7 and a short last", many, 7, 1e37f, -1e37f},
        {"start beyond every sample", many, 10, -100.0f, 100.0f},
        {"zeros of both signs", zeros, 10, 1e37f, -1e37f},
        {"negative zero first", negativeZeroLater, 10, 1e37f, -1e37f},
        {"zero start", zeros, 10, -0.0f, 0.0f},
        {"a piece of NaN only", withNanPiece, 10, 1e37f, -1e37f},
        {"infinite samples", withInfinities, 10, 1e37f, -1e37f},
        {"NaN start", many, 10, NAN, NAN},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        float lo = c.lo, hi = c.hi;
        TrackGeneratorMaths::WidenOver(c.values.data(), (unsigned int)c.values.size(), lo, hi);
        float gotLo = c.lo, gotHi = c.hi;
        for (unsigned int first = 0; first < c.values.size(); first += c.piece)
        {
            const unsigned int count =
                first + c.piece <= c.values.size() ? c.piece : (unsigned int)c.values.size() - first;
            float pieceLo = INFINITY, pieceHi = -INFINITY;
            TrackGeneratorMaths::WidenOver(c.values.data() + first, count, pieceLo, pieceHi);
            TrackGeneratorMaths::WidenBy(pieceLo, pieceHi, gotLo, gotHi);
        }
        EXPECT_EQ(Bits(gotLo), Bits(lo));
        EXPECT_EQ(Bits(gotHi), Bits(hi));
    }
}
