/*
 * Supplies what is particular to this product: its name, web addresses, tuning and online service
 * parameters. At creation the base class runs first, then the tuning is applied, a screen family
 * chosen for the run is laid over it, and the result is passed to the HUD. The service hooks fill
 * records handed in by the caller, taking keys and ids from the environment.
 */
#include "game/flow/KestaVuvaz2App.h"

#include "game/hud/HUD.h"

#include "engine/online/KeChartBoost.h"
#include "engine/online/KeKamcord.h"
#include "engine/online/KeLeaderboardManager.h"
#include "engine/online/KeSocialManager.h"
#include "engine/resource/KeFileManager.h"
#include "game/online/GameOnlineSetup.h"

#include <cstdio>
#include <string>

#include <cstdlib>

KestaVuvaz2App::KestaVuvaz2App() : m_productPlatform(*this), m_pFrameListener(nullptr), m_iScreensOverride(-1)
{
    m_params.m_name = "KestaVuvaz2";
    m_params.m_uRefreshRate = 60;
    m_shortId = "kr";
}

// Never returns null: a null name or an unset variable gives an empty string. A found value points
// into the environment's own storage, so callers must not free or modify it.
const char* KestaVuvaz2App::GetSetting(const char* pName)
{
    const char* pValue = pName ? std::getenv(pName) : nullptr;
    return pValue ? pValue : "";
}

void KestaVuvaz2App::OnMainCreate()
{
    KeRacingGameApp::OnMainCreate();
    m_webAddress = "https://kestavuvaz2.example/";
    m_webIconAddress = "https://kestavuvaz2.example/icon512.png";
    m_videoWebAddress = "https://kestavuvaz2.example/videos/";
    m_setup.SetAsKestaVuvaz2();
    // -1 leaves slot 2 at the constructor's 1.0, so the alternative family is used; 0 stores 0.0
    // and selects the standard one. This must precede the HUD line below, which takes its flag
    // from the slot once.
    if (m_iScreensOverride >= 0)
        m_setup.m_fValues[KeRacingGameSetup::k_ALTERNATIVE_SCREENS] = m_iScreensOverride ? 1.0f : 0.0f;
    HUD::ms_bAlternativeFamily = m_setup.m_fValues[KeRacingGameSetup::k_ALTERNATIVE_SCREENS] != 0.0f ? 1u : 0u;
    m_productPlatform.OnMainCreate();
}

void KestaVuvaz2App::OnOpen()
{
    KeRacingGameApp::OnOpen();
    // The listener must be set before this point; one assigned later is not added.
    if (m_pFrameListener && g_pRenderManager)
        g_pRenderManager->AddSyncListener(m_pFrameListener);
}

void KestaVuvaz2App::GetKamcordParams(KeKamcordParams& outParams)
{
    outParams.m_text = "";
    outParams.m_developerKey = GetSetting("KV2_VIDEO_DEVELOPER_KEY");
    outParams.m_displayName = "Kesta Vuvaz 2";
}

std::string KestaVuvaz2App::ms_leaderboardServer;

void KestaVuvaz2App::GetLeaderboardParams(KeLeaderboardParams& outParams)
{
    // The command-line server wins; the environment is consulted only when that is empty.
    const std::string server = !ms_leaderboardServer.empty() ? ms_leaderboardServer : GetSetting("KV2_LEADERBOARD_SERVER");
    std::string dataDir = m_documentsPath.GetText() ? m_documentsPath.GetText() : "";
    if (dataDir.empty() && g_pFileManager && g_pFileManager->GetPlatform().GetDocumentsPath().GetText())
        dataDir = g_pFileManager->GetPlatform().GetDocumentsPath().GetText();
    std::string error;
    // A failure is only reported: the parameters below are filled in either way.
    if (!GameOnlineSetup(dataDir, server, error))
        std::fprintf(stderr, "kestavuvaz2: leaderboards: %s\n", error.c_str());
    outParams.m_name = "Master";
    outParams.m_clientKey = GetSetting("KV2_LEADERBOARD_CLIENT_KEY");
    outParams.m_applicationId = GetSetting("KV2_LEADERBOARD_APP_ID");
}

void KestaVuvaz2App::GetSocialParams(KeSocialParams& outParams)
{
    outParams.m_applicationId = GetSetting("KV2_SOCIAL_APP_ID");
}

void KestaVuvaz2App::GetChartBoostParams(KeChartBoostParams& outParams)
{
    outParams.m_applicationId = GetSetting("KV2_ADVERT_APP_ID");
    outParams.m_applicationSignature = GetSetting("KV2_ADVERT_APP_SIGNATURE");
}
