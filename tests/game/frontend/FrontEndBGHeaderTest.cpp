/*
 * Drives the front end's header bar through the global front end and compares what its controls
 * show and which exit events they raise. Visibility follows from the enable mask and the progress
 * flags once UpdateEnabled or Update has run. A button press goes through OnTouch to the current
 * screen, which records the exit event and starts to animate out.
 */
#include "game/frontend/FrontEndBGHeader.h"

#include "engine/ui/KeUIControlButton.h"
#include "tests/game/frontend/FrontEndTestSupport.h"

namespace
{
typedef FrontEndTest FrontEndBGHeaderTest;

// The named buttons and what a mask shows of them: shown (1) and greyed (2).
const char* const k_BUTTONS[] = {"options", "profile", "messages", "facebookfind", "garage",
                                 "rate_us", "credits", "prev", "next"};

// Lists the visible controls in k_BUTTONS order, whatever order the mask bits have. A name without
// a control is skipped like a hidden one, and a control that is no KeUIControlButton is listed
// without a grey mark.
std::string Shown(FrontEndBGHeader& header)
{
    std::string shown;
    for (const char* name : k_BUTTONS)
    {
        const KeUIControlBase* control = header.GetNamed(name);
        if (!control || !control->m_uVisible)
            continue;
        const KeUIControlButton* button = dynamic_cast<const KeUIControlButton*>(control);
        shown += std::string(shown.empty() ? "" : " ") + name + (button && button->m_uDisabled ? "(grey)" : "");
    }
    return shown;
}
}  // namespace

TEST_F(FrontEndBGHeaderTest, TheEnableMaskShowsAndGreysTheButtons)
{
    FrontEnd::Open();
    FrontEndBGHeader& header = g_pFrontEnd->GetHeader();
    EXPECT_EQ(FrontEndBGHeader::k_MASK_CREATED, header.m_uEnableMask);
    struct Case
    {
        unsigned int mask;
        const char* shown;
    };
    // Greying needs the show bit too: 0x480 (0x80 + 0x400) gives a grey prev, while 0x400 alone
    // shows nothing. 0xFFFFFFAF lacks just 0x10 and 0x40, so facebookfind and rate_us drop out.
    const Case cases[] = {
        {0x1, "options"}, {0x2, "profile"}, {0x4, "messages"}, {0x10, "facebookfind"}, {0x20, "garage"},
        {0x40, "rate_us"}, {0x800, "credits"}, {0x80, "prev"}, {0x480, "prev(grey)"}, {0x400, ""},
        {0x100, "next"}, {0x300, "next(grey)"}, {0x8, ""},
        {0xFFFFFFAF, "options profile messages garage credits prev(grey) next(grey)"},
        {0x877, "options profile messages facebookfind garage rate_us credits"},
        {0x1F7, "options profile messages facebookfind garage rate_us prev next"},
        {0x3F7, "options profile messages facebookfind garage rate_us prev next(grey)"},
        {0xF7, "options profile messages facebookfind garage rate_us prev"},
        {0x100, "next"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.mask);
        header.m_uEnableMask = c.mask;
        // The same header serves all cases, so each update must also hide what the case before had
        // shown.
        header.UpdateEnabled();
        EXPECT_EQ(c.shown, Shown(header));
    }
    // A player who has rated sees no rate button.
    Progress().m_uFlags |= FrontEndBGHeader::k_RATED_FLAG;
    // The same mask showed rate_us in the table above, so the empty result comes from the flag.
    header.m_uEnableMask = 0x40;
    header.UpdateEnabled();
    EXPECT_EQ("", Shown(header));
}

TEST_F(FrontEndBGHeaderTest, TheBadgesPulseTwiceASecond)
{
    // The scale runs from 1.2 at phase 0 to 1.7 at half phase and passes 1.45 at both quarters.
    const float phases[][2] = {{0.0f, 1.2f}, {0.25f, 1.45f}, {0.5f, 1.7f}, {0.75f, 1.45f}};
    for (const auto& p : phases)
        EXPECT_NEAR(p[1], FrontEndBGHeader::GetBadgeScale(p[0]), 1e-5f) << p[0];

    FrontEnd::Open();
    FrontEndBGHeader& header = g_pFrontEnd->GetHeader();
    Progress().m_uFlags |= FrontEndBGHeader::k_NEW_CAR_FLAG;
    Progress().m_uLastGameType = 0;
    // The phase is read first because the test makes no claim about where opening leaves it; 0.125
    // s at two pulses a second adds 0.25.
    const float start = header.GetPulsePhase();
    header.Update(0.125f);
    EXPECT_NEAR(start + 0.25f, header.GetPulsePhase(), 1e-5f);
    const KeUIControlBase* newCar = header.GetNamed("newcar");
    ASSERT_NE(nullptr, newCar);
    EXPECT_EQ(1u, newCar->m_uVisible);
    EXPECT_NEAR(FrontEndBGHeader::GetBadgeScale(header.GetPulsePhase()), newCar->m_localTransform.m_fScaleX, 1e-5f);
    // In the championship the new car waits: its badge stays hidden.
    Progress().m_uLastGameType = 3;
    // A step of zero seconds refreshes the badge without advancing the pulse.
    header.Update(0.0f);
    EXPECT_EQ(0u, newCar->m_uVisible);
}

TEST_F(FrontEndBGHeaderTest, ButtonsActOnlyOnceTheBarIsFullyShown)
{
    RegisterRecording(FrontEnd::STATE_OPTIONS);
    FrontEnd::Open();
    FrontEndBGHeader& header = g_pFrontEnd->GetHeader();
    struct Case
    {
        float fade;
        const char* event;
        unsigned int exit;
    };
    // "inbox" is the event that leaves with EVENT_MESSAGES; "messages" leaves the exit event at 0.
    const Case cases[] = {
        {0.5f, "back", 0},   // fading in: ignored
        {1.0f, "back", FrontEndStateBase::EVENT_BACK},
        {1.0f, "next", FrontEndStateBase::EVENT_NEXT},
        {1.0f, "options", FrontEndStateBase::EVENT_OPTIONS},
        {1.0f, "profile", FrontEndStateBase::EVENT_PROFILE},
        {1.0f, "inbox", FrontEndStateBase::EVENT_MESSAGES},
        {1.0f, "credits", FrontEndStateBase::EVENT_CREDITS},
        {1.0f, "garage", FrontEndStateBase::EVENT_GARAGE},
        {1.0f, "messages", 0},   // opens the inbox box instead
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.event);
        // A fresh screen each time.
        g_pFrontEnd->GetMenuMachine().ReqGoto(FrontEnd::STATE_OPTIONS);
        // The requested state is entered here, so the top screen is read afterwards. On a reused
        // screen the previous case's exit event would still stand and block the next press.
        g_pFrontEnd->GetMenuMachine().ProcessStateChanges();
        FrontEndStateBase* screen = static_cast<FrontEndStateBase*>(MenuTop());
        ASSERT_EQ(screen, header.GetCurrentState());
        header.m_controlsFade.Set(c.fade, c.fade, 6000.0f);
        header.OnTouch(KeUITouch(), nullptr, KeNameHash(c.event));
        EXPECT_EQ(c.exit, screen->GetExitEvent());
        EXPECT_EQ(c.exit ? 1u : 0u, screen->GetIsAnimatingOut());
        // A second press while the screen leaves does nothing.
        if (c.exit)
        {
            header.OnTouch(KeUITouch(), nullptr, KeNameHash("garage"));
            EXPECT_EQ(c.exit, screen->GetExitEvent());
        }
    }
    // Between two screens no screen is current: nothing happens.
    g_pFrontEnd->GetMenuMachine().Flush();
    EXPECT_EQ(nullptr, header.GetCurrentState());
    // With no screen there is no exit event to compare; the call just has to return.
    header.OnTouch(KeUITouch(), nullptr, KeNameHash("back"));
}
