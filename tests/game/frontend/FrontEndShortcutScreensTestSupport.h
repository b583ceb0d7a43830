/*
 * Builds the layouts of four menu screens, starts the front end at the main menu, and lets a test
 * press a header shortcut and get the screen it opened. The layouts go into the shared content
 * before the base fixture sets up its world, and the front end is opened after that. Tests then
 * reach a screen through Open and look up its controls by the names given in BuildScreens.
 */
#pragma once

#include "game/frontend/FrontEndUIControlTypes.h"
#include "game/savedata/GameSaveDataStats.h"
#include "tests/game/frontend/FrontEndTestSupport.h"

#include <cstdio>
#include <string>

// The main menu with the layouts of the four screens its shortcuts open
// (options, profile, inbox, credits), the game's control types registered so
// the layouts' tables are the real panels.
class FrontEndShortcutScreensTest : public FrontEndTest
{
protected:
    void SetUp() override
    {
        // The order matters: control types and layouts are in place before the base set-up, and
        // the menu starts only once the world exists.
        FrontEndUIControlTypes::Register();
        BuildScreens(m_content);
        FrontEndTest::SetUp();
        FrontEnd::Open();
        g_pFrontEnd->Start(FrontEnd::START_MAIN_MENU);
    }

    // The control names are a contract with the screens and the tests, which find them by exact
    // spelling, "achievment_table" included.
    static void BuildScreens(Content& content)
    {
        Content::Node options = Content::Canvas("options");
        options.m_children.push_back(Content::MakeNode("center", "text", 0, 0, 1280, 720));
        options.m_children.push_back(Content::MakeNode("anchorleft", "image", 32, 540, 300, 150));
        options.m_children.push_back(Content::MakeNode("anchorright", "image", 1248, 540, 300, 150));
        content.AddLayout("options", options);

        Content::Node stats = Content::Canvas("stats");
        Content::Node left = Content::MakeNode("left_side", "text", 0, 0, 640, 720);
        left.m_children.push_back(Content::MakeNode("stats_table", "kestastats", 40, 120, 560, 420));
        left.m_children.push_back(Content::Button("facebook", "facebookfind", 330, 550));
        left.m_children.push_back(Content::Button("googleplus", "googleplus", 40, 550));
        stats.m_children.push_back(left);
        Content::Node right = Content::MakeNode("right_side", "text", 0, 0, 1280, 720);
        Content::Node achievements = Content::MakeNode("achievment_table", "kestastats", 670, 120, 570, 485);
        // Both tables are the same control type; this property is what sets the achievements'
        // table apart from the statistics' one.
        achievements.m_properties.push_back({"is_achievement", "1"});
        right.m_children.push_back(achievements);
        stats.m_children.push_back(right);
        content.AddLayout("stats", stats);

        Content::Node messages = Content::Canvas("messages");
        Content::Node centre = Content::MakeNode("centre", "text", 0, 0, 1280, 720);
        centre.m_children.push_back(Content::MakeNode("messageinfo", "kestafriendinfo", 80, 120, 1120, 485));
        messages.m_children.push_back(centre);
        content.AddLayout("messages", messages);

        Content::Node credits = Content::Canvas("credits");
        Content::Node creditsLeft = Content::MakeNode("left", "text", 0, 0, 740, 720);
        creditsLeft.m_children.push_back(Content::MakeNode("thanks", "text", 50, 120, 640, 400));
        credits.m_children.push_back(creditsLeft);
        credits.m_children.push_back(Content::MakeNode("right", "text", 0, 0, 1280, 720));
        content.AddLayout("credits", credits);

        // The statistics' names, so that the profile lists them.
        for (unsigned int i = 0; i < GameSaveDataStats::k_SHOWN_COUNT; ++i)
        {
            // The tables hold only the hash of each name, so the string's id is that hash written
            // in hex: "0x", eight digits and the terminator take 11 of the 16 bytes.
            char id[16];
            std::snprintf(id, sizeof(id), "0x%08X", GameSaveDataStats::k_NAMES[i]);
            content.AddString(id, ("statistic " + std::to_string(i)).c_str());
        }
    }

    // A header shortcut pressed over the current screen, then frames until
    // another screen is on top (at most two seconds).
    FrontEndStateBase* Open(const char* event)
    {
        // Remembered so that the second loop can tell when another screen has taken the top. If
        // none does, Open returns this same screen, so a caller has to check the id or type as
        // well as null.
        StateBase* before = MenuTop();
        // Waits until the header's controls have faded in completely before the press.
        for (unsigned int i = 0; i < 60 && g_pFrontEnd->GetHeader().m_controlsFade.m_fCurrent != 1.0f; ++i)
            FrontEndFrame();
        // Hands the event straight to the header with an empty touch and no control, so no button
        // position or hit test is involved.
        g_pFrontEnd->GetHeader().OnTouch(KeUITouch(), nullptr, KeNameHash(event));
        for (unsigned int i = 0; i < 120 && MenuTop() == before; ++i)
            FrontEndFrame();
        return dynamic_cast<FrontEndStateBase*>(MenuTop());
    }
};
