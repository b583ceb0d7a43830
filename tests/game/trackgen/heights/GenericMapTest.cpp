#include "game/trackgen/heights/GenericMap.h"

#include <gtest/gtest.h>

TEST(GenericMapTest, LookupsHitTheCornersAndAgreeOnAPlane)
{
    GenericMap<float> map(5, 4);
    map.IncRef();  // on the stack
    for (unsigned int y = 0; y < 4; ++y)
        for (unsigned int x = 0; x < 5; ++x)
            map.SetValue(x, y, 2.0f * float(x) - 3.0f * float(y) + 1.0f);
    for (unsigned int bicubic = 0; bicubic < 2; ++bicubic)
    {
        SCOPED_TRACE(bicubic);
        EXPECT_FLOAT_EQ(map.GetValueByFractionInterpolate(0.0f, 0.0f, bicubic), 1.0f);
        EXPECT_FLOAT_EQ(map.GetValueByFractionInterpolate(1.0f, 1.0f, bicubic), 8.0f - 9.0f + 1.0f);
        EXPECT_NEAR(map.GetValueByFractionInterpolate(0.3f, 0.55f, bicubic), 2.0f * 1.2f - 3.0f * 1.65f + 1.0f, 1e-4f);
        // Reads outside the grid clamp to its edge.
        EXPECT_FLOAT_EQ(map.GetValueByFractionInterpolate(-4.0f, 7.0f, bicubic), 1.0f - 9.0f);
    }
}

TEST(GenericMapTest, EmptyMapReadsZero)
{
    GenericMap<float> map(0, 3);
    map.IncRef();
    EXPECT_EQ(map.GetValueByFractionInterpolate(0.5f, 0.5f, 1), 0.0f);
    EXPECT_EQ(map.GetValue(2, 2), 0.0f);
}
