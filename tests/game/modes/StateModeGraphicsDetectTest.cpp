#include "game/modes/StateModeGraphicsDetect.h"

#include "game/savedata/GameGlobalData.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
GameGlobalDataGFX Scrambled()
{
    GameGlobalDataGFX gfx;
    gfx.m_fResolutionScale = 0.123f;
    for (unsigned int i = 0; i < GameGlobalDataGFX::k_LEVEL_COUNT; ++i)
        gfx.m_uLevels[i] = 7;
    return gfx;
}
}  // namespace

TEST(StateModeGraphicsDetectTest, KnownDevicesGetTheirTierAndOthersTheStart)
{
    const struct
    {
        const char* model;
        unsigned int newestOnly;
        unsigned int found;
        unsigned int levels[6];
    } cases[] = {
        {"iPhone8,2", 1, 1, {3, 3, 3, 3, 1, 2}},   // tier 1: shadows and reflections stay at the start
        {"iphone8,2", 1, 1, {3, 3, 3, 3, 1, 2}},   // ASCII case does not matter
        {"iPhone8,2 ", 1, 0, {3, 3, 0, 0, 1, 2}},  // a trailing blank does
        {"iPad4,4", 1, 0, {3, 3, 0, 0, 1, 2}},     // tier 4: only among every tier
        {"iPad4,4", 0, 1, {3, 3, 0, 0, 1, 2}},
        {"iPhone5,2", 0, 1, {3, 0, 0, 0, 1, 2}},   // tier 5
        {"AppleTV3,1", 0, 1, {1, 0, 0, 0, 1, 2}},  // tier 6, entered twice
        {"iPad3,3", 1, 0, {3, 3, 0, 0, 1, 2}},
        {"x86_64", 0, 0, {3, 3, 0, 0, 1, 2}},      // a desktop's machine name
        {"", 0, 0, {3, 3, 0, 0, 1, 2}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << '"' << c.model << "\" newest only " << c.newestOnly);
        GameGlobalDataGFX gfx = Scrambled();
        EXPECT_EQ(c.found, StateModeGraphicsDetect::SetDefaultGraphics(gfx, c.model, 2048, c.newestOnly));
        for (unsigned int i = 0; i < GameGlobalDataGFX::k_LEVEL_COUNT; ++i)
            EXPECT_EQ(c.levels[i], gfx.m_uLevels[i]) << "level " << i;
        EXPECT_FLOAT_EQ(0.625f, gfx.m_fResolutionScale) << "no row replaces the computed scale";
    }
    EXPECT_EQ(44u, StateModeGraphicsDetect::GetKnownDeviceCount(0));
    EXPECT_EQ(12u, StateModeGraphicsDetect::GetKnownDeviceCount(1));
}

TEST(StateModeGraphicsDetectTest, StartScaleIsAHalfAtLeast)
{
    const struct
    {
        unsigned int width;
        float scale;
    } cases[] = {
        {2048, 0.625f}, {1136, 1280.0f / 1136.0f}, {2208, 1280.0f / 2208.0f}, {2732, 0.5f}, {3000, 0.5f}, {1280, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        EXPECT_FLOAT_EQ(c.scale, StateModeGraphicsDetect::GetStartResolutionScale(c.width));
    }
    EXPECT_NEAR(0.58f, StateModeGraphicsDetect::GetStartResolutionScale(2208), 0.005f);
    EXPECT_TRUE(std::isfinite(StateModeGraphicsDetect::GetStartResolutionScale(0)));
}
