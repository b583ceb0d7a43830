/*
 * Checks how the final combine step is chosen: settings become a shader variant, the blur amount
 * becomes screen bands, and each band becomes a draw whose pass number joins blur level and
 * variant. The filmic constants are checked apart from that path. The functions only compute, so
 * no rendering is set up.
 */
#include "engine/scene/KeSceneToneMap.h"

#include "engine/scene/KeSceneTaskParams.h"

#include <gtest/gtest.h>

#include <string>

using namespace KeSceneToneMap;

// The variant is a sum of bits: 1 for HDR, 2 when both tone words are non-zero, 4 when toning is
// on with a non-zero tint lerp. HDR with toning at 0.5 gives 1 + 4 = 5, while a lerp of 0 drops
// the 4.
TEST(KeSceneToneMapTest, VariantFollowsHdrToneWordsAndToning)
{
    struct Case
    {
        const char* m_name;
        uint32_t m_hdr, m_word0, m_word1, m_toning;
        float m_tint;
        uint32_t m_variant;
    };
    const Case cases[] = {
        {"nothing", 0, 0, 0, 0, 1.0f, 0},
        {"hdr", 1, 0, 8, 0, 1.0f, 1},
        {"gamma allowed, first word 0 as on this platform", 1, 0, 8, 0, 1.0f, 1},
        {"both tone words", 0, 1, 8, 0, 1.0f, 2},
        {"toning, tint lerp 0", 1, 0, 0, 1, 0.0f, 1},
        {"toning, tint lerp 0.5", 1, 0, 0, 1, 0.5f, 5},
        {"everything", 1, 1, 8, 1, 0.5f, 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_name);
        EXPECT_EQ(ChooseVariant(c.m_hdr, c.m_word0, c.m_word1, c.m_toning, c.m_tint), c.m_variant);
    }
}

TEST(KeSceneToneMapTest, PassesAreTechniqueMajorWithTheirResourceNames)
{
    char name[64];
    const struct
    {
        uint32_t m_pass;
        const char* m_name;
    } cases[] = {{0, "shadercombine.no_blur.0.shader"},
                 {21, "shadercombine.blur_2.5.shader"},
                 {40, "shadercombine.blur_5.0.shader"},
                 {55, "shadercombine.blur_loop.7.shader"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_pass);
        ASSERT_TRUE(GetPassShaderName(c.m_pass, name, sizeof(name)));
        EXPECT_EQ(std::string(name), c.m_name);
    }
    // The variant comes first in the arguments: 2 * 8 + 5.
    EXPECT_EQ(GetPassIndex(5, 2), 21u);
    EXPECT_FALSE(GetPassShaderName(56, name, sizeof(name)));
    EXPECT_FALSE(GetPassShaderName(0, name, 8)) << "too small a buffer";
}

TEST(KeSceneToneMapTest, BlurBandsAndTheirDraws)
{
    Band bands[6];
    Draw draws[6];
    // Untiled: one band; from level 6 on a single blur_loop draw of at most 10 samples.
    const struct
    {
        uint32_t m_steps;
        uint32_t m_pass;
        uint32_t m_samples;
    } untiled[] = {{7, 3 + 48, 7}, {12, 3 + 48, 10}, {3, 3 + 24, 3}};
    // With variant 3, twelve steps are held to level 6, so the pass is 6 * 8 + 3 = 51 and the
    // samples stop at 10. Three steps keep their own level: 3 * 8 + 3 = 27.
    for (const auto& c : untiled)
    {
        SCOPED_TRACE(c.m_steps);
        ASSERT_EQ(GetBands(c.m_steps, 0, bands), 1u);
        ASSERT_EQ(PlanDraws(bands, 1, 3, draws), 1u);
        EXPECT_EQ(draws[0].m_uPass, c.m_pass);
        EXPECT_EQ(draws[0].m_uSamples, c.m_samples);
    }
    // Tiled: six bands, one draw each, level 5 at pass offset 40.
    ASSERT_EQ(GetBands(3, 1, bands), 6u);
    const float heights[6] = {0.4f, 0.25f, 0.1f, 0.1f, 0.1f, 0.05f};
    float total = 0.0f;
    for (uint32_t i = 0; i < 6; ++i)
    {
        EXPECT_FLOAT_EQ(bands[i].m_fHeight, heights[i]);
        EXPECT_EQ(bands[i].m_uLevel, i);
        total += bands[i].m_fHeight;
    }
    EXPECT_NEAR(total, 1.0f, 1e-6f);
    ASSERT_EQ(PlanDraws(bands, 6, 1, draws), 6u);
    EXPECT_EQ(draws[0].m_uPass, 1u);
    // Level 5 with variant 1 is 5 * 8 + 1.
    EXPECT_EQ(draws[5].m_uPass, 41u);
}

TEST(KeSceneToneMapTest, FilmicConstantsAtTheDefaults)
{
    // Default parameters are used, so changing a filmic default means working these numbers out
    // again.
    const KeSceneTaskParams params;
    KeVector4 registers[3];
    GetFilmicConstants(params, registers);
    EXPECT_EQ(registers[0], KeVector4(0.22f, 0.25f, 0.1f, 0.25f));
    EXPECT_NEAR(registers[1].z, 0.881588f, 1e-5f);
    EXPECT_FLOAT_EQ(registers[1].w, 1.0f);
    EXPECT_NEAR(registers[2].x, 0.025f, 1e-7f);
    EXPECT_NEAR(registers[2].y, 0.0025f, 1e-7f);
    EXPECT_NEAR(registers[2].z, 0.075f, 1e-7f);
    // The last word is the quotient of the two before it, 0.0025 / 0.075 = 0.0333.
    EXPECT_NEAR(registers[2].w, 0.0333333f, 1e-6f);
    EXPECT_NEAR(Filmic(0.0f, params.m_fFilmicA, params.m_fFilmicB), 0.0f, 1e-6f) << "black stays black";
}
