/*
 * Walks stage selection from the main menu's mode button through its rally and stage phases, into
 * a race and back. The fixture's helpers do the waiting: they run frames until the panels, the bar
 * or the exit have settled, because the screen acts on an exit only after its slide. Expected
 * results are read from the saved progress, the header's enable mask and the visible or disabled
 * state of named controls. The later tests skip the walk and call the screen's own methods on
 * cases that differ in rally, stage, coins or trophy.
 */
#include "game/frontend/FrontEndStateStageRallySelect.h"

#include "engine/ui/KeUIControlButton.h"
#include "game/frontend/FrontEndUIControlTypes.h"
#include "game/savedata/GameSaveDataRally.h"
#include "tests/game/frontend/FrontEndTestSupport.h"

namespace
{
const unsigned int k_WELCOME = KeNameHash("WELCOME_TITLE");
const unsigned int k_INTRO_STAGE_RALLIES = KeNameHash("INTRO_STAGE_RALLIES_TITLE");

// Stage selection reached the way a player reaches it, with its rallies
// "pines" (two stages, the second locked on a new save) -> "dunes" -> "ring"
// (locked behind "pines").
class FrontEndStateStageRallySelectTest : public FrontEndTest
{
protected:
    void SetUp() override
    {
        // The layout's table is the real leaderboard panel.
        FrontEndUIControlTypes::Register();
        FrontEndTest::SetUp();
    }
    // The main menu's mode button, then frames until stage selection is on top.
    FrontEndStateStageRallySelect* OpenFromMainMenu(const char* mode = "time")
    {
        // A running front end is reused, which lets the walk enter through its host mode. Only
        // when there is none is one opened directly at the main menu, so a caller that wants a new
        // menu calls FrontEnd::Close first.
        if (!g_pFrontEnd)
        {
            FrontEnd::Open();
            g_pFrontEnd->Start(FrontEnd::START_MAIN_MENU);
        }
        Touch(MainMenu(), mode);
        // Waits at most sixty frames for the menu's slide and the push. If selection never comes
        // up the result is null, which callers check before using it.
        for (unsigned int i = 0; i < 60 && !Selection(); ++i)
            FrontEndFrame();
        return Selection();
    }
    FrontEndStateStageRallySelect* Selection() const
    {
        // Null whenever another state is on top, so the helpers can also use it to ask whether
        // selection has been reached.
        return dynamic_cast<FrontEndStateStageRallySelect*>(MenuTop());
    }
    // The bar's own button, pressed once the bar is fully shown and the
    // panels have come in.
    void PressHeader(const char* event)
    {
        // May be null when another state is on top; then only the bar's fade is waited for.
        const FrontEndStateStageRallySelect* selection = Selection();
        for (unsigned int i = 0; i < 60 && (g_pFrontEnd->GetHeader().m_controlsFade.m_fCurrent != 1.0f ||
                                            (selection && selection->GetRightSlide().m_fT != 1.0f));
             ++i)
            FrontEndFrame();
        // Hands the event straight to the header with an empty touch and no control, so the result
        // does not depend on where the button lies on screen.
        g_pFrontEnd->GetHeader().OnTouch(KeUITouch(), nullptr, KeNameHash(event));
    }
    // Frames until the screen has acted on its exit (at most two seconds).
    void FramesUntilSettled(FrontEndStateStageRallySelect* selection)
    {
        // An exit can end in three ways: another state on top, a request to the game, or the same
        // screen no longer animating out, as when it only changes phase. The frame limit covers an
        // exit that never ends.
        for (unsigned int i = 0; i < 120 && MenuTop() == selection && selection->GetIsAnimatingOut() &&
                                 g_pFrontEnd->GetRequest() == FrontEnd::REQUEST_NONE;
             ++i)
            FrontEndFrame();
    }
    static unsigned int Greyed(FrontEndStateBase* state, const char* name)
    {
        const KeUIControlButton* button = dynamic_cast<KeUIControlButton*>(state->Find(name));
        // A missing control, or one that is not a button, gives a value that is neither 0 nor 1,
        // so a misspelt name fails the comparison instead of passing as enabled.
        return button ? button->m_uDisabled : 0xFFFFFFFFu;
    }
    static unsigned int Shown(FrontEndStateBase* state, const char* name)
    {
        const KeUIControlBase* control = state->Find(name);
        // As with Greyed, a control that is not found matches neither shown nor hidden.
        return control ? control->m_uVisible : 0xFFFFFFFFu;
    }
};
}  // namespace

TEST_F(FrontEndStateStageRallySelectTest, TheWalkChoosesARallyAndAStageAndRacesThatStage)
{
    StateModeFrontEnd* host = EnterHost();
    ASSERT_NE(nullptr, host);
    // The host needs time to get to the main menu by itself. OpenFromMainMenu presses a button
    // there, so the menu has to be up first.
    Frames(3.0f);
    ASSERT_NE(nullptr, MainMenu());
    // Rally 1 is a stage rally, so the "time" button keeps it. That leaves a rally before it in
    // the chain for "prev_globe" to reach.
    Progress().SetLastRally(1);
    FrontEndStateStageRallySelect* selection = OpenFromMainMenu();
    ASSERT_NE(nullptr, selection);
    EXPECT_EQ(1u, selection->m_bRallyPhase) << "a mode opens the rally phase";
    EXPECT_EQ(std::vector<unsigned int>{k_INTRO_STAGE_RALLIES}, BoxTitles());
    AnswerBox(1);

    // The globe's buttons walk the rallies' chain.
    Touch(selection, "prev_globe");
    EXPECT_EQ(0u, Progress().m_uLastRally);
    EXPECT_EQ(0u, g_pFrontEnd->GetGlobe().GetCurrentRally());
    // No frame is run between the touch and this check, so the whole blend time of 0.75 is still
    // left.
    EXPECT_FLOAT_EQ(0.75f, g_pFrontEnd->GetGlobe().GetBlendTimeLeft()) << "the globe blends to it";

    // Next: only the right panel slides out and back with the stages.
    PressHeader("next");
    FramesUntilSettled(selection);
    EXPECT_EQ(0u, selection->m_bRallyPhase);
    EXPECT_EQ(1.0f, selection->GetLeftSlide().m_fT) << "the left panel stays";
    EXPECT_EQ(0u, Progress().m_uLastStage);
    EXPECT_EQ(1u, Shown(selection, "unlocked"));

    // The second stage is locked: its card says so and next greys.
    Touch(selection, "next_stage");
    FrontEndFrame();
    EXPECT_EQ(1u, Progress().m_uLastStage);
    EXPECT_EQ(1u, Shown(selection, "locked"));
    EXPECT_EQ(FrontEndBGHeader::k_MASK_SELECTION_LOCKED, g_pFrontEnd->GetHeader().m_uEnableMask);
    // Goes back to the unlocked stage, because the locked one has next greyed and the race could
    // not be started from it.
    Touch(selection, "prev_stage");
    FrontEndFrame();
    EXPECT_EQ(0u, Progress().m_uLastStage);
    EXPECT_EQ(FrontEndBGHeader::k_MASK_SELECTION, g_pFrontEnd->GetHeader().m_uEnableMask);

    // Next again: the race of the chosen stage.
    PressHeader("next");
    // The front end is closed on the way into the race, so g_pFrontEnd turning null ends the loop.
    // State changes are queued, and without ProcessStateChanges the race would never reach the
    // top.
    for (unsigned int i = 0; i < 120 && g_pFrontEnd; ++i)
    {
        Frame();
        m_game.ProcessStateChanges();
    }
    ASSERT_NE(nullptr, dynamic_cast<FrontEndTestMode*>(m_game.GetTop())) << "the race is pushed";
    // Compares addresses: the host must point at the database's own stage, not at a copy with
    // equal contents.
    EXPECT_EQ(&g_pTrackDatabase->GetRally(0).m_stages[0], host->m_params.m_pStage);

    // Back from the results: the stage phase at the raced stage, the bars
    // fading in, the welcome once.
    Modal().m_messages.RemoveAll();
    // The reason has to be set before the race returns, since it decides which screen the host
    // opens when it comes back to the top.
    host->SetStartReason(StateModeFrontEnd::START_STAGE_SELECT);
    m_game.GetTop()->ReturnState();
    m_game.ProcessStateChanges();
    // Fetched again because the earlier pointer belonged to the front end that was closed for the
    // race.
    selection = Selection();
    ASSERT_NE(nullptr, selection);
    EXPECT_EQ(0u, selection->m_bRallyPhase);
    EXPECT_EQ(0u, Progress().m_uLastRally);
    EXPECT_EQ(0.0f, g_pFrontEnd->GetHeader().m_blackBarsFade.m_fCurrent);
    EXPECT_EQ(1.0f, g_pFrontEnd->GetHeader().m_blackBarsFade.m_fTarget);
    EXPECT_EQ(std::vector<unsigned int>{k_WELCOME}, BoxTitles()) << "no second introduction";
    AnswerBox(1);

    // Back twice: the rally phase (the left panel staying), then the main menu.
    PressHeader("back");
    FramesUntilSettled(selection);
    EXPECT_EQ(1u, selection->m_bRallyPhase);
    EXPECT_EQ(1.0f, selection->GetLeftSlide().m_fT);
    // The first back only changed phase within the same state object. From the rally phase, back
    // leaves the screen, so this time the wait is for the top state to change.
    PressHeader("back");
    for (unsigned int i = 0; i < 60 && MenuTop() != MainMenu(); ++i)
        FrontEndFrame();
    EXPECT_EQ(FrontEnd::STATE_MAIN_MENU, MenuTop()->m_id);
}

TEST_F(FrontEndStateStageRallySelectTest, TheEndsOfTheRallyChainGreyTheirButtonsAndALockedRallyGreysNext)
{
    struct Case
    {
        unsigned int rally;
        unsigned int prevGreyed, nextGreyed;
        unsigned int mask;
        unsigned int notice;        // the rally-locked notice shown
    };
    // Rally 2 combines two separate effects: as the end of the chain it greys "next_globe", and
    // being locked it changes the header's mask and shows the notice. Rally 0 is also an end, yet
    // keeps the normal mask.
    const Case cases[] = {
        {0, 1, 0, FrontEndBGHeader::k_MASK_SELECTION, 0},
        {1, 0, 0, FrontEndBGHeader::k_MASK_SELECTION, 0},
        {2, 0, 1, FrontEndBGHeader::k_MASK_SELECTION_LOCKED, 1},
    };
    FrontEndStateStageRallySelect* selection = OpenFromMainMenu();
    ASSERT_NE(nullptr, selection);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rally);
        selection->SelectRally(c.rally, 0);
        FrontEndFrame();
        EXPECT_EQ(c.prevGreyed, Greyed(selection, "prev_globe"));
        EXPECT_EQ(c.nextGreyed, Greyed(selection, "next_globe"));
        EXPECT_EQ(c.mask, g_pFrontEnd->GetHeader().m_uEnableMask);
        EXPECT_EQ(c.notice, Shown(selection, "rally_locked"));
    }
    // A locked rally's stages are not opened by a tap.
    selection->OnTapStage();
    // Relies on the loop having left the locked rally 2 selected. An accepted tap would have
    // started the slide to the stage phase.
    EXPECT_EQ(0u, selection->GetIsAnimatingOut());
}

TEST_F(FrontEndStateStageRallySelectTest, SelectingAStageKeepsTheLastStageUnlessItNamesAnotherRealStage)
{
    FrontEndStateStageRallySelect* selection = OpenFromMainMenu();
    ASSERT_NE(nullptr, selection);
    Progress().SetLastRally(0);
    // A last stage beyond the unlocked ones is lowered to the last unlocked.
    Progress().m_uLastStage = 1;
    // Setting up the stage phase lowers the locked stage 1 to 0. Choosing stage 1 by hand is still
    // allowed, as the locked case below shows, so the limit applies on entry and not while
    // browsing.
    selection->SetUpForStage();
    EXPECT_EQ(0u, Progress().m_uLastStage);
    EXPECT_EQ(1u, Shown(selection, "unlocked"));

    struct Case
    {
        const char* name;
        unsigned int stage, forced;
        unsigned int lastStage;     // after
        unsigned int locked;        // the card shows locked
    };
    const Case cases[] = {
        {"the same stage unforced changes nothing", 0, 0, 0, 0},
        {"a card past the rally's two stages", 2, 1, 0, 0},
        {"far past them", 6, 0, 0, 0},
        {"the locked second stage", 1, 0, 1, 1},
        {"back to the first, forced", 0, 1, 0, 0},
    };
    // The cases form a sequence, with no reset in between. Stages 2 and 6 are refused and leave 0,
    // then stage 1 is taken although locked, and the last case returns from it to 0.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        selection->OnSelectStage(c.stage, c.forced, 1);
        EXPECT_EQ(c.lastStage, Progress().m_uLastStage);
        EXPECT_EQ(c.locked, Shown(selection, "locked"));
        EXPECT_EQ(1u - c.locked, Shown(selection, "unlocked"));
    }
}

TEST_F(FrontEndStateStageRallySelectTest, EachModesIntroductionShowsOncePerSave)
{
    struct Case
    {
        const char* mode;
        unsigned int flag;          // 0: no introduction
    };
    const Case cases[] = {
        {"time", FrontEndStateStageRallySelect::k_INTRO_STAGE_RALLY_FLAG},
        {"skill", FrontEndStateStageRallySelect::k_INTRO_SKILL_FLAG},
        {"rallyx", FrontEndStateStageRallySelect::k_INTRO_RALLYCROSS_FLAG},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        for (unsigned int visit = 0; visit < 2; ++visit)
        {
            // Closing forces a new menu and a new selection screen on each visit, while the flags
            // stay in the progress. The second visit is silent because of the saved flag, not
            // because the screen remembers.
            FrontEnd::Close();
            Modal().m_messages.RemoveAll();
            FrontEndStateStageRallySelect* selection = OpenFromMainMenu(c.mode);
            ASSERT_NE(nullptr, selection);
            EXPECT_EQ(visit == 0 ? 1u : 0u, Modal().GetCount()) << "visit " << visit;
            // Holds on the first visit too, before the box has been answered: showing the
            // introduction is enough to mark it as seen.
            EXPECT_NE(0u, Progress().m_uFlags & c.flag);
        }
    }
}

TEST_F(FrontEndStateStageRallySelectTest, TheTrophyShowsOnceEarnedAndMovesTheTableAside)
{
    struct Case
    {
        const char* name;
        unsigned int rallyPhase;
        unsigned int coins[2];          // the two "pines" stages' coins
        unsigned int trophyFlag;        // the first stage's trophy column
        unsigned int shown;
    };
    // The two phases use different rules. A rally needs coins on every stage, so {3, 0} fails and
    // {3, 1} passes, whatever the trophy column says. A stage needs both its own coins and the
    // column.
    const Case cases[] = {
        {"a rally with a stage still to pass", 1, {3, 0}, 0, 0},
        {"a rally with every stage passed", 1, {3, 1}, 0, 1},
        {"a stage won without the trophy column", 0, {3, 0}, 0, 0},
        {"a stage won with the trophy column", 0, {3, 0}, 1, 1},
        {"a stage not won with the trophy column", 0, {0, 0}, 1, 0},
    };
    FrontEndStateStageRallySelect* selection = OpenFromMainMenu();
    ASSERT_NE(nullptr, selection);
    Progress().SetLastRally(0);
    GameSaveDataRally* rally = Progress().GetRallyData(g_pTrackDatabase->GetRally(0).GetId());
    ASSERT_NE(nullptr, rally);
    ASSERT_EQ(2u, rally->GetStageCount());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (unsigned int i = 0; i < 2; ++i)
            rally->GetStage(i)->m_uCoins = c.coins[i];
        g_pTrackDatabase->GetRallyForEdit(0).m_stages[0].m_trophy = c.trophyFlag;
        // The phase is set up after the coins and the column are written, so that it sees this
        // case's values.
        if (c.rallyPhase)
            selection->SetUpForRally(0);
        else
            selection->SetUpForStage();
        Progress().m_uLastStage = 0;
        // Forced, because choosing the stage that is already current does nothing otherwise and
        // the trophy would keep the previous case's state.
        selection->OnSelectStage(0, 1, 0);
        EXPECT_EQ(c.shown, selection->GetTrophyShown());
        EXPECT_EQ(c.shown, Shown(selection, "trophy"));
        const float inset =
            c.shown ? FrontEndStateStageRallySelect::k_INSET_TROPHY : FrontEndStateStageRallySelect::k_INSET_PLAIN;
        EXPECT_EQ(inset, selection->GetLeaderboardInset());
        // The table sits at x = 45 with the plain inset. With the trophy it moves by exactly the
        // difference between the two insets.
        EXPECT_EQ(45.0f + inset - FrontEndStateStageRallySelect::k_INSET_PLAIN,
                  selection->Find("leaderboard_table")->m_localTransform.m_fPositionX);
    }
}

TEST_F(FrontEndStateStageRallySelectTest, TheCardShowsTheRallysNameForOneStageItsCoinsAndItsPlaceInTheRally)
{
    FrontEndStateStageRallySelect* selection = OpenFromMainMenu();
    ASSERT_NE(nullptr, selection);
    FrontEndStageCardUI& card = selection->GetCard();
    GameSaveDataRally* pines = Progress().GetRallyData(g_pTrackDatabase->GetRally(0).GetId());
    ASSERT_NE(nullptr, pines);
    const TrackDatabase::Stage& first = g_pTrackDatabase->GetRally(0).m_stages[0];
    GameSaveDataStage* record = pines->GetStageData(first.m_stageId);
    ASSERT_NE(nullptr, record);
    const struct
    {
        const char* name;
        unsigned int rally, stage, coins, hasGoal;
        const char* shownName;       // null: the stage's own name
        unsigned int coinIcon;       // 0: the coin icon hidden
        unsigned int prevGreyed, nextGreyed;
    } k_CASES[] = {
        {"no coins", 0, 0, 0, 1, nullptr, 0, 1, 0},
        {"five coins show the fourth icon", 0, 0, 5, 1, nullptr, KeNameHash("DIFF_EXPERT_DONE"), 1, 0},
        {"two coins", 0, 0, 2, 1, nullptr, KeNameHash("DIFF_MEDIUM_DONE"), 1, 0},
        {"a stage without a goal never shows coins", 0, 0, 5, 0, nullptr, 0, 1, 0},
        {"the rally's last stage", 0, 1, 0, 1, nullptr, 0, 0, 1},
        {"a rally of one stage is named by the rally", 1, 0, 0, 1, "Dune Rally", 0, 1, 1},
    };
    for (const auto& c : k_CASES)
    {
        SCOPED_TRACE(c.name);
        record->m_uCoins = c.coins;
        // A copy, so that changing the goal for one case leaves the database as it was for the
        // next.
        TrackDatabase::Stage stage = g_pTrackDatabase->GetRally(c.rally).m_stages[c.stage];
        stage.m_hasAGoal = c.hasGoal;
        card.SetupStage(stage, 0);
        stage.UpdateName();
        const std::string name = c.shownName ? c.shownName : Content::Narrow(stage.m_displayName);
        EXPECT_EQ(name, Content::Narrow(g_pKeUIManager->GetString(card.GetNameStringId())));
        KeUIControlBase* coins = card.GetControl(FrontEndStageCardUI::CONTROL_DIFFICULTY);
        ASSERT_NE(nullptr, coins);
        // A hidden icon's texture does not matter, so it is compared only when an icon is
        // expected.
        if (c.coinIcon)
        {
            EXPECT_EQ(c.coinIcon, coins->m_uTextureHash);
        }
        // The coins were written to the record of this stage alone, so its visibility is judged
        // only here.
        if (c.rally == 0 && c.stage == 0)
        {
            EXPECT_EQ(c.coinIcon ? 1u : 0u, coins->m_uVisible);
        }
        EXPECT_EQ(c.prevGreyed, Greyed(selection, "prev"));
        EXPECT_EQ(c.nextGreyed, Greyed(selection, "next"));
    }
}
