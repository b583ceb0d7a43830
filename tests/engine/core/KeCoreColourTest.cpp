/*
 * Pins how colours convert between floats, bytes and one packed 32-bit word, and checks that a
 * rectangle keeps its values as given. Float channels are clamped, scaled by 255 and truncated, so
 * both colour types can be compared through GetAll. The named constants are checked in each type
 * first and then against each other in that packed form.
 */
#include "engine/core/KeCoreColourF32T.h"
#include "engine/core/KeCoreColourStatic.h"
#include "engine/core/KeCoreColourU8T.h"
#include "engine/core/KeCoreRect.h"

#include <gtest/gtest.h>

#include <limits>

TEST(KeCoreColourF32TTest, GetAllTruncatesAndClampsEachChannel)
{
    struct Case
    {
        KeCoreColourF32 colour;
        unsigned int expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Packed words read alpha, blue, green, red from the top byte down. In the fourth case 0.999 *
    // 255 = 254.7 gives FE, 0.0039 * 255 = 0.99 gives 00, 0.0041 * 255 = 1.05 gives 01 and 0.25 *
    // 255 = 63.75 gives 3F. NaN must come out as 0.
    const Case cases[] = {
        {{1.2f, 0.5f, -0.1f, 1.0f}, 0xFF007FFFu},
        {{0.0f, 0.0f, 0.0f, 0.0f}, 0x00000000u},
        {{1.0f, 1.0f, 1.0f, 1.0f}, 0xFFFFFFFFu},
        {{0.999f, 0.0039f, 0.0041f, 0.25f}, 0x3F0100FEu},
        {{nan, -1e30f, 1e30f, 0.5f}, 0x7FFF0000u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << std::hex << c.expected);
        EXPECT_EQ(c.colour.GetAll(), c.expected);
        EXPECT_EQ(c.colour.GetAsRGBA(), c.expected);
    }
}

TEST(KeCoreColourU8TTest, ChannelsAreRedFirstInMemory)
{
    const KeCoreColourU8 c(1, 2, 3, 4);
    EXPECT_EQ(c.c[0], 1);
    EXPECT_EQ(c.c[3], 4);
    // Red sits at the lowest address, so it is the low byte of the word on a little-endian
    // machine.
    EXPECT_EQ(c.GetAll(), 0x04030201u);
    EXPECT_EQ(KeCoreColourU8(9, 8, 7).Alpha(), 255);
}

TEST(KeCoreColourStaticTest, NamedColoursMatchInBothTypes)
{
    using U8 = KeCoreColourStatic<KeCoreColourU8>;
    using F32 = KeCoreColourStatic<KeCoreColourF32>;
    struct Case
    {
        const char* name;
        KeCoreColourU8 u8;
        KeCoreColourF32 f32;
        KeCoreColourU8 expectedU8;
        KeCoreColourF32 expectedF32;
    };
    // Truncation again decides the bytes: 0.125 * 255 = 31.9 gives 31. The float values are exact
    // binary fractions, so == can compare them.
    const Case cases[] = {
        {"WHITE", U8::WHITE, F32::WHITE, {255, 255, 255, 255}, {1, 1, 1, 1}},
        {"GREY_AOVR2", U8::GREY_AOVR2, F32::GREY_AOVR2, {127, 127, 127, 127}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"DARKGREY_AOVR4", U8::DARKGREY_AOVR4, F32::DARKGREY_AOVR4, {63, 63, 63, 63}, {0.25f, 0.25f, 0.25f, 0.25f}},
        {"LIGHTGREY_AOVR8", U8::LIGHTGREY_AOVR8, F32::LIGHTGREY_AOVR8, {191, 191, 191, 31},
         {0.75f, 0.75f, 0.75f, 0.125f}},
        {"ORANGE", U8::ORANGE, F32::ORANGE, {255, 127, 0, 255}, {1, 0.5f, 0, 1}},
        {"LIMEGREEN_AOVR2", U8::LIMEGREEN_AOVR2, F32::LIMEGREEN_AOVR2, {127, 255, 0, 127}, {0.5f, 1, 0, 0.5f}},
        {"MAGENTA", U8::MAGENTA, F32::MAGENTA, {255, 0, 255, 255}, {1, 0, 1, 1}},
        {"BLACK_AOVR8", U8::BLACK_AOVR8, F32::BLACK_AOVR8, {0, 0, 0, 31}, {0, 0, 0, 0.125f}},
        {"ZERO", U8::ZERO, F32::ZERO, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"HALF", U8::HALF, F32::HALF, {127, 127, 127, 127}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"FULL", U8::FULL, F32::FULL, {255, 255, 255, 255}, {1, 1, 1, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.u8 == c.expectedU8);
        EXPECT_TRUE(c.f32 == c.expectedF32);
        // The float form converts back to the same bytes.
        EXPECT_EQ(c.f32.GetAll(), c.u8.GetAll());
    }
}

TEST(KeCoreRectTest, KeepsValuesInGivenOrder)
{
    const KeCoreRect def;
    EXPECT_TRUE(def == KeCoreRect(0, 0, 1, 1));
    // Descending values show that the constructor does not sort.
    const KeCoreRect r(4, 3, 2, 1);
    EXPECT_EQ(r[0], 4.0f);
    EXPECT_EQ(r[3], 1.0f);
}
