#include "engine/online/KeChartBoost.h"
#include "engine/online/KeLeaderboardManager.h"
#include "engine/online/KeSocialManager.h"

#include <gtest/gtest.h>

TEST(KeLeaderboardManagerTest, KeepsACopyOfItsParametersAndOpensOnce)
{
    KeLeaderboardParams params;
    params.m_name = "Master";
    params.m_clientKey = "client-key";
    params.m_applicationId = "app-id";
    KeLeaderboardManager::Open(params);
    ASSERT_NE(nullptr, g_pLeaderboardManager);
    params.m_name = "changed afterwards";
    EXPECT_TRUE(g_pLeaderboardManager->GetParams().m_name == "Master");
    EXPECT_TRUE(g_pLeaderboardManager->GetParams().m_clientKey == "client-key");

    KeLeaderboardManager* pFirst = g_pLeaderboardManager;
    KeLeaderboardManager::Open(params);
    EXPECT_EQ(pFirst, g_pLeaderboardManager);
    EXPECT_TRUE(g_pLeaderboardManager->GetParams().m_name == "Master");

    KeLeaderboardManager::Close();
    EXPECT_EQ(nullptr, g_pLeaderboardManager);
    KeLeaderboardManager::Close();
}

TEST(KeSocialManagerTest, ServicesOpenAndCloseIndependently)
{
    KeSocialParams social;
    social.m_applicationId = "1234567890123456";
    KeChartBoostParams adverts;
    KeSocialManager::Open(social);
    KeChartBoost::Open(adverts);
    EXPECT_NE(nullptr, g_pSocialManager);
    EXPECT_NE(nullptr, g_pChartBoost);
    EXPECT_TRUE(g_pChartBoost->GetParams().m_applicationId.IsEmpty());
    KeSocialManager::Close();
    EXPECT_EQ(nullptr, g_pSocialManager);
    EXPECT_NE(nullptr, g_pChartBoost);
    KeChartBoost::Close();
}
