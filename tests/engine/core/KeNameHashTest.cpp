/*
 * Pins the name hash to fixed values and holds its folded, counted and constant forms to the same
 * results. The hash multiplies a 32-bit state by 16777619, then XORs in the next character.
 */
#include "engine/core/KeNameHash.h"

#include <gtest/gtest.h>

#include <string>

TEST(KeNameHashTest, PinnedValues)
{
    EXPECT_EQ(KeNameHash(nullptr), 0u);
    EXPECT_EQ(KeNameHash(""), 0xFFFFFFFFu);
    // 0xFFFFFFFF * 16777619 wraps to 0xFEFFFE6D; XOR with 0x61 gives 0xFEFFFE0C.
    EXPECT_EQ(KeNameHash("a"), 0xFEFFFE0Cu);
    EXPECT_EQ(KeNameHash("RelocationChunk"), 0x1821921Cu);
}

TEST(KeNameHashTest, HighBytesMixInSignExtended)
{
    // Sign extension turns 0xE9 into 0xFFFFFFE9, flipping the upper 24 bits as well.
    const unsigned int expected = (0xFFFFFFFFu * 16777619u) ^ 0xFFFFFFE9u;
    EXPECT_EQ(KeNameHash("\xE9"), expected);
}

TEST(KeNameHashTest, FoldedHashMatchesLowerCaseSpelling)
{
    EXPECT_EQ(KeNameHashFolded("Textures/Car_BODY.tga"), KeNameHash("textures/car_body.tga"));
    EXPECT_NE(KeNameHash("Textures/Car_BODY.tga"), KeNameHash("textures/car_body.tga"));
    // Null hashes like the empty string here, while the plain form returns 0.
    EXPECT_EQ(KeNameHashFolded(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(KeNameHashFolded(""), 0xFFFFFFFFu);
    // Only A to Z fold: the byte just past 'Z' is hashed as written.
    EXPECT_EQ(KeNameHashFolded("[@"), KeNameHash("[@"));
}

TEST(KeNameHashTest, CountedFormMatchesTerminatedForm)
{
    const std::string text = "RelocationChunk";
    EXPECT_EQ(KeNameHash(text.data(), (unsigned int)text.size()), 0x1821921Cu);
    // A zero count leaves the starting state unchanged.
    EXPECT_EQ(KeNameHash(text.data(), 0u), 0xFFFFFFFFu);
}

TEST(KeNameHashTest, ConstantFormMatchesRunTimeForm)
{
    static_assert(KeNameHashConst("RelocationChunk") == 0x1821921Cu, "built-time hash of a literal");
    for (const char* text : {"", "a", "RelocationChunk", "\xE9\x80high", "track_list"})
        EXPECT_EQ(KeNameHashConst(text), KeNameHash(text)) << text;
    EXPECT_EQ(KeNameHashConst(nullptr), 0u);
}
