#include "engine/camera/KeCameraPerlinNoise.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(KeCameraPerlinNoise, IntegerNoiseAndOctaveCounts)
{
    EXPECT_FLOAT_EQ(KeCameraPerlinNoise::GetIntNoise(0), 1.0f - 1376312589.0f / 1073741824.0f);
    EXPECT_NEAR(KeCameraPerlinNoise::GetIntNoise(0), -0.28179f, 1e-5f);
    EXPECT_EQ(KeCameraPerlinNoise::GetPerlinNoise(3.7f, 0.5f, 1), 0.0f);
    EXPECT_EQ(KeCameraPerlinNoise::GetPerlinNoise(3.7f, 0.5f, 0), 0.0f);
    EXPECT_EQ(KeCameraPerlinNoise::GetPerlinNoise(3.7f, 0.5f, 7), KeCameraPerlinNoise::GetPerlinNoise(3.7f, 0.5f, 12));
    EXPECT_NE(KeCameraPerlinNoise::GetPerlinNoise(3.7f, 0.5f, 6), KeCameraPerlinNoise::GetPerlinNoise(3.7f, 0.5f, 7));
    for (float x : {-1e30f, 1e30f, 1.7e37f})
    {
        SCOPED_TRACE(x);
        EXPECT_TRUE(std::isfinite(KeCameraPerlinNoise::GetPerlinNoise(x, 0.5f, 4)));
    }
}
