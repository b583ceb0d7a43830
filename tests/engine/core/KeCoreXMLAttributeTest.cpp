/*
 * Checks an attribute that stores its text as 16-bit units and reads it into typed destinations.
 * The mode argument after the destination decides what a call does: 1 parses the text into the
 * destination, 0 only records the destination's address and a type code. Parsed numbers are
 * compared with fixed values or with sscanf on the same text. Destinations are often preset to a
 * marker, because a number that does not match must leave its old value in place.
 */
#include "engine/core/KeCoreXMLAttribute.h"

#include "engine/core/KeCoreDataCurve.h"
#include "engine/core/KeCoreRect.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Widens plain text into the attribute's 16-bit storage. Returning by value lets a test read from
// the temporary in a single expression.
KeCoreXMLAttribute WithValue(const char* value)
{
    KeCoreXMLAttribute attribute;
    KeStringtoKeString16(value, attribute.m_value);
    return attribute;
}

}  // namespace

TEST(KeCoreXMLAttributeTest, NumbersFollowScanfRules)
{
    // One text with the result expected from each conversion. They differ on purpose: "010" is
    // octal 8 for %i but 10 for the other two, %u stops at the x of "0x1F" and gives 0, and "-3"
    // wraps to 4294967296 - 3 as unsigned.
    struct Case
    {
        const char* value;
        int s32;        // "%i"
        unsigned u32;   // "%u"
        float f32;      // "%f"
    };
    // 7 in each destination marks "not matched, left as it was".
    const Case cases[] = {
        {"42", 42, 42, 42.0f},     {"0x1F", 31, 0, 31.0f},  {"010", 8, 10, 10.0f},
        {"-3", -3, 4294967293u, -3.0f}, {"  2.5xyz", 2, 2, 2.5f}, {"abc", 7, 7, 7.0f},
        {"", 7, 7, 7.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        KeCoreXMLAttribute a = WithValue(c.value);
        int s = 7;
        unsigned int u = 7;
        float f = 7.0f;
        a.AccessAsS32(s, 1);
        a.AccessAsU32(u, 1);
        a.AccessAsF32(f, 1);
        EXPECT_EQ(s, c.s32);
        EXPECT_EQ(u, c.u32);
        EXPECT_EQ(f, c.f32);
        // Reading must not leave a binding behind.
        EXPECT_EQ(a.m_bindType, unsigned(KeCoreXMLAttribute::k_BIND_NONE));
    }
    bool flag = false;
    // A %u read would stop at the x and give 0, so true shows that the hex prefix is understood.
    WithValue("0x10").AccessAsBool(flag, 1);
    EXPECT_TRUE(flag);
    WithValue("0").AccessAsBool(flag, 1);
    EXPECT_FALSE(flag);
    flag = true;
    // There is no number to read, so the flag set just before has to stay true.
    WithValue("yes").AccessAsBool(flag, 1);
    EXPECT_TRUE(flag);
}

// Number reads take shortcuts for short and plain values; every value must
// still read exactly as scanf reads the narrowed text.
TEST(KeCoreXMLAttributeTest, NumberReadsAgreeWithScanfOnEveryShape)
{
    // Seventy digits overflow both integer types and, at about 3.3e69, float as well.
    const std::string longDigits(70, '3');
    // Covers signs without digits, a second point, leading blanks, the limits of the integer types
    // and values beyond them. 3.4028236e38 lies just past the largest float, far enough to round
    // to infinity.
    const char* const values[] = {
        "+5", "-0.5", "  7", "1.", ".5", ".", "-", "123456789", "2147483647", "4294967295", "99999999999",
        "1e3", "1.2.3", " -12 ", "007", "-0", "+-1", "0.1", "3.4028236e38", "\t\n8", "nan", "inf",
        longDigits.c_str(),
    };
    for (const char* value : values)
    {
        SCOPED_TRACE(value);
        KeCoreXMLAttribute a = WithValue(value);
        // The references start at 7 too, so text that does not match compares equal only if both
        // readers leave their variable alone.
        int s = 7, sRef = 7;
        unsigned int u = 7, uRef = 7;
        float f = 7.0f, fRef = 7.0f;
        a.AccessAsS32(s, 1);
        a.AccessAsU32(u, 1);
        a.AccessAsF32(f, 1);
        std::sscanf(value, "%i", &sRef);
        std::sscanf(value, "%u", &uRef);
        std::sscanf(value, "%f", &fRef);
        EXPECT_EQ(s, sRef);
        EXPECT_EQ(u, uRef);
        // Compares bits, because == would call nan different from itself and -0 equal to 0.
        EXPECT_EQ(std::memcmp(&f, &fRef, sizeof(f)), 0) << f << " vs " << fRef;
    }
    // Units above 255 are dropped by the narrowing, as for every text read.
    KeCoreXMLAttribute wide;
    const unsigned short units[] = {'1', 0x100, '5', 0};
    wide.m_value = units;
    int s = 0;
    wide.AccessAsS32(s, 1);
    // The unit 0x100 vanishes and does not end the number, so the digits on either side of it join
    // to 15.
    EXPECT_EQ(s, 15);
}

// Short decimals are read without the C library; every one must keep the bits
// scanf gives it, also at the sizes where the reader hands over (2^24, ten
// digits after the point) and where the quotient lies halfway between floats.
TEST(KeCoreXMLAttributeTest, DecimalReadsKeepScanfsBits)
{
    // Several of these are exact ties, which go to the even neighbour: 16777217 lies midway
    // between 16777216 and 16777218 and reads as the former, while 8388609.5 becomes 8388610.
    std::vector<std::string> values = {"16777216", "16777217", "16777215.5", "1677721.65", "0.0000000001",
                                       "0.00000000001", "-0.0", "+.75", "9.999999999", "0.1000000000",
                                       "8388608.5", "8388609.5", "33554431", "0.3", "2.675", "1e1"};
    // Mantissas of one to eight digits with the point at every place, near
    // powers of two and spread between them, both signs.
    unsigned int mantissa = 1;
    for (unsigned int i = 0; i < 4000; ++i)
    {
        // Unsigned arithmetic wraps, so this fixed recurrence yields the same texts on every run
        // and a failure can be repeated.
        mantissa = mantissa * 1103515245u + 12345u;
        // The rounds take the four limits in turn. The third lets a few mantissas run just past
        // 2^24, above which a float no longer holds every whole number.
        const unsigned int limits[4] = {1000u, 100000u, 16777216u + 100u, 100000000u};
        const std::string digits = std::to_string(mantissa % limits[i % 4]);
        // Ranges from 0 up to and including the digit count, so "123" can become ".123", "1.23",
        // "12.3" or "123.".
        const size_t place = (mantissa >> 8) % (digits.size() + 1);
        std::string text;
        // Every seventh text has zeros after the point, such as 0.00123. Of the others, those with
        // i divisible by 3 are negative.
        if (i % 7 == 0)
            text.append("0.00").append(digits);
        else
            text.append(i % 3 == 0 ? "-" : "").append(digits, 0, place).append(".").append(digits, place);
        values.push_back(text);
    }
    for (const std::string& value : values)
    {
        float f = 7.0f, fRef = 7.0f;
        WithValue(value.c_str()).AccessAsF32(f, 1);
        std::sscanf(value.c_str(), "%f", &fRef);
        ASSERT_EQ(std::memcmp(&f, &fRef, sizeof(f)), 0) << value << ": " << f << " vs " << fRef;
    }
}

TEST(KeCoreXMLAttributeTest, VectorsColoursAndRects)
{
    float three[3] = {9, 9, 9};
    WithValue("1 2.5 -3").AccessAsFloat3(three, 1);
    EXPECT_EQ(three[2], -3.0f);
    float four[4] = {9, 9, 9, 9};
    WithValue("1 2").AccessAsFloat4(four, 1);
    EXPECT_EQ(four[1], 2.0f);
    EXPECT_EQ(four[2], 9.0f);  // unmatched stays

    KeCoreColourF32 colour(0, 0, 0, 0);
    // Missing colour components do not keep their old 0 as the vector elements above do: blue and
    // alpha become 1.
    WithValue("0.5 0.25").AccessAsRGBAf(colour, 1, 1);
    EXPECT_TRUE(colour == KeCoreColourF32(0.5f, 0.25f, 1.0f, 1.0f));
    // With 0 as the last argument the fourth number is ignored, so alpha is 1 and not 0.4.
    WithValue("0.1 0.2 0.3 0.4").AccessAsRGBAf(colour, 1, 0);
    EXPECT_TRUE(colour == KeCoreColourF32(0.1f, 0.2f, 0.3f, 1.0f));

    KeCoreColourU8 bytes(0, 0, 0, 0);
    // Each component accepts hex and keeps its low byte, so 0x20 gives 32 and 300 gives 300 - 256
    // = 44. The missing alpha becomes 255.
    WithValue("10 0x20 300").AccessAsRGBA(bytes, 1, 1);
    EXPECT_TRUE(bytes == KeCoreColourU8(10, 32, 300 & 0xFF, 255));
    WithValue("1 2 3 4").AccessAsRGBA(bytes, 1, 0);
    EXPECT_TRUE(bytes == KeCoreColourU8(1, 2, 3, 255));

    KeCoreRect rect;
    WithValue("4 3 2 1").AccessAsRect(rect, 1);
    EXPECT_TRUE(rect == KeCoreRect(4, 3, 2, 1));

    KeStringT<char> text;
    KeCoreXMLAttribute wide;
    // 0x0141 does not fit in a byte and is dropped, while 0xE9 does and is kept.
    const unsigned short units[] = {'a', 0x0141, 'b', 0xE9, 0};
    wide.m_value = units;
    wide.AccessAsString8(text, 1);
    EXPECT_STREQ(text.GetText(), "ab\xE9");
}

TEST(KeCoreXMLAttributeTest, CurveLists)
{
    KeCoreDataCurve curve;
    // The list holds the y scale, the lowest x, the highest x and then the samples, so this curve
    // has the samples 5 and 6 over 0 to 10.
    WithValue("1, 0, 10, 5, 6").AccessAsCurve(curve, 1);
    EXPECT_EQ(curve.GetCount(), 2u);
    EXPECT_EQ(curve.GetSamples()[0], 5.0f);
    EXPECT_EQ(curve.GetSamples()[1], 6.0f);
    EXPECT_EQ(curve.GetXMin(), 0.0f);
    EXPECT_EQ(curve.GetXMax(), 10.0f);
    EXPECT_EQ(curve.GetYScale(), 1.0f);
    // 5 is halfway along the x range, which gives the mean of 5 and 6.
    EXPECT_EQ(curve.LinearLookup(5.0f), 5.5f);

    // Three fields: the curve stays as it was.
    WithValue("2, 0, 1").AccessAsCurve(curve, 1);
    EXPECT_EQ(curve.GetCount(), 2u);
    EXPECT_EQ(curve.GetXMax(), 10.0f);

    WithValue("0.5,-1,1,2,4,6,8").AccessAsCurve(curve, 1);
    EXPECT_EQ(curve.GetCount(), 4u);
    EXPECT_EQ(curve.GetYScale(), 0.5f);
    // x = 1 is the upper end of the range, so the last sample counts: 8 * 0.5 = 4.
    EXPECT_EQ(curve.LinearLookup(1.0f), 4.0f);

    // One sample reads as a constant rather than dividing by zero.
    WithValue("1,0,1,3").AccessAsCurve(curve, 1);
    EXPECT_EQ(curve.LinearLookup(0.5f), 3.0f);
}

// Binds one attribute to destinations of many types in turn and then checks that neither its text
// nor any of the compared values changed.
TEST(KeCoreXMLAttributeTest, BindModeRecordsDestinationOnly)
{
    KeCoreXMLAttribute a = WithValue("12");
    float f = 3.0f;
    int s = 4;
    unsigned int u = 5;
    bool b = false;
    float v[4] = {};
    KeStringT<char> text("keep");
    KeCoreColourF32 cf;
    KeCoreColourU8 cu;
    KeCoreRect rect;
    KeCoreDataCurve curve;
    struct Case
    {
        const char* name;
        // The destinations differ in type, so each one passes as void* and its lambda casts it
        // back. The cast must name the type of the destination in the same row. The lambdas
        // capture nothing and so convert to plain function pointers.
        void (*bind)(KeCoreXMLAttribute&, void*);
        void* destination;
        unsigned int code;
    };
    const Case cases[] = {
        {"string", [](KeCoreXMLAttribute& x, void* d) { x.AccessAsString8(*static_cast<KeStringT<char>*>(d), 0); },
         &text, 0},
        {"s32", [](KeCoreXMLAttribute& x, void* d) { x.AccessAsS32(*static_cast<int*>(d), 0); }, &s, 2},
        {"u32", [](KeCoreXMLAttribute& x, void* d) { x.AccessAsU32(*static_cast<unsigned*>(d), 0); }, &u, 3},
        {"f32", [](KeCoreXMLAttribute& x, void* d) { x.AccessAsF32(*static_cast<float*>(d), 0); }, &f, 5},
        {"float3", [](KeCoreXMLAttribute& x, void* d) { x.AccessAsFloat3(static_cast<float*>(d), 0); }, v, 6},
        {"float4", [](KeCoreXMLAttribute& x, void* d) { x.AccessAsFloat4(static_cast<float*>(d), 0); }, v, 7},
        {"bool", [](KeCoreXMLAttribute& x, void* d) { x.AccessAsBool(*static_cast<bool*>(d), 0); }, &b, 8},
        {"rgbaf",
         [](KeCoreXMLAttribute& x, void* d) { x.AccessAsRGBAf(*static_cast<KeCoreColourF32*>(d), 0, 1); },
         &cf, 9},
        {"rgba",
         [](KeCoreXMLAttribute& x, void* d) { x.AccessAsRGBA(*static_cast<KeCoreColourU8*>(d), 0, 0); },
         &cu, 10},
        {"rect", [](KeCoreXMLAttribute& x, void* d) { x.AccessAsRect(*static_cast<KeCoreRect*>(d), 0); }, &rect, 11},
        {"curve", [](KeCoreXMLAttribute& x, void* d) { x.AccessAsCurve(*static_cast<KeCoreDataCurve*>(d), 0); },
         &curve, 12},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The attribute is not reset between cases, so each bind has to replace both the type code
        // and the address left by the one before.
        c.bind(a, c.destination);
        EXPECT_EQ(a.m_bindType, c.code);
        EXPECT_EQ(a.m_pBound, c.destination);
    }
    KeStringT<char> value;
    KeString16toKeString(a.m_value, value);
    EXPECT_STREQ(value.GetText(), "12");
    // A parse of "12" would have turned these numbers into 12 and the flag into true.
    EXPECT_EQ(f, 3.0f);
    EXPECT_EQ(s, 4);
    EXPECT_EQ(u, 5u);
    EXPECT_FALSE(b);
    EXPECT_STREQ(text.GetText(), "keep");
    // The curve was only bound, so it must not have taken a sample block of its own.
    EXPECT_FALSE(curve.IsOwned());
}
