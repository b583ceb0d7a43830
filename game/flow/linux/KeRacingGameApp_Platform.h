#pragma once

#include "engine/core/KeStringT.h"

class KeRacingGameApp;
class KeRenderContext;
struct KeEventTrackerParams;
struct KeLeaderboardParams;
struct KeSocialParams;
struct KeKamcordParams;
struct KeNotificationsParams;
struct KeGameCenterParams;
struct KeChartBoostParams;

// Linux half of the racing application. There is no store application and no
// separate minimise on the desktop: SetAppMinimised ends the program, and the rate-us
// request opens the store page in the desktop's browser. Game thread, except the
// back-buffer hooks (render thread), which do nothing here.
class KeRacingGameApp_Platform
{
public:
    explicit KeRacingGameApp_Platform(KeRacingGameApp& app) : m_app(app) {}

    void OnMainCreate();
    void OnMainOpen() {}
    // Returns 0: a desktop program cannot minimise itself here, so the caller quits.
    unsigned int OnSetMinimised() { return 0; }
    // Opens the store page of the application; nothing without a store app id.
    // Returns 1 when the browser was started.
    unsigned int StartRateUs();

    void CreateEventTrackerParams(KeEventTrackerParams&) {}
    void CreateLeaderboardParams(KeLeaderboardParams&) {}
    void CreateSocialParams(KeSocialParams&) {}
    void CreateKamcordParams(KeKamcordParams&) {}
    void CreateNotificationParams(KeNotificationsParams&) {}
    void CreateGameCenterParams(KeGameCenterParams&) {}
    void CreateChartBoostParams(KeChartBoostParams&) {}

    void RenderThreadGetOpenGLESReplaceBackBufferID(KeRenderContext&, unsigned int&) {}
    void RenderThreadCreateOpenGLESBackBuffer(KeRenderContext&, unsigned int) {}
    void RenderThreadDestroyOpenGLESBackBuffer(KeRenderContext&) {}

    // The store's page address (a setting) followed by the app id; the id must be
    // digits only, and either being empty or malformed gives an empty text.
    static KeStringT<char> StorePageAddress(const char* pStorePage, const char* pAppId);

    KeRacingGameApp& m_app;
    KeStringT<char> m_storeAppId;
};
