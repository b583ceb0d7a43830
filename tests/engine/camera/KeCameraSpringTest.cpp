#include "engine/camera/KeCameraSpring.h"

#include <gtest/gtest.h>

TEST(KeCameraSpring, RestingSpringCreepsNegativeAndLimitsClampFirst)
{
    KeCameraSpring s;
    s.UpdateSpring(0.5f, 0.0f);
    EXPECT_FLOAT_EQ(s.m_fVelocity, -0.01f);
    EXPECT_FLOAT_EQ(s.m_fPosition, -0.005f);

    KeCameraSpring limited;
    limited.m_fMaxPosition = 1.0f;
    limited.m_fPosition = 5.0f;
    limited.m_fStiffness = 0.0f;
    limited.m_fDamping = 0.0f;
    limited.m_fVelocity = 2.0f;
    limited.UpdateSpring(0.1f, 5.0f);
    EXPECT_FLOAT_EQ(limited.m_fPosition, 1.0f + 0.2f);
}
