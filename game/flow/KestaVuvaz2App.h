#pragma once

#include <string>

#include "game/flow/KeRacingGameApp.h"
#include "game/flow/linux/KestaVuvaz2App_Platform.h"

// The product: fills the application parameters and the online services'
// parameters, and applies the product setup when the application is created. The one
// application object of the program is a KestaVuvaz2App. Game thread.
//
// The service keys and ids and the store app id are the publisher's: they come from
// the environment (KV2_LEADERBOARD_CLIENT_KEY, KV2_LEADERBOARD_APP_ID,
// KV2_SOCIAL_APP_ID, KV2_VIDEO_DEVELOPER_KEY, KV2_ADVERT_APP_ID,
// KV2_ADVERT_APP_SIGNATURE, KV2_STORE_APP_ID, KV2_STORE_PAGE), are empty when not
// set, and are never logged.
class KestaVuvaz2App : public KeRacingGameApp
{
public:
    KestaVuvaz2App();

    void OnMainCreate() override;
    // The engine's open, then the frame listener: attached here rather than with
    // the game layer so that it also sees the viewer's frames.
    void OnOpen() override;

    void GetKamcordParams(KeKamcordParams& outParams) override;
    void GetLeaderboardParams(KeLeaderboardParams& outParams) override;
    void GetSocialParams(KeSocialParams& outParams) override;
    void GetChartBoostParams(KeChartBoostParams& outParams) override;

    // A product setting from the environment; empty when unset.
    static const char* GetSetting(const char* pName);
    // The --leaderboard-server option (empty: the KV2_LEADERBOARD_SERVER setting).
    static std::string ms_leaderboardServer;

    KestaVuvaz2App_Platform m_productPlatform;
    // Extra render listener for the program's developer options (the screenshot);
    // added to the render manager at open when set. Not owned.
    KeRenderManager::SyncListener* m_pFrameListener;
    // The race screen family for this run (the --screens option): -1 the product's,
    // 0 the standard family, 1 the alternative.
    int m_iScreensOverride;
};
