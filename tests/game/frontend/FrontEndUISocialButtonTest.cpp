/*
 * Checks which service a social button stands for, which label it shows and what a tap does. The
 * service comes from the node's properties at build time, while the label follows the current
 * sign-in state: the online services' flag for the social service, the saved profile for the
 * platform one. A press and release on the signed-in platform button ends in OnSignOut on the
 * KeGameCenter listener.
 */
#include "game/frontend/FrontEndUISocialButton.h"

#include "engine/online/KeGameCenter.h"
#include "engine/online/KeOnlineMainQueue.h"
#include "game/savedata/GameSaveDataProfiles.h"
#include "tests/game/frontend/FrontEndPanelTestSupport.h"

namespace
{
typedef FrontEndUISocialButton S;

// Counts sign-outs alone; the other overrides are empty because these tests look at no other
// result.
class RecordingGameService : public KeGameCenter::Listener
{
public:
    void OnSignInResult(unsigned int) override {}
    void OnSignOut() override { ++m_signOuts; }
    void OnRequestFriendsSuccess(const std::vector<KeSocialUser>&) const override {}
    void OnRequestFriendsFailure(const KeStringT<char>&) const override {}
    void OnRequestUserSuccess(const KeSocialUser&) const override {}
    void OnRequestUserFailure(const KeStringT<char>&) const override {}
    unsigned int m_signOuts = 0;
};

class FrontEndUISocialButtonTest : public FrontEndPanelTest
{
protected:
    // The labels are registered under the ids the button class itself reports, so the drawn text
    // tells which state it chose.
    FrontEndUISocialButtonTest() : m_save(1425513600)
    {
        AddText(S::SignInLabel(), "Sign in");
        AddText(S::SignOutLabel(), "Sign out");
    }
    S* BuildButton(std::vector<std::pair<std::string, std::string>> properties)
    {
        return Build<S>(Panel("kestasocialbutton", 100, 100, 300, 60, std::move(properties)));
    }
    void Tap(S& button)
    {
        KeUITouch touch;
        // The middle of the 300 by 60 button at 100, 100, as a fraction of a 1280 by 720 screen.
        touch.m_fX = 250.0f / 1280.0f;
        touch.m_fY = 130.0f / 720.0f;
        button.OnTouch(touch);
        touch.m_uType = KeUITouch::eType_Release;
        button.OnTouch(touch);
    }
    std::string DrawnLabel()
    {
        Frame();
        for (const PanelDrawRecorder::Text& text : m_draws.m_texts)
            if (text.text == "Sign in" || text.text == "Sign out")
                return text.text;
        return "";
    }

    PanelSaveScope m_save;
};

TEST_F(FrontEndUISocialButtonTest, TheLastServiceFlagWins)
{
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> properties;
        unsigned int service;
    };
    // Flags apply in the order listed, and one that is not on, such as "0" or "x", leaves the
    // service as it was.
    const Case cases[] = {
        {{}, S::SERVICE_SOCIAL},
        {{{"isFacebook", "1"}, {"isGameCenter", "1"}}, S::SERVICE_GAME_CENTER},
        {{{"isGameCenter", "1"}, {"isFacebook", "1"}}, S::SERVICE_SOCIAL},
        {{{"isGoogleplus", "1"}, {"isGameCenter", "0"}}, S::SERVICE_OTHER_GAMES},
        {{{"isGameCenter", "x"}}, S::SERVICE_SOCIAL},
    };
    for (const Case& c : cases)
    {
        S* button = BuildButton(c.properties);
        ASSERT_NE(nullptr, button);
        EXPECT_EQ(c.service, button->m_service);
        EXPECT_EQ(0u, button->m_uTextId);
    }
    S* button = BuildButton({{"socialtexture", ""}});
    ASSERT_NE(nullptr, button);
    EXPECT_EQ(0xFFFFFFFFu, button->m_iconHash);
}

TEST_F(FrontEndUISocialButtonTest, LabelFollowsTheSignInAndATapSignsOut)
{
    S* social = BuildButton({{"isFacebook", "1"}});
    ASSERT_NE(nullptr, social);
    EXPECT_EQ("Sign in", DrawnLabel());
    m_save.Services().m_uSocialSupportedAndLoggedIn = 1;
    EXPECT_EQ("Sign out", DrawnLabel());

    // The platform service's button signs out at once: its listener hears of it.
    KeGameCenter::Open(KeGameCenterParams());
    RecordingGameService listener;
    g_pKeGameCenter->m_pListener = &listener;
    S* platform = BuildButton({{"isGameCenter", "1"}});
    ASSERT_NE(nullptr, platform);
    // The social service is still signed in here, so this label shows that the platform button
    // does not go by that state.
    EXPECT_EQ("Sign in", DrawnLabel());
    // An id of the IOS type in the saved profile is what turns the platform button to signed in.
    m_save.Save().GetProfiles()->UpdateMyProfile(ProfileId(&ProfileIdType::IOS, KeStringT<char>("G:1")), "Me", "", 0);
    EXPECT_EQ("Sign out", DrawnLabel());
    Tap(*platform);
    EXPECT_EQ(1u, listener.m_signOuts);
    // A release without a press on the button does nothing.
    KeUITouch release;
    release.m_uType = KeUITouch::eType_Release;
    platform->OnTouch(release);
    EXPECT_EQ(1u, listener.m_signOuts);
    // The listener is a local object, so the global pointer to it must be reset before the test
    // returns.
    g_pKeGameCenter->m_pListener = nullptr;
    KeGameCenter::Close();
    KeOnlineMainQueue::Clear();
}
}  // namespace
