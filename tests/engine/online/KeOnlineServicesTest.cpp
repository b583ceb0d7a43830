#include "engine/online/KeChartBoost.h"
#include "engine/online/KeSocialManager.h"

#include <gtest/gtest.h>

TEST(KeSocialManagerTest, ServicesOpenAndCloseIndependently)
{
    KeSocialParams social;
    social.m_applicationId = "1234567890123456";
    KeChartBoostParams adverts;
    KeSocialManager::Open(social);
    KeChartBoost::Open(adverts);
    EXPECT_NE(nullptr, g_pKeSocialManager);
    EXPECT_NE(nullptr, g_pKeChartBoost);
    EXPECT_TRUE(g_pKeChartBoost->GetParams().m_applicationId.IsEmpty());
    KeSocialManager::Close();
    EXPECT_EQ(nullptr, g_pKeSocialManager);
    EXPECT_NE(nullptr, g_pKeChartBoost);
    KeChartBoost::Close();
}
