#pragma once

#include "engine/ui/KeUIControlButton.h"
#include "engine/ui/KeUIFontString.h"

// The sign-in button of one outside service, layout type "kestasocialbutton":
// the service's icon and a sign-in or sign-out label that follows the player's
// current state; a tap signs in or out as the label last drawn says. Game thread.
class FrontEndUISocialButton : public KeUIControlButton
{
public:
    enum eService : unsigned int
    {
        SERVICE_SOCIAL = 0,
        SERVICE_OTHER_GAMES = 1,
        SERVICE_GAME_CENTER = 2,
    };
    static unsigned int SignInLabel();
    static unsigned int SignOutLabel();

    FrontEndUISocialButton() : m_service(SERVICE_SOCIAL), m_iconHash(0), m_labelId(0) {}

    void OnUpdate(float dt) override { KeUIControlButton::OnUpdate(dt); }
    void OnRender() override;
    void OnCreate(const KeUIResourceControlSetup& setup) override;
    void OnTouch(const KeUITouch& touch) override;

    // Whether the player is signed in to the button's service.
    unsigned int GetIsSignedIn() const;

    unsigned int m_service;
    unsigned int m_iconHash;
    unsigned int m_labelId;
    KeUIFontString m_label;
};
