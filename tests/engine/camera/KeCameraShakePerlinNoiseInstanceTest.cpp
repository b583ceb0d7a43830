#include "engine/camera/KeCameraShakePerlinNoiseInstance.h"

#include <gtest/gtest.h>

TEST(KeCameraShakePerlinNoiseInstance, ZeroSmoothingHoldsAndTimeReversesPastLimit)
{
    KeCameraShakePerlinNoiseDef def{1.0f, 1.0f, 1.0f, 0.5f, 3, 0.0f, 2.0f, 20.0f};
    KeCameraShakePerlinNoiseInstance inst;
    float y, p, r;
    inst.Update(def, 1.5f, 1.0f, y, p, r);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(p, 0.0f);
    EXPECT_EQ(r, 0.0f);
    inst.Update(def, 1.0f, 1.0f, y, p, r);
    EXPECT_FLOAT_EQ(inst.m_fTime, 2.5f) << "not clamped";
    EXPECT_EQ(inst.m_fDirection, -1.0f);
    inst.Update(def, 1.0f, 1.0f, y, p, r);
    EXPECT_FLOAT_EQ(inst.m_fTime, 1.5f);
}
