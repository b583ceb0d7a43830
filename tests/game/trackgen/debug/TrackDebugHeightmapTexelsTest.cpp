#include "game/trackgen/debug/TrackDebugHeightmapTexels.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

TEST(TrackDebugHeightmapTexelsTest, TexelCarriesTheHeightInBits16To23)
{
    struct Case
    {
        float value;
        unsigned int expected;
    };
    const Case k_cases[] = {
        {-1.0f, 0xFF000000u},
        {1.0f, 0xFFFF0000u},
        {0.0f, 0xFF7F0000u},  // 127.5 truncates to 127
        {0.5f, 0xFFBF0000u},  // 191.25
        // Out of range keeps the low 8 bits of the truncated integer.
        {3.0f, 0xFFFE0000u},   // 510 & 0xFF
        {-2.0f, 0xFF810000u},  // -127 & 0xFF
        // Values no int can hold are held to the int range, never converted undefined.
        {std::numeric_limits<float>::infinity(), 0xFF800000u},
        {-std::numeric_limits<float>::infinity(), 0xFF800000u},
        {std::numeric_limits<float>::quiet_NaN(), 0xFF000000u},
    };
    for (const Case& c : k_cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(TrackDebugHeightmapTexels::TexelFromValue(c.value), c.expected);
    }
}

TEST(TrackDebugHeightmapTexelsTest, FillSamplesEachTexelAtItsFractionRowByRow)
{
    // A 2 x 2 map: -1 everywhere except the bottom-right sample.
    GenericMap<float> map(2, 2);
    map.SetValue(0, 0, -1.0f);
    map.SetValue(1, 0, -1.0f);
    map.SetValue(0, 1, -1.0f);
    map.SetValue(1, 1, 1.0f);

    const unsigned int width = 3;
    const unsigned int height = 2;
    const unsigned int pitch = 4;
    std::vector<unsigned int> texels(pitch * height, 0x12345678u);
    ASSERT_EQ(TrackDebugHeightmapTexels::Fill(map, width, height, texels.data(), pitch), 1u);
    for (unsigned int y = 0; y < height; ++y)
    {
        for (unsigned int x = 0; x < width; ++x)
        {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const float v = map.GetValueByFractionInterpolate(float(x) / float(width), float(y) / float(height), 1);
            EXPECT_EQ(texels[y * pitch + x], TrackDebugHeightmapTexels::TexelFromValue(v));
        }
        // The padding at the end of each row is left alone.
        EXPECT_EQ(texels[y * pitch + width], 0x12345678u);
    }
    // The first texel is the map's first sample; later ones reach towards the far corner.
    EXPECT_EQ(texels[0], 0xFF000000u);
    EXPECT_NE(texels[pitch + 2], 0xFF000000u);
}

TEST(TrackDebugHeightmapTexelsTest, FillRefusesWhatItCannotWrite)
{
    GenericMap<float> map(2, 2);
    GenericMap<float> empty(0, 0);
    unsigned int texels[4] = {7, 7, 7, 7};
    struct Case
    {
        const GenericMap<float>* map;
        unsigned int width;
        unsigned int height;
        unsigned int* texels;
        unsigned int pitch;
    };
    const Case k_cases[] = {
        {&empty, 2, 2, texels, 2}, {&map, 0, 2, texels, 2}, {&map, 2, 0, texels, 2},
        {&map, 2, 2, nullptr, 2},  {&map, 2, 2, texels, 1},
    };
    for (const Case& c : k_cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " pitch " << c.pitch);
        EXPECT_EQ(TrackDebugHeightmapTexels::Fill(*c.map, c.width, c.height, c.texels, c.pitch), 0u);
    }
    for (unsigned int t : texels)
        EXPECT_EQ(t, 7u);
}
